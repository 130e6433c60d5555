/*
 * Checks how dialogs are fitted to a screen, at two levels. One group calls fitDialogToScreen
 * directly with a made-up 800 by 600 screen and a fixed window frame, so size and position can be
 * compared exactly. The others rely on the application-wide policy that initTestCase installs:
 * they show real windows and let the event loop run for 20 ms, so the deferred pass has happened
 * before they look. In both groups the dynamic property screenScrollFallback and the count of
 * direct scroll areas tell whether the content was moved into a scroll area.
 */
#include "support/test_registry.h"
#include "ui/kit/dialog_geometry.h"
#include "ui/kit/widgets.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

namespace {

// The test's own small screen: origin away from zero to catch offset mistakes.
const QRect smallScreen(100, 50, 800, 600);
// Left, top, right, bottom: the frame adds 16 to the width and 44 to the height of a client area,
// so a dialog of 300 by 200 takes up 316 by 244 on the screen.
const QMargins defaultFrame(8, 36, 8, 8);

// A dialog with a layout around one block of the given minimum size, or none.
std::unique_ptr<QDialog> dialogWith(bool layout, QSize minimum, QWidget *parent = nullptr)
{
    // The caller owns the dialog even when it has a parent. Such a parent must outlive the pointer
    // or be declared before it: the dialog then goes first and takes itself off the parent's child
    // list, so it is not deleted twice.
    auto dialog = std::make_unique<QDialog>(parent);
    if (layout) {
        auto *box = new QVBoxLayout(dialog.get());
        auto *block = new QLabel("Përmbajtja", dialog.get());
        block->setObjectName("block");
        // The minimum sits on the block, not on the dialog, so it can travel with the content into
        // a scroll area. The name is how the tests find the block again after it has changed
        // parents.
        block->setMinimumSize(minimum);
        box->addWidget(block);
    } else {
        // Without a layout the minimum belongs to the dialog itself, so there is nothing that
        // could be moved into a scroll area to get below it.
        dialog->setMinimumSize(minimum);
    }
    return dialog;
}

QRect screenArea()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// The whole frame, title bar included, must keep 12 pixels from each screen edge. On a screen of
// 1920 by 1080 that leaves 1896 by 1056.
bool insideScreen(const QWidget &widget)
{
    return screenArea().adjusted(12, 12, -12, -12).contains(widget.frameGeometry());
}

// Looks at direct children only, so a scroll area wrapped inside another one would not be counted.
// The count is therefore 1 after the fallback, and a second direct one shows up as 2.
int directScrollAreas(const QDialog &dialog)
{
    return int(dialog.findChildren<QScrollArea *>(Qt::FindDirectChildrenOnly).size());
}

} // namespace

// Qt Test runs a slot once for each row of the slot with the same name plus "_data", and
// initTestCase before all of them.
class DialogGeometryTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void fitsIntoSmallScreen_data();
    void fitsIntoSmallScreen();
    void leftAlone_data();
    void leftAlone();
    void dialogOpensCentredOverMainWindow_data();
    void dialogOpensCentredOverMainWindow();
    void dialogLargerThanScreenScrollsOnce();
    void dialogKeepingItsLayoutHeightStillScrolls();
    void mainWindowAndPlainWidgetsUntouched();
    void embeddedDialogIgnored();
    void deferredPassRunsOnlyWhileVisible_data();
    void deferredPassRunsOnlyWhileVisible();
    void destroyedBeforeDeferredPassIsSafe();
    void installingTwiceAddsOneFilter();
};

void DialogGeometryTest::initTestCase()
{
    // Installed before any dialog exists and left in place for the whole class. The size check
    // guards the numbers used further down: if the screen differs, initTestCase fails and Qt Test
    // runs none of the other slots.
    installDialogGeometryPolicy();
    QCOMPARE(screenArea().size(), QSize(1920, 1080));
}

