/*
 * Opens storesql::Transaction guards inside one another on one SQLite connection and checks which
 * rows are left after each mix of endings, then checks that the outermost guard keeps a second
 * connection from writing. Each nested level inserts its depth as a name before it opens the next,
 * so the list of names read back at the end tells which levels were kept. A level ends by a
 * commit, by being left, or by an exception that unwinds the guards up to the outer block.
 */
#include "store/sql_support.h"
#include "support/outcome.h"
#include "support/sql.h"
#include "support/temp_company.h"
#include "support/test_registry.h"

#include <QSqlQuery>
#include <QTest>
#include <functional>
#include <optional>
#include <stdexcept>

namespace {

void insert(const QSqlDatabase &db, const QString &name)
{
    QSqlQuery query = storesql::prepare(db, QStringLiteral("INSERT INTO rows(name) VALUES(?)"), {name});
    storesql::run(query);
}

// How a guard ends: "commit", "leave" (unfinished) or "throw" (an exception inside it).
void finish(storesql::Transaction &guard, const QString &ending)
{
    // "leave" falls through both tests and does nothing, so the guard's destructor decides what
    // becomes of the rows.
    if (ending == QLatin1String("throw"))
        throw std::runtime_error("refused");
    if (ending == QLatin1String("commit"))
        guard.commit();
}

} // namespace

class TransactionTest : public QObject {
    Q_OBJECT
private slots:
    void guardsNest_data();
    void guardsNest();
    void outermostGuardTakesTheWriteLock();
};

void TransactionTest::guardsNest_data()
{
    QTest::addColumn<QString>("outer");     // "commit", "leave", or "caller": begun and committed outside the guards
    QTest::addColumn<QStringList>("inner"); // the ending of each guard nested in the one before it
    QTest::addColumn<QString>("rows");      // what the file holds afterwards

    QTest::newRow("depth 0 commit") << "commit" << QStringList{} << "outer";
    QTest::newRow("depth 0 left unfinished") << "leave" << QStringList{} << "";
    QTest::newRow("depth 1 commit") << "commit" << QStringList{"commit"} << "outer,1,after";
    QTest::newRow("depth 1 left unfinished") << "commit" << QStringList{"leave"} << "outer,after";
    QTest::newRow("exception in the inner guard") << "commit" << QStringList{"throw"} << "outer,after";
    QTest::newRow("outer rollback takes the inner rows") << "leave" << QStringList{"commit"} << "";
    QTest::newRow("depth 2 left unfinished, depth 1 kept")
        << "commit" << QStringList{"commit", "leave"} << "outer,1,after";
    // The exception leaves level 1 before it reaches its own finish, so the "leave" in its column
    // is not acted on; both levels are undone by unwinding.
    QTest::newRow("exception at depth 2 passes through depth 1")
        << "commit" << QStringList{"leave", "throw"} << "outer,after";
    QTest::newRow("inside the caller's transaction") << "caller" << QStringList{"throw"} << "outer,after";
    QTest::newRow("caller's transaction keeps the inner rows") << "caller" << QStringList{"commit"}
                                                               << "outer,1,after";
}

void TransactionTest::guardsNest()
{
    QFETCH(QString, outer);
    QFETCH(QStringList, inner);
    QFETCH(QString, rows);
    testsupport::TempCompany company;
    QSqlDatabase db = company.raw();
    storesql::execute(db, QStringLiteral("CREATE TABLE rows(name TEXT NOT NULL)"));

    // Each level writes its row, then opens the next level, then ends as its column says.
    std::function<void(int)> level = [&](int depth) {
        storesql::Transaction guard(db);
        // Inside the lambda a failed QCOMPARE returns from this level only, and the test function
        // goes on.
        QCOMPARE(guard.nested(), true);
        insert(db, QString::number(depth));
        if (depth < inner.size())
            level(depth + 1);
        // Depth counts from 1, as the outer block is depth 0, hence the index of depth - 1. The
        // first call needs at least one entry in the list, which the outer block checks.
        finish(guard, inner[depth - 1]);
    };
    {
        // Optional, because in the "caller" rows the connection's own transaction takes the place
        // of the guard. The end of the block destroys a guard that was left, so its rollback is
        // done before the rows are read.
        std::optional<storesql::Transaction> guard;
        if (outer == QLatin1String("caller"))
            QVERIFY(db.transaction());
        else
            guard.emplace(db);
        QCOMPARE(guard && guard->nested(), false);
        insert(db, QStringLiteral("outer"));
        if (!inner.isEmpty()) {
            // The catch stands outside all the nested guards, so they are already gone when
            // "after" is inserted.
            try {
                level(1);
            } catch (const std::runtime_error &) {
            }
            // The enclosing transaction is still usable.
            insert(db, QStringLiteral("after"));
        }
        if (outer == QLatin1String("caller"))
            QVERIFY(db.commit());
        else if (outer == QLatin1String("commit"))
            guard->commit();
    }
    // The subquery puts the names in the order of insertion, and coalesce turns the NULL of an
    // empty table into the empty text the rows expect.
    QCOMPARE(testsupport::scalarText(db, QStringLiteral("SELECT coalesce(group_concat(name),'') FROM "
                                                        "(SELECT name FROM rows ORDER BY rowid)")),
             rows);
    // Nothing is left open: the next guard is a transaction of its own again.
    storesql::Transaction next(db);
    QCOMPARE(next.nested(), false);
}

void TransactionTest::outermostGuardTakesTheWriteLock()
{
    testsupport::TempCompany company;
    QSqlDatabase db = company.raw();
    storesql::execute(db, QStringLiteral("CREATE TABLE rows(name TEXT NOT NULL)"));
    {
        // The block makes sure this handle is gone before removeDatabase, which Qt requires to be
        // called with no copy of the connection in use.
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other-writer"));
        other.setDatabaseName(company.path());
        QVERIFY(other.open());
        // The second writer gives up after 100 milliseconds, so the refusals below do not hold up
        // the test.
        storesql::execute(other, QStringLiteral("PRAGMA busy_timeout = 100"));
        const QString inUse = QStringLiteral("runtime_error: Libri po përdoret nga një dritare tjetër. Provoni përsëri pas pak.");
        {
            // Before its first write the guard holds the lock: another writer waits, then is refused.
            storesql::Transaction guard(db);
            QCOMPARE(testsupport::refusal([&] { storesql::Transaction second(other); }), inUse);
            QCOMPARE(testsupport::refusal([&] { insert(other, QStringLiteral("other")); }), inUse);
            // Reading stays possible while the lock is held, and the count is 0 because neither
            // refused attempt left a row.
            QCOMPARE(testsupport::scalarText(other, QStringLiteral("SELECT COUNT(*) FROM rows")), QString("0"));
            insert(db, QStringLiteral("mine"));
            guard.commit();
        }
        // The same insert goes through once the guard has committed; an empty text means that
        // nothing was thrown.
        QCOMPARE(testsupport::refusal([&] { insert(other, QStringLiteral("other")); }), QString());
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("other-writer"));
    QCOMPARE(testsupport::scalarText(db, QStringLiteral("SELECT group_concat(name) FROM rows")), QString("mine,other"));
}

VELTORA_TEST(TransactionTest)
#include "transaction_test.moc"
