#pragma once

// Long work off the window's thread. A window keeps one BackgroundWork; start() runs a
// function on the book's worker thread, over a store of that thread's own on the same file
// (a connection never crosses threads), while the window shows a busy bar saying what it
// does and keeps the starting controls disabled; a second start while one runs is refused.
// What the function returns, or what it threw, comes back on the window's thread:
//
//     auto *work = new BackgroundWork(repository, &dialog);
//     layout->addWidget(work->bar());
//     work->start(QStringLiteral("Po krijohet kopja…"), {backupButton},
//                 [path](InvoiceRepository &store) { store.backupCompany(path); },
//                 [=] { status->setText(QStringLiteral("Kopja u ruajt: ") + path); },
//                 [&dialog](const std::exception &error) { widgets::warn(&dialog, title, error); });
//
// The function gets copies of what it needs, never the window or its store: it runs while
// the window goes on. A function without the store argument (a restore) needs no book.
// When the window closes, the object is destroyed and its work stopped: the work begins no
// further statement, a write it has not committed is rolled back (never committed after),
// and its result is dropped; the thread lets go of the work at once and closes its
// connection when the book closes. The in-memory demonstration book, which no second
// connection can see, is worked on this thread with the window's own store: it is small.

#include "store/invoice_repository.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

class QLabel;
class QWidget;

class BackgroundWork : public QObject {
    Q_OBJECT
public:
    using Failed = std::function<void(const std::exception &)>;

    // A child of `window` named "backgroundWork"; its bar is the window's to place.
    BackgroundWork(InvoiceRepository &store, QWidget *window);
    ~BackgroundWork() override;

    // Runs `work` unless a work of this window runs (false then: refused). `doing` is shown
    // beside the busy bar; `controls` stay disabled until the result is back. `done` gets
    // the result on the window's thread; `failed` gets what `work` or `done` threw.
    template <class Work, class Done>
    bool start(const QString &doing, const QList<QWidget *> &controls, Work work, Done done, Failed failed);

    bool running() const { return job != nullptr; }
    // A scheduled start still waiting; busy: that or a running work.
    bool scheduled() const { return soon.isActive(); }
    bool busy() const { return running() || scheduled(); }
    // The busy bar ("workProgress") with its text ("workProgressText"); hidden while idle,
    // keeping its place so that the window does not jump.
    QWidget *bar() const { return progress; }

    // Stops the work as the window's closing does (see above); true when it had already
    // committed a write, which the caller's view must then take in.
    bool stop();

    // A burst of requests starts once: `launch` runs `delayMs` after the last request.
    void schedule(int delayMs, std::function<void()> launch);
    void unschedule();

    // Where tests hold a work on its worker thread (never on the window's thread).
    enum class Point { Start, Commit };
    using Hold = std::function<void(Point)>;
    // Installs `hold` for every later work; an empty one removes it. Returns the one replaced.
    static Hold setHold(Hold hold);

    // Whether any work of the window (or of a window inside it) runs or waits to start.
    static bool busyIn(const QObject *window);

    // Waits until every worker thread is idle, works of closed windows included; false
    // when `timeoutMs` (negative: no limit) ran out first.
    static bool settle(int timeoutMs = -1);

    struct Job;

signals:
    // After the result or the failure was handed over (or the work stopped).
    void ended();

private:
    bool launch(const QString &doing, const QList<QWidget *> &controls, bool usesStore,
                std::function<void(InvoiceRepository *)> run, std::function<void()> done, Failed failed);
    bool halt();
    void finish(const std::shared_ptr<Job> &finished);
    void release();
    friend struct WorkHandBack; // the worker threads' way back to this thread

    InvoiceRepository &store;
    std::shared_ptr<Job> job;
    QList<std::pair<QPointer<QWidget>, bool>> disabled; // each control and whether it was enabled
    QWidget *progress = nullptr;
    QLabel *text = nullptr;
    QTimer soon;
    std::function<void()> soonLaunch;
};

template <class Work, class Done>
bool BackgroundWork::start(const QString &doing, const QList<QWidget *> &controls, Work work, Done done, Failed failed)
{
    constexpr bool usesStore = std::is_invocable_v<Work &, InvoiceRepository &>;
    using Result = typename std::conditional_t<usesStore, std::invoke_result<Work &, InvoiceRepository &>,
                                               std::invoke_result<Work &>>::type;
    const auto call = [](Work &function, InvoiceRepository *on) -> decltype(auto) {
        if constexpr (usesStore)
            return function(*on);
        else
            return function();
    };
    if constexpr (std::is_void_v<Result>) {
        return launch(doing, controls, usesStore,
                      [work = std::move(work), call](InvoiceRepository *on) mutable { call(work, on); },
                      [done = std::move(done)]() mutable { done(); }, std::move(failed));
    } else {
        auto result = std::make_shared<std::optional<Result>>();
        return launch(doing, controls, usesStore,
                      [work = std::move(work), call, result](InvoiceRepository *on) mutable {
                          result->emplace(call(work, on));
                      },
                      [done = std::move(done), result]() mutable { done(std::move(**result)); }, std::move(failed));
    }
}