void DialogGeometryTest::fitsIntoSmallScreen_data()
{
    QTest::addColumn<bool>("layout");
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("position");
    QTest::addColumn<QSize>("expectedSize");
    QTest::addColumn<QPoint>("expectedPosition");
    QTest::addColumn<bool>("scrolls");

    // Room for the client area: 800-24-16 = 760 by 600-24-44 = 532; lowest corner (112, 62).
    QTest::newRow("small inside stays")
        << true << QSize(100, 50) << QSize(300, 200) << QPoint(300, 200) << QSize(300, 200)
        << QPoint(300, 200) << false;
    // The far edges decide here: 900 - 12 - 316 puts the frame at x = 572, and 650 - 12 - 244 puts
    // it at y = 394. The size is kept, since the dialog only has to move.
    QTest::newRow("small past right and bottom moves in")
        << true << QSize(100, 50) << QSize(300, 200) << QPoint(800, 600) << QSize(300, 200)
        << QPoint(100 + 800 - 12 - 316, 50 + 600 - 12 - 244) << false;
    QTest::newRow("small past left and top moves in")
        << true << QSize(100, 50) << QSize(300, 200) << QPoint(0, 0) << QSize(300, 200)
        << QPoint(112, 62) << false;
    // With its frame the dialog measures 776 by 576, exactly the screen less its margins, so the
    // corner is the one position left. A comparison that is off by one would cut it or start
    // scrolling.
    QTest::newRow("exact fit goes to the corner")
        << true << QSize(100, 50) << QSize(760, 532) << QPoint(400, 300) << QSize(760, 532)
        << QPoint(112, 62) << false;
    QTest::newRow("large but shrinkable is cut to the room")
        << true << QSize(100, 50) << QSize(1000, 900) << QPoint(0, 0) << QSize(760, 532)
        << QPoint(112, 62) << false;
    // The axes are handled apart: the width drops to 760 and x to 112, while the height of 300 and
    // y = 100 already fit and stay.
    QTest::newRow("too wide only is cut in width")
        << true << QSize(100, 50) << QSize(1000, 300) << QPoint(150, 100) << QSize(760, 300)
        << QPoint(112, 100) << false;
    // The block's minimum forbids shrinking, unlike in the rows above, so the dialog can reach 760
    // by 532 only once its content scrolls.
    QTest::newRow("minimum too large moves into a scroll area")
        << true << QSize(1000, 900) << QSize(1000, 900) << QPoint(0, 0) << QSize(760, 532)
        << QPoint(112, 62) << true;
    QTest::newRow("minimum too tall moves into a scroll area")
        << true << QSize(200, 700) << QSize(300, 700) << QPoint(300, 60) << QSize(300, 532)
        << QPoint(300, 62) << true;
    // Neither shrinking nor scrolling is possible, so the size stays and the top left corner is
    // brought into view. The rest hangs off the right and bottom edges.
    QTest::newRow("no layout and too large pins to the corner")
        << false << QSize(1000, 900) << QSize(1000, 900) << QPoint(40, 40) << QSize(1000, 900)
        << QPoint(112, 62) << false;
}

void DialogGeometryTest::fitsIntoSmallScreen()
{
    QFETCH(bool, layout);
    QFETCH(QSize, minimum);
    QFETCH(QSize, size);
    QFETCH(QPoint, position);
    QFETCH(QSize, expectedSize);
    QFETCH(QPoint, expectedPosition);
    QFETCH(bool, scrolls);

    auto dialog = dialogWith(layout, minimum);
    // An activated layout hands its minimum size on to the dialog. The dialog is never shown here,
    // so without this call the fit would meet a dialog that does not yet know how large its
    // content must be.
    if (layout)
        dialog->layout()->activate();
    dialog->resize(size);
    dialog->move(position);
    fitDialogToScreen(*dialog, smallScreen, defaultFrame);

    QCOMPARE(dialog->size(), expectedSize);
    QCOMPARE(dialog->pos(), expectedPosition);
    QCOMPARE(dialog->property("screenScrollFallback").toBool(), scrolls);
    QCOMPARE(directScrollAreas(*dialog), scrolls ? 1 : 0);
    if (scrolls) {
        auto *scroll = dialog->findChild<QScrollArea *>();
        QCOMPARE(scroll->frameShape(), QFrame::NoFrame);
        QVERIFY(scroll->widgetResizable());
        QWidget *content = scroll->widget();
        // At least, not exactly: the content may need room around the block as well. What matters
        // is that the content is not squeezed below the block's minimum, or there would be nothing
        // to scroll.
        QVERIFY(content->minimumWidth() >= minimum.width());
        QVERIFY(content->minimumHeight() >= minimum.height());
        QCOMPARE(dialog->findChild<QLabel *>("block")->parentWidget(), content);
        QCOMPARE(dialog->layout()->contentsMargins(), QMargins());
        // The old minimum must be gone from the dialog, otherwise Qt would push it back above the
        // size it was just cut to.
        QCOMPARE(dialog->minimumSize(), QSize(0, 0));

        // A second pass moves nothing again.
        fitDialogToScreen(*dialog, smallScreen, defaultFrame);
        QCOMPARE(directScrollAreas(*dialog), 1);
        QCOMPARE(scroll->widget(), content);
    }
}

