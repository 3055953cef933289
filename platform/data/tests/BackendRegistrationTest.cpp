/*
 * Checks how Connection turns a connection string into a backend, or into a failure with a fitting
 * message, and which statements it then sends. ScopedBackend swaps the factory of one store kind
 * for the length of a scope, and RecordingBackend takes the place of the real store and logs what
 * arrives. The registry outlives a single test, so a factory left behind would change the tests
 * that run later.
 */
#include <gtest/gtest.h>

#include "platform/data/Connection.h"
#include "platform/data/DataErrors.h"
#include "platform/runtime/Failure.h"

using namespace db;

namespace {

// Records the statements it is given; stands in for a store without a server.
class RecordingBackend : public ConnectionBackend {
public:
    explicit RecordingBackend(StoreInfo info, Dialect d) : ConnectionBackend(std::move(info)), dialect_(d) {}
    Dialect dialect() const override { return dialect_; }
    Recordset execute(const QString& sql, const std::vector<Variant>&, CursorMode) override
    {
        statements.push_back(sql);
        return Recordset::fromRows({FieldInfo::make(QStringLiteral("x"), FieldType::Integer)}, {{Variant(qint32(1))}});
    }
    WriteResult executeNonQuery(const QString& sql, const std::vector<Variant>&) override
    {
        statements.push_back(sql);
        // The statement is logged before this test, so a failing one counts in statements as well.
        // The native code 1801 is what lastNativeError must give back.
        if (sql.contains(QStringLiteral("fail")))
            raiseDriverError(QStringLiteral("Database 'x' already exists."), 1801);
        return {};
    }
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }

    std::vector<QString> statements;

private:
    Dialect dialect_;
    bool open_ = true;
};

// Registers a factory for a kind for one test and puts the previous one back.
class ScopedBackend {
public:
    ScopedBackend(StoreKind kind, Connection::BackendFactory f) : kind_(kind)
    {
        // registerBackend returns the factory it replaces, which the destructor registers again.
        // Nested scopes on one kind therefore have to end in reverse order, as block scope
        // ensures.
        previous_ = Connection::registerBackend(kind, std::move(f));
    }
    ~ScopedBackend() { Connection::registerBackend(kind_, previous_); }

private:
    StoreKind kind_;
    Connection::BackendFactory previous_;
};

