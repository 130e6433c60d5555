/*
 * Exercises the invoice line table through its public surface: cells are edited with setData, rows
 * are added, removed or replaced, and the results are read back as display text, raw lines and
 * signal counts. Each test starts with its own empty InvoiceModel and usually fills it with
 * replace before attaching a QSignalSpy, so that loading is not counted as a change. The _data
 * slots build tables that QTest feeds row by row into the slot of the same name. Columns 0 to 6
 * are editable fields, while 7 and 8 are amounts calculated from them.
 */
#include "support/outcome.h"
#include "support/test_registry.h"
#include "ui/invoices/invoice_model.h"

#include <QAbstractItemModelTester>
#include <QColor>
#include <QSignalSpy>
#include <QTest>
#include <stdexcept>

namespace {

// The numbers are scaled integers: quantity in thousandths, price in hundredths, discount and VAT
// in hundredths of a percent. So 2000 pieces reads 2.000, the price 1000 reads 10.00, the discount
// 10.00 % and the VAT 20.00 %. The expected texts throughout these tests derive from this line, so
// changing one value here shifts many of them.
accounting::InvoiceLine catalogueLine()
{
    accounting::InvoiceLine line{};
    line.code = "ART-1";
    line.description = "Letër A4";
    line.unit = "pako";
    line.quantity = 2000;
    line.unitPrice = 1000;
    line.discount = 1000;
    line.vat = 2000;
    line.itemId = "7f0c6a1e-1111-4222-8333-944455556666";
    line.itemKind = "Produkt";
    return line;
}

// Compares the nine fields that catalogueLine sets. A field left out here could change on a
// refused edit without any test noticing.
bool sameLine(const accounting::InvoiceLine &a, const accounting::InvoiceLine &b)
{
    return a.code == b.code && a.description == b.description && a.unit == b.unit
        && a.quantity == b.quantity && a.unitPrice == b.unitPrice && a.discount == b.discount
        && a.vat == b.vat && a.itemId == b.itemId && a.itemKind == b.itemKind;
}

// Reads a cell as text through data(), the way a view would. An invalid QVariant also becomes an
// empty string, so tests that must tell "no value" from "empty text" call data() directly and
// check isValid().
QString cell(const InvoiceModel &model, int row, int column, int role = Qt::DisplayRole)
{
    return model.data(model.index(row, column), role).toString();
}

} // namespace

class InvoiceModelTest : public QObject {
    Q_OBJECT
private slots:
    void editedTextIsStoredOrRefused_data();
    void editedTextIsStoredOrRefused();
    void amountsFollowEveryEdit_data();
    void amountsFollowEveryEdit();
    void newCodeDropsCatalogueItem();
    void readOnlyRefusesEditsButNotReplace();
    void lineCountStopsAtThousand();
    void outOfLimitLinesThrowAndChangeNothing();
    void removeIgnoresRowsOutOfRange();
    void headers_data();
    void headers();
    void cellRoles();
    void passesModelTester();
};

