/*
 * Gives the application one light look by combining Qt's Fusion style, a fixed colour palette and
 * a single style sheet. applyVeltoraTheme() is the entry point and applies them in that order,
 * after registering the built-in resources. The palette is built from two tables: one colours its
 * roles alike in every state, the other names the roles that turn grey when a widget is disabled.
 * The style sheet repeats many of the palette's colours as literals, so changing a colour usually
 * means editing both.
 */
#include "ui/kit/theme.h"

#include "ui/kit/dialog_geometry.h"
#include "ui/kit/qt_texts.h"

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QtGlobal>
#include <utility>

// Resources of a static library are registered by hand; the macro must stand outside
// any namespace.
static void initThemeResources()
{
    // The macro declares and calls a registration function whose name is built from ui_assets, so
    // the argument has to match the base name of the resource collection. Without this call the
    // linker may drop the resource data of a static library, and paths beginning with ":/" would
    // find nothing at run time although the build succeeds.
    Q_INIT_RESOURCE(ui_assets);
}

namespace {

// Selectors with # match a widget's object name, so renaming an object silently drops its look.
// Selectors such as [refused="true"] match a Qt property; when it changes on a visible widget, the
// style has to be polished again before the new look appears. Between rules of equal weight the
// later one wins, so order matters: combo boxes first get "padding: 8px 10px", then a later rule
// widens the right side to 27px, which leaves room for the 26px drop-down button. Swapped, the
// text could run under the arrow.
const char styleSheet[] = R"css(/* Veltora application style sheet: base font and colours, frames, roles */
QWidget {
    font-family: 'Noto Sans', 'Segoe UI', sans-serif; font-size: 13px; color: #304740;
}
QMainWindow, QScrollArea, QScrollArea > QWidget > QWidget {
    background: #ffffff;
}
QFrame#sidebar, QScrollArea#sidebarScroll, QScrollArea#sidebarScroll > QWidget {
    background: #f2f6f5; border: none;
}
QLabel#brand {
    color: #163e3b; font-size: 30px; font-weight: 700; padding-left: 10px;
}
QLabel#sideCaption {
    color: #708783; font-size: 11px; padding: 8px 10px 2px 10px;
}
QFrame#topbar {
    background: white; border-bottom: 1px solid #e1e8e3;
}
QLabel#breadcrumb, QLabel#invoiceBreadcrumb {
    color: #66788c;
}
QLabel#title, QLabel#invoiceTitle {
    font-size: 28px; font-weight: 600; color: #203c38;
}
QLabel#sectionTitle {
    font-size: 15px; font-weight: 600;
}
QLabel#muted, QLabel#invoiceSubtitle {
    color: #73867d; font-size: 12px;
}
QLabel#state {
    color: #35597d; background: #eaf1f8; padding: 6px 12px; border-radius: 5px;
}
QLabel#fieldLabel, QLabel#invoicePartyLabel {
    color: #637b6e; font-size: 12px;
}
QFrame#panel {
    background: white; border: 1px solid #e1e8e3; border-radius: 8px;
}
QLineEdit, QAbstractSpinBox, QComboBox, QTextEdit, QPlainTextEdit {
    background: #ffffff; color: #304740;
    border: 1px solid #d5e0da; border-radius: 5px; padding: 8px 10px;
    selection-background-color: #d9eae2; selection-color: #24483d;
}
QLineEdit:focus, QAbstractSpinBox:focus, QComboBox:focus, QTextEdit:focus, QPlainTextEdit:focus {
    border-color: #32816c;
}
QLineEdit:read-only, QAbstractSpinBox:read-only, QTextEdit:read-only, QPlainTextEdit:read-only {
    background: #f8faf9;
}
QLineEdit:disabled, QAbstractSpinBox:disabled, QComboBox:disabled, QTextEdit:disabled, QPlainTextEdit:disabled {
    background: #edf1f5; color: #73867d; border-color: #e1e8e3;
}
QLineEdit[refused="true"] {
    border-color: #c0392b; background: #fdf3f2;
}
QLabel#closedThrough {
    color: #9a5b13; font-size: 12px;
}
QComboBox, QAbstractSpinBox {
    padding-right: 27px;
}
/* A cell's editor gets the cell less the item padding: no vertical padding of its own, so its text shows whole */
QAbstractItemView QLineEdit, QAbstractItemView QComboBox, QAbstractItemView QAbstractSpinBox {
    padding-top: 0; padding-bottom: 0;
}
QAbstractSpinBox QLineEdit, QComboBox QLineEdit {
    background: transparent; border: none; padding: 0; border-radius: 0;
}
QDateEdit::drop-down, QComboBox::drop-down {
    subcontrol-origin: padding; subcontrol-position: top right; border: none; width: 26px;
}
QDateEdit::down-arrow, QComboBox::down-arrow {
    image: url(:/resources/chevron.svg); width: 12px; height: 8px;
}
QSpinBox::up-button, QSpinBox::down-button {
    subcontrol-origin: border; width: 24px; border: none;
}
QSpinBox::up-button {
    subcontrol-position: top right;
}
QSpinBox::down-button {
    subcontrol-position: bottom right;
}
QSpinBox::up-button:hover, QSpinBox::down-button:hover {
    background: #f1f5f3;
}
QSpinBox::up-arrow {
    image: url(:/resources/chevron-up.svg); width: 10px; height: 6px;
}
QSpinBox::down-arrow {
    image: url(:/resources/chevron.svg); width: 10px; height: 6px;
}
QSpinBox::up-arrow:off, QSpinBox::up-arrow:disabled,
QSpinBox::down-arrow:off, QSpinBox::down-arrow:disabled {
    image: none;
}
QComboBox QAbstractItemView {
    background: #ffffff; color: #304740; border: 1px solid #d5e0da; padding: 3px;
    selection-background-color: #d9eae2; selection-color: #24483d;
}
QComboBox QAbstractItemView::item {
    padding: 5px 8px; min-height: 21px;
}
QCalendarWidget QWidget#qt_calendar_navigationbar {
    background: #eef5f0;
}
QCalendarWidget QToolButton {
    background: transparent; color: #24483d; border: none; padding: 4px;
}
QCalendarWidget QToolButton#qt_calendar_prevmonth {
    qproperty-icon: url(:/resources/chevron-left.svg);
}
QCalendarWidget QToolButton#qt_calendar_nextmonth {
    qproperty-icon: url(:/resources/chevron-right.svg);
}
QCalendarWidget QTableView::item {
    padding: 0; border: none;
}
QCalendarWidget QToolButton:hover, QCalendarWidget QToolButton:focus {
    background: #d9eae2;
}
QCalendarWidget QMenu {
    background: #ffffff; color: #304740; border: 1px solid #d5e0da;
}
QCalendarWidget QMenu::item:selected {
    background: #d9eae2; color: #24483d;
}
QCalendarWidget QSpinBox {
    padding: 1px 25px 1px 5px;
}
QCalendarWidget QAbstractItemView {
    background: #ffffff; alternate-background-color: #f1f5f3;
    selection-background-color: #d9eae2; selection-color: #24483d;
}
QCheckBox {
    spacing: 8px;
}
QCheckBox:disabled {
    color: #73867d;
}
QCheckBox::indicator {
    width: 14px; height: 14px; border: 1px solid #9ebdad;
    border-radius: 3px; background: #ffffff;
}
QCheckBox::indicator:checked {
    background: #19735e; border-color: #19735e; image: url(:/resources/check.svg);
}
QCheckBox::indicator:hover, QCheckBox::indicator:focus {
    border-color: #32816c;
}
QCheckBox::indicator:disabled {
    background: #edf1f5; border-color: #d5e0da;
}
QCheckBox::indicator:checked:disabled {
    background: #78899c; border-color: #78899c;
}
QPushButton {
    background: white; border: 1px solid #d5e0da; border-radius: 7px; padding: 9px 13px; font-weight: 600;
}
QPushButton:hover {
    background: #f2f7f4; border-color: #9ebdad;
}
QPushButton:focus {
    border: 2px solid #32816c;
}
QPushButton#saveDraft, QPushButton#saveSupplier, QPushButton#useSupplier, QPushButton#saveItem, QPushButton#useItem, QPushButton#confirmPosting, QPushButton#confirmReversal, QPushButton#confirmPayment, QPushButton#confirmPaymentReversal, QPushButton#recordPayment, QPushButton#addStockMovement, QPushButton#saveReportPdf, QPushButton#importBankCsv, QPushButton#matchBank, QPushButton#saveCompanyProfile {
    background: #19735e; color: white; border-color: #19735e; padding: 12px 18px;
}
QPushButton#saveDraft:hover, QPushButton#saveSupplier:hover, QPushButton#useSupplier:hover, QPushButton#saveItem:hover, QPushButton#useItem:hover {
    background: #125c4a;
}
QFrame#sidebar QPushButton {
    background: transparent; color: #49615e; border: 1px solid transparent;
    border-radius: 7px; padding: 4px 6px; text-align: left; font-weight: 500;
}
QFrame#sidebar QPushButton:hover {
    background: #e3ece9; color: #163e3b;
}
QFrame#sidebar QPushButton:checked {
    background: #d9eae4; color: #146c58; font-weight: 600;
}
QFrame#sidebar QPushButton:focus {
    border-color: #32816c;
}
QListWidget#drafts {
    background: transparent; border: none; color: #637a75; outline: none; font-size: 11px;
}
QListWidget#drafts::item {
    padding: 5px 10px; border: none;
}
QListWidget#drafts::item:selected {
    background: #d9eae4; color: #146c58; border-radius: 6px;
}
QTableView {
    background: white; alternate-background-color: #f8faf9; border: none; selection-background-color: #e1efe7; selection-color: #24483d;
}
QTableView::item {
    padding: 7px; border-bottom: 1px solid #edf1f5;
}
QTableView::item:focus {
    border: 1px solid #32816c;
}
QHeaderView {
    background-color: #f1f5f3; border: none;
}
QTableCornerButton::section {
    background-color: #f1f5f3; border: none;
}
QAbstractScrollArea::corner {
    background-color: #f1f5f3;
}
QScrollBar {
    background: transparent; border: none;
}
QScrollBar:vertical {
    width: 7px;
}
QScrollBar:horizontal {
    height: 7px;
}
QScrollBar::handle {
    background: #c3d0cc; border: 1px solid transparent; border-radius: 5px;
}
QScrollBar::handle:vertical {
    min-height: 24px;
}
QScrollBar::handle:horizontal {
    min-width: 24px;
}
QScrollBar::handle:hover {
    background: #788fa8;
}
QScrollBar::add-line, QScrollBar::sub-line {
    width: 0; height: 0;
}
QScrollBar::add-page, QScrollBar::sub-page {
    background: transparent;
}
QListWidget#drafts QScrollBar {
    background: #f2f6f5;
}
QListWidget#drafts QScrollBar::handle {
    background: #718ca7;
}
QListWidget#drafts QScrollBar::handle:hover {
    background: #a2b4c7;
}
QHeaderView::section {
    background: #f1f5f3; color: #637b6e; padding: 10px 7px; border: none; font-size: 11px; font-weight: 600;
}
QFrame#totals {
    background: #eef5f0; border-radius: 8px;
}
QLabel#grandTotal {
    color: #28654d; font-size: 22px; font-weight: 700;
}
QLabel#totalLabel {
    color: #28654d; font-size: 13px; font-weight: 600;
}
QTabWidget::pane {
    border: 1px solid #e1e8e3; background: white; border-radius: 6px;
}
QTabBar::tab {
    background: #eef3ef; color: #637b6e; padding: 12px 20px; border: 1px solid #e1e8e3;
}
QTabBar::tab:selected {
    background: white; color: #28654d; border-bottom-color: white; font-weight: 600;
}
QPushButton:disabled {
    color: #8795a6; background: #edf1f5; border-color: #e1e8e3;
}
/* The overview page, quiet buttons and tool tips */
QWidget#homePage {
    background: #ffffff;
}
QPushButton#homeNewSale {
    background: #19735e; color: #ffffff; border-color: #19735e; padding: 11px 18px;
}
QPushButton#homeNewSale:hover {
    background: #125c4a;
}
QPushButton#homeNewPurchase {
    padding: 11px 18px;
}
QPushButton[quietAction="true"], QPushButton#homeCustomize {
    background: transparent; border: 1px solid transparent; color: #59716c; font-weight: 500;
}
QPushButton[quietAction="true"]:hover, QPushButton#homeCustomize:hover {
    background: #f2f6f5;
}
QPushButton[quietAction="true"]:focus, QPushButton#homeCustomize:focus {
    border-color: #32816c;
}
QFrame#homeSummary {
    background: #f2f7f5; border: none; border-radius: 12px;
}
QPushButton#summaryAction {
    background: transparent; border: 1px solid transparent; padding: 0; text-align: left;
}
QPushButton#summaryAction:hover {
    background: #e9f2ee;
}
QPushButton#summaryAction:focus {
    border-color: #32816c;
}
QLabel#summaryLabel {
    font-size: 13px; color: #526e65;
}
QLabel#summaryValue {
    font-size: 30px; font-weight: 600; color: #24423b;
}
QLabel#summaryValue[tone="positive"] {
    color: #19735e;
}
QLabel#summaryValue[tone="warning"] {
    color: #a56a37;
}
QLabel#summaryCurrency {
    font-size: 12px; color: #70847c; padding-bottom: 5px;
}
QLabel#summaryHint {
    font-size: 11px; color: #788e85;
}
QFrame#homeSection {
    background: transparent; border: none;
}
QPushButton#sectionToggle {
    background: transparent; border: none; border-radius: 0; padding: 2px 0 7px 0;
    text-align: left; font-size: 15px; font-weight: 600; color: #28443d;
}
QPushButton#sectionToggle:hover {
    color: #19735e;
}
QPushButton#sectionToggle:!checked {
    color: #81938d;
}
QPushButton#sectionToggle:focus {
    border-bottom: 1px solid #32816c;
}
QPushButton#accountTile {
    background: #ffffff; border: 1px solid #e1e9e5; border-radius: 9px; padding: 0;
}
QPushButton#accountTile:hover {
    background: #f7faf8; border-color: #acc9bb;
}
QPushButton#accountTile:focus {
    border-color: #32816c;
}
QLabel#accountName {
    color: #70847c; font-size: 12px;
}
QLabel#accountBalance {
    color: #29483d; font-size: 21px; font-weight: 600;
}
QTableWidget#homeTable {
    background: white; color: #40564f;
}
QTableWidget#homeTable::item {
    border-bottom: 1px solid #edf1ee; padding: 7px 9px;
}
QTableWidget#homeTable QHeaderView {
    background: #f7f9f8;
}
QTableWidget#homeTable QHeaderView::section {
    background: #f7f9f8; color: #7a8b83; padding: 9px; font-size: 11px; font-weight: 500;
}
QLabel#emptySection {
    color: #8a9a92; padding: 12px 0; font-size: 12px;
}
QToolTip {
    background: white; color: #304740; border: 1px solid #d5e0da;
}
/* The accent rules above outrank QPushButton:disabled; a disabled accent action must still look disabled */
QPushButton#saveDraft:disabled, QPushButton#saveSupplier:disabled, QPushButton#useSupplier:disabled, QPushButton#saveItem:disabled, QPushButton#useItem:disabled, QPushButton#confirmPosting:disabled, QPushButton#confirmReversal:disabled, QPushButton#confirmPayment:disabled, QPushButton#confirmPaymentReversal:disabled, QPushButton#recordPayment:disabled, QPushButton#addStockMovement:disabled, QPushButton#saveReportPdf:disabled, QPushButton#importBankCsv:disabled, QPushButton#matchBank:disabled, QPushButton#saveCompanyProfile:disabled, QPushButton#homeNewSale:disabled {
    color: #8795a6; background: #edf1f5; border-color: #e1e8e3;
}
)css";

