/*
 * Exercises the window that lists the documents attached to a record: adding, replacing, opening
 * and exporting them. Each test builds a company with one saved purchase, opens the window through
 * showEvidence and acts on it from a handler armed beforehand, because that call returns only when
 * the window has closed. Answers to file, input and message boxes are likewise armed before the
 * click that needs them. What the table shows is then compared with the stored attachments or with
 * the files written to disk.
 */
#include "store/invoice_repository.h"
#include "support/dialogs.h"
#include "support/posting_fixture.h"
#include "support/temp_company.h"
#include "support/test_registry.h"
#include "ui/invoices/evidence_dialog.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QUrl>
#include <functional>

using testsupport::child;

namespace {

// A readable file header followed by filler: enough to be accepted as this type of document,
// though no viewer could display it.
QByteArray pdf()
{
    return QByteArray("%PDF-1.4\n") + QByteArray(55, 'x');
}

QByteArray png()
{
    // The length is given because the literal contains zero bytes: without it, QByteArray would
    // stop at the first of them. It must be corrected whenever the literal changes. The same goes
    // for jpeg below.
    return QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + QByteArray(32, '\1');
}

QByteArray jpeg()
{
    return QByteArray("\xff\xd8\xff\xe0\0\x10JFIF\0", 11) + QByteArray(32, '\2');
}

const QByteArray statement = "Data,Shuma\n2024-01-05,1200\n";

// A company file with one saved purchase, the record the documents belong to.
struct Books {
    // The order of the members matters. The store is opened on the company's path, so the company
    // has to be constructed first, and it is also destroyed last, after the store has let go of
    // the file.
    testsupport::TempCompany company;
    InvoiceRepository store{company.path()};
    EvidenceTarget target;

    Books()
    {
        const InvoiceDraft invoice = testsupport::savedInvoice(
            store, InvoiceDirection::Purchase, QStringLiteral("BL-1"), QDate(2026, 3, 2),
            {testsupport::invoiceLine(1000, 10000, 2000)});
        // Set in the body because the invoice gets its id only when it is saved.
        target = {QStringLiteral("invoice"), invoice.id};
    }

    // Writes the bytes to a file in the company's folder and attaches it as an original, without
    // the window. Returns the id of the attachment, which a later replacement refers to.
    QString attach(const QString &name, const QByteArray &bytes)
    {
        return store.attachEvidence(target, company.write(name, bytes), QStringLiteral("original"), QString(),
                                    QString());
    }
};

// Opens the documents window of the books' invoice, runs `act` on it and closes it.
// False when the window never appeared.
bool inWindow(Books &books, const std::function<void(QWidget *)> &act)
{
    bool shown = false;
    testsupport::whenShown(QStringLiteral("evidenceDialog"), [&](QWidget *window) {
        shown = true;
        // A failed QCOMPARE or QVERIFY inside `act` returns from `act` only. The window is still
        // closed afterwards and the failure stays recorded, but the calling test carries on with
        // its next line.
        act(window);
        static_cast<QDialog *>(window)->reject();
    });
    showEvidence(books.store, books.target, nullptr);
    return shown;
}

QTableWidget *tableOf(QWidget *window)
{
    return child<QTableWidget>(window, "evidenceTable");
}

QPushButton *buttonOf(QWidget *window, const char *name)
{
    return child<QPushButton>(window, name);
}

} // namespace

// Stands in for the desktop's viewer: remembers what it was asked to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // QDesktopServices calls this by its name and passes one QUrl, so it has to remain a slot with
    // exactly this signature.
    void open(const QUrl &url) { opened << url; }
};

class EvidenceDialogTest : public QObject {
    Q_OBJECT
private slots:
    void emptyRecordOffersOnlyAdding();
    void addingSelectsTheNewDocument();
    void replacementKeepsTheReplacedDocument();
    void replacementWithoutReasonStoresNothing();
    void sizesReadAsBytesOrKibibytes_data();
    void sizesReadAsBytesOrKibibytes();
    void tooltipShowsNameAndHashEscaped();
    void textDocumentOpensInTheViewer();
    void otherDocumentsOpenFromAReadOnlyCopy_data();
    void otherDocumentsOpenFromAReadOnlyCopy();
    void exportWritesOnlyANewFile();
    void unknownTargetKindReachesTheCaller();
};

