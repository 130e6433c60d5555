#include "ui/invoices/main_window.h"

// The window's frame: the sidebar with its navigation and invoice list, the pages, and the
// launchers. The editor page is built in editor_page.cpp, and the editor's
// workflow and state live in editor_workflow.cpp.

#include "ui/money/bank_dialog.h"
#include "ui/company/company_dialog.h"
#include "ui/company/demo_book.h"
#include "ui/stock/inventory_dialog.h"
#include "ui/company/invoice_import_dialog.h"
#include "ui/ledger/ledger_dialog.h"
#include "ui/invoices/main_window_parts.h"
#include "ui/money/workspace.h"
#include "ui/kit/report_view.h"
#include "ui/reports/report_windows.h"
#include "ui/kit/widgets.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedWidget>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

QIcon navigationIcon(int shape)
{
    QPixmap pixmap(40, 40);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(2, 2);
    painter.setPen(QPen(QColor(QStringLiteral("#66857a")), 1.4, Qt::SolidLine, Qt::RoundCap,
                        Qt::RoundJoin));
    switch (shape) {
    case 0:
        for (const QPointF &corner : {QPointF(3, 3), QPointF(3, 11), QPointF(11, 3), QPointF(11, 11)})
            painter.drawRoundedRect(QRectF(corner, QSizeF(6, 6)), 1.3, 1.3);
        break;
    case 1:
        painter.drawRoundedRect(QRectF(4, 2, 12, 16), 2, 2);
        for (qreal y : {7.0, 10.0, 13.0})
            painter.drawLine(QPointF(7, y), QPointF(13, y));
        break;
    case 2: {
        painter.drawEllipse(QRectF(7, 3, 6, 6));
        QPainterPath path(QPointF(3, 17));
        path.cubicTo(QPointF(3, 9), QPointF(17, 9), QPointF(17, 17));
        painter.drawPath(path);
        break;
    }
    case 3:
        painter.drawRoundedRect(QRectF(2, 5, 16, 12), 2, 2);
        painter.drawLine(QPointF(2, 9), QPointF(18, 9));
        painter.drawLine(QPointF(13, 13), QPointF(15, 13));
        break;
    case 4:
        painter.drawRoundedRect(QRectF(3, 4, 14, 14), 2, 2);
        painter.drawLine(QPointF(3, 8), QPointF(17, 8));
        painter.drawLine(QPointF(7, 2), QPointF(7, 5));
        painter.drawLine(QPointF(13, 2), QPointF(13, 5));
        painter.drawPoint(QPointF(7, 12));
        painter.drawPoint(QPointF(12, 12));
        break;
    default:
        painter.drawRoundedRect(QRectF(3, 3, 14, 14), 2, 2);
        painter.drawLine(QPointF(7, 13), QPointF(7, 10));
        painter.drawLine(QPointF(10, 13), QPointF(10, 6));
        painter.drawLine(QPointF(13, 13), QPointF(13, 8));
        break;
    }
    painter.end();
    pixmap.setDevicePixelRatio(2);
    return QIcon(pixmap);
}

namespace {

// The invoice list sizes one row for all (measuring each of 100 000 rows would freeze
// the window), so a row cannot grow when a long name would wrap: each line too wide for
// the sidebar is elided where it is painted instead of losing the lines below it.
class DraftListDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->features &= ~QStyleOptionViewItem::WrapText;
        if (!option->rect.isValid())
            return; // sizing: one line of text per line of the item
        const QStyle *style = option->widget ? option->widget->style() : nullptr;
        if (!style)
            return;
        const int width = style->subElementRect(QStyle::SE_ItemViewItemText, option, option->widget).width();
        if (width <= 0)
            return;
        // The item's line breaks arrive here as line separators.
        QStringList lines = option->text.split(QChar::LineSeparator);
        for (QString &line : lines)
            line = option->fontMetrics.elidedText(line, Qt::ElideRight, width);
        option->text = lines.join(QChar::LineSeparator);
    }
};

} // namespace

