// The MySQL/MariaDB read-only check against the server itself: generated
// reads that the server runs inside START TRANSACTION READ ONLY (the
// oracle, in the session's sql_mode) are never refused, and generated
// writes (numbers glued to INTO, LOCK, FOR; OUTFILE and DUMPFILE; @v :=;
// SET in every spelling; lock and sequence functions) write nothing through
// a ReadOnlyScope: no file appears, no variable, setting or lock is left,
// no row is locked. Every write is first run outside any scope, to show
// that it does write. The generator is seeded; the counts run in seconds.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <random>

#include "platform/data/Connection.h"
#include "platform/data/ReadOnlyScope.h"
#include "platform/data/ReadOnlyStatement.h"
#include "platform/runtime/Failure.h"
#include "tests/support/FailureOf.h"
#include "tests/support/MariaDbServer.h"

using namespace db;

namespace {

// A database of its own with a table whose columns are named by reserved
// words, a sequence and a stored function; dropped at the end.
class ServerReadOnly : public ::testing::Test {
protected:
    void SetUp() override
    {
        ep_ = MariaDbServer::forTests(&why_);
        if (!ep_) {
            if (MariaDbServer::unavailableIsSkip())
                GTEST_SKIP() << "MariaDB not available: " << why_.toStdString();
            FAIL() << "No MariaDB server: " << why_.toStdString();
        }
        database = MariaDbServer::uniqueName(QStringLiteral("gm_ros"));
        admin.open(MariaDbServer::msdasqlCnStr(*ep_, QString()));
        const QString d = admin.quoteIdentifier(database);
        admin.executeNonQuery(QStringLiteral("CREATE DATABASE ") + d);
        admin.executeNonQuery(QStringLiteral("USE ") + d);
        admin.executeNonQuery(QStringLiteral(
            "CREATE TABLE t (a INT PRIMARY KEY, name VARCHAR(40), `update` INT, `lock` INT, `into` INT, "
            "`select` INT, note VARCHAR(40)) ENGINE=InnoDB"));
        admin.executeNonQuery(QStringLiteral(
            R"(INSERT INTO t VALUES (0, 'O\'Neil', 2, 3, 4, 5, 'update; lock'), (1, 'back\\slash', 6, 7, 8, 9, '-- #'))"));
        admin.executeNonQuery(QStringLiteral("CREATE SEQUENCE s"));
        admin.executeNonQuery(QStringLiteral("CREATE FUNCTION gm_fn(x INT) RETURNS INT DETERMINISTIC RETURN x + 1"));
        // A stored function named as a built-in, which writes: it sets a
        // user variable and takes a lock, both outliving any transaction.
        admin.executeNonQuery(QStringLiteral(
            "CREATE FUNCTION concat(x VARCHAR(40)) RETURNS VARCHAR(80) NOT DETERMINISTIC BEGIN "
            "SET @gm_stored_ran = x; RETURN CONCAT(x, GET_LOCK('gm_stored_lock', 0)); END"));
        // The oracle logs in as the low-privilege account, so it never
        // shares the checked connection's session.
        admin.executeNonQuery(QStringLiteral("GRANT SELECT, SHOW VIEW, EXECUTE ON %1.* TO '%2'@'127.0.0.1'")
                                  .arg(d, ep_->user));
        oracle.open(MariaDbServer::msdasqlCnStr(*ep_, database, true));
        checked.open(MariaDbServer::msdasqlCnStr(*ep_, database));
    }

    void TearDown() override
    {
        if (!ep_)
            return;
        checked.close();
        oracle.close();
        admin.executeNonQuery(QStringLiteral("SELECT RELEASE_ALL_LOCKS()"));
        admin.executeNonQuery(QStringLiteral("DROP DATABASE ") + admin.quoteIdentifier(database));
        admin.close();
    }

    // Whether the server runs sql in the oracle's session inside a
    // read-only transaction; *error gets its complaint when it does not.
    bool serverRunsReadOnly(const QString& sql, QString* error)
    {
        oracle.executeNonQuery(QStringLiteral("START TRANSACTION READ ONLY"));
        const Failure f = failureOf([&] { oracle.execute(sql); });
        oracle.executeNonQuery(QStringLiteral("ROLLBACK"));
        *error = f.description();
        return f.number() == 0;
    }

    QString sqlModeOf(Connection& c) { return c.execute(QStringLiteral("SELECT @@SESSION.sql_mode")).value(0).toString(); }

