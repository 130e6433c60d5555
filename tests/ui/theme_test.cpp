/*
 * Applies applyVeltoraTheme once to the whole application and then checks what widgets actually
 * get from it: palette roles, text colours, font sizes, painted fills and borders, button states,
 * and the icons in the resources. Most checks build a widget with a given class and object name,
 * let the style sheet reach it, and read back its palette, its font or a rendered pixel. The theme
 * is application-wide state shared by the tests here, so a test that changes the sheet has to put
 * it back.
 */
#include "support/test_registry.h"
#include "ui/kit/theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFrame>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

namespace {

// The order matters: buttonFillByState_data expects the first five names, saveDraft to useItem, to
// darken on hover and the rest to keep their fill. A name put among the first five pushes another
// out of that group.
const QStringList accentButtons = {
    "saveDraft",      "saveSupplier",      "useSupplier",          "saveItem",
    "useItem",        "confirmPosting",    "confirmReversal",      "confirmPayment",
    "confirmPaymentReversal", "recordPayment", "addStockMovement", "saveReportPdf",
    "importBankCsv",  "matchBank",         "saveCompanyProfile"};

// Creates the real class because type selectors such as QPushButton match on it. A class name not
// listed here gives a plain QWidget without any error, so a new class in the table of rows needs a
// branch here too.
QWidget *makeWidget(const QString &className, QWidget *parent)
{
    if (className == "QLabel")
        return new QLabel(parent);
    if (className == "QFrame")
        return new QFrame(parent);
    if (className == "QPushButton")
        return new QPushButton(parent);
    if (className == "QListWidget")
        return new QListWidget(parent);
    if (className == "QTableWidget")
        return new QTableWidget(parent);
    if (className == "QScrollArea")
        return new QScrollArea(parent);
    return new QWidget(parent);
}

// Colour name of one rendered pixel; "transparent" where nothing was painted.
QString pixel(QWidget *widget, QPoint point)
{
    // The alpha test comes first because name() leaves alpha out and would report an unpainted
    // pixel as an ordinary colour. The point counts image pixels, which equal widget coordinates
    // at a device pixel ratio of 1.
    const QColor colour = widget->grab().toImage().pixelColor(point);
    return colour.alpha() == 0 ? QString("transparent") : colour.name();
}

// A probe of the given class and object name inside a white host, optionally inside a
// parent frame with its own object name (for descendant selectors).
struct Probe {
    // Owns the whole tree: the frame, the layouts and the probed widget are deleted with the host
    // through Qt's parent links, so widget is a plain pointer that is valid only as long as the
    // Probe.
    std::unique_ptr<QWidget> host{new QWidget};
    QWidget *widget = nullptr;

    Probe(const QString &className, const QString &name, const QString &parentName = {},
          const QString &property = {})
    {
        QWidget *container = host.get();
        auto *layout = new QVBoxLayout(host.get());
        // With a parent name, the frame goes into the host's layout, and both container and layout
        // then switch to the frame, so the widget becomes the frame's child and a rule such as
        // "inside sidebar" can match.
        if (!parentName.isEmpty()) {
            auto *frame = new QFrame(host.get());
            frame->setObjectName(parentName);
            layout->addWidget(frame);
            container = frame;
            layout = new QVBoxLayout(frame);
        }
        widget = makeWidget(className, container);
        widget->setObjectName(name);
        if (!property.isEmpty()) {
            // Splits at the first equals sign: "tone=positive" gives the key tone and the text
            // positive. The word true becomes a real bool, so "quietAction=true" sets a boolean
            // property.
            const QString key = property.section('=', 0, 0);
            const QString value = property.section('=', 1);
            widget->setProperty(key.toLatin1().constData(),
                                value == "true" ? QVariant(true) : QVariant(value));
        }
        // Name and property are already set by now, before the polishing below, because that is
        // when the sheet's selectors are matched; a property changed later would need a new
        // polish. The minimum size leaves room for a centre pixel clear of the edges.
        widget->setMinimumSize(80, 40);
        layout->addWidget(widget);
        host->resize(200, 120);
        // The host is never shown, so the steps that showing would bring are done by hand:
        // polishing applies the sheet, and activating the layout gives the widget the size from
        // which the tests work out their pixel positions.
        host->ensurePolished();
        widget->ensurePolished();
        host->layout()->activate();
    }
};

} // namespace

