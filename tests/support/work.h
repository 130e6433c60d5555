#pragma once

// Window tests of long work: wait for a window's work to come back, and hold a work on its
// worker thread at a point, so that a test acts while it runs without counting on timing.

#include "ui/kit/background_work.h"

#include <QSemaphore>
#include <atomic>
#include <memory>

class QWidget;

namespace testsupport {

// Handles events until no work of `window` runs or waits to start (a work its result
// starts included); false, with a warning, when `timeoutMs` ran out first.
bool waitForWork(const QWidget *window, int timeoutMs = 30000);

// While it lives, the first work that reaches `point` on a worker thread waits there until
// release() (or the end of this object); later works pass.
class HeldWork {
public:
    explicit HeldWork(BackgroundWork::Point point);
    ~HeldWork();
    HeldWork(const HeldWork &) = delete;
    HeldWork &operator=(const HeldWork &) = delete;

    // Whether a work waits at the point; waits up to `timeoutMs` for one to get there,
    // handling events meanwhile.
    bool reached(int timeoutMs = 30000);
    void release();

private:
    // Shared with the hold, which a worker thread may still call after this is gone.
    struct State {
        QSemaphore arrived;
        QSemaphore go;
        std::atomic<bool> taken{false};
    };
    std::shared_ptr<State> state = std::make_shared<State>();
    BackgroundWork::Hold previous;
    bool released = false;
};

} // namespace testsupport