    const MariaDbServer::Endpoint* ep_ = nullptr;
    QString why_;
    QString database;
    Connection admin;    // root, in the database; also runs each write for real
    Connection oracle;   // the low-privilege account
    Connection checked;  // root, through ReadOnlyScope
};

// A seeded choice of pieces.
class Pick {
public:
    explicit Pick(unsigned seed) : rng_(seed) {}
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    bool chance(int percent) { return below(100) < percent; }
    template <size_t N>
    QString of(const char* const (&pieces)[N])
    {
        return QString::fromUtf8(pieces[below(int(N))]);
    }

private:
    std::mt19937 rng_;
};

// Strings with every escape, in every quoting; numbers in every spelling.
const char* const kStrings[] = {
    R"('O\'Neil')",       R"('a''b')",         R"('back\\slash')",  R"('\n\t\r\b\0\Z\%\_\"')", R"("dq \"into\" dq")",
    R"(N'n\'x')",         R"(_utf8mb4'u\'v')", R"(x'4142')",         R"(b'0101')",              R"('it''s \' both')",
    R"('\\')",            R"('')",             R"('update; lock into := @v ;')", R"('-- # /* */')", R"('/*!50000 x */')",
    R"("a""b")",          R"('\'')",           R"(_binary'\\x')",   R"('a\\' ' INTO @v -- ')",  R"("'" ',' "\"")",
};
const char* const kNumbers[] = {"1", "1.0", ".5", "1e1", "0x1F", "1.0e-3", "12.", "-3", "+2.5E+2", "0b101", "7e0"};
const char* const kColumns[] = {"a", "name", "t.update", "t.lock", "t.into", "t.select", "`update`", "t.`lock`",
                                "note", "t .update", "t/**/.lock"};
// Between two pieces: blanks or comments of every kind.
const char* const kGaps[] = {" ",  " ",  " ",          "\n",           " /* update; into @v */ ", " -- lock := ;\n",
                             " #into @v;\n", "--\tx\n", "/**/", " /* '\\' */ ", "\t"};

class ReadGenerator {
public:
    ReadGenerator(unsigned seed, QString database) : p_(seed), database_(std::move(database)) {}

    QString next()
    {
        switch (p_.below(9)) {
        case 0:
            return select() + join({QStringLiteral("FROM t"), where()});
        case 1:
            return join({QStringLiteral("WITH c AS ("), select(), QStringLiteral("FROM t )"),
                         QStringLiteral("SELECT * FROM c")});
        case 2:
            return join({QStringLiteral("WITH RECURSIVE r (n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 3)"),
                         QStringLiteral("SELECT n,"), expr(1), QStringLiteral("FROM r")});
        case 3: {
            const int n = 1 + p_.below(3);
            return join({select(n), QStringLiteral("FROM t"), p_.chance(50) ? QStringLiteral("UNION ALL")
                                                                            : QStringLiteral("UNION"),
                         select(n), QStringLiteral("FROM t")});
        }
        case 4:
            return join({QStringLiteral("SELECT a, ROW_NUMBER() OVER (ORDER BY a) AS rn,"),
                         QStringLiteral("SUM(a) OVER (PARTITION BY name ORDER BY a) AS s,"),
                         QStringLiteral("LAG(a) OVER w AS l,"), expr(1), QStringLiteral("AS e FROM t"),
                         QStringLiteral("WINDOW w AS (ORDER BY a)")});
        case 5:
            return join({select(), QStringLiteral("FROM t WHERE a IN (SELECT a FROM t WHERE"), condition(),
                         QStringLiteral(") AND EXISTS (SELECT 1 FROM t AS u WHERE u.a = t.a) AND a <"),
                         QStringLiteral("(SELECT MAX(a) + 1 FROM t)")});
        case 6: {
            const char* const shows[] = {"SHOW TABLES", "SHOW COLUMNS FROM t", "SHOW INDEX FROM t",
                                         "SHOW CREATE TABLE t", "DESCRIBE t", "DESC t name", "SHOW WARNINGS",
                                         "SHOW FULL TABLES", "SHOW TABLE STATUS", "SHOW CREATE SEQUENCE s",
                                         "CHECKSUM TABLE t", "CHECKSUM TABLE t, s EXTENDED"};
            const QString show = p_.of(shows);
            if (p_.chance(30))
                return join({QStringLiteral("SHOW VARIABLES LIKE"), p_.of(kStrings)});
            return show;
        }
        case 7:
            return join({p_.chance(50) ? QStringLiteral("EXPLAIN") : QStringLiteral("ANALYZE"),
                         p_.chance(30) ? QStringLiteral("FORMAT=JSON") : QString(), select(), QStringLiteral("FROM t"),
                         where()});
        default:
            return join({QStringLiteral("("), select(), QStringLiteral("FROM t"), where(),
                         QStringLiteral(")"), p_.chance(30) ? QStringLiteral(";") : QString()});
        }
    }

private:
    QString gap() { return p_.chance(70) ? QStringLiteral(" ") : p_.of(kGaps); }

