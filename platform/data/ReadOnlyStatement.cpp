#include "platform/data/ReadOnlyStatement.h"

#include <QSet>
#include <QStringList>
#include <vector>

namespace db {

namespace {

// ":=" as one symbol.
constexpr char16_t kAssign = u'\u2254';

struct Token {
    enum class Kind : quint8 {
        Word,      // an unquoted word the server may take as a keyword (its upper case in Reading::words)
        Name,      // a quoted name, a word after a period or one that starts with digits
        String,    // a string, hex or bit literal
        Number,
        Variable,  // @user or @@system
        Symbol,    // one character, or kAssign
    } kind;
    bool gapBefore;    // blanks or a comment between this and the token before
    char16_t symbol;   // a Symbol's character
    qint32 word;       // a Word's index in Reading::words
    qsizetype start;   // where it stands in the text
    qsizetype end;
};

// A statement's tokens, as the server's lexer reads them.
struct Reading {
    const QString& sql;
    std::vector<Token> tokens;
    std::vector<QString> words;  // each Word's ASCII upper case
    QString unreadable;          // what the check cannot read; the tokens stop there

    size_t size() const { return tokens.size(); }
    bool isWord(size_t i, QLatin1StringView word) const
    {
        return i < tokens.size() && tokens[i].kind == Token::Kind::Word && words[size_t(tokens[i].word)] == word;
    }
    bool isSymbol(size_t i, char16_t symbol) const
    {
        return i < tokens.size() && tokens[i].kind == Token::Kind::Symbol && tokens[i].symbol == symbol;
    }
    bool isSymbolBefore(size_t i, char16_t symbol) const { return i > 0 && isSymbol(i - 1, symbol); }
    const QString& word(size_t i) const { return words[size_t(tokens[i].word)]; }
    // The token as written (a Word as upper-cased).
    QString text(size_t i) const
    {
        const Token& t = tokens[i];
        return t.kind == Token::Kind::Word ? word(i) : sql.mid(t.start, t.end - t.start);
    }
};

// Characters the server reads as part of an unquoted name or keyword: every
// character past ASCII is one (the connection's character set is UTF-8).
bool isIdentChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_' ||
           u == u'$' || u >= 0x80;
}

bool isDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

bool isHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    return isDigit(c) || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

bool isBlank(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || (u >= 0x09 && u <= 0x0d);
}

// ASCII upper case only: a word with any other letter is never a keyword.
QString asciiUpper(QStringView s)
{
    QString out(s.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t u = s[i].unicode();
        out[i] = QChar(u >= u'a' && u <= u'z' ? char16_t(u - 32) : u);
    }
    return out;
}

// Reads sql into r as the server's lexer does: blanks and comments
// dropped, strings and quoted names one token each. Every step moves i
// forward by at least one character.
void read(Reading& r, ReadOnlyStatement::Mode mode)
{
    const QString& sql = r.sql;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    bool gap = false;
    qsizetype nameEnd = -1;  // where the last word or name ended: a period there joins a qualified name
    const auto at = [&](qsizetype k) { return k < n ? sql[k] : QChar(); };
    const auto push = [&](Token::Kind kind, qsizetype start, char16_t symbol = 0) {
        qint32 word = -1;
        if (kind == Token::Kind::Word) {
            word = qint32(r.words.size());
            r.words.push_back(asciiUpper(QStringView(sql).mid(start, i - start)));
        }
        r.tokens.push_back({kind, gap, symbol, word, start, i});
        gap = false;
        if (kind == Token::Kind::Word || kind == Token::Kind::Name)
            nameEnd = i;
    };
    // Past a quoted run that opened at i; false when it never closes.
    const auto skipQuoted = [&](QChar quote, bool escapes) {
        ++i;
        while (i < n) {
            const QChar c = sql[i];
            if (escapes && c == u'\\') {
                i += 2;
            } else if (c == quote) {
                if (at(i + 1) == quote) {
                    i += 2;
                } else {
                    ++i;
                    return true;
                }
            } else {
                ++i;
            }
        }
        i = n;
        return false;
    };
    const auto identEnd = [&](qsizetype k) {
        while (k < n && isIdentChar(sql[k]))
            ++k;
        return k;
    };
    // Past an exponent (e, a sign, digits) at k; -1 when k holds an e
    // without digits, k itself when it holds no e.
    const auto exponentEnd = [&](qsizetype k) -> qsizetype {
        if (at(k) != u'e' && at(k) != u'E')
            return k;
        qsizetype m = k + 1;
        if (at(m) == u'+' || at(m) == u'-')
            ++m;
        if (!isDigit(at(m)))
            return -1;
        while (isDigit(at(m)))
            ++m;
        return m;
    };
    // A word glued to the period just read is a name, whatever it spells.
    const auto nameAfterPeriod = [&](bool digitsToo) {
        if (isIdentChar(at(i)) && (digitsToo || !isDigit(at(i)))) {
            const qsizetype start = i;
            i = identEnd(i);
            push(Token::Kind::Name, start);
        }
    };
    while (i < n && r.unreadable.isEmpty()) {
        const QChar c = sql[i];
        const QChar next = at(i + 1);
        const qsizetype start = i;
        const bool afterName = nameEnd == i;
        nameEnd = -1;
        if (isBlank(c)) {
            ++i;
            gap = true;
        } else if (c == u'#' || (c == u'-' && next == u'-' &&
                                 (i + 2 >= n || sql[i + 2].unicode() <= 0x20 || sql[i + 2].unicode() == 0x7f))) {
            while (i < n && sql[i] != u'\n')
                ++i;
            gap = true;
        } else if (c == u'/' && next == u'*') {
            if (at(i + 2) == u'!' || (at(i + 2) == u'M' && at(i + 3) == u'!')) {
                r.unreadable = at(i + 2) == u'!' ? QStringLiteral("/*!") : QStringLiteral("/*M!");
                break;
            }
            const qsizetype end = sql.indexOf(QStringLiteral("*/"), i + 2);
            if (end < 0) {
                r.unreadable = QStringLiteral("an unterminated comment");
                break;
            }
            i = end + 2;
            gap = true;
        } else if (c == u'\'' || (c == u'"' && !mode.ansiQuotes)) {
            if (!skipQuoted(c, mode.backslashEscapes))
                r.unreadable = QStringLiteral("an unterminated string");
            push(Token::Kind::String, start);
        } else if (c == u'`' || c == u'"') {
            if (!skipQuoted(c, false))
                r.unreadable = QStringLiteral("an unterminated name");
            push(Token::Kind::Name, start);
        } else if ((c == u'x' || c == u'X' || c == u'b' || c == u'B') && next == u'\'') {
            // X'1F', B'01': to the next quote, no escapes, only digits of the base inside.
            const bool hex = c == u'x' || c == u'X';
            const qsizetype end = sql.indexOf(u'\'', i + 2);
            if (end < 0) {
                r.unreadable = QStringLiteral("an unterminated string");
                break;
            }
            for (qsizetype k = i + 2; k < end && r.unreadable.isEmpty(); ++k) {
                if (hex ? !isHexDigit(sql[k]) : (sql[k] != u'0' && sql[k] != u'1'))
                    r.unreadable = sql.mid(i, end + 1 - i);
            }
            i = end + 1;
            push(Token::Kind::String, start);
        } else if (c == u'@') {
            ++i;
            if (at(i) == u'@')
                ++i;
            if (at(i) == u'\'' || at(i) == u'"' || at(i) == u'`') {
                if (!skipQuoted(sql[i], sql[i] != u'`' && mode.backslashEscapes))
                    r.unreadable = QStringLiteral("an unterminated name");
            } else {
                while (i < n && (isIdentChar(sql[i]) || sql[i] == u'.'))
                    ++i;
            }
            push(Token::Kind::Variable, start);
        } else if (c == u':' && next == u'=') {
            i += 2;
            push(Token::Kind::Symbol, start, kAssign);
        } else if (c == u'.' && afterName) {
            // A qualified name: what follows the period is a name, digits and keywords alike.
            ++i;
            push(Token::Kind::Symbol, start, u'.');
            nameAfterPeriod(true);
        } else if (c == u'.' && isDigit(next)) {
            qsizetype k = i + 1;
            while (isDigit(at(k)))
                ++k;
            const qsizetype end = exponentEnd(k);
            if (end < 0) {
                r.unreadable = sql.mid(i, identEnd(k) - i);
                break;
            }
            i = end;
            push(Token::Kind::Number, start);
        } else if (c == u'.') {
            // A period after anything else: a word glued to it is still read as a name.
            ++i;
            push(Token::Kind::Symbol, start, u'.');
            nameAfterPeriod(false);
        } else if (isDigit(c)) {
            // 0x1F and 0b01 are numbers only when no name character follows them.
            if (c == u'0' && (next == u'x' || next == u'b')) {
                const bool hex = next == u'x';
                qsizetype k = i + 2;
                while (k < n && (hex ? isHexDigit(sql[k]) : (sql[k] == u'0' || sql[k] == u'1')))
                    ++k;
                if (k > i + 2 && !isIdentChar(at(k))) {
                    i = k;
                    push(Token::Kind::Number, start);
                    continue;
                }
            }
            qsizetype k = i;
            while (isDigit(at(k)))
                ++k;
            if (at(k) == u'e' || at(k) == u'E') {
                const qsizetype end = exponentEnd(k);
                if (end >= 0) {
                    i = end;  // 1e1INTO: the number ends after the exponent's digits
                    push(Token::Kind::Number, start);
                } else {
                    i = identEnd(k);  // 1e, 1eINTO, 1ex: a name
                    push(Token::Kind::Name, start);
                }
            } else if (at(k) == u'.') {
                qsizetype m = k + 1;
                while (isDigit(at(m)))
                    ++m;
                const qsizetype end = exponentEnd(m);
                if (end < 0) {
                    r.unreadable = sql.mid(i, identEnd(m) - i);
                    break;
                }
                i = end;  // 1.0INTO, 1.INTO: the number ends before the word
                push(Token::Kind::Number, start);
            } else if (isIdentChar(at(k))) {
                i = identEnd(k);  // 12INTO, 1abc, 0x1FINTO: a name
                push(Token::Kind::Name, start);
            } else {
                i = k;
                push(Token::Kind::Number, start);
            }
        } else if (isIdentChar(c)) {
            i = identEnd(i);
            push(Token::Kind::Word, start);
        } else {
            ++i;
            push(Token::Kind::Symbol, start, c.unicode());
        }
    }
}

QSet<QString> wordsOf(const char* words)
{
    QSet<QString> out;
    for (const QString& w : QString::fromLatin1(words).split(u' ', Qt::SkipEmptyParts))
        out.insert(w);
    return out;
}

// The names that, glued to "(", the server (MariaDB 10.11) never takes as a
// stored or loadable function's: its built-in functions and the keywords
// its grammar reads before "(" (IN, VALUES, DECIMAL...).
const QSet<QString>& builtIns()
{
    static const QSet<QString> names = wordsOf(
        "ABS ACCESSIBLE ACOS ADD ADDDATE ADDTIME ADD_MONTHS AES_DECRYPT AES_ENCRYPT ALL ALTER ANALYZE AND ANY AS "
        "ASC ASCII ASENSITIVE ASIN ATAN ATAN2 AVG BACKUP BEFORE BEGIN BENCHMARK BETWEEN BIGINT BIN BINARY BINLOG "
        "BINLOG_GTID_POS BIT BIT_AND BIT_COUNT BIT_LENGTH BIT_OR BIT_XOR BLOB BOOL BOOLEAN BOTH BY BYTE CACHE "
        "CALL CASCADE CASE CAST CEIL CEILING CHANGE CHAR CHARACTER CHARACTER_LENGTH CHARSET CHAR_LENGTH CHECK "
        "CHECKPOINT CHECKSUM CHR CLOB CLOSE COALESCE CODE COERCIBILITY COLLATE COLLATION COLUMN COLUMN_ADD "
        "COLUMN_CHECK COLUMN_CREATE COLUMN_DELETE COLUMN_EXISTS COLUMN_GET COLUMN_JSON COLUMN_LIST COMMENT "
        "COMMIT COMPRESS COMPRESSED CONCAT CONCAT_OPERATOR_ORACLE CONCAT_WS CONDITION CONNECTION_ID CONSTRAINT "
        "CONTAINS CONTINUE CONV CONVERT CONVERT_TZ COS COT COUNT CRC32 CRC32C CREATE CROSS CUME_DIST CURDATE "
        "CURRENT_DATE CURRENT_ROLE CURRENT_TIME CURRENT_TIMESTAMP CURRENT_USER CURSOR CURTIME DATABASE DATABASES "
        "DATE DATEDIFF DATETIME DATE_ADD DATE_FORMAT DATE_SUB DAY DAYNAME DAYOFMONTH DAYOFWEEK DAYOFYEAR "
        "DAY_HOUR DAY_MICROSECOND DAY_MINUTE DAY_SECOND DEALLOCATE DEC DECIMAL DECLARE DECODE DECODE_HISTOGRAM "
        "DECODE_ORACLE DEFAULT DEGREES DELAYED DELETE DELETE_DOMAIN_ID DENSE_RANK DESC DESCRIBE DES_DECRYPT "
        "DES_ENCRYPT DETERMINISTIC DISTINCT DISTINCTROW DIV DO DOUBLE DO_DOMAIN_IDS DROP DUAL EACH ELSE ELSEIF "
        "ELT ENCLOSED ENCODE ENCRYPT END ESCAPED EXAMINED EXCEPT EXCLUDE EXECUTE EXISTS EXIT EXP EXPLAIN "
        "EXPORT_SET EXTRACT EXTRACTVALUE FALSE FETCH FIELD FIND_IN_SET FIRST_VALUE FIXED FLOAT FLOAT4 FLOAT8 "
        "FLOOR FLUSH FOLLOWING FOLLOWS FOR FORCE FOREIGN FORMAT FOUND_ROWS FROM FROM_BASE64 FROM_DAYS "
        "FROM_UNIXTIME FULLTEXT FUNCTION GET GET_FORMAT GET_LOCK GLOBAL GRANT GREATEST GROUP GROUP_CONCAT "
        "HANDLER HAVING HELP HEX HIGH_PRIORITY HOST HOUR HOUR_MICROSECOND HOUR_MINUTE HOUR_SECOND ID IF IFNULL "
        "IGNORE IGNORED IGNORE_DOMAIN_IDS IN INDEX INET6_ATON INET6_NTOA INET_ATON INET_NTOA INFILE INNER INOUT "
        "INSENSITIVE INSERT INSTALL INSTR INT INT1 INT2 INT3 INT4 INT8 INTEGER INTERSECT INTERVAL INTO IS ISNULL "
        "IS_FREE_LOCK IS_IPV4 IS_IPV4_COMPAT IS_IPV4_MAPPED IS_IPV6 IS_USED_LOCK ITERATE JOIN JSON JSON_ARRAY "
        "JSON_ARRAYAGG JSON_ARRAY_APPEND JSON_ARRAY_INSERT JSON_COMPACT JSON_CONTAINS JSON_CONTAINS_PATH "
        "JSON_DEPTH JSON_DETAILED JSON_EQUALS JSON_EXISTS JSON_EXTRACT JSON_INSERT JSON_KEYS JSON_LENGTH "
        "JSON_LOOSE JSON_MERGE JSON_MERGE_PATCH JSON_MERGE_PRESERVE JSON_NORMALIZE JSON_OBJECT JSON_OBJECTAGG "
        "JSON_OVERLAPS JSON_PRETTY JSON_QUERY JSON_QUOTE JSON_REMOVE JSON_REPLACE JSON_SEARCH JSON_SET JSON_TYPE "
        "JSON_UNQUOTE JSON_VALID JSON_VALUE KEY KEYS KILL LAG LANGUAGE LASTVAL LAST_DAY LAST_INSERT_ID "
        "LAST_VALUE LCASE LEAD LEADING LEAST LEAVE LEFT LENGTH LENGTHB LIKE LIMIT LINEAR LINES LN LOAD LOAD_FILE "
        "LOCAL LOCALTIME LOCALTIMESTAMP LOCATE LOCK LOG LOG10 LOG2 LONG LONGBLOB LONGTEXT LOOP LOWER "
        "LOW_PRIORITY LPAD LPAD_ORACLE LTRIM LTRIM_ORACLE MAKEDATE MAKETIME MAKE_SET MASTER_DEMOTE_TO_REPLICA "
        "MASTER_DEMOTE_TO_SLAVE MASTER_GTID_WAIT MASTER_POS_WAIT MASTER_SSL_VERIFY_SERVER_CERT MATCH MAX "
        "MAXVALUE MD5 MEDIAN MEDIUM MEDIUMBLOB MEDIUMINT MEDIUMTEXT MICROSECOND MID MIDDLEINT MIN MINUTE "
        "MINUTE_MICROSECOND MINUTE_SECOND MOD MODIFIES MONTH MONTHNAME NAMES NAME_CONST NATIONAL NATURAL "
        "NATURAL_SORT_KEY NCHAR NEXTVAL NO NOT NOW NO_WRITE_TO_BINLOG NTH_VALUE NTILE NULL NULLIF NUMBER NUMERIC "
        "NVARCHAR NVL NVL2 OCT OCTET_LENGTH OFFSET OLD_PASSWORD ON OPEN OPTIMIZE OPTION OPTIONALLY OPTIONS OR "
        "ORD ORDER OTHERS OUT OUTER OUTFILE OVER OVERLAPS OWNER PAGE_CHECKSUM PARSER PARSE_VCOL_EXPR PARTITION "
        "PASSWORD PERCENTILE_CONT PERCENTILE_DISC PERCENT_RANK PERIOD PERIOD_ADD PERIOD_DIFF PI PORT PORTION "
        "POSITION POW POWER PRECEDES PRECEDING PRECISION PREPARE PRIMARY PROCEDURE PURGE QUARTER QUOTE RADIANS "
        "RAND RANDOM_BYTES RANGE RANK RAW READ READS READ_WRITE REAL RECURSIVE REFERENCES REF_SYSTEM_ID REGEXP "
        "REGEXP_INSTR REGEXP_REPLACE REGEXP_SUBSTR RELEASE RELEASE_ALL_LOCKS RELEASE_LOCK REMOVE RENAME REPAIR "
        "REPEAT REPLACE REPLACE_ORACLE REPLICA REPLICAS REQUIRE RESET RESIGNAL RESTORE RESTRICT RETURN RETURNING "
        "REVERSE REVOKE RIGHT RLIKE ROLE ROLLBACK ROUND ROW ROWNUM ROWS ROW_COUNT ROW_NUMBER RPAD RPAD_ORACLE "
        "RTRIM RTRIM_ORACLE SAVEPOINT SCHEMA SCHEMAS SECOND SECOND_MICROSECOND SECURITY SEC_TO_TIME SELECT "
        "SENSITIVE SEPARATOR SERIAL SERVER SESSION SESSION_USER SET SETVAL SFORMAT SHA SHA1 SHA2 SHOW SHUTDOWN "
        "SIGN SIGNAL SIGNED SIN SLAVE SLAVES SLEEP SMALLINT SOCKET SOME SONAME SOUNDEX SOUNDS SPACE SPATIAL "
        "SPECIFIC SQL SQLEXCEPTION SQLSTATE SQLWARNING SQL_BIG_RESULT SQL_CALC_FOUND_ROWS SQL_SMALL_RESULT "
        "SQL_TSI_DAY SQL_TSI_HOUR SQL_TSI_MINUTE SQL_TSI_MONTH SQL_TSI_SECOND SQL_TSI_YEAR SQRT SSL START "
        "STARTING STATS_AUTO_RECALC STATS_PERSISTENT STATS_SAMPLE_PAGES STD STDDEV STDDEV_POP STDDEV_SAMP STOP "
        "STORED STRAIGHT_JOIN STRCMP STR_TO_DATE SUBDATE SUBSTR SUBSTRING SUBSTRING_INDEX SUBSTR_ORACLE SUBTIME "
        "SUM SYSDATE SYSTEM_USER SYS_GUID TABLE TAN TERMINATED TEXT THEN TIES TIME TIMEDIFF TIMESTAMP "
        "TIMESTAMPADD TIMESTAMPDIFF TIME_FORMAT TIME_TO_SEC TINYBLOB TINYINT TINYTEXT TO TO_BASE64 TO_CHAR "
        "TO_DAYS TO_SECONDS TRAILING TRIGGER TRIM TRIM_ORACLE TRUE TRUNCATE UCASE UNBOUNDED UNCOMPRESS "
        "UNCOMPRESSED_LENGTH UNDO UNHEX UNICODE UNINSTALL UNION UNIQUE UNIX_TIMESTAMP UNLOCK UNSIGNED UPDATE "
        "UPDATEXML UPGRADE UPPER USAGE USE USER USING UTC_DATE UTC_TIME UTC_TIMESTAMP UUID UUID_SHORT VALUE "
        "VALUES VARBINARY VARCHAR VARCHAR2 VARCHARACTER VARIANCE VARYING VAR_POP VAR_SAMP VERSION WEEK WEEKDAY "
        "WEEKOFYEAR WEIGHT_STRING WHEN WHERE WHILE WINDOW WITH WITHIN WRAPPER WRITE WSREP_LAST_SEEN_GTID "
        "WSREP_LAST_WRITTEN_GTID WSREP_SYNC_WAIT_UPTO_GTID XA XOR YEAR YEARWEEK YEAR_MONTH ZEROFILL ");
    return names;
}

// Built-in names the server takes as a stored function's when a blank or a
// comment stands between them and "(" (and IGNORE_SPACE is off).
const QSet<QString>& gluedOnly()
{
    static const QSet<QString> names = wordsOf(
        "ADDDATE BIT_AND BIT_OR BIT_XOR CAST COUNT CUME_DIST CURDATE CURTIME DATE_ADD DATE_SUB DENSE_RANK "
        "EXTRACT FIRST_VALUE GROUP_CONCAT JSON_ARRAYAGG JSON_OBJECTAGG LAG LEAD MAX MEDIAN MID MIN NOW NTH_VALUE "
        "NTILE PERCENTILE_CONT PERCENTILE_DISC PERCENT_RANK POSITION RANK SESSION_USER STD STDDEV STDDEV_POP "
        "STDDEV_SAMP SUBDATE SUBSTR SUBSTRING SUM SYSTEM_USER TRIM TRIM_ORACLE VARIANCE VAR_POP VAR_SAMP ");
    return names;
}

// Whether the word or name at i, followed by "(", calls a function: not a
// common table expression's column list (c (a, b) AS (...)), not a name
// after AS (a type in CAST, a window's name), not a word after a closing
// parenthesis or a literal (MATCH (a) AGAINST (...), '$' COLUMNS (...)),
// where no call can stand.
bool isCall(const Reading& r, const std::vector<qsizetype>& closing, size_t i)
{
    if (!r.isSymbol(i + 1, u'('))
        return false;
    if (i > 0) {
        const Token& before = r.tokens[i - 1];
        if (before.kind == Token::Kind::String || before.kind == Token::Kind::Number || r.isSymbol(i - 1, u')') ||
            r.isWord(i - 1, QLatin1StringView("AS")))
            return false;
    }
    const qsizetype close = closing[i + 1];
    return !(close >= 0 && r.isWord(size_t(close) + 1, QLatin1StringView("AS")) && r.isSymbol(size_t(close) + 2, u'('));
}

// Whether the word or name at i stands after a name and a period, with or
// without blanks and comments around the period (d.f, d . f, `d`./**/f):
// the server reads it as qualified by that name.
bool isQualified(const Reading& r, size_t i)
{
    if (i < 2 || !r.isSymbol(i - 1, u'.'))
        return false;
    const Token::Kind before = r.tokens[i - 2].kind;
    return before == Token::Kind::Word || before == Token::Kind::Name;
}

// What a call of the word at i refuses; empty when it reads.
QString callRefusal(const Reading& r, size_t i, ReadOnlyStatement::Mode mode)
{
    // Calls that take or free a lock, move a sequence or a server-wide
    // counter, wait, reach a server file or wait on replication.
    static const QSet<QString> refused = wordsOf(
        "GET_LOCK RELEASE_LOCK RELEASE_ALL_LOCKS NEXTVAL SETVAL UUID_SHORT SLEEP BENCHMARK LOAD_FILE "
        "MASTER_POS_WAIT MASTER_GTID_WAIT SOURCE_POS_WAIT WAIT_FOR_EXECUTED_GTID_SET "
        "WAIT_UNTIL_SQL_THREAD_AFTER_GTIDS WSREP_SYNC_WAIT_UPTO_GTID");
    const QString& name = r.word(i);
    if (refused.contains(name))
        return name + QStringLiteral("()");
    if (name == u"LAST_INSERT_ID" && !r.isSymbol(i + 2, u')'))
        return QStringLiteral("LAST_INSERT_ID(x)");
    if (name == u"JSON_TABLE" && i > 0 &&
        (r.isWord(i - 1, QLatin1StringView("FROM")) || r.isWord(i - 1, QLatin1StringView("JOIN"))))
        return {};
    if (builtIns().contains(name) &&
        !(r.tokens[i + 1].gapBefore && !mode.ignoreSpace && gluedOnly().contains(name)))
        return {};
    return name + QStringLiteral("()");
}

// The refusal of a call of a name qualified by another ("d.f()"): a stored
// function's, whatever the name spells.
QString qualifiedCallRefusal(const Reading& r, size_t i)
{
    return r.text(i - 2) + u'.' + r.text(i) + QStringLiteral("()");
}

// Where the read of a statement that starts at first begins: first itself
// for the reads, the SELECT or WITH after ANALYZE [FORMAT = x], the TABLE
// of CHECKSUM TABLE; none (r.size()) for any other statement.
size_t readStart(const Reading& r, size_t first)
{
    // Statements that only read.
    static const QSet<QString> reads = wordsOf("SELECT WITH VALUES TABLE SHOW DESCRIBE DESC EXPLAIN HELP");
    if (r.tokens[first].kind != Token::Kind::Word)
        return r.size();
    const QString& word = r.word(first);
    if (reads.contains(word))
        return first;
    if (word == u"ANALYZE") {
        size_t j = first + 1;
        if (r.isWord(j, QLatin1StringView("FORMAT")) && r.isSymbol(j + 1, u'='))
            j += 3;
        if (r.isWord(j, QLatin1StringView("SELECT")) || r.isWord(j, QLatin1StringView("WITH")))
            return j;
    }
    if (word == u"CHECKSUM" && r.isWord(first + 1, QLatin1StringView("TABLE")))
        return first + 1;
    return r.size();
}

QString refusalIn(const Reading& r, ReadOnlyStatement::Mode mode)
{
    // Words that make a read write rows or lock them; INSERT() and
    // REPLACE() are also functions.
    static const QSet<QString> changes = wordsOf("INSERT UPDATE DELETE REPLACE LOCK");
    // The closing parenthesis of each opening one.
    std::vector<qsizetype> closing(r.size(), -1);
    {
        std::vector<size_t> open;
        for (size_t i = 0; i < r.size(); ++i) {
            if (r.isSymbol(i, u'(')) {
                open.push_back(i);
            } else if (r.isSymbol(i, u')') && !open.empty()) {
                closing[open.back()] = qsizetype(i);
                open.pop_back();
            }
        }
    }
    size_t first = 0;
    while (r.isSymbol(first, u'('))
        ++first;
    if (first >= r.size())
        return {};  // nothing to run
    if (readStart(r, first) >= r.size())
        return r.tokens[first].kind == Token::Kind::Word ? r.word(first) : QStringLiteral("a statement that is no read");
    for (size_t i = first; i < r.size(); ++i) {
        const Token& k = r.tokens[i];
        switch (k.kind) {
        case Token::Kind::Symbol:
            if (k.symbol == kAssign)
                return QStringLiteral(":=");
            if (k.symbol == u';') {
                size_t j = i + 1;
                while (r.isSymbol(j, u';'))
                    ++j;
                if (j < r.size())
                    return QStringLiteral("a second statement");
            }
            break;
        case Token::Kind::Word: {
            const QString& word = r.word(i);
            const bool call = isCall(r, closing, i);
            if (call && isQualified(r, i))
                return qualifiedCallRefusal(r, i);
            if (word == u"NEXTVAL" && isQualified(r, i))
                return word;
            if (word == u"INTO")
                return word;
            if (changes.contains(word) && !(call && (word == u"INSERT" || word == u"REPLACE")))
                return word;
            if (word == u"FOR" && r.isWord(i + 1, QLatin1StringView("SHARE")))
                return QStringLiteral("FOR SHARE");
            if (word == u"NEXT" && r.isWord(i + 1, QLatin1StringView("VALUE")))
                return QStringLiteral("NEXT VALUE FOR");
            if (call) {
                QString refused = callRefusal(r, i, mode);
                if (!refused.isEmpty())
                    return refused;
            }
            break;
        }
        case Token::Kind::Name: {
            const bool qualified = r.isSymbolBefore(i, u'.');
            const QString name = r.text(i);
            // seq.NEXTVAL moves a sequence (Oracle mode).
            if (qualified && asciiUpper(name) == u"NEXTVAL")
                return QStringLiteral("NEXTVAL");
            // A quoted, qualified or digit-led name called: a stored function.
            if (isCall(r, closing, i))
                return isQualified(r, i) ? qualifiedCallRefusal(r, i) : name + QStringLiteral("()");
            break;
        }
        default:
            break;
        }
    }
    return {};
}

}  // namespace

ReadOnlyStatement::Mode ReadOnlyStatement::modeOf(const QString& sqlMode)
{
    Mode mode;
    for (const QString& part : sqlMode.split(u',', Qt::SkipEmptyParts)) {
        const QString m = part.trimmed().toUpper();
        if (m == u"NO_BACKSLASH_ESCAPES")
            mode.backslashEscapes = false;
        else if (m == u"ANSI_QUOTES")
            mode.ansiQuotes = true;
        else if (m == u"IGNORE_SPACE")
            mode.ignoreSpace = true;
    }
    return mode;
}

QString ReadOnlyStatement::mySqlRefusal(const QString& sql, Mode mode)
{
    Reading r{sql, {}, {}, {}};
    read(r, mode);
    QString refused = refusalIn(r, mode);
    if (refused.isEmpty())
        refused = r.unreadable;
    return refused;
}

}  // namespace db