// Each row gives one edit of a fresh catalogue line and the text the cell must show afterwards. An
// accepted number comes back in fixed form, three decimals for quantity and two for the others, so
// ".5" shows as 0.500. A refused one leaves the earlier text, such as 2.000.
void InvoiceModelTest::editedTextIsStoredOrRefused_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("shown"); // the cell afterwards

    const QString longText(501, QChar('x'));
    const QString maxText(500, QChar('y'));
    // Quantity must lie from 0.001 to 100000, ends included. Zero is refused here, whereas price,
    // discount and VAT accept it.
    QTest::newRow("quantity 0") << 3 << "0" << false << "2.000";
    QTest::newRow("quantity 0.000") << 3 << "0.000" << false << "2.000";
    QTest::newRow("quantity smallest") << 3 << "0.001" << true << "0.001";
    QTest::newRow("quantity 100000") << 3 << "100000" << true << "100000.000";
    QTest::newRow("quantity 100000.001") << 3 << "100000.001" << false << "2.000";
    QTest::newRow("quantity 5.") << 3 << "5." << false << "2.000";
    QTest::newRow("quantity .5") << 3 << ".5" << true << "0.500";
    QTest::newRow("quantity four decimals") << 3 << "1.2345" << false << "2.000";
    QTest::newRow("quantity with blanks") << 3 << "  7 " << true << "7.000";
    // The grid takes only a point as decimal separator; the item dialog, by contrast, accepts
    // "12,5".
    QTest::newRow("quantity comma") << 3 << "1,5" << false << "2.000";
    QTest::newRow("quantity negative") << 3 << "-1" << false << "2.000";
    QTest::newRow("quantity empty") << 3 << "" << false << "2.000";
    QTest::newRow("quantity sign only") << 3 << "+" << false << "2.000";
    QTest::newRow("price 10000000") << 4 << "10000000" << true << "10000000.00";
    QTest::newRow("price 10000000.01") << 4 << "10000000.01" << false << "10.00";
    QTest::newRow("price 0") << 4 << "0" << true << "0.00";
    QTest::newRow("price three decimals") << 4 << "1.234" << false << "10.00";
    QTest::newRow("price letters") << 4 << "12a" << false << "10.00";
    QTest::newRow("discount 100") << 5 << "100" << true << "100.00";
    QTest::newRow("discount 100.01") << 5 << "100.01" << false << "10.00";
    QTest::newRow("discount 0") << 5 << "0" << true << "0.00";
    QTest::newRow("vat 100") << 6 << "100" << true << "100.00";
    QTest::newRow("vat 100.01") << 6 << "100.01" << false << "20.00";
    QTest::newRow("vat 6.5") << 6 << "6.5" << true << "6.50";
    QTest::newRow("code trimmed") << 0 << "  ART-2 " << true << "ART-2";
    QTest::newRow("code empty") << 0 << "" << true << "";
    QTest::newRow("description kept") << 1 << "Shërbim mirëmbajtjeje" << true
                                      << "Shërbim mirëmbajtjeje";
    QTest::newRow("description 501") << 1 << longText << false << "Letër A4";
    // The length limit applies after trimming: this text has 504 characters as typed but 500 once
    // the blanks are gone, so it is accepted and stored without them.
    QTest::newRow("description 500 with blanks") << 1 << "  " + maxText + "  " << true << maxText;
    // UTF-8 has no form for a lone surrogate: the line would keep a replacement character.
    QTest::newRow("description with a lone surrogate") << 1 << QString("Let") + QChar(0xD800) + "r" << false
                                                        << "Letër A4";
    QTest::newRow("description with a surrogate pair") << 1 << "Letër 😀" << true << "Letër 😀";
    QTest::newRow("unit changed") << 2 << "kg" << true << "kg";
    QTest::newRow("unit empty") << 2 << " " << true << "";
    // The calculated columns refuse any edit, even a well-formed amount, and keep showing 18.00
    // and 21.60.
    QTest::newRow("net column") << 7 << "5.00" << false << "18.00";
    QTest::newRow("total column") << 8 << "5.00" << false << "21.60";
}

void InvoiceModelTest::editedTextIsStoredOrRefused()
{
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(QString, shown);

    InvoiceModel model;
    model.replace({catalogueLine()});
    // A copy, not a reference: setData edits the line in place, so a reference would compare the
    // line with itself.
    const accounting::InvoiceLine before = model.lines[0];
    QSignalSpy changed(&model, &InvoiceModel::changed);
    QSignalSpy dataChanged(&model, &QAbstractItemModel::dataChanged);

    QCOMPARE(model.setData(model.index(0, column), text, Qt::EditRole), accepted);
    QCOMPARE(cell(model, 0, column), shown);
    // The edit role must give the same text as the display role, so an editor opens with what the
    // cell showed.
    QCOMPARE(cell(model, 0, column, Qt::EditRole), shown);
    // An accepted edit emits each signal exactly once and a refused edit emits neither. Listeners
    // can therefore treat changed as proof that the lines really differ from what was loaded or
    // typed before the call.
    QCOMPARE(changed.count(), accepted ? 1 : 0);
    QCOMPARE(dataChanged.count(), accepted ? 1 : 0);
    if (accepted) {
        // The whole row repaints, the computed columns included.
        QCOMPARE(dataChanged[0][0].toModelIndex(), model.index(0, 0));
        QCOMPARE(dataChanged[0][1].toModelIndex(), model.index(0, 8));
    } else {
        QVERIFY2(sameLine(model.lines[0], before), "a refused value changed the line");
    }
}