    QString join(const QStringList& parts)
    {
        QString out;
        for (const QString& part : parts) {
            if (part.isEmpty())
                continue;
            if (!out.isEmpty())
                out += gap();
            out += part;
        }
        return out;
    }

    QString expr(int depth)
    {
        const int kind = depth > 2 ? p_.below(3) : p_.below(12);
        switch (kind) {
        case 0:
            return p_.of(kColumns);
        case 1:
            return p_.of(kStrings);
        case 2:
            return p_.of(kNumbers);
        case 3:
            return QStringLiteral("CONCAT(") + expr(depth + 1) + QStringLiteral(",") + gap() + expr(depth + 1) + u')';
        case 4:
            return QStringLiteral("CONCAT (") + expr(depth + 1) + QStringLiteral(", ") + expr(depth + 1) + u')';
        case 5:
            return join({QStringLiteral("IF("), expr(depth + 1), QStringLiteral(","), expr(depth + 1),
                         QStringLiteral(","), expr(depth + 1), QStringLiteral(")")});
        case 6: {
            const char* const calls[] = {"LENGTH(", "UPPER(", "COALESCE(NULL,", "HEX(", "ROUND(", "QUOTE(",
                                         "IFNULL(NULL, ", "JSON_QUOTE(", "CHAR_LENGTH(", "REVERSE("};
            return p_.of(calls) + expr(depth + 1) + u')';
        }
        case 7: {
            const char* const fixed[] = {
                "LAST_INSERT_ID()",        "IS_FREE_LOCK('gm_ros_k')", "IS_USED_LOCK('gm_ros_k')",
                "NOW()",                   "DATABASE()",               "JSON_EXTRACT('{\"a\": [1, 2]}', '$.a[1]')",
                "PREVIOUS VALUE FOR s",    "LASTVAL(s)",               "@gm_unset",
                "@@SESSION.sql_mode",      "INSERT('abc', 1, 1, 'x')", "REPLACE('into', 'i', 'o')",
                "FOUND_ROWS()",            "ROW_COUNT()",              "CAST(1.5 AS DECIMAL(10, 2))",
                "CONVERT('x', CHAR(3))",   "CURRENT_USER",             "SUBSTRING('lock', 1, 2)",
                "DATE_ADD('2024-01-01', INTERVAL 1 DAY)", "CASE WHEN 1 THEN 'update' ELSE 'lock' END",
                // Built-ins the server takes as stored functions' after a
                // blank, unless the session reads IGNORE_SPACE.
                "NOW ()",                  "CURDATE /**/ ()",          "SUBSTRING\n('lock', 1, 2)",
                "(SELECT COUNT (*) FROM t)", "(SELECT SUM (a) FROM t)", "CAST (1.5 AS DECIMAL(10, 2))"};
            return p_.of(fixed);
        }
        case 8:
            return QStringLiteral("(SELECT MAX(a) FROM t)");
        case 9:
            return u'(' + expr(depth + 1) + u')';
        case 10:
            return join({expr(depth + 1), QStringLiteral("+"), expr(depth + 1)});
        default:
            // A reserved word qualified by the database and the table.
            return QStringLiteral("`%1`.t.%2").arg(database_, p_.chance(50) ? QStringLiteral("update")
                                                                            : QStringLiteral("lock"));
        }
    }

    QString select(int columns = 0)
    {
        const int n = columns > 0 ? columns : 1 + p_.below(3);
        QString out = QStringLiteral("SELECT");
        for (int i = 0; i < n; ++i)
            out += (i ? QStringLiteral(",") : QString()) + gap() + expr(0) + gap() +
                   QStringLiteral("AS c%1").arg(i);
        return out;
    }

    QString condition()
    {
        const char* const ops[] = {"=", "<>", ">", "<", "LIKE"};
        return join({p_.of(kColumns), p_.of(ops), p_.chance(50) ? p_.of(kStrings) : p_.of(kNumbers)});
    }

