#pragma once

#include "store/invoice_repository.h"

#include <QMainWindow>
#include <QString>
#include <memory>

class HomeWidget;
class QIcon;
namespace mainwindow {
class DraftList;
}
class InvoiceModel;
class QCloseEvent;
class QShowEvent;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QStackedWidget;
class QTableView;
class QTextEdit;
class QVBoxLayout;

// The icon of a sidebar button, drawn in outline: shapes 0 to 4, any other value the bar chart.
QIcon navigationIcon(int shape);

// The application's one top-level window: the sidebar, the invoice editor and the
// overview page. It owns the store of the open company file for its whole life. Its
// implementation is split by concern: the frame, sidebar and launchers (main_window.cpp),
// the editor page's widgets (editor_page.cpp), the editor's workflow and
// state (editor_workflow.cpp), and the editor's actions (editor_actions.cpp).
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // `path` is the company file or ":memory:"; `demo` seeds the demonstration book,
    // `sales` starts on a sales invoice, `showHome` ends on the overview page.
    MainWindow(const QString &path, bool demo, bool sales, bool showHome);
    ~MainWindow() override;

    // Launchers.
    // The overview page, refreshed, with its navigation checked and its title.
    void openHome();
    // The due planner; the overview is refreshed afterwards.
    void openPlanner();
    void openForecast();
    void openSales();
    void openRegister();
    void openLedger();
    void openCompany();
    void openInventory();
    void openBank();
    void openReports();
    void openInvoiceImport();
    void openSuppliers(bool pick);
    void openCustomers(bool pick);

    // The editor's actions (editor_actions.cpp).
    // The party register; with pick, the chosen party fills the draft's counterparty.
    void openParty(bool pick, bool customers);
    // The item catalogue; with pick, the chosen item becomes a new line of the draft.
    void openItems(bool pick);
    // The payments register of a direction (an empty id: no invoice chosen in advance);
    // afterwards the shown posted invoice is reloaded for its payment state.
    void openPayments(const QString &invoiceId, InvoiceDirection direction);
    // The goods and returns of the shown posted invoice.
    void handleInvoiceStock();
    void handleReturn();
    // The shown invoice's supporting documents; a new or changed draft is saved first.
    void openEvidence();
    // The shown invoice's fiscal references; taken over ones wait for the next save.
    void editExternalReferences();
    // The register opened on the shown invoice's counterparty when exactly one matches.
    void editPartyContact();
    // Saves the shown draft and posts it after the journal preview.
    void postCurrent();
    // Reverses the shown posted invoice after the reversal's date and reason are asked.
    void reverseCurrent();
    // The printable view of the shown invoice; a draft is saved first.
    void printInvoice();

    // The editor's workflow.
    void display(const InvoiceDraft &invoice);
    InvoiceDraft editedDraft() const;
    void markDirty();
    void refreshTotals();
    void refreshDrafts();
    void updateDocumentState();
    bool save();
    bool mayDiscard();
    void newInvoice();
    void switchInvoiceDirection(InvoiceDirection direction);
    void openInvoiceById(const QString &id);

    // Whether the check of the file found it damaged after the window showed, so that the
    // book was closed unchanged: the program then ends as a failed start does.
    bool bookRefused() const { return refused; }

signals:
    // The book was closed because its file is not sound; the user has been told.
    void bookClosed();

protected:
    void closeEvent(QCloseEvent *event) override;
    // The first time the window is up, names the triggers another tool added to the books.
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildSidebar(const QString &path);
    // The window's title: the screen's, then the book's file name (none in memory).
    void showTitle(const QString &screen);
    // The overview page made current with its navigation and title, as it stands.
    void showOverview();
    void buildEditorPage(QVBoxLayout *page);
    void startInvoice(InvoiceDirection direction);
    void openListItem(QListWidgetItem *item);
    void checkDuplicates();
    void addLine();
    void showDirection();
    // Shows the shown invoice as stored now, after the books changed under it.
    void reloadShown();
    // Tells the user why the file cannot be kept open and closes the window unasked:
    // nothing can be saved to it, and nothing more read from it is shown.
    void closeRefusedBook(const QString &refusal);

    std::unique_ptr<InvoiceRepository> repository;
    QString bookName; // the company file's name; empty for the book in memory
    bool foreignTriggersNamed = false;
    bool refused = false;
    QStackedWidget *pages = nullptr;
    HomeWidget *home = nullptr;
    InvoiceDraft draft;
    InvoiceDuplicateDecision duplicateDecision;
    InvoiceModel *model = nullptr;
    QLineEdit *number = nullptr;
    QLineEdit *supplier = nullptr;
    QLineEdit *nipt = nullptr;
    QLineEdit *address = nullptr;
    QDateEdit *date = nullptr;
    QDateEdit *dueDate = nullptr;
    QComboBox *payment = nullptr;
    QTextEdit *notes = nullptr;
    QTableView *table = nullptr;
    QListWidget *drafts = nullptr;
    QLabel *gross = nullptr;
    QLabel *discount = nullptr;
    QLabel *vat = nullptr;
    QLabel *total = nullptr;
    QLabel *state = nullptr;
    QLabel *lineCount = nullptr;
    QPushButton *saveButton = nullptr;
    QPushButton *postButton = nullptr;
    QPushButton *reverseButton = nullptr;
    QPushButton *paymentsButton = nullptr;
    QPushButton *stockButton = nullptr;
    bool dirty = false;
    bool loading = false;
    std::unique_ptr<mainwindow::DraftList> draftList; // fills and updates `drafts`
};
