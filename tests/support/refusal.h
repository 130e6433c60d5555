#pragma once

#include <QString>
#include <stdexcept>

namespace testsupport {

// Runs a store action and names its refusal: empty when it succeeded, else the
// exception's kind and message ("invalid_argument: ...", "runtime_error: ...").
template <typename Action>
QString refusal(Action &&action)
{
    try {
        action();
        return {};
    } catch (const std::invalid_argument &e) {
        return QStringLiteral("invalid_argument: ") + QString::fromUtf8(e.what());
    } catch (const std::runtime_error &e) {
        return QStringLiteral("runtime_error: ") + QString::fromUtf8(e.what());
    } catch (const std::exception &e) {
        return QStringLiteral("exception: ") + QString::fromUtf8(e.what());
    }
}

} // namespace testsupport