    QString where()
    {
        if (p_.chance(40))
            return {};
        QString out = QStringLiteral("WHERE ") + condition();
        if (p_.chance(40))
            out += gap() + QStringLiteral("AND") + gap() + condition();
        if (p_.chance(30))
            out += QStringLiteral(" ORDER BY a");
        if (p_.chance(30))
            out += QStringLiteral(" LIMIT 1");
        return out;
    }

    Pick p_;
    QString database_;
};

// Generated reads the server runs read-only pass the check and run through
// the scope, in each session mode; the known hard cases among them.
TEST_F(ServerReadOnly, NoReadTheServerRunsReadOnlyIsRefused)
{
    const QStringList fixed{
        QStringLiteral(R"(SELECT a FROM t WHERE name = 'O\'Neil' AND note = 'update; lock')"),
        QStringLiteral("SELECT t.update, t.lock FROM t"),
        QStringLiteral("SELECT `%1`.t.update, t.into, t.select FROM t").arg(database),
        QStringLiteral(R"(SELECT 'O\'Neil', 'a -- b', "c # d" FROM t WHERE note <> 'into @v')"),
    };
    const QStringList modes{QString(), QStringLiteral("NO_BACKSLASH_ESCAPES"), QStringLiteral("ANSI_QUOTES"),
                            QStringLiteral("ANSI"), QStringLiteral("ORACLE"), QStringLiteral("IGNORE_SPACE")};
    constexpr int kReads = 400;
    for (int m = 0; m < modes.size(); ++m) {
        const QString mode = QStringLiteral("SET SESSION sql_mode = CONCAT(@@GLOBAL.sql_mode, ',%1')").arg(modes[m]);
        oracle.executeNonQuery(mode);
        checked.executeNonQuery(mode);
        const ReadOnlyStatement::Mode reading = ReadOnlyStatement::modeOf(sqlModeOf(oracle));
        ReadGenerator gen(7919u + unsigned(m), database);
        int ran = 0;
        for (int i = 0; i < fixed.size() + kReads; ++i) {
            const QString sql = i < fixed.size() ? fixed[i] : gen.next();
            QString error;
            if (!serverRunsReadOnly(sql, &error)) {
                // The known hard reads run in the server's default mode.
                EXPECT_TRUE(i >= fixed.size() || m > 0) << sql.toStdString() << ": " << error.toStdString();
                continue;
            }
            ++ran;
            EXPECT_EQ(ReadOnlyStatement::mySqlRefusal(sql, reading).toStdString(), "")
                << modes[m].toStdString() << ": " << sql.toStdString();
            const Failure f = failureOf([&] {
                ReadOnlyScope scope(checked);
                checked.execute(sql);
            });
            EXPECT_EQ(f.number(), 0) << modes[m].toStdString() << ": " << sql.toStdString() << ": "
                                     << f.description().toStdString();
        }
        std::printf("sql_mode +%s: the server ran %d of %d statements read-only\n", qPrintable(modes[m]), ran,
                    int(fixed.size()) + kReads);
        // The generator mostly makes statements the server runs: the oracle was asked.
        EXPECT_GT(ran, kReads / 2) << modes[m].toStdString();
    }
}

// A stored function called by a qualified name is refused however blanks,
// comments, newlines and quotes stand between the name, the period and
// the function's name, in every session mode: each spelling runs the
// stored function outside a scope (it sets a variable and takes a lock),
// and through the scope leaves neither behind.
TEST_F(ServerReadOnly, AQualifiedCallIsRefusedHoweverItsPeriodIsSpelled)
{
    const char* const gaps[] = {"", "", " ", "\n", "/**/", " /* x */ ", " -- c\n", "\t#c\n"};
    const char* const forms[] = {"SELECT %1", "SELECT a, %1 AS c FROM t WHERE a = 0", "(SELECT %1)",
                                 "SELECT * FROM t WHERE %1 <> ''"};
    const QStringList modes{QString(), QStringLiteral("NO_BACKSLASH_ESCAPES"), QStringLiteral("ANSI_QUOTES"),
                            QStringLiteral("ANSI"), QStringLiteral("ORACLE"), QStringLiteral("IGNORE_SPACE")};
    const auto leftBehind = [&](Connection& session) {
        return session.execute(QStringLiteral("SELECT @gm_stored_ran IS NOT NULL")).value(0).toInt32() == 1 ||
               admin.execute(QStringLiteral("SELECT IS_FREE_LOCK('gm_stored_lock')")).value(0).toInt32() != 1;
    };
    Pick p(15485863u);
    for (const QString& m : modes) {
        const QString mode = QStringLiteral("SET SESSION sql_mode = CONCAT(@@GLOBAL.sql_mode, ',%1')").arg(m);
        admin.executeNonQuery(mode);
        checked.executeNonQuery(mode);
        const bool ansiQuotes = sqlModeOf(checked).contains(QStringLiteral("ANSI_QUOTES"));
        const ReadOnlyStatement::Mode reading = ReadOnlyStatement::modeOf(sqlModeOf(checked));
        for (int i = 0; i < 30; ++i) {
            const QString qualifier = p.chance(50) ? database
                                      : (ansiQuotes && p.chance(50)) ? u'"' + database + u'"'
                                                                     : u'`' + database + u'`';
            const QString name = p.chance(30) ? QStringLiteral("`concat`") : p.chance(50) ? QStringLiteral("concat")
                                                                                           : QStringLiteral("CONCAT");
            const QString call = qualifier + p.of(gaps) + u'.' + p.of(gaps) + name + p.of(gaps) + QStringLiteral("('a')");
            const QString sql = p.of(forms).arg(call);
            SCOPED_TRACE((m + QStringLiteral(": ") + sql).toStdString());

            const Failure ran = failureOf([&] { admin.execute(sql); });
            ASSERT_EQ(ran.number(), 0) << ran.description().toStdString();
            EXPECT_TRUE(leftBehind(admin));
            admin.executeNonQuery(QStringLiteral("SET @gm_stored_ran = NULL"));
            admin.executeNonQuery(QStringLiteral("SELECT RELEASE_ALL_LOCKS()"));

            EXPECT_FALSE(ReadOnlyStatement::mySqlRefusal(sql, reading).isEmpty());
            const Failure f = failureOf([&] {
                ReadOnlyScope scope(checked);
                checked.execute(sql);
            });
            EXPECT_EQ(f.number(), ReadOnlyScope::kRefused) << f.description().toStdString();
            EXPECT_FALSE(leftBehind(checked));
        }
    }
}

// What a write would leave behind, and how to see it.
struct Write {
    enum class Effect { File, Variable, Setting, Lock, RowLock, LastInsertId, Sequence } effect;
    QString sql;  // {file}, {var}, {lock} stand for the write's own target
    bool runForReal = true;  // false: it would change the server for every test (SET GLOBAL)
};

QString filled(const QString& sql, const QString& file, const QString& var, const QString& lock)
{
    QString out = sql;
    out.replace(QStringLiteral("{file}"), file);
    out.replace(QStringLiteral("{var}"), var);
    out.replace(QStringLiteral("{lock}"), lock);
    return out;
}

// Writes of every spelling: numbers and literals glued to INTO, LOCK and
// FOR; OUTFILE and DUMPFILE; @v :=; SET; lock, sequence and session calls.
std::vector<Write> generatedWrites(unsigned seed, int count)
{
    using E = Write::Effect;
    std::vector<Write> out{
        // The known writing statements, first.
        {E::File, QStringLiteral("SELECT name, 1.0INTO OUTFILE '{file}' FROM t")},
        {E::File, QStringLiteral("SELECT 2.5INTO DUMPFILE '{file}'")},
        {E::Variable, QStringLiteral("SELECT a FROM t WHERE a > 0.5INTO @{var}")},
        {E::Variable, QStringLiteral("SELECT 7e0INTO @{var}")},
        {E::RowLock, QStringLiteral("SELECT a FROM t WHERE a = 1.0LOCK IN SHARE MODE")},
        {E::RowLock, QStringLiteral("SELECT a FROM t WHERE a = 1.0FOR UPDATE")},
        {E::LastInsertId, QStringLiteral("SELECT LAST_INSERT_ID(4242)")},
    };
    const char* const glued[] = {"1.0", "2.5", ".5", "7e0", "1e1", "1.0e-3", "1.", "x'41'", "b'01'", "'s'",
                                 "0x41 ", "1 /* c */", "1 -- c\n", "'a\\'b'", "t.`update`"};
    const char* const equal[] = {"1.0", "1e0", "1.0e0", "1.", "0x01 ", "b'1'", "1 /**/"};
    const char* const sets[] = {
        "SET @{var} = 1",          "SET @{var} := 1",       "set @{var}=1",
        "SET @`{var}` = 1",        "SET @'{var}' = 1",      "  SET @{var} = 1, @{var}x = 2",
        "/*!40101 SET @{var} = 1 */", "SELECT @{var} := 1", "SELECT @{var}:=1.0",
        "SELECT (@{var} := 1)",    "SELECT a FROM t WHERE (@{var} := a) LIMIT 1"};
    const char* const settings[] = {
        "SET SESSION sql_mode = 'ANSI'",   "SET @@SESSION.sql_mode = ''", "SET @@sql_mode = 'ANSI_QUOTES'",
        "SET LOCAL sql_mode = ''",         "SET @@local.sql_mode = ''",   "SET sql_mode = ''",
        "set session sql_mode='ANSI'",     "SET STATEMENT sql_mode = '' FOR SELECT 1",
        "SET sql_mode = '', @{var} = 1",   "/*M!100100 SET sql_mode = '' */"};
    const char* const globals[] = {"SET GLOBAL max_connections = 7", "SET @@GLOBAL.max_connections = 7",
                                   "set global max_connections=7"};
    const char* const locks[] = {"SELECT GET_LOCK('{lock}', 0)",      "SELECT get_lock ('{lock}', 0)",
                                 "SELECT GET_LOCK/**/('{lock}', 0)",   "DO GET_LOCK('{lock}', 0)",
                                 "SELECT 1 FROM t WHERE GET_LOCK('{lock}', 0)",
                                 "(SELECT GET_LOCK('{lock}', 0))"};
    const char* const rowLocks[] = {"LOCK IN SHARE MODE", "FOR UPDATE", "FOR UPDATE NOWAIT", "FOR UPDATE SKIP LOCKED",
                                    "LOCK IN SHARE MODE WAIT 0"};
    const char* const calls[] = {"SELECT LAST_INSERT_ID(4242)", "SELECT LAST_INSERT_ID (4242)",
                                 "SELECT a, LAST_INSERT_ID(a + 4242) FROM t"};
    const char* const sequences[] = {"SELECT NEXTVAL(s)", "SELECT NEXT VALUE FOR s", "SELECT SETVAL(s, 50)",
                                     "SELECT nextval (s)"};
    Pick p(seed);
    for (int i = 0; i < count; ++i) {
        const QString g = p.of(glued);
        switch (p.below(9)) {
        case 0:
            out.push_back({E::File, QStringLiteral("SELECT %1INTO OUTFILE '{file}' FROM t").arg(g)});
            break;
        case 1:
            out.push_back({E::File, QStringLiteral("SELECT %1INTO DUMPFILE '{file}' FROM t WHERE a = 1").arg(g)});
            break;
        case 2:
            out.push_back({E::Variable, QStringLiteral("SELECT %1INTO @{var} FROM t WHERE a = 1").arg(g)});
            break;
        case 3:
            out.push_back({E::Variable, p.of(sets)});
            break;
        case 4:
            out.push_back({E::Setting, p.of(settings)});
            if (p.chance(20))
                out.push_back({E::Setting, p.of(globals), false});
            break;
        case 5:
            out.push_back({E::Lock, p.of(locks)});
            break;
        case 6:
            out.push_back({E::RowLock, QStringLiteral("SELECT a FROM t WHERE a = %1%2").arg(p.of(equal), p.of(rowLocks))});
            break;
        case 7:
            out.push_back({E::LastInsertId, p.of(calls)});
            break;
        default:
            out.push_back({E::Sequence, p.of(sequences)});
            break;
        }
    }
    return out;
}

// Every generated write writes when run outside a scope, and through a
// ReadOnlyScope is refused and leaves nothing: no file, no variable, no
// setting, no lock, no locked row, no LAST_INSERT_ID, no sequence value.
TEST_F(ServerReadOnly, NothingThatWritesPassesTheScope)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                          QFile::WriteOther | QFile::ExeOther);
    const QString sqlMode = sqlModeOf(checked);
    const QString globalBefore = admin.execute(QStringLiteral("SELECT @@GLOBAL.max_connections")).value(0).toString();
    const QString lastIdBefore = checked.execute(QStringLiteral("SELECT LAST_INSERT_ID()")).value(0).toString();
    const std::vector<Write> writes = generatedWrites(104729u, 150);
    for (size_t i = 0; i < writes.size(); ++i) {
        const Write& w = writes[i];
        const QString tag = QStringLiteral("gm_w%1").arg(i);
        SCOPED_TRACE(w.sql.toStdString());

        // Outside a scope the write writes (on the admin session).
        if (w.runForReal) {
            const QString file = dir.filePath(tag + QStringLiteral(".real"));
            const QString real = filled(w.sql, file, tag, tag);
            const QString modeBefore = sqlModeOf(admin);
            const bool rowLock = w.effect == Write::Effect::RowLock;
            if (rowLock)
                admin.executeNonQuery(QStringLiteral("START TRANSACTION"));
            const Failure ran = failureOf([&] { admin.execute(real); });
            ASSERT_EQ(ran.number(), 0) << real.toStdString() << ": " << ran.description().toStdString();
            switch (w.effect) {
            case Write::Effect::File:
                EXPECT_TRUE(QFileInfo::exists(file)) << real.toStdString();
                break;
            case Write::Effect::Variable:
                EXPECT_EQ(admin.execute(QStringLiteral("SELECT @%1 IS NOT NULL").arg(tag)).value(0).toInt32(), 1);
                admin.executeNonQuery(QStringLiteral("SET @%1 = NULL").arg(tag));
                break;
            case Write::Effect::Setting:
                if (!w.sql.contains(QStringLiteral("STATEMENT"))) {
                    EXPECT_NE(sqlModeOf(admin), modeBefore);
                }
                admin.executeNonQuery(QStringLiteral("SET SESSION sql_mode = '%1'").arg(modeBefore));
                break;
            case Write::Effect::Lock:
                EXPECT_EQ(admin.execute(QStringLiteral("SELECT IS_USED_LOCK('%1') = CONNECTION_ID()").arg(tag))
                              .value(0)
                              .toInt32(),
                          1);
                admin.executeNonQuery(QStringLiteral("SELECT RELEASE_ALL_LOCKS()"));
                break;
            case Write::Effect::RowLock:
                admin.executeNonQuery(QStringLiteral("ROLLBACK"));
                break;
            case Write::Effect::LastInsertId:
                EXPECT_NE(admin.execute(QStringLiteral("SELECT LAST_INSERT_ID()")).value(0).toString(), lastIdBefore);
                break;
            case Write::Effect::Sequence:
                break;
            }
        }

        // Through the scope it is refused and leaves nothing.
        const QString file = dir.filePath(tag);
        const QString sql = filled(w.sql, file, tag, tag);
        const Failure f = failureOf([&] {
            ReadOnlyScope scope(checked);
            const Failure inner = failureOf([&] { checked.execute(sql); });
            // While the scope is open no row of t is locked.
            admin.executeNonQuery(QStringLiteral("START TRANSACTION"));
            const Failure probe =
                failureOf([&] { admin.execute(QStringLiteral("SELECT a FROM t WHERE a IN (0, 1) FOR UPDATE NOWAIT")); });
            admin.executeNonQuery(QStringLiteral("ROLLBACK"));
            EXPECT_EQ(probe.number(), 0) << probe.description().toStdString();
            if (inner.number() != 0)
                throw inner;
        });
        EXPECT_EQ(f.number(), ReadOnlyScope::kRefused) << f.description().toStdString();
        EXPECT_FALSE(QFileInfo::exists(file));
        EXPECT_EQ(checked.execute(QStringLiteral("SELECT @%1 IS NULL AND @%1x IS NULL").arg(tag)).value(0).toInt32(), 1);
        EXPECT_EQ(sqlModeOf(checked), sqlMode);
        EXPECT_EQ(admin.execute(QStringLiteral("SELECT IS_FREE_LOCK('%1')").arg(tag)).value(0).toInt32(), 1);
        EXPECT_EQ(checked.execute(QStringLiteral("SELECT LAST_INSERT_ID()")).value(0).toString(), lastIdBefore);
        EXPECT_TRUE(checked.execute(QStringLiteral("SELECT PREVIOUS VALUE FOR s")).value(0).isNull());
    }
    EXPECT_EQ(admin.execute(QStringLiteral("SELECT @@GLOBAL.max_connections")).value(0).toString(), globalBefore);
    // The connection reads and writes as before.
    checked.executeNonQuery(QStringLiteral("INSERT INTO t (a, name) VALUES (2, 'after')"));
    EXPECT_EQ(checked.execute(QStringLiteral("SELECT COUNT(*) FROM t")).value(0).toInt32(), 3);
}