TEST(BackendRegistration, AccessStringsNameTheSqliteFileStore)
{
    Connection c;
    try {
        // The path contains the word Excel, yet the string must still be answered as an Access
        // database.
        c.open(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/srv/Excel/book.mdb"));
        FAIL() << "no failure";
    } catch (const Failure& f) {
        EXPECT_EQ(f.number(), qint32(0xBCD0239Au));
        EXPECT_EQ(f.source(), QStringLiteral("Connection.Open"));
        EXPECT_EQ(f.description(),
                  QStringLiteral("Access databases (Microsoft.Jet.OLEDB) are not available on Linux.  Use an SQLite "
                                 "database file instead: Provider=SQLite;Data Source=<path of the file>."));
    }
    // A failed open must leave the connection closed.
    EXPECT_FALSE(c.isOpen());
}

TEST(BackendRegistration, WorkbookStoreOpensOnceABackendIsRegistered)
{
    const QString book = QStringLiteral(
        "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/srv/book.xlsx;Extended Properties=\"Excel 8.0;HDR=Yes\"");
    // Start-up registers the workbook store; take it away for this test.
    ScopedBackend none(StoreKind::ExcelWorkbook, {});
    Connection c;
    try {
        c.open(book);
        FAIL() << "no failure";
    } catch (const Failure& f) {
        EXPECT_TRUE(f.description().contains(QStringLiteral("workbook store not available")));
    }
    // Declared outside the block because the factory writes to it by reference.
    StoreInfo seen;
    {
        ScopedBackend scoped(StoreKind::ExcelWorkbook, [&](const StoreInfo& info) {
            seen = info;
            return std::make_shared<RecordingBackend>(info, Dialect::Sqlite);
        });
        c.open(book);
        EXPECT_EQ(seen.filePath, QStringLiteral("/srv/book.xlsx"));
        // The value 1 comes from RecordingBackend's fixed row, which shows that the query reached
        // the factory's backend and no real file.
        EXPECT_EQ(c.execute(QStringLiteral("SELECT * FROM [Sheet1$]")).value(0), Variant(qint32(1)));
        c.close();
    }
    // The inner scope has put the empty factory back, so the same string fails again: the factory
    // is looked up at each open, not remembered by the connection.
    EXPECT_THROW(c.open(book), Failure);
}

TEST(BackendRegistration, RecordingBackendSeesSqlServerStatementsAndNativeCodes)
{
    // Keeps a share of the backend that Connection creates, so its log can be read at the end. It
    // is declared before scoped because the factory captures it by reference.
    std::shared_ptr<RecordingBackend> made;
    ScopedBackend scoped(StoreKind::SqlServer, [&](const StoreInfo& info) {
        made = std::make_shared<RecordingBackend>(info, Dialect::SqlServer);
        return made;
    });
    Connection c(QStringLiteral("Provider=SQLOLEDB;Data Source=db01;Initial Catalog=master"));
    EXPECT_EQ(c.reportedProvider(), QStringLiteral("SQLOLEDB.1"));
    // A closing bracket inside a bracketed name is doubled; an opening one would need no change.
    EXPECT_EQ(c.quoteIdentifier(QStringLiteral("Out]1")), QStringLiteral("[Out]]1]"));
    // The outermost savepoint becomes BEGIN TRANSACTION and the nested one SAVE TRANSACTION.
    // rollbackTo then undoes the nested one, and release ends the outer one as COMMIT TRANSACTION.
    c.savepoint();
    c.executeNonQuery(QStringLiteral("CREATE DATABASE ") + c.quoteIdentifier(QStringLiteral("Out]1")));
    c.savepoint();
    c.rollbackTo();
    c.release();
    try {
        c.executeNonQuery(QStringLiteral("fail"));
        FAIL() << "no failure";
    } catch (const Failure& f) {
        // The failure carries the general driver number, while the server's own code is kept apart
        // in lastNativeError.
        EXPECT_EQ(f.number(), err::kDriver);
        EXPECT_EQ(f.source(), QStringLiteral("SQLOLEDB.1"));
        EXPECT_EQ(c.lastNativeError(), 1801);
    }
    ASSERT_TRUE(made);
    // The six are BEGIN, CREATE DATABASE, SAVE, ROLLBACK, COMMIT and the failing statement. The
    // assertion stops the test here on a shorter log, before the indexing below.
    ASSERT_EQ(made->statements.size(), 6u);
    EXPECT_EQ(made->statements[0], QStringLiteral("BEGIN TRANSACTION"));
    EXPECT_EQ(made->statements[1], QStringLiteral("CREATE DATABASE [Out]]1]"));
    // Only the prefix is compared, so the rest of the savepoint name is free to vary.
    EXPECT_TRUE(made->statements[2].startsWith(QStringLiteral("SAVE TRANSACTION gm_sp_")));
    EXPECT_TRUE(made->statements[3].startsWith(QStringLiteral("ROLLBACK TRANSACTION gm_sp_")));
    EXPECT_EQ(made->statements[4], QStringLiteral("COMMIT TRANSACTION"));
    EXPECT_EQ(made->statements[5], QStringLiteral("fail"));
}

TEST(BackendRegistration, UnknownProviderCannotBeOpened)
{
    Connection c;
    try {
        c.open(QStringLiteral("Provider=OraOLEDB.Oracle;Data Source=orcl"));
        FAIL() << "no failure";
    } catch (const Failure& f) {
        EXPECT_EQ(f.number(), err::kProviderNotFound);
        // The message must name the provider asked for, so that a user can find it in the
        // connection string.
        EXPECT_TRUE(f.description().contains(QStringLiteral("OraOLEDB.Oracle")));
    }
}

}  // namespace