// The expected amounts follow a fixed order: gross, discount rounded to hundredths, net as the
// difference, then VAT rounded on that net.
void InvoiceModelTest::amountsFollowEveryEdit_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("net");
    QTest::addColumn<QString>("total");

    // Start: 2.000 x 10.00, 10 % discount, 20 % VAT: net 18.00, total 21.60.
    QTest::newRow("unchanged code") << 0 << "ART-1" << "18.00" << "21.60";
    QTest::newRow("quantity 3") << 3 << "3" << "27.00" << "32.40";
    // Gross is 0.005 x 10.00 = 0.05. The 10 % discount of 0.005 rounds up to 0.01, leaving net
    // 0.04, and VAT of 0.008 rounds to 0.01, giving 0.05. Rounding the net directly from 0.045
    // would give 0.05 instead, so this row pins down which step is rounded.
    QTest::newRow("discount rounds half up") << 3 << "0.005" << "0.04" << "0.05";
    // Gross 24.70 less discount 2.47 gives 22.23. VAT is 4.446, rounded to 4.45, hence 26.68.
    QTest::newRow("price 12.35") << 4 << "12.35" << "22.23" << "26.68";
    QTest::newRow("no discount") << 5 << "0" << "20.00" << "24.00";
    QTest::newRow("full discount") << 5 << "100" << "0.00" << "0.00";
    QTest::newRow("no VAT") << 6 << "0" << "18.00" << "18.00";
    QTest::newRow("refused edit keeps amounts") << 3 << "0" << "18.00" << "21.60";
    QTest::newRow("largest quantity") << 3 << "100000" << "900000.00" << "1080000.00";
    // With scaled integers the raw product is 2000 x 1000000000 = 2000000000000, far above what 32
    // bits hold, so this row also guards the width of the arithmetic.
    QTest::newRow("largest price") << 4 << "10000000" << "18000000.00" << "21600000.00";
}

// Edits the second of two equal lines, so a calculation that used the wrong row would show up in
// either row's amounts. The result of setData is not checked because the table includes a refused
// edit.
void InvoiceModelTest::amountsFollowEveryEdit()
{
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(QString, net);
    QFETCH(QString, total);

    InvoiceModel model;
    model.replace({catalogueLine(), catalogueLine()});
    model.setData(model.index(1, column), text);
    QCOMPARE(cell(model, 1, 7), net);
    QCOMPARE(cell(model, 1, 8), total);
    QCOMPARE(cell(model, 0, 7), QString("18.00")); // the other row stays

    // The editor's totals read the lines; they agree with the rows shown.
    const accounting::Totals sum = accounting::calculate(model.lines);
    // Both sides are compared as text with two decimals, which hides the binary error of adding
    // doubles. For "quantity 3" this is 18.00 + 27.00, shown as 45.00. The total below needs no
    // such step, since it adds the integers themselves.
    QCOMPARE(QString::fromStdString(accounting::decimal(sum.net, 2)),
             QString::number((cell(model, 0, 7).toDouble() + net.toDouble()), 'f', 2));
    QCOMPARE(sum.total, accounting::calculate(model.lines[0]).total
                            + accounting::calculate(model.lines[1]).total);
}

// A line carries itemId and itemKind as a link to the catalogue. Typing a different code breaks
// that link, because the line no longer describes the linked item.
void InvoiceModelTest::newCodeDropsCatalogueItem()
{
    InvoiceModel model;
    model.replace({catalogueLine()});
    // The blanks are trimmed before the codes are compared, so this counts as the same code and
    // the link survives.
    QVERIFY(model.setData(model.index(0, 0), " ART-1 "));
    QCOMPARE(QString::fromStdString(model.lines[0].itemId),
             QString::fromStdString(catalogueLine().itemId));
    QCOMPARE(QString::fromStdString(model.lines[0].itemKind), QString("Produkt"));

    QVERIFY(model.setData(model.index(0, 0), "ART-9"));
    QVERIFY(model.lines[0].itemId.empty());
    QVERIFY(model.lines[0].itemKind.empty());
    QCOMPARE(model.lines[0].code, std::string("ART-9"));

    // Another column leaves the reference alone.
    model.replace({catalogueLine()});
    QVERIFY(model.setData(model.index(0, 1), "Tjetër përshkrim"));
    QVERIFY(!model.lines[0].itemId.empty());
}