// Qt Test calls initTestCase before the other slots, so the theme is in place for all of them, and
// runs the rest in the order declared.
class ThemeTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void styleIsFusion();
    void paletteRoles_data();
    void paletteRoles();
    void sheetReachesNamedWidgets_data();
    void sheetReachesNamedWidgets();
    void buttonFillByState_data();
    void buttonFillByState();
    void disabledAccentTextLooksDisabled();
    void dialogBackgroundIsWhiteUnlessItsOwnRuleSaysSo();
    void checkedBoxShowsTickIcon();
    void styleIconsRender_data();
    void styleIconsRender();
    void applicationIconIsLargeWithAlpha();
    void secondCallChangesNothing();

private:
    // Window shared by the rows of buttonFillByState. It is a member because it has to outlive a
    // single call of the slot, and is created by the first row.
    std::unique_ptr<QWidget> hoverHost;
};

void ThemeTest::initTestCase()
{
    applyVeltoraTheme();
}

// With a sheet set, the application style is Qt's style-sheet wrapper; without it, the
// style underneath shows.
static QString baseStyleName()
{
    // Takes the sheet off, reads the name and puts the same sheet back. Without the restore, the
    // tests that follow would see unstyled widgets. The name is lower-cased so that its spelling
    // does not matter.
    const QString sheet = qApp->styleSheet();
    qApp->setStyleSheet(QString());
    const QString name = QApplication::style()->name().toLower();
    qApp->setStyleSheet(sheet);
    return name;
}

void ThemeTest::styleIsFusion()
{
    QCOMPARE(baseStyleName(), QString("fusion"));
    // A property that was never set reads as an invalid QVariant, and that converts to false, so a
    // missing mark fails here too.
    QVERIFY(qApp->property("dialogGeometryPolicyInstalled").toBool());
}

void ThemeTest::paletteRoles_data()
{
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("colour");

    // Gives 20 roles, or 21 from Qt 6.6 on, where Accent exists. Combined with three groups, that
    // makes 60 or 63 rows.
    const std::pair<QPalette::ColorRole, const char *> roles[] = {
        {QPalette::Window, "#ffffff"},        {QPalette::Base, "#ffffff"},
        {QPalette::AlternateBase, "#f8faf9"}, {QPalette::Button, "#f1f5f3"},
        {QPalette::WindowText, "#304740"},    {QPalette::Text, "#304740"},
        {QPalette::ButtonText, "#304740"},    {QPalette::BrightText, "#ffffff"},
        {QPalette::PlaceholderText, "#73867d"}, {QPalette::Light, "#ffffff"},
        {QPalette::Midlight, "#f1f5f3"},      {QPalette::Mid, "#d5e0da"},
        {QPalette::Dark, "#a2b4c7"},          {QPalette::Shadow, "#637b6e"},
        {QPalette::Highlight, "#d9eae2"},     {QPalette::HighlightedText, "#24483d"},
        {QPalette::Link, "#19735e"},          {QPalette::LinkVisited, "#5c5689"},
        {QPalette::ToolTipBase, "#ffffff"},   {QPalette::ToolTipText, "#304740"},
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
        {QPalette::Accent, "#19735e"},
#endif
    };
    // These five text roles change when disabled; the other roles keep one colour in all three
    // groups. So disabled Text expects #78899c, while disabled Window still expects #ffffff.
    const QList<QPalette::ColorRole> greyWhenDisabled
        = {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
           QPalette::HighlightedText, QPalette::PlaceholderText};
    const std::pair<QPalette::ColorGroup, const char *> groups[]
        = {{QPalette::Active, "active"}, {QPalette::Inactive, "inactive"},
           {QPalette::Disabled, "disabled"}};
    for (const auto &[group, groupName] : groups) {
        for (const auto &[role, colour] : roles) {
            const bool grey = group == QPalette::Disabled && greyWhenDisabled.contains(role);
            // The row name carries the role's number, such as "disabled 6" for Text, so a failure
            // can be traced back to the enum.
            QTest::addRow("%s %d", groupName, int(role))
                << int(group) << int(role) << QString(grey ? "#78899c" : colour);
        }
    }
}