// Roles set alike in every colour group, in this order.
const std::pair<QPalette::ColorRole, const char *> paletteRoles[] = {
    {QPalette::Window, "#ffffff"},
    {QPalette::Base, "#ffffff"},
    {QPalette::AlternateBase, "#f8faf9"},
    {QPalette::Button, "#f1f5f3"},
    {QPalette::WindowText, "#304740"},
    {QPalette::Text, "#304740"},
    {QPalette::ButtonText, "#304740"},
    {QPalette::BrightText, "#ffffff"},
    {QPalette::PlaceholderText, "#73867d"},
    {QPalette::Light, "#ffffff"},
    {QPalette::Midlight, "#f1f5f3"},
    {QPalette::Mid, "#d5e0da"},
    {QPalette::Dark, "#a2b4c7"},
    {QPalette::Shadow, "#637b6e"},
    {QPalette::Highlight, "#d9eae2"},
    {QPalette::HighlightedText, "#24483d"},
    {QPalette::Link, "#19735e"},
    {QPalette::LinkVisited, "#5c5689"},
    {QPalette::ToolTipBase, "#ffffff"},
    {QPalette::ToolTipText, "#304740"},
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    {QPalette::Accent, "#19735e"},
#endif
};

// Foreground roles only: a disabled widget gets muted text, while its palette backgrounds stay as
// the first table sets them. HighlightedText is included so that selected text in a disabled
// widget is muted too. A role added here is overridden for the Disabled group alone, so its normal
// colour still belongs in paletteRoles.
const QPalette::ColorRole disabledRoles[] = {QPalette::WindowText, QPalette::Text,
                                             QPalette::ButtonText, QPalette::HighlightedText,
                                             QPalette::PlaceholderText};