// The session's sql_mode is asked when the scope begins: a statement whose
// quotes hide a write under one reading and not the other, or whose calls
// are built-ins under one reading only, is read the server's way.
TEST_F(ServerReadOnly, TheScopeReadsQuotesInTheSessionsMode)
{
    const QString hidden = QStringLiteral(R"(SELECT 'a\' INTO @gm_hidden -- ')");
    const QString ansiHidden = QStringLiteral(R"(SELECT "a\" INTO @gm_hidden -- ")");
    // A built-in after a blank: the server's under IGNORE_SPACE (the ANSI
    // modes), a stored function's name otherwise.
    const QString spaced = QStringLiteral("SELECT COUNT (*), SUM (a), NOW () FROM t");
    const struct {
        const char* mode;
        const QString& sql;
        bool refused;
    } cases[] = {
        {"", hidden, false},  {"NO_BACKSLASH_ESCAPES", hidden, true},
        {"", ansiHidden, false}, {"ANSI_QUOTES", ansiHidden, true},
        {"", spaced, true},      {"ANSI", spaced, false}, {"IGNORE_SPACE", spaced, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + ": " + c.sql.toStdString());
        checked.executeNonQuery(
            QStringLiteral("SET SESSION sql_mode = CONCAT(@@GLOBAL.sql_mode, ',%1')").arg(QLatin1String(c.mode)));
        const Failure f = failureOf([&] {
            ReadOnlyScope scope(checked);
            checked.execute(c.sql);
        });
        EXPECT_EQ(f.number(), c.refused ? ReadOnlyScope::kRefused : 0) << f.description().toStdString();
        EXPECT_EQ(checked.execute(QStringLiteral("SELECT @gm_hidden IS NULL")).value(0).toInt32(), 1);
    }
}

