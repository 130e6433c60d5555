/*
 * Keeps dialogs inside the usable area of their screen. An application-wide event filter catches
 * each dialog's Show event and fits it twice: before Qt handles the event, and again from the
 * event loop. Fitting caps the size, wraps content that is too large in a scroll area, then clamps
 * the position. Dynamic properties on the application and on the dialog record what was done, so
 * neither the filter nor the wrapping is set up twice.
 */
#include "ui/kit/dialog_geometry.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

namespace {

constexpr int edge = 12;
const char installedProperty[] = "dialogGeometryPolicyInstalled";
const char fallbackProperty[] = "screenScrollFallback";

void fit(QDialog &dialog)
{
    QScreen *screen = dialog.screen();
    if (!screen)
        return;
    QMargins frame;
    if (QWindow *window = dialog.windowHandle())
        frame = window->frameMargins();
    // Before the native window has its decorations the real frame is unknown.
    if (frame.isNull())
        frame = QMargins(8, 36, 8, 8);
    fitDialogToScreen(dialog, screen->availableGeometry(), frame);
}

class DialogGeometryPolicy : public QObject {
public:
    using QObject::QObject;
    ~DialogGeometryPolicy() override = default;

    // Returning false on every path lets the dialog still receive its own Show event.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show)
            return false;
        auto *dialog = qobject_cast<QDialog *>(watched);
        if (!dialog || !dialog->isWindow())
            return false;
        // The filter runs before QDialog::showEvent, which centres a dialog over its
        // parent only while Qt::WA_Moved is unset; our own move must not count as one.
        const bool moved = dialog->testAttribute(Qt::WA_Moved);
        fit(*dialog);
        dialog->setAttribute(Qt::WA_Moved, moved);
        // By now Qt has centred the dialog and the window may report its real frame, so the first
        // fit is corrected. The dialog as context object cancels the call if it is destroyed
        // first.
        QTimer::singleShot(0, dialog, [dialog] {
            if (!dialog->isVisible())
                return;
            const bool movedNow = dialog->testAttribute(Qt::WA_Moved);
            fit(*dialog);
            dialog->setAttribute(Qt::WA_Moved, movedNow);
        });
        return false;
    }
};

// Clamps the frame's position into [lowest, highest], or pins it to lowest when it
// cannot fit at all.
int place(int current, int start, int length, int outer)
{
    const int lowest = start + edge;
    const int highest = start + length - edge - outer;
    // std::clamp needs ordered bounds. For a 1000 px area starting at 0, a 400 px frame may lie
    // from 12 to 588; a 990 px one gives highest -2 and is pinned to 12.
    if (highest > lowest)
        return std::clamp(current, lowest, highest);
    return lowest;
}

} // namespace

void installDialogGeometryPolicy()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || app->property(installedProperty).toBool())
        return;
    auto *policy = new DialogGeometryPolicy(app);
    app->installEventFilter(policy);
    app->setProperty(installedProperty, true);
}

void fitDialogToScreen(QDialog &dialog, const QRect &available, const QMargins &frame)
{
    if (!available.isValid() || dialog.isMaximized() || dialog.isFullScreen())
        return;

    // With a 1024 px wide area and side frames of 8 px each, 1024 - 24 - 16 leaves 984 px for the
    // dialog itself.
    const int maxWidth = std::max(1, available.width() - 2 * edge - frame.left() - frame.right());
    const int maxHeight
        = std::max(1, available.height() - 2 * edge - frame.top() - frame.bottom());

    if (QLayout *layout = dialog.layout())
        layout->activate();
    const QSize needed(std::max(dialog.minimumWidth(), dialog.minimumSizeHint().width()),
                       std::max(dialog.minimumHeight(), dialog.minimumSizeHint().height()));

    if ((needed.width() > maxWidth || needed.height() > maxHeight) && dialog.layout()
        && !dialog.property(fallbackProperty).toBool()) {
        auto *content = new QWidget;
        content->setLayout(dialog.layout()); // takes the layout and its widgets off the dialog
        // Keeping the needed size on the content makes the scroll area scroll instead of squeezing
        // it.
        content->setMinimumSize(needed);
        auto *scroll = new QScrollArea(&dialog);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setWidget(content);
        // A widget holds one layout, so this one can be set only after the old one has moved to
        // the content.
        auto *outer = new QVBoxLayout(&dialog);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(scroll);
        // An explicit minimum left on the dialog would stop the resize below from shrinking it.
        dialog.setMinimumSize(0, 0);
        dialog.setProperty(fallbackProperty, true);
    }

    dialog.resize(std::min(dialog.width(), maxWidth), std::min(dialog.height(), maxHeight));

    // QWidget's x, y and move refer to the frame's corner while width and height leave the frame
    // out, so it is added here.
    const int outerWidth = dialog.width() + frame.left() + frame.right();
    const int outerHeight = dialog.height() + frame.top() + frame.bottom();
    dialog.move(place(dialog.x(), available.left(), available.width(), outerWidth),
                place(dialog.y(), available.top(), available.height(), outerHeight));
}

bool inScreenScrollFallback(const QWidget &dialog)
{
    return dialog.property(fallbackProperty).toBool();
}