void ThemeTest::paletteRoles()
{
    QFETCH(int, group);
    QFETCH(int, role);
    QFETCH(QString, colour);
    const QBrush brush = QApplication::palette().brush(QPalette::ColorGroup(group),
                                                       QPalette::ColorRole(role));
    // A gradient or texture brush also has a colour, so comparing the colour alone would not show
    // that the role is a flat fill.
    QCOMPARE(brush.style(), Qt::SolidPattern);
    QCOMPARE(brush.color().name(), colour);
}

void ThemeTest::sheetReachesNamedWidgets_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("check"); // text colour, fill (centre pixel), top/bottom edge pixel, px
    QTest::addColumn<QString>("expected");

    // Parent and property are optional and come last, in that order, so a row that needs only a
    // property passes "" for the parent, as the quiet action rows do.
    auto row = [](const char *tag, const char *cls, const char *name, const char *check,
                  const char *expected, const char *parent = "", const char *property = "") {
        QTest::newRow(tag) << QString(cls) << QString(name) << QString(parent)
                           << QString(property) << QString(check) << QString(expected);
    };
    // An empty object name tests the general rule for the class, which the named rows below then
    // override.
    row("plain label", "QLabel", "", "text", "#304740");
    row("plain label size", "QLabel", "", "px", "13");
    row("title", "QLabel", "title", "text", "#203c38");
    row("title size", "QLabel", "title", "px", "28");
    row("invoiceTitle", "QLabel", "invoiceTitle", "text", "#203c38");
    row("sectionTitle size", "QLabel", "sectionTitle", "px", "15");
    row("muted", "QLabel", "muted", "text", "#73867d");
    row("muted size", "QLabel", "muted", "px", "12");
    row("invoiceSubtitle", "QLabel", "invoiceSubtitle", "text", "#73867d");
    row("fieldLabel", "QLabel", "fieldLabel", "text", "#637b6e");
    row("invoicePartyLabel", "QLabel", "invoicePartyLabel", "text", "#637b6e");
    row("state", "QLabel", "state", "text", "#35597d");
    row("state fill", "QLabel", "state", "fill", "#eaf1f8");
    row("breadcrumb", "QLabel", "breadcrumb", "text", "#66788c");
    row("invoiceBreadcrumb", "QLabel", "invoiceBreadcrumb", "text", "#66788c");
    row("panel border", "QFrame", "panel", "top", "#e1e8e3");
    row("sidebar fill", "QFrame", "sidebar", "fill", "#f2f6f5");
    row("sidebarScroll fill", "QScrollArea", "sidebarScroll", "fill", "#f2f6f5");
    row("plain frame fill", "QFrame", "", "fill", "#ffffff");
    // The only row with a parent: the button has no name of its own and gets its colour from lying
    // inside a frame called sidebar.
    row("sidebar button", "QPushButton", "", "text", "#49615e", "sidebar");
    row("brand", "QLabel", "brand", "text", "#163e3b");
    row("brand size", "QLabel", "brand", "px", "30");
    row("sideCaption", "QLabel", "sideCaption", "text", "#708783");
    row("drafts", "QListWidget", "drafts", "text", "#637a75");
    row("topbar border", "QFrame", "topbar", "bottom", "#e1e8e3");
    row("totals fill", "QFrame", "totals", "fill", "#eef5f0");
    row("grandTotal", "QLabel", "grandTotal", "text", "#28654d");
    row("grandTotal size", "QLabel", "grandTotal", "px", "22");
    row("totalLabel", "QLabel", "totalLabel", "text", "#28654d");
    row("homeNewSale fill", "QPushButton", "homeNewSale", "fill", "#19735e");
    row("homeCustomize", "QPushButton", "homeCustomize", "text", "#59716c");
    row("quiet action", "QPushButton", "", "text", "#59716c", "", "quietAction=true");
    // "transparent" is the word pixel() returns where nothing was painted, so this row demands
    // that the button has no fill at all, not one that happens to match a white background.
    row("quiet action fill", "QPushButton", "", "fill", "transparent", "", "quietAction=true");
    row("homeSummary fill", "QFrame", "homeSummary", "fill", "#f2f7f5");
    row("homeSection fill", "QFrame", "homeSection", "fill", "transparent");
    row("summaryAction fill", "QPushButton", "summaryAction", "fill", "transparent");
    row("summaryLabel", "QLabel", "summaryLabel", "text", "#526e65");
    row("summaryValue", "QLabel", "summaryValue", "text", "#24423b");
    row("summaryValue size", "QLabel", "summaryValue", "px", "30");
    // Same object name as the rows above. Only the tone property differs, so these two rows check
    // that the property changes the colour.
    row("summaryValue positive", "QLabel", "summaryValue", "text", "#19735e", "", "tone=positive");
    row("summaryValue warning", "QLabel", "summaryValue", "text", "#a56a37", "", "tone=warning");
    row("summaryCurrency", "QLabel", "summaryCurrency", "text", "#70847c");
    row("summaryHint", "QLabel", "summaryHint", "text", "#788e85");
    row("sectionToggle unchecked", "QPushButton", "sectionToggle", "text", "#81938d");
    row("accountTile border", "QPushButton", "accountTile", "top", "#e1e9e5");
    row("accountName", "QLabel", "accountName", "text", "#70847c");
    row("accountBalance", "QLabel", "accountBalance", "text", "#29483d");
    row("homeTable", "QTableWidget", "homeTable", "text", "#40564f");
    row("emptySection", "QLabel", "emptySection", "text", "#8a9a92");
    // Two rows for each of the 15 accent buttons, one for the fill and one for the text. The sheet
    // rows above use the same columns, so a name added to the list is covered without further
    // changes.
    for (const QString &name : accentButtons) {
        QTest::addRow("%s fill", qPrintable(name))
            << QString("QPushButton") << name << QString() << QString() << QString("fill")
            << QString("#19735e");
        QTest::addRow("%s text", qPrintable(name))
            << QString("QPushButton") << name << QString() << QString() << QString("text")
            << QString("#ffffff");
    }
}