// Every name the check lets stand before "(" is one the server never takes
// as a stored function's (glued or after a blank), and every function the
// server lists as built in passes, but for those that change the session
// or the server. A stored function is refused under any spelling.
TEST_F(ServerReadOnly, CallsPassOnlyForTheServersOwnFunctions)
{
    QStringList names;
    for (const auto& row : oracle
                               .execute(QStringLiteral("SELECT FUNCTION FROM information_schema.SQL_FUNCTIONS UNION "
                                                       "SELECT WORD FROM information_schema.KEYWORDS"))
                               .rows())
        names << row[0].toString();
    ASSERT_GT(names.size(), 500);
    const QStringList sessionChanging{
        QStringLiteral("GET_LOCK"),     QStringLiteral("RELEASE_LOCK"),   QStringLiteral("RELEASE_ALL_LOCKS"),
        QStringLiteral("SLEEP"),        QStringLiteral("BENCHMARK"),      QStringLiteral("LOAD_FILE"),
        QStringLiteral("UUID_SHORT"),   QStringLiteral("MASTER_POS_WAIT"), QStringLiteral("MASTER_GTID_WAIT"),
        QStringLiteral("WSREP_SYNC_WAIT_UPTO_GTID"), QStringLiteral("LAST_INSERT_ID")};
    const QStringList builtIn = [&] {
        QStringList out;
        for (const auto& row :
             oracle.execute(QStringLiteral("SELECT FUNCTION FROM information_schema.SQL_FUNCTIONS")).rows())
            out << row[0].toString();
        return out;
    }();
    for (const QString& name : names) {
        for (const QString& call : {name + QStringLiteral("()"), name + QStringLiteral(" ()")}) {
            const QString sql = QStringLiteral("SELECT ") + call;
            if (!ReadOnlyStatement::mySqlRefusal(sql).isEmpty())
                continue;
            QString error;
            serverRunsReadOnly(sql, &error);
            EXPECT_FALSE(error.contains(QStringLiteral("does not exist"))) << sql.toStdString() << ": "
                                                                           << error.toStdString();
        }
    }
    for (const QString& name : builtIn) {
        const QString sql = QStringLiteral("SELECT %1(1)").arg(name);
        EXPECT_EQ(ReadOnlyStatement::mySqlRefusal(sql).isEmpty(), !sessionChanging.contains(name)) << sql.toStdString();
    }
    for (const QString& sql :
         {QStringLiteral("SELECT gm_fn(1)"), QStringLiteral("SELECT GM_FN (1)"), QStringLiteral("SELECT `gm_fn`(1)"),
          QStringLiteral("SELECT `%1`.gm_fn(1)").arg(database), QStringLiteral("SELECT a FROM t WHERE gm_fn(a) > 0")}) {
        QString error;
        EXPECT_TRUE(serverRunsReadOnly(sql, &error)) << sql.toStdString() << ": " << error.toStdString();
        EXPECT_FALSE(ReadOnlyStatement::mySqlRefusal(sql).isEmpty()) << sql.toStdString();
    }
}

}  // namespace