MainWindow::MainWindow(const QString &path, bool demo, bool sales, bool showHome)
    : QMainWindow(nullptr), repository(std::make_unique<InvoiceRepository>(path)),
      bookName(path == QLatin1String(":memory:") ? QString() : QFileInfo(path).fileName())
{
    showTitle(QStringLiteral("Veltora — Faturë blerjeje"));
    resize(1440, 960);
    setMinimumSize(1100, 760);

    auto *central = new QWidget;
    auto *centralLayout = new QHBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    centralLayout->setSpacing(0);
    setCentralWidget(central);
    centralLayout->addWidget(buildSidebar(path));

    auto *editorPage = new QWidget;
    auto *pageLayout = new QVBoxLayout(editorPage);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);
    pages = new QStackedWidget;
    pages->addWidget(editorPage);
    centralLayout->addWidget(pages, 1);
    buildEditorPage(pageLayout);

    connect(drafts, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { openListItem(item); });
    // Enter or Return on the highlighted invoice opens it the way a click does.
    connect(drafts, &QListWidget::itemActivated, this,
            [this](QListWidgetItem *item) { openListItem(item); });

    InvoiceDraft first;
    if (demo)
        first = seedDemonstrationBook(*repository, sales);
    else if (sales)
        first.direction = InvoiceDirection::Sale;
    display(first);
    // Started on the overview, the invoice list is read when the editor's page first shows.
    if (!showHome)
        refreshDrafts();

    home = new HomeWidget(
        *repository, [this](const QString &id) { openInvoiceById(id); },
        [this](InvoiceDirection direction) { startInvoice(direction); }, nullptr);
    pages->addWidget(home);
    // The overview has just read the books while it was built: showing it does not read
    // them a second time.
    if (showHome)
        showOverview();
    connect(pages, &QStackedWidget::currentChanged, this, [this](int page) {
        if (page == 0 && !draftList)
            widgets::guard(this, QStringLiteral("Veltora"), [this] { refreshDrafts(); });
    });

    // The file may still be checked in the background: a damaged file closes the book.
    auto *check = new QFutureWatcher<QString>(this);
    connect(check, &QFutureWatcher<QString>::finished, this, [this, check] {
        if (!check->result().isEmpty())
            closeRefusedBook(check->result());
    });
    check->setFuture(repository->fileVerdict());
}

MainWindow::~MainWindow() = default;

