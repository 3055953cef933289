// The MySQL/MariaDB read-only check reads a statement as the server does:
// numbers end where the server ends them, strings follow the session's
// sql_mode, a word after a period is a name, comments end where the server
// ends them; calls that change the session or reach a routine the check
// cannot see are refused. Each odd case below was run on MariaDB 10.11.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/data/ReadOnlyStatement.h"
#include "tests/support/Growth.h"

using namespace db;

namespace {

using Mode = ReadOnlyStatement::Mode;

const Mode kDefault{};
const Mode kNoBackslash{false, false};
const Mode kAnsiQuotes{true, true};
const Mode kIgnoreSpace{true, false, true};

struct Case {
    const char* sql;
    const char* refused;  // "" when the statement passes
    Mode mode = kDefault;
};

void expectCases(const std::vector<Case>& cases)
{
    for (const Case& c : cases)
        EXPECT_EQ(ReadOnlyStatement::mySqlRefusal(QString::fromUtf8(c.sql), c.mode).toStdString(), c.refused)
            << c.sql << " (backslash escapes " << c.mode.backslashEscapes << ", ANSI quotes " << c.mode.ansiQuotes
            << ")";
}

TEST(ReadOnlyStatement, ANumberEndsWhereTheServerEndsIt)
{
    expectCases({
        // The server reads a number and then the word glued to it.
        {"SELECT name, 1.0INTO OUTFILE '/tmp/x' FROM t", "INTO"},
        {"SELECT 2.5INTO DUMPFILE '/tmp/x'", "INTO"},
        {"SELECT a FROM t WHERE a > 0.5INTO @v", "INTO"},
        {"SELECT 7e0INTO @w", "INTO"},
        {"SELECT a FROM t WHERE a = 1.0LOCK IN SHARE MODE", "LOCK"},
        {"SELECT a FROM t WHERE a = 1e1FOR UPDATE", "UPDATE"},
        {"SELECT .5INTO @v", "INTO"},
        {"SELECT 1.INTO @v", "INTO"},
        {"SELECT 1.e1INTO @v", "INTO"},
        {"SELECT 1.0e-3INTO @v", "INTO"},
        {"SELECT 12e5INTO @v", "INTO"},
        {"SELECT 1E+2INTO @v", "INTO"},
        {"SELECT x'1F'INTO @v", "INTO"},
        {"SELECT X'1f'INTO @v", "INTO"},
        {"SELECT b'01'INTO @v", "INTO"},
        {"SELECT 0x1F INTO @v", "INTO"},
        {"SELECT 1 FROM t WHERE a IN(.5INTO @v)", "INTO"},
        // Digits glued to letters are a name: 12INTO, 0x1FINTO, 1eINTO.
        {"SELECT 12INTO FROM t", ""},
        {"SELECT 0x1FINTO, 0b01INTO, 0X1F FROM t", ""},
        {"SELECT 1eINTO, 1ex, 1abc FROM t", ""},
        {"SELECT 1e+x FROM t", ""},
        {"SELECT 12.abc, 1.5, .5, 1e1, 0x1F, 0b01, 1.0e-3, x'4142', B'1' FROM t", ""},
        // What the server cannot read is refused, named as written.
        {"SELECT 1.0e", "1.0e"},
        {"SELECT 1.0eINTO @v", "1.0eINTO"},
        {"SELECT .5e+x", ".5e"},
        {"SELECT x'1G'", "x'1G'"},
        {"SELECT x'1F", "an unterminated string"},
    });
}

TEST(ReadOnlyStatement, StringsAreReadWithTheSessionsEscapes)
{
    expectCases({
        // With backslash escapes (the server's default) \' stays in the string.
        {"SELECT * FROM t WHERE name = 'O\\'Neil' AND note = 'update; lock := into'", ""},
        {"SELECT 'O\\'Neil', \"say \\\"into\\\"\", 'a''b', \"c\"\"d\", 'e\\\\', N'n\\'x', _utf8mb4'u\\'v' FROM t", ""},
        {"SELECT 'a\\' INTO @v -- '", ""},
        // Without them the backslash is a character and the quote ends the string.
        {"SELECT * FROM t WHERE name = 'O\\'Neil' AND note = 'update'", "UPDATE", kNoBackslash},
        {"SELECT 'a\\' INTO @v -- '", "INTO", kNoBackslash},
        {"SELECT \"a\\\" INTO @v, \"", "INTO", kNoBackslash},
        {"SELECT 'a''b', 'c\\' FROM t", "", kNoBackslash},
        // ANSI_QUOTES: "..." is a name, quoted without escapes.
        {"SELECT \"into\", \"a\"\"b\" FROM t", "", kAnsiQuotes},
        {"SELECT \"a\\\" INTO @v -- \"", "INTO", kAnsiQuotes},
        {"SELECT \"a\\\" INTO @v -- \"", ""},
        {"SELECT \"f\"(1)", "\"f\"()", kAnsiQuotes},
        // Quoted names and quoted variables.
        {"SELECT `into`, `a``b`, @`x`, @'y\\'z', @@session.sql_mode FROM `t;SET`", ""},
        {"SELECT 'open", "an unterminated string"},
        {"SELECT `open", "an unterminated name"},
    });
}

TEST(ReadOnlyStatement, CommentsEndWhereTheServerEndsThem)
{
    expectCases({
        {"SELECT 1 # INTO @v\n, 2", ""},
        {"SELECT 1 #x\r INTO @v", ""},  // only a line feed ends it
        {"SELECT 1 # x\nINTO @v", "INTO"},
        {"SELECT 1 -- INTO @v\n", ""},
        {"SELECT 1 --\tINTO @v", ""},
        {"SELECT 1 --\x01INTO @v", ""},
        {"SELECT 1 --\x7fINTO @v", ""},
        {"SELECT 1 --", ""},
        {"SELECT 1 --INTO @v", "INTO"},  // no blank: minus, minus
        {"SELECT 1--1 INTO @a", "INTO"},
        {"SELECT 1 -- x\r INTO @v", ""},
        {"SELECT /* INTO @a; SET @b = 1 */ 1", ""},
        {"SELECT 1 /* a /* b */ INTO @v", "INTO"},  // comments do not nest
        {"SELECT 1 /* INTO @v", "an unterminated comment"},
        // Executable comments are code on some servers and not on others.
        {"SELECT 1 /*! INTO OUTFILE '/tmp/x' */", "/*!"},
        {"SELECT 1 /*!50000 , 2 */", "/*!"},
        {"SELECT 1 /*M!100100 , 2 */", "/*M!"},
        {"SELECT '/*!', \"/*M!\" FROM t -- /*!\n", ""},
    });
}

TEST(ReadOnlyStatement, AWordAfterAPeriodIsAName)
{
    expectCases({
        {"SELECT t.update, t.lock FROM t", ""},
        {"SELECT d.t.into, t.delete, t.`update`, `t`.insert FROM d.t", ""},
        {"SELECT t .update FROM t", ""},
        {"SELECT t/**/.lock FROM t", ""},
        {"SELECT t.5, t.1e1, t.12INTO FROM t", ""},
        {"SELECT t. update FROM t", "UPDATE"},  // a blank after the period: a keyword again
        {"SELECT t./**/lock FROM t", "LOCK"},
        {"SELECT s.nextval", "NEXTVAL"},  // a sequence's next value in Oracle mode
        {"SELECT s.currval, s.lastval", ""},
    });
}

TEST(ReadOnlyStatement, CallsThatChangeTheSessionOrCannotBeSeenAreRefused)
{
    expectCases({
        {"SELECT LAST_INSERT_ID(4242)", "LAST_INSERT_ID(x)"},
        {"SELECT LAST_INSERT_ID(), last_insert_id( )", ""},
        {"SELECT GET_LOCK('x', 1)", "GET_LOCK()"},
        {"SELECT get_lock /* c */ ('x', 1)", "GET_LOCK()"},
        {"SELECT release_lock ('x')", "RELEASE_LOCK()"},
        {"SELECT RELEASE_ALL_LOCKS()", "RELEASE_ALL_LOCKS()"},
        {"SELECT IS_FREE_LOCK('x'), IS_USED_LOCK('x')", ""},
        {"SELECT SLEEP(0)", "SLEEP()"},
        {"SELECT BENCHMARK(10, MD5('a'))", "BENCHMARK()"},
        {"SELECT NEXTVAL(s)", "NEXTVAL()"},
        {"SELECT SETVAL(s, 10)", "SETVAL()"},
        {"SELECT NEXT VALUE FOR s", "NEXT VALUE FOR"},
        {"SELECT PREVIOUS VALUE FOR s, LASTVAL(s)", ""},
        {"SELECT UUID_SHORT()", "UUID_SHORT()"},
        {"SELECT LOAD_FILE('/etc/hostname')", "LOAD_FILE()"},
        {"SELECT MASTER_POS_WAIT('f', 4)", "MASTER_POS_WAIT()"},
        // Stored or loadable functions: the check cannot see their bodies.
        {"SELECT my_fn(1)", "MY_FN()"},
        {"SELECT d.my_fn(1)", "D.my_fn()"},
        {"SELECT `my_fn`(1)", "`my_fn`()"},
        // A qualified call whatever stands around the period: a stored function.
        {"SELECT d. concat('a')", "D.CONCAT()"},
        {"SELECT d . concat ('a')", "D.CONCAT()"},
        {"SELECT `d`. concat('a')", "`d`.CONCAT()"},
        {"SELECT d./**/concat('a')", "D.CONCAT()"},
        {"SELECT d\n.\n-- c\nabs(1)", "D.ABS()"},
        {"SELECT \"d\" . insert('a', 1, 1, 'b')", "\"d\".INSERT()", kAnsiQuotes},
        {"SELECT d.t. count(*)", "t.COUNT()"},
        {"SELECT s . nextval", "NEXTVAL"},
        {"SELECT 1abc(2)", "1abc()"},
        // COUNT and the like are built in only when glued to "(".
        {"SELECT COUNT(*), SUM(a), NOW(), SUBSTRING(name, 1, 2) FROM t", ""},
        {"SELECT COUNT (*) FROM t", "COUNT()"},
        {"SELECT COUNT (*), SUM /* c */ (a), NOW\n() FROM t", "", kIgnoreSpace},
        {"SELECT my_fn (1)", "MY_FN()", kIgnoreSpace},
        {"SELECT CONCAT (a, b), IF (a, 1, 2) FROM t", ""},
        // Parentheses that call nothing.
        {"WITH c (x, y) AS (SELECT 1, 2) SELECT x FROM c", ""},
        {"WITH RECURSIVE r AS (SELECT 1 AS n UNION ALL SELECT n + 1 FROM r WHERE n < 3) SELECT n FROM r", ""},
        {"SELECT CAST(a AS DECIMAL(10, 2)), CONVERT(name, CHAR(3)), CAST(a AS DATETIME(6)) FROM t", ""},
        {"SELECT * FROM t WHERE MATCH (name) AGAINST ('x' IN BOOLEAN MODE)", ""},
        {"SELECT j.x FROM JSON_TABLE('[1]', '$[*]' COLUMNS (x INT PATH '$')) AS j", ""},
        {"SELECT JSON_TABLE(1)", "JSON_TABLE()"},
        {"SELECT ROW_NUMBER() OVER (PARTITION BY a ORDER BY name), LAG(a) OVER w FROM t WINDOW w AS (ORDER BY a)", ""},
        {"SELECT INSERT('abc', 1, 1, 'x'), REPLACE('a', 'a', 'b')", ""},
        {"SELECT * FROM t WHERE a IN (1, 2) AND EXISTS (SELECT 1) AND (a, a) = ROW(1, 1)", ""},
    });
}

// ANALYZE runs a read and reports its plan; ANALYZE TABLE stores
// statistics. CHECKSUM TABLE reads.
TEST(ReadOnlyStatement, AnalyzeOfAReadAndChecksumTablePass)
{
    expectCases({
        {"ANALYZE SELECT a FROM t", ""},
        {"analyze format=json select a from t where a > 1", ""},
        {"ANALYZE WITH c AS (SELECT 1) SELECT * FROM c", ""},
        {"CHECKSUM TABLE t, d.u EXTENDED", ""},
        {"ANALYZE TABLE t", "ANALYZE"},
        {"ANALYZE LOCAL TABLE t", "ANALYZE"},
        {"ANALYZE UPDATE t SET a = 1", "ANALYZE"},
        {"ANALYZE DELETE FROM t", "ANALYZE"},
        {"ANALYZE SELECT a INTO @v FROM t", "INTO"},
        {"ANALYZE SELECT GET_LOCK('x', 0)", "GET_LOCK()"},
        {"CHECKSUM t", "CHECKSUM"},
        {"CHECKSUM TABLE t; SET @v = 1", "a second statement"},
    });
}

TEST(ReadOnlyStatement, ModeFollowsTheSessionsSqlMode)
{
    const Mode plain = ReadOnlyStatement::modeOf(
        QStringLiteral("STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_AUTO_CREATE_USER,NO_ENGINE_SUBSTITUTION"));
    EXPECT_TRUE(plain.backslashEscapes);
    EXPECT_FALSE(plain.ansiQuotes);
    const Mode ansi = ReadOnlyStatement::modeOf(
        QStringLiteral("REAL_AS_FLOAT,PIPES_AS_CONCAT,ANSI_QUOTES,IGNORE_SPACE,ONLY_FULL_GROUP_BY,ANSI"));
    EXPECT_TRUE(ansi.backslashEscapes);
    EXPECT_TRUE(ansi.ansiQuotes);
    EXPECT_TRUE(ansi.ignoreSpace);
    EXPECT_FALSE(plain.ignoreSpace);
    const Mode noEscapes = ReadOnlyStatement::modeOf(QStringLiteral("no_backslash_escapes"));
    EXPECT_FALSE(noEscapes.backslashEscapes);
    EXPECT_FALSE(noEscapes.ansiQuotes);
    const Mode none = ReadOnlyStatement::modeOf(QString());
    EXPECT_TRUE(none.backslashEscapes);
    EXPECT_FALSE(none.ansiQuotes);
}

// Every shape a statement can repeat (comments, strings, qualified names,
// numbers, open parentheses, calls, literals) is read in time linear in its
// length: four times the text takes about four times as long as a pass
// that upper-cases and counts the same text.
TEST(ReadOnlyStatement, LongStatementsAreReadInLinearTime)
{
    const struct {
        const char* name;
        const char* unit;
    } shapes[] = {{"comments", "/* x */ "},   {"line comments", "-- x\n# y\n"}, {"strings", "'a\\'b''c' "},
                  {"names", "t.update, "}, {"numbers", "1.0e-3+.5+"},         {"parentheses", "("},
                  {"calls", "CONCAT ("},    {"literals", "x'41' "},              {"glued", "12INTO,"}};
    constexpr qsizetype kSize = 200'000;
    const testsupport::FreedMemoryKept kept;
    for (const auto& shape : shapes) {
        const QString unit = QString::fromUtf8(shape.unit);
        const QString pages[] = {QStringLiteral("SELECT ") + unit.repeated(kSize / unit.size()),
                                 QStringLiteral("SELECT ") + unit.repeated(4 * kSize / unit.size())};
        const auto page = [&](int scale) -> const QString& { return pages[scale == 1 ? 0 : 1]; };
        const testsupport::BaselinedGrowth growth = testsupport::growthOverBaselineAt(
            kSize, "characters", [&](int scale) { ReadOnlyStatement::mySqlRefusal(page(scale)); },
            [&](int scale) {
                const QString upper = page(scale).toUpper();
                volatile qsizetype n = std::count(upper.cbegin(), upper.cend(), QChar(u'('));
                (void)n;
            });
        EXPECT_TRUE(testsupport::isLinearOverBaseline(growth)) << shape.name;
    }
}

}  // namespace