// Read-only blocks the ways a user changes lines, but replace still works, because that is how
// existing lines get into the table. The cells stay enabled, so they can still be selected and
// read.
void InvoiceModelTest::readOnlyRefusesEditsButNotReplace()
{
    InvoiceModel model;
    model.replace({catalogueLine()});
    QVERIFY(model.flags(model.index(0, 6)) & Qt::ItemIsEditable);
    QVERIFY(!(model.flags(model.index(0, 7)) & Qt::ItemIsEditable));
    QVERIFY(!(model.flags(model.index(0, 8)) & Qt::ItemIsEditable));

    model.readOnly = true;
    QSignalSpy changed(&model, &InvoiceModel::changed);
    for (int column = 0; column < 9; ++column) {
        QVERIFY2(!(model.flags(model.index(0, column)) & Qt::ItemIsEditable),
                 qPrintable(QString("column %1 editable").arg(column)));
        QVERIFY(model.flags(model.index(0, column)) & Qt::ItemIsEnabled);
    }
    // Under read-only, setData and appendLine report the refusal by returning false, while append
    // and remove return quietly. None of them throws or emits changed.
    QVERIFY(!model.setData(model.index(0, 3), "5"));
    QVERIFY(!model.appendLine(catalogueLine()));
    model.append();
    model.remove(0);
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(changed.count(), 0);

    // A posted invoice's lines load while read-only.
    model.replace({catalogueLine(), catalogueLine()});
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(changed.count(), 1);
}

// Starts one line below the limit, so a single append reaches exactly 1000 and the next attempt
// must fail. The three ways in differ at the limit: append does nothing, appendLine returns false
// and replace throws.
void InvoiceModelTest::lineCountStopsAtThousand()
{
    InvoiceModel model;
    model.replace(std::vector<accounting::InvoiceLine>(999, catalogueLine()));
    QSignalSpy changed(&model, &InvoiceModel::changed);

    model.append(); // the 1000th line is accepted
    QCOMPARE(model.rowCount(), 1000);
    QCOMPARE(changed.count(), 1);
    // This reference into the vector is used only before the next calls on the model, since
    // growing or replacing the vector could leave it dangling. The defaults read as quantity
    // 1.000, price 0.00, no discount and 20.00 % VAT.
    const accounting::InvoiceLine &blank = model.lines.back();
    QCOMPARE(blank.unit, std::string("copë"));
    QCOMPARE(blank.quantity, 1000LL);
    QCOMPARE(blank.unitPrice, 0LL);
    QCOMPARE(blank.discount, 0LL);
    QCOMPARE(blank.vat, 2000LL);
    QVERIFY(blank.code.empty() && blank.description.empty() && blank.itemId.empty()
            && blank.itemKind.empty());

    model.append();
    QVERIFY(!model.appendLine(catalogueLine()));
    QCOMPARE(model.rowCount(), 1000);
    QCOMPARE(changed.count(), 1);

    const std::vector<accounting::InvoiceLine> tooMany(1001, catalogueLine());
    QCOMPARE(testsupport::outcome([&] { model.replace(tooMany); }),
             QString("invalid_argument: Maximum 1000 lines per invoice"));
    QCOMPARE(model.rowCount(), 1000);
    // The unit tells the blank line from the catalogue lines, which use "pako". Row count alone
    // would not show whether the refused lines had partly overwritten the old ones.
    QCOMPARE(model.lines.back().unit, std::string("copë"));
    QCOMPARE(changed.count(), 1);
}

// Values outside the limits throw when whole lines are handed over in code, unlike setData, which
// returns false for text typed by a user. Callers of appendLine and replace must be ready for
// std::invalid_argument.
void InvoiceModelTest::outOfLimitLinesThrowAndChangeNothing()
{
    InvoiceModel model;
    model.replace({catalogueLine()});
    QSignalSpy changed(&model, &InvoiceModel::changed);

    accounting::InvoiceLine bad = catalogueLine();
    bad.quantity = 0;
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, model.appendLine(bad));
    bad = catalogueLine();
    // This is 10000000.01, one hundredth above the highest price. The bad line comes second, so
    // replace has to check the whole list before it touches the present lines.
    bad.unitPrice = 1000000001;
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, model.replace({catalogueLine(), bad}));
    QCOMPARE(model.rowCount(), 1);
    QVERIFY(sameLine(model.lines[0], catalogueLine()));
    QCOMPARE(changed.count(), 0);

    // A line put straight into the vector past the checks shows no amounts, and no throw.
    model.lines[0].vat = 10001;
    // A VAT of 10001 means 100.01 %, just over the limit. The calculated cell returns an invalid
    // QVariant instead of letting an exception escape into the view's painting, while the field
    // itself still shows its stored value.
    QVERIFY(!model.data(model.index(0, 8)).isValid());
    QCOMPARE(cell(model, 0, 6), QString("100.01"));
}

