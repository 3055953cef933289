// A read-only scope refuses every statement that would set or change the
// store's or the session's state, not only those that write rows, and lets
// every plain read through; after a refusal the connection works as before.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/data/Connection.h"
#include "platform/data/ReadOnlyScope.h"
#include "platform/data/ReadOnlyStatement.h"
#include "platform/runtime/Failure.h"
#include "tests/support/FailureOf.h"
#include "tests/support/MariaDbServer.h"
#include "tests/support/WorkbookCnStr.h"
#include "OwnServerFixture.h"

using namespace db;

namespace {

// sql run in a read-only scope on c is refused, said as the scope's
// refusal naming what gave it away.
void expectRefused(Connection& c, const QString& sql, const QString& said)
{
    const Failure f = failureOf([&] {
        ReadOnlyScope scope(c);
        c.execute(sql);
    });
    EXPECT_EQ(f.number(), ReadOnlyScope::kRefused) << sql.toStdString() << ": " << f.description().toStdString();
    EXPECT_TRUE(f.description().contains(said)) << sql.toStdString() << ": " << f.description().toStdString();
    EXPECT_TRUE(f.description().contains(QStringLiteral("read-only"))) << f.description().toStdString();
}

// Reads pass (empty), everything else is refused with what gave it away.
TEST(ReadOnlyStatement, OnlyPlainReadsPassTheMySqlCheck)
{
    const struct {
        const char* sql;
        const char* refused;
    } cases[] = {
        {"SELECT 1", ""},
        {"  select * from t where a = 'INTO OUTFILE' and b = \"GET_LOCK(\"", ""},
        {"SELECT `into`, `lock` FROM `t;SET`", ""},
        {"SELECT REPLACE(a, 'x', 'y'), INSERT(a, 1, 1, 'b') FROM t", ""},
        {"SELECT IS_FREE_LOCK('x'), @@version, @a, PREVIOUS VALUE FOR s", ""},
        {"SHOW TABLES", ""},
        {"DESCRIBE t", ""},
        {"EXPLAIN SELECT * FROM t", ""},
        {"WITH c AS (SELECT 1) SELECT * FROM c", ""},
        {"(SELECT 1) UNION (SELECT 2);;", ""},
        {"SELECT 1 -- INTO OUTFILE '/tmp/x'\n", ""},
        {"SELECT 1 # INTO @a", ""},
        {"SELECT /* INTO @a; SET @b = 1 */ 1", ""},
        {"SELECT CAST(a AS CHAR CHARACTER SET utf8mb4) FROM t FOR SYSTEM_TIME ALL", ""},
        {"", ""},
        {"SET GLOBAL max_connections = 1", "SET"},
        {"set @a = 1", "SET"},
        {"SET SESSION sql_mode = ''", "SET"},
        {"SELECT GET_LOCK('x', 1)", "GET_LOCK()"},
        {"SELECT release_lock ('x')", "RELEASE_LOCK()"},
        {"SELECT * FROM t INTO OUTFILE '/tmp/x'", "INTO"},
        {"SELECT 1 INTO DUMPFILE '/tmp/x'", "INTO"},
        {"SELECT 1 INTO @a", "INTO"},
        {"SELECT @a := 1", ":="},
        {"SELECT 1--1 INTO @a", "INTO"},
        {"DO GET_LOCK('x', 1)", "DO"},
        {"LOAD DATA INFILE '/tmp/x' INTO TABLE t", "LOAD"},
        {"FLUSH TABLES", "FLUSH"},
        {"KILL 1", "KILL"},
        {"INSTALL PLUGIN p SONAME 'p.so'", "INSTALL"},
        {"LOCK TABLES t READ", "LOCK"},
        {"HANDLER t OPEN", "HANDLER"},
        {"CALL p()", "CALL"},
        {"UPDATE t SET a = 1", "UPDATE"},
        {"SELECT * FROM t FOR UPDATE", "UPDATE"},
        {"SELECT * FROM t LOCK IN SHARE MODE", "LOCK"},
        {"SELECT * FROM t FOR SHARE", "FOR SHARE"},
        {"SELECT NEXTVAL(s)", "NEXTVAL()"},
        {"SELECT NEXT VALUE FOR s", "NEXT VALUE FOR"},
        {"SELECT LOAD_FILE('/etc/hostname')", "LOAD_FILE()"},
        {"SELECT 1 /*! INTO OUTFILE '/tmp/x' */", "/*!"},
        {"SELECT 1 /*!50000 INTO @a */", "/*!"},
        {"SELECT 1 /*M!100100 INTO @a*/", "/*M!"},
        {"/*!SET @a = 1*/", "/*!"},
        {"SELECT 1; SET @a = 1", "a second statement"},
        // With the server's default escapes the quote stays in the string
        // (NO_BACKSLASH_ESCAPES: ReadOnlyStatementTest).
        {"SELECT 'a\\' INTO OUTFILE '/tmp/o' -- '", ""},
        {"SELECT \"a\\\" INTO @a, \"", ""},
        {"(DELETE FROM t)", "DELETE"},
        {"'x'", "a statement that is no read"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadOnlyStatement::mySqlRefusal(QString::fromUtf8(c.sql)).toStdString(), c.refused) << c.sql;
}

// SQLite files and workbooks: a PRAGMA that sets a value or acts, ATTACH
// and DETACH are refused before any of them takes effect, with what was
// refused; PRAGMAs that read pass, the legacy ones given no value too, and
// leave every setting as it was; the next insert works.
class SqliteReadOnlyScope : public OwnServerFixture {
protected:
    QTemporaryDir dir;
};

TEST_F(SqliteReadOnlyScope, StatementsThatSetStateAreRefusedAndReadsPass)
{
    ASSERT_TRUE(dir.isValid());
    const QString book = workbookCnStr(dir.filePath(QStringLiteral("book.xlsx")));
    {
        Connection w(book);
        w.executeNonQuery(QStringLiteral("CREATE TABLE nokey (a, b)"));
        w.executeNonQuery(QStringLiteral("INSERT INTO nokey (a, b) VALUES (1, 'x')"));
    }
    const QStringList refused{
        QStringLiteral("PRAGMA max_page_count = 1"),     QStringLiteral("PRAGMA locking_mode = EXCLUSIVE"),
        QStringLiteral("PRAGMA busy_timeout = 1"),       QStringLiteral("PRAGMA hard_heap_limit = 100000"),
        QStringLiteral("pragma MMAP_SIZE(4096)"),        QStringLiteral("PRAGMA cache_size = 1"),
        QStringLiteral("PRAGMA main.journal_mode = DELETE"), QStringLiteral("PRAGMA wal_checkpoint"),
        QStringLiteral("PRAGMA optimize"),               QStringLiteral("PRAGMA shrink_memory"),
        // The legacy settings, given a value.
        QStringLiteral("PRAGMA count_changes = 1"),      QStringLiteral("PRAGMA default_cache_size = 10"),
        QStringLiteral("PRAGMA empty_result_callbacks = ON"), QStringLiteral("PRAGMA full_column_names = 1"),
        QStringLiteral("PRAGMA short_column_names = 0"), QStringLiteral("PRAGMA temp_store_directory = '/tmp'"),
        QStringLiteral("PRAGMA writable_schema = 1"),    QStringLiteral("PRAGMA main.writable_schema = ON"),
    };
    // The legacy settings read with no value: each reports its setting.
    const QStringList legacy{
        QStringLiteral("count_changes"),      QStringLiteral("default_cache_size"), QStringLiteral("empty_result_callbacks"),
        QStringLiteral("full_column_names"),  QStringLiteral("short_column_names"), QStringLiteral("temp_store_directory"),
        QStringLiteral("writable_schema"),
    };
    const QStringList reads{
        QStringLiteral("PRAGMA max_page_count"),
        QStringLiteral("PRAGMA busy_timeout"),
        QStringLiteral("PRAGMA table_info(nokey)"),
        QStringLiteral("SELECT name FROM pragma_table_info('nokey')"),
        QStringLiteral("SELECT COUNT(*) FROM nokey"),
    };
    for (const QString& cn : {ownCnStr(QStringLiteral("Test")), book}) {
        SCOPED_TRACE(cn.toStdString());
        Connection c(cn);
        const Variant pages = c.execute(QStringLiteral("PRAGMA max_page_count")).value(0);
        const Variant busy = c.execute(QStringLiteral("PRAGMA busy_timeout")).value(0);
        std::vector<std::vector<std::vector<Variant>>> legacyBefore;
        for (const QString& name : legacy)
            legacyBefore.push_back(c.execute(QStringLiteral("PRAGMA ") + name).rows());
        for (const QString& sql : refused)
            expectRefused(c, sql, QStringLiteral("PRAGMA"));
        for (const QString& sql : reads) {
            ReadOnlyScope scope(c);
            EXPECT_TRUE(c.execute(sql).isOpen()) << sql.toStdString();
        }
        for (qsizetype i = 0; i < legacy.size(); ++i) {
            const QString sql = QStringLiteral("PRAGMA ") + legacy[i];
            const Failure f = failureOf([&] {
                ReadOnlyScope scope(c);
                EXPECT_EQ(c.execute(sql).rows(), legacyBefore[i]) << sql.toStdString();
            });
            EXPECT_EQ(f.number(), 0) << sql.toStdString() << ": " << f.description().toStdString();
            EXPECT_EQ(c.execute(sql).rows(), legacyBefore[i]) << sql.toStdString();
        }
        EXPECT_EQ(c.execute(QStringLiteral("PRAGMA max_page_count")).value(0), pages);
        EXPECT_EQ(c.execute(QStringLiteral("PRAGMA busy_timeout")).value(0), busy);
        // The handle is as it was: rows still go in, settings still change outside the scope.
        const QString many = QStringLiteral("x").repeated(20000);
        for (int i = 0; i < 50; ++i)
            c.executeNonQuery(QStringLiteral("INSERT INTO nokey (a, b) VALUES (?, ?)"), {Variant(i), Variant(many)});
        EXPECT_EQ(c.execute(QStringLiteral("SELECT COUNT(*) FROM nokey WHERE b = ?"), {Variant(many)}).value(0),
                  Variant(qint32(50)));
        c.executeNonQuery(QStringLiteral("PRAGMA cache_size = 100"));
    }
}

// MariaDB: SET GLOBAL, session and user variables, locks, INTO OUTFILE are
// refused before they reach the server; the server's state is unchanged
// (read by the mariadb client and a second session), and reads and later
// writes work.
TEST(MariaDbReadOnlyScope, StatementsThatSetStateAreRefusedAndReadsPass)
{
    GM_REQUIRE_MARIADB(ep);
    QTemporaryDir dir;
    const QString database = MariaDbServer::uniqueName(QStringLiteral("gm_ros"));
    Connection admin(MariaDbServer::msdasqlCnStr(*ep, QString()));
    const QString d = admin.quoteIdentifier(database);
    admin.executeNonQuery(QStringLiteral("CREATE DATABASE ") + d);
    admin.executeNonQuery(QStringLiteral("CREATE TABLE ") + d + QStringLiteral(".Orders (id INT, title VARCHAR(20))"));
    admin.executeNonQuery(QStringLiteral("INSERT INTO ") + d + QStringLiteral(".Orders VALUES (1, 'a')"));
    const QString outfile = dir.filePath(QStringLiteral("out.txt"));
    const QString globalBefore =
        MariaDbServer::clientQuery(*ep, database, QStringLiteral("SELECT @@GLOBAL.max_connections")).join(u',');
    {
        Connection c(MariaDbServer::msdasqlCnStr(*ep, database));
        const QStringList refused{
            QStringLiteral("SET GLOBAL max_connections = 7"),
            QStringLiteral("SET @a = 5"),
            QStringLiteral("SET SESSION sql_mode = ''"),
            QStringLiteral("SELECT GET_LOCK('gm_ros_lock', 0)"),
            QStringLiteral("SELECT * FROM Orders INTO OUTFILE '%1'").arg(outfile),
            QStringLiteral("SELECT 1 /*! INTO @a */"),
            QStringLiteral("DO GET_LOCK('gm_ros_lock', 0)"),
            QStringLiteral("SELECT * FROM Orders FOR UPDATE"),
            QStringLiteral("LOCK TABLES Orders READ"),
            QStringLiteral("FLUSH TABLES"),
        };
        for (const QString& sql : refused)
            expectRefused(c, sql, QStringLiteral("no plain read"));
        EXPECT_FALSE(QFileInfo::exists(outfile));
        EXPECT_EQ(c.execute(QStringLiteral("SELECT @a IS NULL")).value(0).toInt32(), 1);
        EXPECT_EQ(c.execute(QStringLiteral("SELECT FIND_IN_SET('STRICT_ALL_TABLES', @@SESSION.sql_mode) > 0")).value(0).toInt32(), 1);
        EXPECT_EQ(admin.execute(QStringLiteral("SELECT IS_FREE_LOCK('gm_ros_lock')")).value(0).toInt32(), 1);
        {
            ReadOnlyScope scope(c);
            EXPECT_EQ(c.execute(QStringLiteral("SELECT title FROM Orders WHERE id = 1")).value(0), Variant(QStringLiteral("a")));
            EXPECT_TRUE(c.execute(QStringLiteral("SHOW TABLES")).isOpen());
        }
        c.insertRow(QStringLiteral("Orders"), {QStringLiteral("id"), QStringLiteral("title")},
                    {Variant(qint32(2)), Variant(QStringLiteral("b"))});
    }
    EXPECT_EQ(MariaDbServer::clientQuery(*ep, database, QStringLiteral("SELECT @@GLOBAL.max_connections")).join(u','),
              globalBefore);
    EXPECT_EQ(MariaDbServer::clientQuery(*ep, database, QStringLiteral("SELECT id, title FROM Orders ORDER BY id")),
              (QStringList{QStringLiteral("1\ta"), QStringLiteral("2\tb")}));
    admin.executeNonQuery(QStringLiteral("DROP DATABASE ") + d);
}

}  // namespace