void ThemeTest::sheetReachesNamedWidgets()
{
    QFETCH(QString, className);
    QFETCH(QString, name);
    QFETCH(QString, parentName);
    QFETCH(QString, property);
    QFETCH(QString, check);
    QFETCH(QString, expected);

    Probe probe(className, name, parentName, property);
    QWidget *w = probe.widget;
    // Half of the laid-out size, which the Probe constructor has already settled, so the point
    // falls inside the widget.
    const QPoint centre(w->width() / 2, w->height() / 2);
    QString actual;
    // Text colour comes from the palette, as glyph edges are blended and no single pixel can be
    // relied on to show it. pixelSize() is -1 for a font set in points, so a "px" row also demands
    // a size in pixels. Fill and edges are read from rendered pixels, the edges at mid-width, away
    // from the corners. A check other than the four named ones reads the bottom edge.
    if (check == "text")
        actual = w->palette().color(QPalette::Active, w->foregroundRole()).name();
    else if (check == "px")
        actual = QString::number(w->font().pixelSize());
    else if (check == "fill")
        actual = pixel(w, centre);
    else if (check == "top")
        actual = pixel(w, QPoint(centre.x(), 0));
    else
        actual = pixel(w, QPoint(centre.x(), w->height() - 1));
    // The plain check with its own message names the widget and the kind of check along with both
    // values, which the row tag alone does not always show.
    QVERIFY2(actual == expected, qPrintable(QString("%1 %2: got %3, want %4")
                                                .arg(name, check, actual, expected)));
}

