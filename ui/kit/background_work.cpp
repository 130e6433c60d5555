#include "ui/kit/background_work.h"

#include "store/work_stop.h"
#include "ui/kit/widgets.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QThread>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>

struct BackgroundWork::Job {
    std::function<void(InvoiceRepository *)> run; // on the worker thread
    std::function<void()> done;                   // on the window's thread, as the rest
    Failed failed;
    bool usesStore = false;
    std::exception_ptr error;
    WorkStop stop;
    QPointer<BackgroundWork> owner; // read and cleared on the window's thread only
};

// A finished work back on the window's thread: handed to its window unless that stopped it.
struct WorkHandBack {
    static void deliver(const std::shared_ptr<BackgroundWork::Job> &finished)
    {
        if (BackgroundWork *owner = finished->owner)
            owner->finish(finished);
    }
    // Posted from any thread; the event holds the last hold of the job, so that the job
    // (with what its functions captured) ends on the window's thread.
    static void post(std::shared_ptr<BackgroundWork::Job> finished)
    {
        QMetaObject::invokeMethod(qApp, [finished = std::move(finished)] { deliver(finished); }, Qt::QueuedConnection);
    }
};

namespace {

using Job = BackgroundWork::Job;

std::mutex holdMutex;
BackgroundWork::Hold &holdFunction()
{
    static BackgroundWork::Hold hold;
    return hold;
}

BackgroundWork::Hold currentHold()
{
    const std::lock_guard<std::mutex> lock(holdMutex);
    return holdFunction();
}

// The works of one book, one after the other, on one thread that keeps its own store on the
// book's file from the first work that needs it until the book closes: what that store has
// read stays with it from one work to the next.
class BookWorker {
public:
    BookWorker(const QString &path, InvoiceRepository::SecondConnection second);
    ~BookWorker();
    BookWorker(const BookWorker &) = delete;
    BookWorker &operator=(const BookWorker &) = delete;

    void post(std::shared_ptr<Job> job);
    // Stops every work, waits for the thread, which closes its store.
    void shutdown();
    bool waitIdle(QDeadlineTimer deadline);

private:
    void loop();
    void run(Job &job, std::unique_ptr<InvoiceRepository> &bookStore);

    const QString path;
    const InvoiceRepository::SecondConnection second; // what the worker's store takes from the window's
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<std::shared_ptr<Job>> queue;
    WorkStop *active = nullptr;
    bool quitting = false;
    QThread *thread = nullptr;
};

// Every live worker, on the window's thread; what exit stops.
QList<BookWorker *> &workers()
{
    static QList<BookWorker *> all;
    return all;
}

void shutdownAll()
{
    for (BookWorker *worker : workers())
        worker->shutdown();
}

BookWorker::BookWorker(const QString &file, InvoiceRepository::SecondConnection from)
    : path(file), second(std::move(from))
{
    static const bool atExit = [] {
        qAddPostRoutine(shutdownAll);
        return true;
    }();
    Q_UNUSED(atExit);
    workers().append(this);
    thread = QThread::create([this] { loop(); });
    thread->setObjectName(QStringLiteral("veltoraBookWorker"));
    thread->start();
}

BookWorker::~BookWorker()
{
    shutdown();
    workers().removeOne(this);
}

void BookWorker::post(std::shared_ptr<Job> job)
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        queue.push_back(std::move(job));
    }
    wake.notify_one();
}

void BookWorker::shutdown()
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        quitting = true;
        for (const std::shared_ptr<Job> &job : queue)
            job->stop.stop();
        if (active)
            active->stop();
    }
    wake.notify_all();
    if (thread) {
        thread->wait();
        delete thread;
        thread = nullptr;
    }
}

bool BookWorker::waitIdle(QDeadlineTimer deadline)
{
    std::unique_lock<std::mutex> lock(mutex);
    const auto done = [this] { return queue.empty() && !active; };
    if (deadline.isForever()) {
        idle.wait(lock, done);
        return true;
    }
    return idle.wait_for(lock, std::chrono::milliseconds(deadline.remainingTime()), done);
}

void BookWorker::loop()
{
    std::unique_ptr<InvoiceRepository> bookStore;
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock<std::mutex> lock(mutex);
            wake.wait(lock, [this] { return quitting || !queue.empty(); });
            if (queue.empty())
                break;
            job = std::move(queue.front());
            queue.pop_front();
            active = &job->stop;
        }
        if (!job->stop.stopped())
            run(*job, bookStore);
        {
            const std::lock_guard<std::mutex> lock(mutex);
            active = nullptr;
        }
        idle.notify_all();
        WorkHandBack::post(std::move(job));
    }
    bookStore.reset(); // the connection closes on the thread that opened it
}

