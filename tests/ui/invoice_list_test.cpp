#include "store/invoice_repository.h"
#include "support/temp_company.h"
#include "support/test_registry.h"
#include "ui/main_window.h"
#include "ui/theme.h"

#include <QAbstractItemDelegate>
#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <QTest>

namespace {

QImage paintRow(QListWidget *list, int row, const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QStyleOptionViewItem option;
    option.initFrom(list->viewport());
    option.widget = list;
    option.rect = QRect(QPoint(0, 0), size);
    option.font = list->font();
    option.fontMetrics = QFontMetrics(list->font());
    option.features |= QStyleOptionViewItem::WrapText;
    list->itemDelegate()->paint(&painter, option, list->model()->index(row, 0));
    return image;
}

} // namespace

class InvoiceListTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void longNameKeepsTheTotalLine();
};

void InvoiceListTest::initTestCase()
{
    applyVeltoraTheme();
}

// Rows share one height, so a name too long for the sidebar must not push the
// invoice's total out of its row: the last line looks the same as beside a short name.
void InvoiceListTest::longNameKeepsTheTotalLine()
{
    testsupport::TempCompany company;
    {
        InvoiceRepository store(company.path());
        for (const QString &name : {QStringLiteral("Alfa"),
                                    QStringLiteral("Shoqëria Tregtare e Ndërtimit dhe Shërbimeve Elektrike Veriu sh.p.k.")}) {
            InvoiceDraft invoice;
            invoice.number = QStringLiteral("F-1");
            invoice.supplier = name;
            invoice.lines = {{"", "Letër", "copë", 1000, 12345, 0, 2000, "", ""}};
            store.save(invoice, {});
        }
    }
    MainWindow window(company.path(), false, false, false);
    window.resize(1440, 960);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *list = window.findChild<QListWidget *>(QStringLiteral("drafts"));
    QVERIFY(list);
    QCOMPARE(list->count(), 2);
    QVERIFY(list->item(0)->text().contains(QStringLiteral("Shoqëria")));

    const QSize size = list->visualItemRect(list->item(0)).size();
    QVERIFY2(size.height() > 0, "the row has no height");
    const QImage longName = paintRow(list, 0, size);
    const QImage shortName = paintRow(list, 1, size);
    const int third = size.height() * 2 / 3;
    QCOMPARE(longName.copy(0, third, size.width(), size.height() - third),
             shortName.copy(0, third, size.width(), size.height() - third));
}

VELTORA_TEST(InvoiceListTest)
#include "invoice_list_test.moc"