void ThemeTest::buttonFillByState_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("fill");

    QTest::newRow("plain") << "" << "normal" << "#ffffff";
    QTest::newRow("plain hover") << "" << "hover" << "#f2f7f4";
    QTest::newRow("plain disabled") << "" << "disabled" << "#edf1f5";
    for (const QString &name : accentButtons) {
        // True for saveDraft, saveSupplier, useSupplier, saveItem and useItem, at positions 0 to
        // 4. From confirmPosting on, the hover fill equals the normal #19735e.
        const bool darkens = accentButtons.indexOf(name) < 5;
        QTest::addRow("%s hover", qPrintable(name))
            << name << "hover" << QString(darkens ? "#125c4a" : "#19735e");
        // The accent rules outrank QPushButton:disabled; the later accent rule fixes that.
        QTest::addRow("%s disabled", qPrintable(name)) << name << "disabled" << "#edf1f5";
    }
    QTest::newRow("homeNewSale hover") << "homeNewSale" << "hover" << "#125c4a";
    QTest::newRow("homeNewSale disabled") << "homeNewSale" << "disabled" << "#edf1f5";
    QTest::newRow("homeCustomize hover") << "homeCustomize" << "hover" << "#f2f6f5";
    QTest::newRow("accountTile hover") << "accountTile" << "hover" << "#f7faf8";
}

void ThemeTest::buttonFillByState()
{
    QFETCH(QString, name);
    QFETCH(QString, state);
    QFETCH(QString, fill);

    // One window stays shown and active for every row, so enter and leave are reliable.
    if (!hoverHost) {
        hoverHost = std::make_unique<QWidget>();
        hoverHost->resize(300, 120);
        hoverHost->show();
        hoverHost->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(hoverHost.get()));
    }
    // A new button for each row, so no state carries over. The pointer deletes it at the end of
    // the slot, and a deleted child leaves its parent's list, so the shared window does not delete
    // it again.
    auto button = std::make_unique<QPushButton>(hoverHost.get());
    // Named before it is shown, so the rules for that name apply from the first polish.
    button->setObjectName(name);
    // Covers x from 100 to 219 and y from 30 to 79 in the window, so its own centre is (60, 25)
    // and the window point (10, 10) used below lies outside it.
    button->setGeometry(100, 30, 120, 50);
    button->show();
    const QPoint centre(60, 25);
    // The previous row may have left the pointer where this button now stands. Moving it away and
    // waiting gives the normal and disabled rows a button that is not hovered.
    QTest::mouseMove(hoverHost.get(), QPoint(10, 10));
    QTRY_VERIFY(!button->underMouse());
    if (state == "disabled") {
        button->setEnabled(false);
    } else if (state == "hover") {
        QTest::mouseMove(button.get(), centre);
        // The enter event arrives through the event loop, so the grab has to wait for it or it
        // could still paint the normal fill.
        QTRY_VERIFY(button->underMouse());
    }
    const QString actual = pixel(button.get(), centre);
    QVERIFY2(actual == fill, qPrintable(QString("%1 %2: got %3, want %4")
                                            .arg(name, state, actual, fill)));
}

void ThemeTest::disabledAccentTextLooksDisabled()
{
    // homeNewSale is not in accentButtons but has the same accent fill, so it is added here.
    for (const QString &name : accentButtons + QStringList{"homeNewSale"}) {
        Probe probe("QPushButton", name);
        probe.widget->setEnabled(false);
        probe.widget->ensurePolished();
        // The expected colour differs from #78899c, which the application palette gives for
        // disabled ButtonText. A match therefore shows that the sheet's own rule for disabled
        // buttons reached the accent button.
        QVERIFY2(probe.widget->palette().color(QPalette::Disabled, QPalette::ButtonText).name()
                     == "#8795a6",
                 qPrintable(name));
    }
}