void DialogGeometryTest::leftAlone_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QRect>("area");

    QTest::newRow("maximized") << int(Qt::WindowMaximized) << smallScreen;
    QTest::newRow("full screen") << int(Qt::WindowFullScreen) << smallScreen;
    // The second point is the bottom right corner and lies left of the first: 40 - 100 + 1 gives a
    // width of -59, which makes the rectangle invalid.
    QTest::newRow("invalid rectangle")
        << int(Qt::WindowNoState) << QRect(QPoint(100, 50), QPoint(40, 600));
}

void DialogGeometryTest::leftAlone()
{
    QFETCH(int, state);
    QFETCH(QRect, area);

    auto dialog = dialogWith(true, QSize(1000, 900));
    dialog->layout()->activate();
    dialog->resize(1200, 1000);
    dialog->move(5, 5);
    dialog->setWindowState(Qt::WindowStates(state));
    // Taken after the state is set, because changing the state may itself alter the geometry. The
    // dialog is too large and off the small screen, so any fitting would show.
    const QRect before = dialog->geometry();
    fitDialogToScreen(*dialog, area, defaultFrame);
    QCOMPARE(dialog->geometry(), before);
    QVERIFY(!dialog->property("screenScrollFallback").isValid());
}

void DialogGeometryTest::dialogOpensCentredOverMainWindow_data()
{
    QTest::addColumn<QRect>("window");
    QTest::addColumn<bool>("centred");

    QTest::newRow("window in the middle") << QRect(300, 150, 1200, 800) << true;
    QTest::newRow("window near the left top") << QRect(20, 20, 900, 700) << true;
    // The window's centre is near (1999, 1099), beyond the screen of 1920 by 1080. A dialog
    // centred there could not be inside, so this row gives up centring and checks only that the
    // dialog is on the screen.
    QTest::newRow("window hanging off the right bottom") << QRect(1500, 800, 1000, 600) << false;
}

void DialogGeometryTest::dialogOpensCentredOverMainWindow()
{
    QFETCH(QRect, window);
    QFETCH(bool, centred);

    QMainWindow main;
    main.setGeometry(window);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));

    auto dialog = dialogWith(true, QSize(300, 200), &main);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    QTest::qWait(20); // the deferred pass

    // Centres are whole pixels and the frames may have odd sizes, hence the tolerance: the
    // distances in x and y are added up and may come to 4.
    const QPoint offset = dialog->frameGeometry().center() - main.frameGeometry().center();
    if (centred)
        QVERIFY2(offset.manhattanLength() <= 4,
                 qPrintable(QString("dialog off centre by %1,%2").arg(offset.x()).arg(offset.y())));
    QVERIFY2(insideScreen(*dialog),
             qPrintable(QString("dialog at %1,%2").arg(dialog->x()).arg(dialog->y())));
    QVERIFY(!dialog->property("screenScrollFallback").toBool());
}

void DialogGeometryTest::dialogLargerThanScreenScrollsOnce()
{
    auto dialog = dialogWith(true, QSize(2400, 1300));
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    QTest::qWait(20);

    QVERIFY(dialog->property("screenScrollFallback").toBool());
    QCOMPARE(directScrollAreas(*dialog), 1);
    QVERIFY(insideScreen(*dialog));
    QVERIFY(dialog->width() < 1920 && dialog->height() < 1080);
    auto *block = dialog->findChild<QLabel *>("block");
    QTRY_VERIFY(block->isVisible());
    QVERIFY(dialog->findChild<QScrollArea *>()->verticalScrollBar()->maximum() > 0);

    // Showing the dialog again sends it through the policy a second time. The content is already
    // in a scroll area by then and must not be wrapped once more.
    dialog->hide();
    dialog->show();
    QTest::qWait(20);
    QCOMPARE(directScrollAreas(*dialog), 1);
    QVERIFY(insideScreen(*dialog));
}