// Without documents there is nothing to open, export or replace, so only adding is offered, and a
// hint says what to do.
void EvidenceDialogTest::emptyRecordOffersOnlyAdding()
{
    Books books;
    QVERIFY(inWindow(books, [](QWidget *window) {
        QCOMPARE(window->windowTitle(), QStringLiteral("Veltora — Dokumentet mbështetëse"));
        QCOMPARE(tableOf(window)->rowCount(), 0);
        QVERIFY(testsupport::labelTexts(window, "muted")
                    .contains(QStringLiteral("Nuk ka dokumente të lidhura. Shtoni dokumentin e parë më poshtë.")));
        bool emptyShown = false;
        // Several labels share this object name, so the hint is found by its text. Having the text
        // isn't enough: a hidden label would have it too, hence the look at isVisible.
        for (const QLabel *label : window->findChildren<QLabel *>(QStringLiteral("muted")))
            if (label->text().startsWith(QStringLiteral("Nuk ka dokumente")))
                emptyShown = label->isVisible();
        QVERIFY(emptyShown);
        for (const char *name : {"openEvidence", "exportEvidence", "replaceEvidence"})
            QVERIFY2(!buttonOf(window, name)->isEnabled(), name);
        QVERIFY(buttonOf(window, "addEvidence")->isEnabled());
    }));
}

void EvidenceDialogTest::addingSelectsTheNewDocument()
{
    Books books;
    books.attach(QStringLiteral("fatura.pdf"), pdf());
    // Only written to disk here; the window attaches it when the file dialog is answered with this
    // path.
    const QString path = books.company.write(QStringLiteral("banka.csv"), statement);
    QString title;
    QString text;
    QVERIFY(inWindow(books, [&](QWidget *window) {
        auto *classification = child<QComboBox>(window, "evidenceClassification");
        QCOMPARE(classification->currentData().toString(), QStringLiteral("original"));
        // Entry 2 is the working copy, shown as "Kopje pune" and stored as "working". Choosing
        // something other than the default shows that the choice is really used.
        classification->setCurrentIndex(2);
        testsupport::answerFileDialog(path);
        buttonOf(window, "addEvidence")->click();
        QTableWidget *table = tableOf(window);
        QCOMPARE(table->rowCount(), 2);
        // The first document holds row 0, so the new one comes after it and becomes the current
        // row without a click.
        QCOMPARE(table->currentRow(), 1);
        QCOMPARE(table->item(1, 0)->text(), QStringLiteral("banka.csv"));
        QCOMPARE(table->item(1, 1)->text(), QStringLiteral("Kopje pune"));
        QCOMPARE(table->item(1, 4)->text(), QStringLiteral("Aktual"));
        QVERIFY(buttonOf(window, "replaceEvidence")->isEnabled());

        // The same content again is refused and the list stays as it was.
        testsupport::answerFileDialog(path);
        // The refusal follows the file dialog within the same click, so both answers must be
        // waiting before the button is pressed.
        testsupport::answerMessageBox(QMessageBox::Ok, &title, &text);
        buttonOf(window, "addEvidence")->click();
        QCOMPARE(table->rowCount(), 2);
    }));
    QCOMPARE(title, QStringLiteral("Dokumentet"));
    QCOMPARE(text, QStringLiteral("Ky dokument është lidhur tashmë me këtë regjistrim."));
    // Asks the store as well as the table, to be sure that the refused second attempt left no
    // record behind.
    const std::vector<EvidenceAttachment> stored = books.store.evidence(books.target);
    QCOMPARE(int(stored.size()), 2);
    QCOMPARE(stored[1].classification, QStringLiteral("working"));
}

// Replacing adds a document and marks the old one as replaced; it doesn't delete anything. The new
// record points back to the old one and carries the reason.
void EvidenceDialogTest::replacementKeepsTheReplacedDocument()
{
    Books books;
    const QString first = books.attach(QStringLiteral("skan.jpg"), jpeg());
    const QString better = books.company.write(QStringLiteral("skan-i-ri.pdf"), pdf());
    QVERIFY(inWindow(books, [&](QWidget *window) {
        testsupport::answerFileDialog(better);
        // The file is asked for first and the reason after it, both inside the one click. No row
        // is selected beforehand, so the window must start with its only document current.
        testsupport::answerInputDialog(QStringLiteral("Skanim më i qartë"));
        buttonOf(window, "replaceEvidence")->click();
        QTableWidget *table = tableOf(window);
        QCOMPARE(table->rowCount(), 2);
        QCOMPARE(table->currentRow(), 1);
        QCOMPARE(table->item(0, 4)->text(), QStringLiteral("I zëvendësuar"));
        QCOMPARE(table->item(1, 4)->text(), QStringLiteral("Aktual"));
        QVERIFY(table->item(1, 0)->toolTip().endsWith(QStringLiteral("<br/>Arsyeja: Skanim më i qartë</qt>")));

        // A document that has been replaced can't be replaced a second time, but it can still be
        // read and exported.
        table->setCurrentCell(0, 2);
        QVERIFY(!buttonOf(window, "replaceEvidence")->isEnabled());
        QVERIFY(buttonOf(window, "openEvidence")->isEnabled());
        QVERIFY(buttonOf(window, "exportEvidence")->isEnabled());
    }));
    const std::vector<EvidenceAttachment> stored = books.store.evidence(books.target);
    QCOMPARE(int(stored.size()), 2);
    QCOMPARE(stored[1].replacesId, first);
    QCOMPARE(stored[1].reason, QStringLiteral("Skanim më i qartë"));
}