void ThemeTest::dialogBackgroundIsWhiteUnlessItsOwnRuleSaysSo()
{
    QDialog plain;
    plain.resize(120, 80);
    QCOMPARE(pixel(&plain, QPoint(60, 40)), QString("#ffffff"));

    QDialog grey;
    grey.setObjectName("companyDialog");
    // A sheet set on the widget itself takes precedence over the application's, so this rule has
    // to win over the white that the first dialog gets.
    grey.setStyleSheet("QDialog#companyDialog { background: #f3f6fa; }");
    grey.resize(120, 80);
    QCOMPARE(pixel(&grey, QPoint(60, 40)), QString("#f3f6fa"));
}

void ThemeTest::checkedBoxShowsTickIcon()
{
    // The indicator's green fill with white pixels of the tick on it.
    QCheckBox box;
    box.setChecked(true);
    box.resize(box.sizeHint());
    const QImage image = box.grab().toImage();
    bool green = false;
    bool white = false;
    // Scans row by row within the first 20 columns, where the indicator lies. White counts only
    // once a green pixel has been met and only from the fifth column on, so white background above
    // the box or along its left edge is not taken for the tick.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < 20 && x < image.width(); ++x) {
            const QString c = image.pixelColor(x, y).name();
            green = green || c == "#19735e";
            white = white || (green && c == "#ffffff" && x > 3);
        }
    }
    QVERIFY(green);
    QVERIFY(white);
}

void ThemeTest::styleIconsRender_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("stroke");

    // The size is the one the file declares and stroke the colour of its lines. The up and down
    // chevrons are 12 by 8, and the left and right ones have the sides swapped.
    QTest::newRow("chevron") << ":/resources/chevron.svg" << QSize(12, 8) << "#51647a";
    QTest::newRow("chevron-up") << ":/resources/chevron-up.svg" << QSize(12, 8) << "#51647a";
    QTest::newRow("chevron-left") << ":/resources/chevron-left.svg" << QSize(8, 12) << "#51647a";
    QTest::newRow("chevron-right") << ":/resources/chevron-right.svg" << QSize(8, 12) << "#51647a";
    QTest::newRow("check") << ":/resources/check.svg" << QSize(14, 14) << "#ffffff";
}

void ThemeTest::styleIconsRender()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);
    QFETCH(QString, stroke);

    QImageReader reader(path);
    // Read from the file before decoding. A missing resource or a missing SVG image plugin gives
    // an invalid size and fails here.
    QCOMPARE(reader.size(), size);
    reader.setScaledSize(size * 10); // large enough for fully covered stroke pixels
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Pixels along the edge of a stroke are only partly covered and have a lower alpha, so
            // they are skipped. Only fully covered ones must show the exact stroke colour.
            if (c.alpha() == 255) {
                ++opaque;
                QCOMPARE(c.name(), stroke);
            }
        }
    }
    // Without this an entirely transparent image would pass, as the loop would have had nothing to
    // compare.
    QVERIFY(opaque > 0);
    QCOMPARE(image.pixelColor(0, 0).alpha(), 0); // no fill
}

void ThemeTest::applicationIconIsLargeWithAlpha()
{
    const QImage icon(":/resources/veltora.png");
    // A missing or unreadable resource leaves a null image of size 0 by 0, so this line also
    // catches that.
    QCOMPARE(icon.size(), QSize(512, 512));
    QVERIFY(icon.hasAlphaChannel());
}

// Guards against a repeated call adding to what is already there, such as appending the sheet to
// itself or installing another object on the application.
void ThemeTest::secondCallChangesNothing()
{
    // All three values are taken before the second call, with the theme already applied by
    // initTestCase, so they describe the state after one call.
    const QString sheet = qApp->styleSheet();
    const QPalette palette = QApplication::palette();
    const auto children = qApp->children().size();
    applyVeltoraTheme();
    QCOMPARE(qApp->styleSheet(), sheet);
    QVERIFY(QApplication::palette() == palette);
    QCOMPARE(qApp->children().size(), children); // no second filter object
    // Comes after the other comparisons because baseStyleName takes the sheet off for a moment and
    // sets it again.
    QCOMPARE(baseStyleName(), QString("fusion"));
}

// As the class is defined in this source file, its .moc has to be included below, after the
// definition.
VELTORA_TEST(ThemeTest)
#include "theme_test.moc"