void DialogGeometryTest::dialogKeepingItsLayoutHeightStillScrolls()
{
    // Fits the real screen; the small one needs the fallback, which takes the minimum away.
    auto dialog = dialogWith(true, QSize(200, 700));
    // 650 is below the block's 700 but above the 532 the small screen offers, so this explicit
    // minimum too has to give way in the fallback.
    dialog->setMinimumHeight(650);
    widgets::keepLayoutHeight(dialog.get());
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    QTest::qWait(20);
    QVERIFY(dialog->height() >= 700);
    fitDialogToScreen(*dialog, smallScreen, defaultFrame);
    // Gives pending layout events the chance to raise the height again. If the kept layout height
    // still applied, the dialog would end up at 700 or more instead of 532.
    QTest::qWait(20);
    QVERIFY(dialog->property("screenScrollFallback").toBool());
    QCOMPARE(dialog->height(), 532);
}

void DialogGeometryTest::mainWindowAndPlainWidgetsUntouched()
{
    QMainWindow main;
    main.setMinimumSize(2400, 1300);
    // Too large and partly off the screen, which would get a dialog moved and cut.
    main.setGeometry(-100, -50, 2400, 1300);
    QWidget plain;
    plain.setGeometry(-60, -40, 2200, 1200);
    main.show();
    plain.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    QVERIFY(QTest::qWaitForWindowExposed(&plain));
    QTest::qWait(20);
    // The platform may add its frame around the client area; the frame stays where it was put.
    QCOMPARE(main.frameGeometry().topLeft(), QPoint(-100, -50));
    QCOMPARE(main.size(), QSize(2400, 1300));
    QCOMPARE(plain.frameGeometry().topLeft(), QPoint(-60, -40));
    QCOMPARE(plain.size(), QSize(2200, 1200));
}

void DialogGeometryTest::embeddedDialogIgnored()
{
    QWidget host;
    host.resize(400, 300);
    auto *inner = new QDialog(&host);
    // Turns the dialog into an ordinary child widget, so its coordinates are relative to the host
    // and comparing them with the screen would make no sense.
    inner->setWindowFlags(Qt::Widget);
    inner->setMinimumSize(3000, 2000);
    inner->setGeometry(-50, -50, 3000, 2000);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QTest::qWait(20);
    QVERIFY(!inner->isWindow());
    QCOMPARE(inner->geometry(), QRect(-50, -50, 3000, 2000));
}

void DialogGeometryTest::deferredPassRunsOnlyWhileVisible_data()
{
    QTest::addColumn<bool>("hide");
    QTest::newRow("still shown") << false;
    QTest::newRow("hidden at once") << true;
}

void DialogGeometryTest::deferredPassRunsOnlyWhileVisible()
{
    QFETCH(bool, hide);

    // The content grows past the screen after the first pass: only the deferred pass can
    // notice, and it leaves its trace in the scroll fallback.
    auto dialog = dialogWith(true, QSize(200, 100));
    dialog->show();
    QVERIFY(!dialog->property("screenScrollFallback").toBool());
    if (hide)
        dialog->hide();
    dialog->findChild<QLabel *>("block")->setMinimumSize(2400, 1300);
    QTest::qWait(20);
    QCOMPARE(dialog->property("screenScrollFallback").toBool(), !hide);
}

void DialogGeometryTest::destroyedBeforeDeferredPassIsSafe()
{
    auto dialog = dialogWith(true, QSize(200, 100));
    dialog->show();
    // Deletes the dialog before the event loop has had a turn, so the pass requested by show() is
    // still pending. There is nothing to compare: the test passes if the wait below does not
    // crash.
    dialog.reset();
    QTest::qWait(20); // the dropped timer would touch a deleted dialog
}

void DialogGeometryTest::installingTwiceAddsOneFilter()
{
    // The policy is already installed by initTestCase, so the count includes its filter and both
    // further calls must leave it unchanged.
    const auto children = qApp->children().size();
    installDialogGeometryPolicy();
    installDialogGeometryPolicy();
    QCOMPARE(qApp->children().size(), children);
    QVERIFY(qApp->property("dialogGeometryPolicyInstalled").toBool());
}

// The moc file is included after the class because a class with Q_OBJECT defined in a .cpp file
// needs its generated code in the same translation unit.
VELTORA_TEST(DialogGeometryTest)
#include "dialog_geometry_test.moc"