// An empty reason cancels the whole replacement even though a valid file was chosen: the list, the
// store and the state of the old document stay as they were.
void EvidenceDialogTest::replacementWithoutReasonStoresNothing()
{
    Books books;
    books.attach(QStringLiteral("skan.jpg"), jpeg());
    const QString better = books.company.write(QStringLiteral("skan-i-ri.pdf"), pdf());
    QString title;
    QString text;
    QVERIFY(inWindow(books, [&](QWidget *window) {
        testsupport::answerFileDialog(better);
        testsupport::answerInputDialog(QString());
        testsupport::answerMessageBox(QMessageBox::Ok, &title, &text);
        buttonOf(window, "replaceEvidence")->click();
        QCOMPARE(tableOf(window)->rowCount(), 1);
        // The button is still enabled because the old document remains the current one.
        QVERIFY(buttonOf(window, "replaceEvidence")->isEnabled());
    }));
    QCOMPARE(title, QStringLiteral("Dokumentet"));
    QCOMPARE(text, QStringLiteral("Zëvendësimi kërkon një arsye deri në 1000 shenja."));
    QCOMPARE(int(books.store.evidence(books.target).size()), 1);
}

// The unit changes at 1024, not at 1000, and there is none above KiB: 1536 / 1024 gives 1.5, and
// 20971520 / 1024 gives 20480.0.
void EvidenceDialogTest::sizesReadAsBytesOrKibibytes_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("shown");
    QTest::newRow("1023 bytes") << 1023 << "1023 B";
    QTest::newRow("1024 bytes") << 1024 << "1.0 KiB";
    QTest::newRow("1536 bytes") << 1536 << "1.5 KiB";
    QTest::newRow("20 MiB") << 20971520 << "20480.0 KiB";
}

void EvidenceDialogTest::sizesReadAsBytesOrKibibytes()
{
    QFETCH(int, size);
    QFETCH(QString, shown);
    Books books;
    books.attach(QStringLiteral("shenime.txt"), QByteArray(size, 'a'));
    QVERIFY(inWindow(books, [&](QWidget *window) { QCOMPARE(tableOf(window)->item(0, 2)->text(), shown); }));
}

// The tooltip is rich text, so characters such as & and < in a file name have to be escaped or
// they would be read as markup. The cell shows plain text and keeps the name as it is.
void EvidenceDialogTest::tooltipShowsNameAndHashEscaped()
{
    Books books;
    books.attach(QStringLiteral("a&b<i>.txt"), statement);
    const QString hash = books.store.evidence(books.target).front().sha256;
    QVERIFY(inWindow(books, [&](QWidget *window) {
        QTableWidget *table = tableOf(window);
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("a&b<i>.txt"));
        for (int column = 0; column < 5; ++column)
            QCOMPARE(table->item(0, column)->toolTip(),
                     QStringLiteral("<qt>a&amp;b&lt;i&gt;.txt<br/>SHA-256: ") + hash + QStringLiteral("</qt>"));
    }));
}

void EvidenceDialogTest::textDocumentOpensInTheViewer()
{
    Books books;
    books.attach(QStringLiteral("banka.csv"), statement);
    QString title;
    QString content;
    bool readOnly = false;
    QVERIFY(inWindow(books, [&](QWidget *window) {
        // Armed before the double click, as the viewer is modal over the documents window and the
        // signal's handler doesn't return until it closes.
        testsupport::whenModalOver(window, [&](QWidget *viewer) {
            title = viewer->windowTitle();
            auto *text = viewer->findChild<QPlainTextEdit *>();
            content = text->toPlainText();
            readOnly = text->isReadOnly();
            // The button is recognised by its label because the viewer is searched without object
            // names. Unless it is pressed, the viewer stays open and the test gets no further.
            for (QPushButton *button : viewer->findChildren<QPushButton *>())
                if (button->text() == QStringLiteral("Mbyll"))
                    button->click();
        });
        // A double click opens the document too.
        QTableWidget *table = tableOf(window);
        // Sending the signal directly stands in for the mouse. Column 1 shows that a double click
        // outside the name column works as well.
        emit table->cellDoubleClicked(0, 1);
    }));
    QCOMPARE(title, QStringLiteral("banka.csv"));
    QCOMPARE(content, QString::fromUtf8(statement));
    QVERIFY(readOnly);
}