void BookWorker::run(Job &job, std::unique_ptr<InvoiceRepository> &bookStore)
{
    const BackgroundWork::Hold hold = currentHold();
    if (hold)
        job.stop.beforeCommit = [hold] { hold(BackgroundWork::Point::Commit); };
    const WorkStop::Scope scope(job.stop);
    try {
        if (hold)
            hold(BackgroundWork::Point::Start);
        if (job.usesStore && !bookStore)
            bookStore = std::make_unique<InvoiceRepository>(path, second);
        job.run(job.usesStore ? bookStore.get() : nullptr);
    } catch (...) {
        job.error = std::current_exception();
    }
    // A stopped work may have left its reads half done: the next work opens afresh.
    if (job.stop.stopped())
        bookStore.reset();
}

BookWorker &workerOf(InvoiceRepository &store)
{
    const QString path = store.workerPath();
    return *std::static_pointer_cast<BookWorker>(
        store.companion([&] { return std::make_shared<BookWorker>(path, store.secondConnection()); }));
}

} // namespace

BackgroundWork::BackgroundWork(InvoiceRepository &repository, QWidget *window) : QObject(window), store(repository)
{
    setObjectName(QStringLiteral("backgroundWork"));
    progress = new QWidget(window);
    progress->setObjectName(QStringLiteral("workProgress"));
    progress->setStyleSheet(QStringLiteral("QLabel { color:#73867d; font-size:12px; }"));
    auto *row = new QHBoxLayout(progress);
    row->setContentsMargins(0, 0, 0, 0);
    auto *busyBar = new QProgressBar;
    busyBar->setRange(0, 0); // no end known: the bar only shows that work goes on
    busyBar->setTextVisible(false);
    busyBar->setFixedSize(180, 10);
    row->addWidget(busyBar);
    text = widgets::wrappedLabel(QString(), "workProgressText");
    row->addWidget(text, 1);
    QSizePolicy policy = progress->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    progress->setSizePolicy(policy);
    progress->hide();

    soon.setSingleShot(true);
    connect(&soon, &QTimer::timeout, this, [this] {
        if (soonLaunch)
            soonLaunch();
    });
}

BackgroundWork::~BackgroundWork()
{
    // The window's widgets may be gone already: only the work is let go of.
    halt();
}

bool BackgroundWork::stop()
{
    const bool committed = halt();
    release();
    return committed;
}

bool BackgroundWork::halt()
{
    soon.stop();
    if (!job)
        return false;
    const bool committed = job->stop.stop();
    job->owner = nullptr;
    job.reset();
    return committed;
}

void BackgroundWork::schedule(int delayMs, std::function<void()> launch)
{
    soonLaunch = std::move(launch);
    soon.start(delayMs); // restarted: the last request of a burst starts
}

void BackgroundWork::unschedule()
{
    soon.stop();
}

BackgroundWork::Hold BackgroundWork::setHold(Hold hold)
{
    const std::lock_guard<std::mutex> lock(holdMutex);
    return std::exchange(holdFunction(), std::move(hold));
}

bool BackgroundWork::busyIn(const QObject *window)
{
    for (const BackgroundWork *work : window->findChildren<BackgroundWork *>())
        if (work->busy())
            return true;
    return false;
}

bool BackgroundWork::settle(int timeoutMs)
{
    const QDeadlineTimer deadline = timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeoutMs);
    for (BookWorker *worker : workers())
        if (!worker->waitIdle(deadline))
            return false;
    return true;
}

bool BackgroundWork::launch(const QString &doing, const QList<QWidget *> &controls, bool usesStore,
                            std::function<void(InvoiceRepository *)> run, std::function<void()> done, Failed failed)
{
    if (job)
        return false;
    job = std::make_shared<Job>();
    job->run = std::move(run);
    job->done = std::move(done);
    job->failed = std::move(failed);
    job->usesStore = usesStore;
    job->owner = this;
    for (QWidget *control : controls) {
        disabled.append({control, control->isEnabled()});
        control->setEnabled(false);
    }
    text->setText(doing);
    progress->show();

    if (usesStore && store.workerPath().isEmpty()) {
        // The in-memory book: on this thread, handed back through the event loop as a
        // worker's result is.
        const WorkStop::Scope scope(job->stop);
        try {
            job->run(&store);
        } catch (...) {
            job->error = std::current_exception();
        }
        WorkHandBack::post(job);
    } else {
        workerOf(store).post(job);
    }
    return true;
}

void BackgroundWork::finish(const std::shared_ptr<Job> &finished)
{
    if (finished != job)
        return;
    job.reset();
    release();
    const QPointer<BackgroundWork> self(this);
    const auto report = [&finished](const std::exception &error) {
        try {
            finished->failed(error);
        } catch (...) {
            // A failure handler shows a message; nothing may escape into the event loop.
        }
    };
    try {
        if (finished->error)
            std::rethrow_exception(finished->error);
        finished->done();
    } catch (const std::exception &error) {
        report(error);
    } catch (...) {
        report(std::runtime_error("Veprimi nuk përfundoi."));
    }
    if (self)
        emit ended();
}

void BackgroundWork::release()
{
    for (const auto &[control, enabled] : std::as_const(disabled))
        if (control)
            control->setEnabled(enabled);
    disabled.clear();
    progress->hide();
    text->clear();
}
