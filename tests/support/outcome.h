#pragma once

#include <QString>
#include <stdexcept>
#include <utility>

namespace testsupport {

// Runs an action and names how it ended: "ok", or the exception's type and message,
// so one table column can expect either a result or a precise refusal.
template <typename Action>
QString outcome(Action &&action)
{
    try {
        action();
        return QStringLiteral("ok");
    } catch (const std::invalid_argument &e) {
        return QStringLiteral("invalid_argument: ") + QString::fromUtf8(e.what());
    } catch (const std::overflow_error &e) {
        return QStringLiteral("overflow_error: ") + QString::fromUtf8(e.what());
    } catch (const std::runtime_error &e) {
        return QStringLiteral("runtime_error: ") + QString::fromUtf8(e.what());
    } catch (const std::exception &e) {
        return QStringLiteral("exception: ") + QString::fromUtf8(e.what());
    }
}

// The same, named for store actions: empty when the action succeeded, else the refusal.
template <typename Action>
QString refusal(Action &&action)
{
    const QString how = outcome(std::forward<Action>(action));
    return how == QLatin1String("ok") ? QString() : how;
}

} // namespace testsupport
