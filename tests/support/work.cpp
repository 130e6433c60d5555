#include "support/work.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QWidget>

namespace testsupport {

bool waitForWork(const QWidget *window, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // A result that starts a further work does so before this looks again.
    while (window && BackgroundWork::busyIn(window)) {
        if (deadline.hasExpired()) {
            qWarning("the window's work did not end within %d ms", timeoutMs);
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

HeldWork::HeldWork(BackgroundWork::Point point)
{
    previous = BackgroundWork::setHold([state = state, point](BackgroundWork::Point at) {
        if (at != point || state->taken.exchange(true))
            return;
        state->arrived.release();
        state->go.acquire();
    });
}

HeldWork::~HeldWork()
{
    state->taken = true; // a work that reaches the point from now on passes
    release();
    BackgroundWork::setHold(previous);
}

bool HeldWork::reached(int timeoutMs)
{
    // Events go on meanwhile: a work's result may start the work that gets there.
    const QDeadlineTimer deadline(timeoutMs);
    while (!state->arrived.tryAcquire(1, 10)) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    state->arrived.release(); // asked again, still there
    return true;
}

void HeldWork::release()
{
    if (!std::exchange(released, true))
        state->go.release();
}

} // namespace testsupport