// Builds the palette as a value and changes nothing in the application; the colours take effect
// only when the caller passes the result to QApplication::setPalette(). Both colour tables are
// read here and nowhere else.
QPalette veltoraPalette()
{
    // Starting from the current palette, not an empty one, keeps a usable colour for a role that
    // the tables do not name, for example one introduced by a newer Qt. This reads application
    // state, so the result depends on the style already being set.
    QPalette palette = QApplication::palette();
    // QPalette::All writes the brush to the Active, Inactive and Disabled groups at once, so a
    // window that loses focus keeps its colours: Highlight is #d9eae2 in all three. The loop takes
    // its length from the array, which has one entry more, Accent, from Qt 6.6 on, so no count
    // needs adjusting.
    for (const auto &[role, colour] : paletteRoles)
        palette.setBrush(QPalette::All, role, QBrush(QColor(colour)));
    // Has to follow the loop above, which also writes the Disabled group and would otherwise
    // overwrite the grey. Traced for Text: the first loop sets #304740 in all three groups, then
    // this one replaces it with #78899c in Disabled, leaving Active and Inactive at #304740.
    for (const QPalette::ColorRole role : disabledRoles)
        palette.setBrush(QPalette::Disabled, role, QBrush(QColor("#78899c")));
    return palette;
}

} // namespace

