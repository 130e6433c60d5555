#include "store/work_stop.h"

#include <stdexcept>

namespace {

// The work of the calling thread: a connection belongs to one thread, so this is the work
// of every connection the thread uses.
thread_local WorkStop *current = nullptr;

[[noreturn]] void refuse()
{
    throw std::runtime_error("Puna u ndërpre.");
}

} // namespace

bool WorkStop::stop()
{
    const std::lock_guard<std::mutex> lock(mutex);
    halted = true;
    return committed;
}

WorkStop::Scope::Scope(WorkStop &stop) : previous(current)
{
    current = &stop;
}

WorkStop::Scope::~Scope()
{
    current = previous;
}

void WorkStop::check()
{
    if (current && current->halted.load())
        refuse();
}

WorkStop *WorkStop::ofThisThread()
{
    return current;
}

void WorkStop::commit(const std::function<void()> &commit)
{
    WorkStop *work = current;
    if (!work) {
        commit();
        return;
    }
    if (work->beforeCommit)
        work->beforeCommit();
    const std::lock_guard<std::mutex> lock(work->mutex);
    if (work->halted.load())
        refuse();
    commit();
    work->committed = true;
}