// The last row is attached as .jpeg but expected back as .jpg, so the suffix of the copy isn't
// simply taken from the original name.
void EvidenceDialogTest::otherDocumentsOpenFromAReadOnlyCopy_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("pdf") << "fatura.pdf" << pdf() << "pdf";
    QTest::newRow("png") << "skan.png" << png() << "png";
    QTest::newRow("jpeg") << "skan.jpeg" << jpeg() << "jpg";
}

void EvidenceDialogTest::otherDocumentsOpenFromAReadOnlyCopy()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, suffix);
    Books books;
    books.attach(name, bytes);
    UrlCatcher viewer;
    // Takes over all file URLs, so the test records the request and no desktop program starts. The
    // handler applies to the whole process and points to a local object, which is why it is
    // removed right after the window has closed.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &viewer, "open");
    QVERIFY(inWindow(books, [](QWidget *window) { buttonOf(window, "openEvidence")->click(); }));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QCOMPARE(viewer.opened.size(), 1);
    const QFileInfo copy(viewer.opened.front().toLocalFile());
    // The copy lies directly in the temporary folder, away from the company's own files. Both
    // sides are made absolute so that only the location is compared.
    QCOMPARE(copy.absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    QVERIFY2(copy.fileName().startsWith(QStringLiteral("veltora-evidence-")), qPrintable(copy.fileName()));
    QCOMPARE(copy.suffix(), suffix);
    QFile file(copy.absoluteFilePath());
    QVERIFY(file.permissions() & QFileDevice::ReadOwner);
    // Readable but not writable: changes made in an outside program can't be saved into the copy
    // and mistaken for changes to the stored document.
    QVERIFY(!(file.permissions() & QFileDevice::WriteOwner));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), bytes);
}

void EvidenceDialogTest::exportWritesOnlyANewFile()
{
    Books books;
    books.attach(QStringLiteral("fatura.pdf"), pdf());
    // Its content differs from that of the document, so even a partial overwrite would be noticed
    // below.
    const QString existing = books.company.write(QStringLiteral("ekzistues.pdf"), "mos më prek");
    const QString target = books.company.path(QStringLiteral("kopje.pdf"));
    QString title;
    QString text;
    QVERIFY(inWindow(books, [&](QWidget *window) {
        testsupport::answerFileDialog(existing);
        // Answers one message box, the refusal of the existing file. The second export goes to a
        // new name and has to finish without a message.
        testsupport::answerMessageBox(QMessageBox::Ok, &title, &text);
        buttonOf(window, "exportEvidence")->click();
        testsupport::answerFileDialog(target);
        buttonOf(window, "exportEvidence")->click();
    }));
    QCOMPARE(title, QStringLiteral("Dokumentet"));
    QCOMPARE(text, QStringLiteral("Zgjidhni një skedar të ri për eksport. Skedarët ekzistues nuk zëvendësohen."));
    QFile untouched(existing);
    QVERIFY(untouched.open(QIODevice::ReadOnly));
    QCOMPARE(untouched.readAll(), QByteArray("mos më prek"));
    QFile copy(target);
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), pdf());
}

// A kind of record the store doesn't know is an error of the calling code, so it arrives there as
// an exception and no window opens.
void EvidenceDialogTest::unknownTargetKindReachesTheCaller()
{
    Books books;
    bool shown = false;
    // The window isn't expected. If it does appear, closing it lets showEvidence return, so the
    // test fails on its checks and doesn't hang.
    testsupport::whenShown(QStringLiteral("evidenceDialog"), [&](QWidget *window) {
        shown = true;
        static_cast<QDialog *>(window)->reject();
    }, 200);
    QString message;
    try {
        showEvidence(books.store, EvidenceTarget{QStringLiteral("fatura"), books.target.id}, nullptr);
    } catch (const std::invalid_argument &error) {
        message = QString::fromUtf8(error.what());
    }
    QCOMPARE(message, QStringLiteral("Lloji i dokumentit nuk mbështetet."));
    QVERIFY(!shown);
}

VELTORA_TEST(EvidenceDialogTest)
#include "evidence_dialog_test.moc"