void InvoiceModelTest::removeIgnoresRowsOutOfRange()
{
    InvoiceModel model;
    accounting::InvoiceLine second = catalogueLine();
    second.code = "ART-2";
    model.replace({catalogueLine(), second});
    QSignalSpy changed(&model, &InvoiceModel::changed);

    // With two rows the valid indexes are 0 and 1, so these calls sit just outside either end. The
    // second line has its own code so that the later removal shows which row went.
    model.remove(-1);
    model.remove(2);
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(changed.count(), 0);

    model.remove(0);
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(cell(model, 0, 0), QString("ART-2"));
    QCOMPARE(changed.count(), 1);
}

// Orientation and role travel as int and headers() casts the orientation back, which keeps the
// table to types QTest already handles.
void InvoiceModelTest::headers_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<int>("section");
    QTest::addColumn<int>("role");
    QTest::addColumn<QVariant>("expected");

    const QStringList texts = {"Kodi", "Përshkrimi i artikullit", "Njësia", "Sasia",
                               "Çmimi / ALL", "Zbritje %", "TVSH %", "Pa TVSH",
                               "Totali / ALL"};
    for (int section = 0; section < texts.size(); ++section)
        QTest::addRow("column %d", section) << int(Qt::Horizontal) << section
                                            << int(Qt::DisplayRole) << QVariant(texts[section]);
    // A section past the last column gives an empty string, whereas a role without header data
    // gives an invalid QVariant. The QVariant column keeps the two apart, which text would not.
    QTest::newRow("column 9") << int(Qt::Horizontal) << 9 << int(Qt::DisplayRole)
                              << QVariant(QString(""));
    QTest::newRow("row 0 is 1") << int(Qt::Vertical) << 0 << int(Qt::DisplayRole) << QVariant(1);
    QTest::newRow("row 41 is 42") << int(Qt::Vertical) << 41 << int(Qt::DisplayRole)
                                  << QVariant(42);
    QTest::newRow("other role") << int(Qt::Horizontal) << 0 << int(Qt::ToolTipRole) << QVariant();
}

// The model is left empty, so headers must not depend on the rows present: section 41 still
// answers 42.
void InvoiceModelTest::headers()
{
    QFETCH(int, orientation);
    QFETCH(int, section);
    QFETCH(int, role);
    QFETCH(QVariant, expected);

    InvoiceModel model;
    QCOMPARE(model.headerData(section, Qt::Orientation(orientation), role), expected);
}

void InvoiceModelTest::cellRoles()
{
    InvoiceModel model;
    model.replace({catalogueLine()});
    for (int column = 0; column < 9; ++column) {
        const QModelIndex index = model.index(0, column);
        // 129 is Qt::AlignLeft (1) plus Qt::AlignVCenter (128), and 130 is Qt::AlignRight (2) plus
        // the same 128. Text columns sit left, numbers right.
        QCOMPARE(model.data(index, Qt::TextAlignmentRole).toInt(), column <= 2 ? 129 : 130);
        const QVariant foreground = model.data(index, Qt::ForegroundRole);
        if (column >= 7)
            QCOMPARE(foreground.value<QColor>(), QColor("#244f83"));
        else
            QVERIFY(!foreground.isValid());
        QVERIFY(!model.data(index, Qt::ToolTipRole).isValid());
    }
    QCOMPARE(cell(model, 0, 1), QString("Letër A4"));
    QVERIFY(!model.data(model.index(0, 0), Qt::DecorationRole).isValid());
    // In a table model a cell has no children, so both counts must be 0 for a valid parent.
    // Otherwise views and proxies would treat the table as a tree.
    QCOMPARE(model.rowCount(model.index(0, 0)), 0);
    QCOMPARE(model.columnCount(model.index(0, 0)), 0);
    QCOMPARE(model.columnCount(), 9);
}

// The tester attaches before the first change and then checks the model's signals and indexes at
// every step, reporting problems as QTest failures. The sequence covers insert, edit, refused
// edit, reset, removal from the middle and emptying, so a missing begin or end call around a row
// change has a chance to surface.
void InvoiceModelTest::passesModelTester()
{
    InvoiceModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.append();
    model.appendLine(catalogueLine());
    QVERIFY(model.setData(model.index(0, 1), "Rresht i ri"));
    QVERIFY(!model.setData(model.index(1, 3), "0"));
    model.replace({catalogueLine(), catalogueLine(), catalogueLine()});
    model.remove(1);
    model.replace({});
    QCOMPARE(model.rowCount(), 0);
}

// The moc include below must stay after the class: Q_OBJECT in a source file needs its generated
// code compiled into that same file, and QTest finds the slots through it.
VELTORA_TEST(InvoiceModelTest)
#include "invoice_model_test.moc"