QWidget *MainWindow::buildSidebar(const QString &path)
{
    auto *frame = new QFrame;
    frame->setObjectName(QStringLiteral("sidebar"));
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(12, 24, 12, 18);
    column->setSpacing(2);

    std::vector<std::pair<QPushButton *, int>> navigation;
    auto navButton = [&](const QString &text, const char *name, int shape, bool checkable) {
        QPushButton *widget = widgets::button(text, name);
        widget->setCheckable(checkable);
        navigation.emplace_back(widget, shape);
        column->addWidget(widget);
        return widget;
    };

    column->addWidget(widgets::label(QStringLiteral("veltora"), "brand"));
    column->addWidget(widgets::label(QStringLiteral("Hapësira e kontabilitetit"), "sideCaption"));
    column->addSpacing(10);
    connect(navButton(QStringLiteral("Përmbledhje"), "homeNav", 0, true), &QPushButton::clicked, this,
            [this] { openHome(); });
    column->addWidget(widgets::label(QStringLiteral("Shitje dhe blerje"), "sideCaption"));
    QPushButton *purchases = navButton(QStringLiteral("Blerje"), "purchaseNav", 1, true);
    connect(purchases, &QPushButton::clicked, this,
            [this] { switchInvoiceDirection(InvoiceDirection::Purchase); });
    QPushButton *salesNav = navButton(QStringLiteral("Shitje"), "salesNav", 1, true);
    connect(salesNav, &QPushButton::clicked, this, [this] { openSales(); });
    connect(navButton(QStringLiteral("Klientët"), "manageCustomers", 2, false), &QPushButton::clicked, this,
            [this] { openParty(false, true); });
    connect(navButton(QStringLiteral("Furnitorët"), "manageSuppliers", 2, false), &QPushButton::clicked, this,
            [this] { openParty(false, false); });
    connect(navButton(QStringLiteral("Artikujt"), "manageItems", 0, false), &QPushButton::clicked, this,
            [this] { openItems(false); });
    column->addWidget(widgets::label(QStringLiteral("Financat"), "sideCaption"));
    connect(navButton(QStringLiteral("Arka dhe banka"), "sideButton", 3, false), &QPushButton::clicked, this,
            [this] { openRegister(); });
    connect(navButton(QStringLiteral("Afatet / Planet"), "sideButton", 4, false), &QPushButton::clicked, this,
            [this] { openPlanner(); });
    connect(navButton(QStringLiteral("Libri i madh"), "manageLedger", 1, false), &QPushButton::clicked, this,
            [this] { openLedger(); });
    connect(navButton(QStringLiteral("Pagesat"), "managePayments", 3, false), &QPushButton::clicked, this,
            [this] { openPayments(QString(), InvoiceDirection::Purchase); });
    connect(navButton(QStringLiteral("Arkëtimet"), "manageReceipts", 3, false), &QPushButton::clicked, this,
            [this] { openPayments(QString(), InvoiceDirection::Sale); });
    connect(navButton(QStringLiteral("Inventari"), "sideButton", 0, false), &QPushButton::clicked, this,
            [this] { openInventory(); });
    connect(navButton(QStringLiteral("Raportet"), "sideButton", 5, false), &QPushButton::clicked, this,
            [this] { openReports(); });
    connect(navButton(QStringLiteral("Importo SelfCare CSV…"), "invoiceImport", 1, false), &QPushButton::clicked,
            this, [this] { openInvoiceImport(); });
    connect(navButton(QStringLiteral("Rakordimi bankar"), "sideButton", 3, false), &QPushButton::clicked, this,
            [this] { openBank(); });
    connect(navButton(QStringLiteral("Kompania / Kopjet"), "sideButton", 0, false), &QPushButton::clicked, this,
            [this] { openCompany(); });
    column->addWidget(widgets::label(QStringLiteral("Faturat"), "sideCaption"));

    drafts = new QListWidget;
    drafts->setObjectName(QStringLiteral("drafts"));
    drafts->setWordWrap(true);
    // However short the window, three invoices show once the sidebar is scrolled to them.
    drafts->ensurePolished();
    drafts->setMinimumHeight(3 * (3 * drafts->fontMetrics().lineSpacing() + 10) + 2 * drafts->frameWidth());
    drafts->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Every row has the same three lines: sizing one row instead of all keeps a
    // book of 100 000 invoices from freezing the window while the list fills.
    drafts->setUniformItemSizes(true);
    drafts->setItemDelegate(new DraftListDelegate(drafts));
    column->addWidget(drafts, 1);

    QPushButton *create = widgets::button(QStringLiteral("+  Faturë e re"), "sideButton");
    connect(create, &QPushButton::clicked, this, [this] { newInvoice(); });
    column->addWidget(create);
    column->addSpacing(8);
    column->addWidget(widgets::label(QStringLiteral("ALL  /  Lek shqiptar"), "sideCaption"));
    QLabel *storage = widgets::label(QStringLiteral("Ruajtje lokale"), "sideCaption");
    column->addWidget(storage);

    for (auto &[widget, shape] : navigation) {
        widget->setIcon(navigationIcon(shape));
        widget->setIconSize(QSize(18, 18));
    }
    // The sidebar is as wide as its widest text needs, never narrower than its own width.
    int width = 218;
    for (QWidget *widget : frame->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (qobject_cast<QPushButton *>(widget) || qobject_cast<QLabel *>(widget))
            width = std::max(width, widget->sizeHint().width() + column->contentsMargins().left()
                                        + column->contentsMargins().right());
    frame->setFixedWidth(width);
    // The file the window holds: its name, shortened in the middle when too long for the
    // sidebar, and its whole path in the tooltip.
    if (!bookName.isEmpty()) {
        storage->ensurePolished();
        const int room = width - column->contentsMargins().left() - column->contentsMargins().right()
                         - (storage->sizeHint().width() - storage->fontMetrics().horizontalAdvance(storage->text()));
        storage->setText(storage->text() + QLatin1Char('\n')
                         + storage->fontMetrics().elidedText(bookName, Qt::ElideMiddle, room));
        storage->setToolTip(widgets::plainTip(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())));
    }

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("sidebarScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFixedWidth(width + 12); // room for the vertical scroll bar
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(frame);
    return scroll;
}

void MainWindow::closeRefusedBook(const QString &refusal)
{
    refused = true;
    widgets::warn(this, QString::fromUtf8("Veltora — gabim gjatë nisjes"), refusal, QMessageBox::Critical);
    emit bookClosed();
    close();
}

void MainWindow::showTitle(const QString &screen)
{
    // Two open books are told apart by their file, in the title and in the task bar.
    setWindowTitle(bookName.isEmpty() ? screen : screen + QStringLiteral(" — ") + bookName);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (refused || mayDiscard())
        event->accept();
    else
        event->ignore();
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (foreignTriggersNamed)
        return;
    foreignTriggersNamed = true;
    const QStringList foreign = repository->foreignTriggers();
    if (foreign.isEmpty())
        return;
    // Not modal: the books stay usable, and nothing waits for an answer.
    auto *box = new QMessageBox(
        QMessageBox::Warning, QStringLiteral("Veltora"),
        QStringLiteral("Libri përmban rregulla të bazës së të dhënave që Veltora nuk i njeh: %1.\n"
                       "I ka shtuar një program tjetër dhe mund të ndryshojnë regjistrimet pa dijeninë tuaj. "
                       "Kopjet rezervë nuk ruhen derisa këto rregulla të hiqen.")
            .arg(foreign.join(QStringLiteral(", "))),
        QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("foreignTriggers"));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

// ---- Launchers ----

void MainWindow::openHome()
{
    home->refresh();
    showOverview();
}

void MainWindow::showOverview()
{
    for (const char *name : {"homeNav", "purchaseNav", "salesNav"})
        if (auto *navigation = findChild<QPushButton *>(QString::fromLatin1(name)))
            navigation->setChecked(qstrcmp(name, "homeNav") == 0);
    pages->setCurrentWidget(home);
    showTitle(QStringLiteral("Veltora — Përmbledhje"));
}

void MainWindow::openPlanner()
{
    // The planner reports its own failures; one while it opens must not reach the event
    // loop and lose the editor's edits.
    widgets::guard(this, QStringLiteral("Veltora"), [this] {
        showDuePlanner(*repository, this, [this](const QString &id) { openInvoiceById(id); }, -1, false);
    });
    home->refresh();
}

void MainWindow::openForecast()
{
    widgets::guard(this, QStringLiteral("Veltora"), [this] { showCashForecast(*repository, this); });
}

void MainWindow::openSales()
{
    switchInvoiceDirection(InvoiceDirection::Sale);
}

void MainWindow::openRegister()
{
    // The register reports its own failures; nothing may reach the event loop and lose
    // the editor's edits.
    widgets::guard(this, QStringLiteral("Veltora"), [this] { showCashRegister(*repository, this, QString()); });
    home->refresh();
}

void MainWindow::openLedger()
{
    widgets::guard(this, QStringLiteral("Libri nuk u hap"), [this] {
        LedgerDialog dialog(*repository, this);
        dialog.exec();
    });
}

void MainWindow::openCompany()
{
    widgets::guard(this, QStringLiteral("Kompania nuk u hap"), [this] { showCompanySettings(*repository, this); });
}

void MainWindow::openSuppliers(bool pick)
{
    openParty(pick, false);
}

void MainWindow::openCustomers(bool pick)
{
    openParty(pick, true);
}

void MainWindow::openInventory()
{
    widgets::guard(this, QStringLiteral("Inventari nuk u hap"), [this] {
        InventoryDialog dialog(*repository, this);
        dialog.exec();
    });
}

void MainWindow::openReports()
{
    widgets::guard(this, QStringLiteral("Raportet nuk u hapën"), [this] { showReports(*repository, this); });
}

void MainWindow::openInvoiceImport()
{
    widgets::guard(this, QStringLiteral("Importi"), [this] {
        if (showInvoiceImport(*repository, this))
            refreshDrafts();
    });
}

void MainWindow::openBank()
{
    widgets::guard(this, QStringLiteral("Rakordimi nuk u hap"), [this] { showBankReconciliation(*repository, this); });
}