// Needs a living QApplication, since qApp is dereferenced and the style sheet is set on that
// object. Calling it before the first window is built spares Qt from restyling widgets that
// already exist. The order of the steps matters, as noted at each.
void applyVeltoraTheme()
{
    // Comes first because the style sheet names its arrows and check mark by resource paths such
    // as :/resources/check.svg, which must be registered by the time Qt loads the images.
    initThemeResources();
    // Fusion draws from the palette on every platform, whereas native styles may ignore parts of
    // it. It is set before the palette because a change of style can bring back that style's own
    // default colours, and because veltoraPalette() starts from the palette in force when it is
    // called.
    QApplication::setStyle(QStringLiteral("Fusion"));
    installDialogGeometryPolicy();
    installAlbanianQtTexts();
    // The palette serves whatever the style sheet leaves alone, such as link colours and parts
    // that Fusion paints itself. Where both give a colour, the style sheet wins for the widgets
    // its selectors match.
    QApplication::setPalette(veltoraPalette());
    // Replaces any earlier application style sheet as a whole, so a second call does not pile up
    // rules. Latin-1 decoding fits as long as the text stays plain ASCII; an accented letter saved
    // as UTF-8 would turn into two wrong characters. Qt parses the text at run time, so a syntax
    // slip shows as a warning and missing styling, not as a compile error.
    qApp->setStyleSheet(QString::fromLatin1(styleSheet));
}
