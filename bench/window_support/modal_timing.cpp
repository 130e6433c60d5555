/*
 * Measures modal windows from within their own event loop, since the call that opens one returns
 * after it is closed. timeModal() queues a callback that runs once the window's loop turns, and
 * timeReportBrowser() uses it to drive the report browser and split a session into three times.
 */
#include "window_support/modal_timing.h"

#include "ui/kit/background_work.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QTimer>
#include <vector>

namespace bench {

double timeModal(const std::function<void()> &open, const std::function<void(QDialog *)> &inside)
{
    QElapsedTimer clock;
    double shownMs = 0;
    // Queued before open() blocks. The callback refers to locals of this function, so it has to
    // run while open() is still in the window's loop.
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        // Ready once the long work the window started as it opened is back.
        while (dialog && BackgroundWork::busyIn(dialog))
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        // Taken before `inside` runs, so the work done there is not part of the opening time.
        shownMs = clock.nsecsElapsed() / 1e6;
        if (!dialog)
            return;
        inside(dialog);
        dialog->reject();
    });
    clock.start();
    open();
    return shownMs;
}

BrowserFigures timeReportBrowser(int runs, const std::function<void()> &open)
{
    std::vector<Figure> opens, parties, changes;
    for (int i = 0; i < runs; ++i) {
        double openMs = 0;
        double partyMs = 0;
        double changeMs = 0;
        const Figure whole = measure(1, [&](int) {
            openMs = timeModal(open, [&](QDialog *browser) {
                auto *title = browser->findChild<QLabel *>(QStringLiteral("sectionTitle"));
                const QString before = title->text();
                QElapsedTimer clock;
                clock.start();
                // Rows count from zero, so 3 is the fourth kind. The time taken right after covers
                // what the selection change does synchronously.
                browser->findChild<QListWidget *>(QStringLiteral("reportDirectory"))->setCurrentRow(3);
                partyMs = clock.nsecsElapsed() / 1e6;
                while (title->text() == before && clock.elapsed() < 600000)
                    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
                changeMs = clock.nsecsElapsed() / 1e6;
            });
        });
        // One memory peak covers the whole session, so the three figures of a run share it.
        opens.push_back({openMs, whole.peak});
        parties.push_back({partyMs, whole.peak});
        changes.push_back({changeMs, whole.peak});
    }
    return {median(opens), median(parties), median(changes)};
}

} // namespace bench
