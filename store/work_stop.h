#pragma once

// The stop of a piece of work that a window runs on a worker thread, on that thread's own
// connection. The window stops it from its own thread when it closes; the work's statements
// and commits, which pass through the store's statement helpers, obey it:
//
//     WorkStop stop;                          // shared by the window and the work
//     // on the worker thread:
//     WorkStop::Scope scope(stop);
//     store.closePeriod(review, reason, true); // refused at its next statement once stopped
//     // on the window's thread, when it closes:
//     const bool written = stop.stop();        // the close is now committed whole or never
//
// A write is one transaction, so a stopped work has either committed it before stop()
// returned or rolls it back: it never commits after.

#include <atomic>
#include <functional>
#include <mutex>

class WorkStop {
public:
    WorkStop() = default;
    WorkStop(const WorkStop &) = delete;
    WorkStop &operator=(const WorkStop &) = delete;

    // From any thread. Once it returns the work begins no further statement and no
    // commit; a commit under way has ended. True when the work had committed a write.
    bool stop();
    bool stopped() const { return halted.load(); }

    // Run on the work's thread before each of its commits, outside the commit lock (tests
    // hold a write there).
    std::function<void()> beforeCommit;

    // While it lives, the calling thread's statements and commits obey `stop`.
    class Scope {
    public:
        explicit Scope(WorkStop &stop);
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        WorkStop *previous;
    };

    // For the statement helpers: throws std::runtime_error when the calling thread's work
    // was stopped; nothing outside a work.
    static void check();
    // The calling thread's work, or none: threads that a work starts for its own reading
    // take it on with a Scope of their own.
    static WorkStop *ofThisThread();
    // For the outermost commit: runs `commit` under the stop's lock, so that stop() waits
    // for it or refuses it first (by throwing, which rolls the transaction back).
    static void commit(const std::function<void()> &commit);

private:
    std::mutex mutex;
    std::atomic<bool> halted{false};
    bool committed = false;
};
