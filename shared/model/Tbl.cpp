#include "shared/model/Tbl.h"

#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <limits>

#include "errors/ExceptionHandler.h"
#include "platform/data/ColumnInfo.h"
#include "platform/data/Connection.h"
#include "platform/data/ConnectionBackend.h"
#include "platform/data/OwnServer.h"
#include "platform/data/StoreResolver.h"
#include "platform/runtime/TextSplice.h"
#include "shared/model/Attrib.h"
#include "shared/model/Attributes.h"
#include "shared/model/Entity.h"
#include "shared/model/ModelErrors.h"
#include "shared/model/OutputTableName.h"
#include "shared/rulesdb/Database.h"
#include "shared/rulesdb/modConnectionString.h"
#include "shared/text/DictionaryUtils.h"

namespace {

const QString kPlaceholder = QStringLiteral("xxx_temp_column_delete_later_xxx");
const QString kRulesCatalog = QStringLiteral("TallowindDB");

QString sqlServerQuote(const QString& name) { return db::Connection::quoteIdentifier(name, db::Dialect::SqlServer); }
QString mySqlQuote(const QString& name) { return db::Connection::quoteIdentifier(name, db::Dialect::MySql); }
QString sqliteQuote(const QString& name) { return db::Connection::quoteIdentifier(name, db::Dialect::Sqlite); }

QString sqlServerColumn(const Tbl::Column& c)
{
    return sqlServerQuote(c.name) +
           (c.size > 0 ? QStringLiteral(" VARCHAR(%1) NULL").arg(c.size) : QStringLiteral(" VARCHAR(Max) NULL"));
}

// MySQL and MariaDB count a column's size in characters (code points); a
// utf8mb4 VARCHAR holds at most 65,535 bytes, four to a character.
constexpr qint32 kMySqlMaxVarChar = 16383;
// A MEDIUMTEXT holds 16,777,215 bytes.
constexpr qint32 kMySqlMaxMediumText = 16777215 / 4;

// The text type that holds size characters.
QString mySqlTextType(qint32 size)
{
    if (size > 0 && size <= kMySqlMaxVarChar)
        return QStringLiteral("TEXT NULL");
    if (size > 0 && size <= kMySqlMaxMediumText)
        return QStringLiteral("MEDIUMTEXT NULL");
    return QStringLiteral("LONGTEXT NULL");
}

// A size past what a VARCHAR holds is made as a text type that holds it.
QString mySqlType(qint32 size)
{
    return size > 0 && size <= kMySqlMaxVarChar ? QStringLiteral("VARCHAR(%1) NULL").arg(size)
                                                : mySqlTextType(size);
}

// The server's error numbers the column creation answers.
constexpr qint32 kMySqlDuplicateColumn = 1060;
constexpr qint32 kMySqlColumnTooLong = 1074;
constexpr qint32 kMySqlRowTooLarge = 1118;

qint32 nativeError(const db::Connection& conn)
{
    return conn.backend() ? conn.backend()->nativeError() : 0;
}

void traceTable(const QString& line);

// The text types of MySQL/MariaDB, each with the bytes it holds; a user's
// column of one of these may grow, any other is kept as it is.
constexpr qint64 kTinyTextBytes = 255;
constexpr qint64 kTextBytes = 65535;
constexpr qint64 kMediumTextBytes = 16777215;
constexpr qint64 kLongTextBytes = 4294967295LL;
// A VARCHAR's bytes, before the row's other columns are counted, and a
// CHAR's characters.
constexpr qint64 kVarCharBytes = 65532;
constexpr qint64 kCharChars = 255;

// A column of a table the run did not make, which already exists: it is
// kept as the user made it, unless it is a text column too small for the
// dataset's values; then only its size grows, within its type family
// (CHAR, VARCHAR, or the TEXT types), with every other part of the
// definition the server reports (character set, collation, NULL, default,
// comment...) kept. Never narrowed; a number, decimal, date or enum column
// is never made text: a value it cannot take is refused at its row with the
// server's reason. What is grown, or cannot be, is a trace line.
void growMySqlColumn(db::Connection& conn, const QString& tableName, const Tbl::Column& c)
{
    const QString table = mySqlQuote(tableName);
    db::Recordset info = conn.execute(
        QStringLiteral("SELECT LOWER(col.DATA_TYPE), col.CHARACTER_MAXIMUM_LENGTH, col.CHARACTER_OCTET_LENGTH, "
                       "cs.MAXLEN, col.COLUMN_NAME FROM information_schema.COLUMNS col LEFT JOIN "
                       "information_schema.CHARACTER_SETS cs ON cs.CHARACTER_SET_NAME = col.CHARACTER_SET_NAME "
                       "WHERE col.TABLE_SCHEMA = DATABASE() AND col.TABLE_NAME = ? AND col.COLUMN_NAME = ?"),
        {Variant(tableName), Variant(c.name)});
    if (info.recordCount() == 0)
        return;
    info.moveFirst();
    const QString type = info.value(qint32(0)).toString();
    const auto number = [&info](qint32 i) { return qint64(info.value(i).toDouble()); };
    const qint64 maxLen = std::max<qint64>(1, info.value(qint32(3)).isNull() ? 4 : number(3));
    const QString column = info.value(qint32(4)).toString();
    const bool isChar = type == u"char" || type == u"varchar";
    const std::vector<std::pair<QString, qint64>> texts{{QStringLiteral("tinytext"), kTinyTextBytes},
                                                        {QStringLiteral("text"), kTextBytes},
                                                        {QStringLiteral("mediumtext"), kMediumTextBytes},
                                                        {QStringLiteral("longtext"), kLongTextBytes}};
    const auto text = std::find_if(texts.begin(), texts.end(), [&](const auto& t) { return t.first == type; });
    if ((!isChar && text == texts.end()) || type == u"longtext")
        return;  // not text, or the largest text: values go in as given, cut or refused at their rows
    // What the column holds, in characters, and what the dataset writes.
    const qint64 holds = isChar ? number(1) : number(2) / maxLen;
    const qint64 needs = c.size > 0 ? c.size : std::numeric_limits<qint64>::max();
    if (holds >= needs)
        return;
    QString grown;
    if (type == u"char" && needs <= kCharChars)
        grown = QStringLiteral("char(%1)").arg(needs);
    else if (type == u"varchar" && needs <= kVarCharBytes / maxLen)
        grown = QStringLiteral("varchar(%1)").arg(needs);
    else if (!isChar)
        for (auto t = text + 1; t != texts.end() && grown.isEmpty(); ++t)
            if (t->second / maxLen >= needs || t + 1 == texts.end())
                grown = t->first;
    const QString wants = c.size > 0 ? QStringLiteral("values of up to %1 characters").arg(c.size)
                                     : QStringLiteral("values of any length");
    if (grown.isEmpty()) {
        traceTable(QStringLiteral("The column %1 of the table %2 (%3) is kept as it is: the dataset writes %4, "
                                  "which a larger %3 cannot hold; longer values are cut to the column's size.")
                       .arg(column, tableName, type, wants));
        return;
    }
    db::Recordset shown = conn.execute(QStringLiteral("SHOW CREATE TABLE ") + table);
    shown.moveFirst();
    const auto [was, rest] = Tbl::mySqlColumnDefinition(shown.value(qint32(1)).toString(), column);
    if (was.isEmpty()) {
        traceTable(QStringLiteral("The column %1 of the table %2 is kept as it is: its definition cannot be read; "
                                  "longer values are cut to the column's size.")
                       .arg(column, tableName));
        return;
    }
    try {
        conn.executeNonQuery(QStringLiteral("ALTER TABLE ") + table + QStringLiteral(" MODIFY ") + mySqlQuote(column) +
                             u' ' + grown + rest);
    } catch (const Failure& f) {
        const qint32 code = nativeError(conn);
        if (code != kMySqlColumnTooLong && code != kMySqlRowTooLarge)
            throw;
        traceTable(QStringLiteral("The column %1 of the table %2 (%3) is kept as it is: the server cannot make it %4 "
                                  "(%5); longer values are cut to the column's size.")
                       .arg(column, tableName, was, grown, f.description().section(u'\n', 0, 0)));
        return;
    }
    traceTable(QStringLiteral("The column %1 of the table %2 was grown from %3 to %4: the dataset writes %5. Its "
                              "character set, collation, NULL, default and comment are kept.")
                   .arg(column, tableName, was, grown, wants));
}

// Adds column c to table, or, when the table has it already, changes it to
// the run's definition in a table this run made (ownTable) and grows it
// where the dataset needs more room in any other (growMySqlColumn). A
// VARCHAR the server cannot make (too long for a VARCHAR, or the row past
// the server's row size) is made as the text type that holds its size; any
// other refusal raises the server's own reason.
void addMySqlColumn(db::Connection& conn, const QString& tableName, const Tbl::Column& c, bool ownTable)
{
    const QString h = QStringLiteral("ALTER TABLE ") + mySqlQuote(tableName) + u' ';
    const QString name = mySqlQuote(c.name);
    QString type = mySqlType(c.size);
    bool exists = false;
    // At most four statements: ADD, then CHANGE once the column exists, each
    // tried again once as a text type.
    for (int attempt = 0;; ++attempt) {
        const QString sql = exists ? h + QStringLiteral("CHANGE ") + name + u' ' + name + u' ' + type
                                   : h + QStringLiteral("ADD ") + name + u' ' + type;
        try {
            conn.executeNonQuery(sql);
            return;
        } catch (const Failure&) {
            const qint32 code = nativeError(conn);
            const QString text = mySqlTextType(c.size);
            if (!exists && code == kMySqlDuplicateColumn && !ownTable) {
                growMySqlColumn(conn, tableName, c);
                return;
            }
            if (attempt < 3 && !exists && code == kMySqlDuplicateColumn) {
                exists = true;
            } else if (attempt < 3 && type != text && (code == kMySqlColumnTooLong || code == kMySqlRowTooLarge)) {
                type = text;
            } else {
                throw;
            }
        }
    }
}

QString sqliteType(qint32 size, bool typed)
{
    return typed && size > 0 ? QStringLiteral("VARCHAR(%1)").arg(size) : QStringLiteral("TEXT");
}

// How a SQLite table declares the run's text columns: VARCHAR(n) where it
// takes any type name, TEXT in a STRICT table (which takes only INT,
// INTEGER, REAL, TEXT, BLOB and ANY, and keeps a text of any length).
QString sqliteColumnType(qint32 size, bool typed, bool strict)
{
    return sqliteType(size, typed && !strict);
}

qint32 definedSizeOf(qint32 size)
{
    return size > 0 ? size : db::ColumnInfo::kUnlimited;
}

// The surrogate key column, when the dataset asks for one whose name no
// field or metadata column already uses.
QString surrogateColumn(const Tbl::Shape& shape)
{
    if (!shape.isPKSurrogate || shape.pkColumn.isEmpty())
        return QString();
    for (const auto* list : {&shape.fields, &shape.metaColumns})
        for (const auto& c : *list)
            if (c.name.compare(shape.pkColumn, Qt::CaseInsensitive) == 0)
                return QString();
    return shape.pkColumn;
}

// Runs a statement whose failure the creation may ignore.
bool tryExecute(db::Connection& conn, const QString& sql)
{
    try {
        conn.executeNonQuery(sql);
        return true;
    } catch (const Failure&) {
        return false;
    }
}

void runStatements(db::Connection& conn, const std::vector<Tbl::Statement>& statements)
{
    for (const auto& s : statements) {
        try {
            conn.executeNonQuery(s.sql);
        } catch (const Failure&) {
            if (!s.fallback.isEmpty()) {
                if (s.raises)
                    conn.executeNonQuery(s.fallback);
                else
                    tryExecute(conn, s.fallback);
            } else if (s.raises) {
                throw;
            }
        }
    }
}


// One token of a SQLite statement's text: [begin, end).
struct SqlToken {
    enum Kind { End, Word, Quoted, Open, Close, Comma, Other } kind = End;
    qsizetype begin = 0;
    qsizetype end = 0;
};

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'$' || c.unicode() >= 0x80;
}

// The token at or after i, past spaces and comments. Every call returns a
// token ending after i or the End token at the text's end, so a walk of the
// text by successive tokens advances and is linear in the text.
SqlToken nextSqlToken(const QString& s, qsizetype i)
{
    const qsizetype n = s.size();
    for (;;) {
        while (i < n && s.at(i).isSpace())
            ++i;
        if (i + 1 < n && s.at(i) == u'-' && s.at(i + 1) == u'-') {
            while (i < n && s.at(i) != u'\n')
                ++i;
        } else if (i + 1 < n && s.at(i) == u'/' && s.at(i + 1) == u'*') {
            const qsizetype close = s.indexOf(QStringLiteral("*/"), i + 2);
            i = close < 0 ? n : close + 2;
        } else {
            break;
        }
    }
    if (i >= n)
        return {SqlToken::End, n, n};
    const QChar c = s.at(i);
    if (c == u'\'' || c == u'"' || c == u'`' || c == u'[') {
        const QChar close = c == u'[' ? u']' : c;
        qsizetype j = i + 1;
        while (j < n) {
            if (s.at(j) == close) {
                if (close != u']' && j + 1 < n && s.at(j + 1) == close) {
                    j += 2;  // a doubled quote stands for itself
                    continue;
                }
                break;
            }
            ++j;
        }
        return {SqlToken::Quoted, i, std::min(j + 1, n)};
    }
    if (c == u'(')
        return {SqlToken::Open, i, i + 1};
    if (c == u')')
        return {SqlToken::Close, i, i + 1};
    if (c == u',')
        return {SqlToken::Comma, i, i + 1};
    if (isWordChar(c)) {
        qsizetype j = i + 1;
        while (j < n && isWordChar(s.at(j)))
            ++j;
        return {SqlToken::Word, i, j};
    }
    return {SqlToken::Other, i, i + 1};
}

// A name token's name: quotes taken off, a doubled quote made one.
QString unquotedName(const QString& s, const SqlToken& t)
{
    if (t.kind != SqlToken::Quoted)
        return s.mid(t.begin, t.end - t.begin);
    const QChar close = s.at(t.begin) == u'[' ? u']' : s.at(t.begin);
    QString inner = s.mid(t.begin + 1, std::max<qsizetype>(0, t.end - t.begin - 2));
    if (close != u']')
        inner.replace(QString(2, close), QString(close));
    return inner;
}

bool isKeyword(const QString& s, const SqlToken& t, QLatin1StringView word)
{
    return t.kind == SqlToken::Word && QStringView(s).mid(t.begin, t.end - t.begin).compare(word, Qt::CaseInsensitive) == 0;
}

// Words that start a table constraint where a column definition would.
bool startsTableConstraint(const QString& s, const SqlToken& t)
{
    for (const char* w : {"CONSTRAINT", "PRIMARY", "UNIQUE", "CHECK", "FOREIGN"})
        if (isKeyword(s, t, QLatin1StringView(w)))
            return true;
    return false;
}

// Words that end a column's type name: the start of a column constraint.
bool endsTypeName(const QString& s, const SqlToken& t)
{
    for (const char* w : {"CONSTRAINT", "PRIMARY", "NOT", "NULL", "UNIQUE", "CHECK", "DEFAULT", "COLLATE",
                          "REFERENCES", "GENERATED", "AS"})
        if (isKeyword(s, t, QLatin1StringView(w)))
            return true;
    return false;
}

// Runs a statement that reads one value; Empty when it fails or has no row.
Variant scalarOrNull(db::Connection& conn, const QString& sql, const std::vector<Variant>& params = {})
{
    try {
        db::Recordset rs = conn.execute(sql, params);
        if (rs.recordCount() > 0) {
            rs.moveFirst();
            return rs.value(qint32(0));
        }
    } catch (const Failure&) {
    }
    return Variant();
}

void traceTable(const QString& line)
{
    DictionaryUtils::Trace(line, QStringLiteral("Extract"));
}

// Adds a column, unless another writer added it since the columns were
// read: a SQLite file's columns are read outside any transaction.
void addSqliteColumn(db::Connection& conn, const QString& T, const Tbl::Column& c, bool typed, bool strict)
{
    try {
        conn.executeNonQuery(QStringLiteral("ALTER TABLE ") + sqliteQuote(T) + QStringLiteral(" ADD COLUMN ") +
                             sqliteQuote(c.name) + u' ' + sqliteColumnType(c.size, typed, strict));
    } catch (const Failure&) {
        for (const auto& have : conn.columns(T))
            if (have.name.compare(c.name, Qt::CaseInsensitive) == 0)
                return;
        throw;
    }
}

// SQLite's documented way of changing a table's columns, inside the
// caller's transaction (which the caller began with foreign keys off): a
// new table from the old one's CREATE text revised, its rows copied (rowids
// kept where the table has them), the old table dropped and the new one
// renamed to its name with the legacy rename (so views and other tables'
// triggers that name the table are left as they are, and read the new one),
// its indexes and triggers made again from their own texts (found however
// their text spells the table's name: SQLite compares names without case),
// its AUTOINCREMENT counter kept, and, when checkForeignKeys, the foreign
// keys checked. False, with nothing changed, when the table's CREATE text is
// not one revisedSqliteCreate reads.
bool rebuildSqliteTable(db::Connection& conn, const QString& T,
                        const std::vector<std::pair<QString, QString>>& retyped, const QStringList& added,
                        bool checkForeignKeys)
{
    const QString table = scalarOrNull(conn, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND "
                                                            "name = ? COLLATE NOCASE"),
                                       {Variant(T)})
                              .toString();
    const QString createSql = scalarOrNull(conn, QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' "
                                                                "AND name = ?"),
                                           {Variant(table)})
                                  .toString();
    const QString rebuilt = table + QStringLiteral("__rebuild");
    const QString create = Tbl::revisedSqliteCreate(createSql, sqliteQuote(rebuilt), retyped, added);
    if (table.isEmpty() || create.isEmpty())
        return false;
    QStringList remade;  // the table's indexes and triggers, in the order they were made
    {
        db::Recordset rs = conn.execute(QStringLiteral("SELECT sql FROM sqlite_master WHERE tbl_name = ? COLLATE NOCASE "
                                                       "AND type IN ('index', 'trigger') AND sql IS NOT NULL "
                                                       "ORDER BY rowid"),
                                        {Variant(table)});
        if (rs.recordCount() > 0)
            for (rs.moveFirst(); !rs.eof(); rs.moveNext())
                remade << rs.value(qint32(0)).toString();
    }
    QStringList copied;
    {
        db::Recordset info = conn.execute(QStringLiteral("PRAGMA table_info(") + sqliteQuote(table) + u')');
        if (info.recordCount() > 0)
            for (info.moveFirst(); !info.eof(); info.moveNext())
                copied << sqliteQuote(info.value(QStringLiteral("name")).toString());
    }
    const Variant sequence = scalarOrNull(conn, QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = ?"),
                                          {Variant(table)});
    const bool legacyRename = scalarOrNull(conn, QStringLiteral("PRAGMA legacy_alter_table")).toInt32() != 0;
    const auto restore = [&] {
        tryExecute(conn, QStringLiteral("PRAGMA legacy_alter_table = ") + (legacyRename ? u'1' : u'0'));
    };
    conn.savepoint();
    try {
        conn.executeNonQuery(create);
        const QString columns = copied.join(QStringLiteral(", "));
        const auto copy = [&](const QString& rowid) {
            return QStringLiteral("INSERT INTO ") + sqliteQuote(rebuilt) + QStringLiteral(" (") + rowid + columns +
                   QStringLiteral(") SELECT ") + rowid + columns + QStringLiteral(" FROM ") + sqliteQuote(table);
        };
        // A rowid table keeps its rowids; a WITHOUT ROWID table (or one with
        // a column named rowid) copies its columns alone.
        if (!tryExecute(conn, copy(QStringLiteral("rowid, "))))
            conn.executeNonQuery(copy(QString()));
        conn.executeNonQuery(QStringLiteral("DROP TABLE ") + sqliteQuote(table));
        conn.executeNonQuery(QStringLiteral("PRAGMA legacy_alter_table = 1"));
        conn.executeNonQuery(QStringLiteral("ALTER TABLE ") + sqliteQuote(rebuilt) + QStringLiteral(" RENAME TO ") +
                             sqliteQuote(table));
        for (const QString& sql : remade)
            conn.executeNonQuery(sql);
        if (!sequence.isNull() && !sequence.isEmpty())
            conn.executeNonQuery(QStringLiteral("UPDATE sqlite_sequence SET seq = max(seq, ?) WHERE name = ?"),
                                 {sequence, Variant(table)});
        if (checkForeignKeys) {
            db::Recordset broken = conn.execute(QStringLiteral("PRAGMA foreign_key_check(") + sqliteQuote(table) + u')');
            if (broken.recordCount() > 0)
                throw Failure(model::err::kNotAutoCreatable, QStringLiteral("Table.Create"),
                              QStringLiteral("The table %1 cannot be changed: its rows would break its foreign keys.")
                                  .arg(table));
        }
        conn.release();
    } catch (...) {
        conn.rollbackTo();
        restore();
        throw;
    }
    restore();
    return true;
}

}  // namespace

Tbl::Tbl() = default;

Tbl::~Tbl()
{
    try {
        kept_.reset();
    } catch (...) {
        // Closing a connection at the end of the object's life has no one to report to.
    }
}

Tbl::Shape Tbl::shapeOf(Entity& Ent)
{
    Shape shape;
    shape.tableName = Ent.TableName();
    shape.pkColumn = Ent.PKColumn();
    shape.isPKSurrogate = Ent.IsPKSurrogate();
    for (const auto& field : *Ent.Attributes())
        shape.fields.push_back({field->ColumnName(), field->ColumnSize()});
    if (Ent.SelectedMetaFields()) {
        const db::Recordset meta = Ent.CustomColumns();
        for (const auto& f : meta.fields())
            shape.metaColumns.push_back({f.name, f.definedSize});
    }
    return shape;
}

std::vector<Tbl::Statement> Tbl::sqlServerStatements(const Shape& shape, const QString& T)
{
    const QString table = sqlServerQuote(T);
    const QString h = QStringLiteral("ALTER TABLE ") + table + u' ';
    std::vector<Statement> out;
    out.push_back({QStringLiteral("CREATE TABLE ") + table + QStringLiteral("([") + kPlaceholder +
                       QStringLiteral("] [int])"),
                   QString(), false});
    auto addColumn = [&](const Column& c) {
        const QString d = sqlServerColumn(c);
        out.push_back({h + QStringLiteral("ADD ") + d, h + QStringLiteral("ALTER COLUMN ") + d, true});
    };
    for (const auto& c : shape.fields)
        addColumn(c);
    out.push_back({h + QStringLiteral("DROP COLUMN ") + kPlaceholder, QString(), false});
    for (const auto& c : shape.metaColumns)
        addColumn(c);
    if (shape.isPKSurrogate && !shape.pkColumn.isEmpty())
        out.push_back({h + QStringLiteral("ADD ") + sqlServerQuote(shape.pkColumn) + QStringLiteral(" INT IDENTITY"),
                       QString(), false});
    if (!shape.pkColumn.isEmpty())
        out.push_back({h + QStringLiteral("ADD CONSTRAINT ") + sqlServerQuote(QStringLiteral("PK_") + T) +
                           QStringLiteral(" PRIMARY KEY (") + sqlServerQuote(shape.pkColumn) + u')',
                       QString(), false});
    return out;
}

std::vector<Tbl::Statement> Tbl::mySqlStatements(const Shape& shape)
{
    const QString table = mySqlQuote(shape.tableName);
    const QString h = QStringLiteral("ALTER TABLE ") + table + u' ';
    std::vector<Statement> out;
    out.push_back({QStringLiteral("CREATE TABLE IF NOT EXISTS ") + table + QStringLiteral(" ( ") + kPlaceholder +
                       QStringLiteral(" INT) DEFAULT CHARSET=utf8mb4"),
                   QString(), true});
    for (const auto& c : shape.fields) {
        const QString d = mySqlQuote(c.name) + u' ' + mySqlType(c.size);
        out.push_back({h + QStringLiteral("ADD ") + d, h + QStringLiteral(" CHANGE ") + mySqlQuote(c.name) + u' ' + d,
                       true});
    }
    out.push_back({h + QStringLiteral(" DROP COLUMN ") + kPlaceholder, QString(), false});
    for (const auto& c : shape.metaColumns) {
        const QString d = u' ' + mySqlQuote(c.name) + u' ' + mySqlType(c.size);
        out.push_back({h + QStringLiteral("ADD ") + d, h + QStringLiteral(" CHANGE ") + mySqlQuote(c.name) + u' ' + d,
                       true});
    }
    return out;
}

QString Tbl::sqliteCreateStatement(const Shape& shape, const QString& T, bool typed)
{
    QStringList columns;
    for (const auto* list : {&shape.fields, &shape.metaColumns})
        for (const auto& c : *list)
            columns << sqliteQuote(c.name) + u' ' + sqliteType(c.size, typed);
    if (typed) {
        const QString key = surrogateColumn(shape);
        if (!key.isEmpty())
            columns << sqliteQuote(key) + QStringLiteral(" INTEGER PRIMARY KEY AUTOINCREMENT");
    }
    if (columns.isEmpty())
        columns << sqliteQuote(kPlaceholder) + QStringLiteral(" INT");
    return QStringLiteral("CREATE TABLE IF NOT EXISTS ") + sqliteQuote(T) + QStringLiteral(" (") +
           columns.join(QStringLiteral(", ")) + u')';
}

QString Tbl::revisedSqliteCreate(const QString& createSql, const QString& newName,
                                 const std::vector<std::pair<QString, QString>>& retyped, const QStringList& added)
{
    const QString& s = createSql;
    auto next = [&s](const SqlToken& t) { return nextSqlToken(s, t.end); };
    // CREATE [TEMP|TEMPORARY] TABLE [IF NOT EXISTS] [schema.]name (
    SqlToken t = nextSqlToken(s, 0);
    if (!isKeyword(s, t, QLatin1StringView("CREATE")))
        return QString();
    t = next(t);
    if (isKeyword(s, t, QLatin1StringView("TEMP")) || isKeyword(s, t, QLatin1StringView("TEMPORARY")))
        t = next(t);
    if (!isKeyword(s, t, QLatin1StringView("TABLE")))
        return QString();
    t = next(t);
    if (isKeyword(s, t, QLatin1StringView("IF"))) {
        t = next(next(next(t)));  // IF NOT EXISTS
    }
    if (t.kind != SqlToken::Word && t.kind != SqlToken::Quoted)
        return QString();
    const qsizetype nameBegin = t.begin;
    qsizetype nameEnd = t.end;
    t = next(t);
    if (t.kind == SqlToken::Other && s.at(t.begin) == u'.') {
        t = next(t);
        if (t.kind != SqlToken::Word && t.kind != SqlToken::Quoted)
            return QString();
        nameEnd = t.end;
        t = next(t);
    }
    if (t.kind != SqlToken::Open)
        return QString();

    std::vector<TextSplice::Edit> edits{{nameBegin, nameEnd, newName}};
    // One pass over the column list. A definition's state: 0 before its
    // first token, 1 after a column's name, 2 in its type name, 3 past it.
    int state = 0;
    int depth = 1;
    bool inTypeSize = false;  // in the parentheses of the type name, e.g. VARCHAR(50)
    bool column = false;
    bool columnsEnded = false;  // a table constraint came: no column follows
    QString name;
    qsizetype typeBegin = 0, typeEnd = 0;
    qsizetype lastColumnEnd = -1;  // after the last token of the last column definition
    qsizetype itemEnd = -1;
    auto endItem = [&] {
        if (!column)
            return;
        lastColumnEnd = itemEnd;
        for (const auto& [col, type] : retyped) {
            if (col.compare(name, Qt::CaseInsensitive) != 0)
                continue;
            edits.push_back({typeBegin, typeEnd, typeBegin == typeEnd ? u' ' + type : type});
            break;
        }
    };
    for (t = next(t); depth > 0; t = next(t)) {
        if (t.kind == SqlToken::End)
            return QString();
        if (t.kind == SqlToken::Open) {
            ++depth;
            if (depth == 2 && state == 2)
                inTypeSize = true;
            else if (depth == 2 && state != 0)
                state = 3;
        } else if (t.kind == SqlToken::Close) {
            --depth;
            if (depth == 1 && inTypeSize) {
                inTypeSize = false;
                typeEnd = t.end;
                state = 3;
            }
            if (depth == 0) {
                endItem();
                break;
            }
        } else if (depth == 1 && t.kind == SqlToken::Comma) {
            endItem();
            state = 0;
            column = false;
            continue;
        } else if (depth == 1 && state == 0) {
            if (t.kind == SqlToken::Word && startsTableConstraint(s, t)) {
                columnsEnded = true;
                state = 3;
            } else if (!columnsEnded && (t.kind == SqlToken::Word || t.kind == SqlToken::Quoted)) {
                column = true;
                name = unquotedName(s, t);
                typeBegin = typeEnd = t.end;
                state = 1;
            } else {
                state = 3;
            }
        } else if (depth == 1 && (state == 1 || state == 2)) {
            if (t.kind == SqlToken::Word && !endsTypeName(s, t)) {
                if (state == 1)
                    typeBegin = t.begin;
                typeEnd = t.end;
                state = 2;
            } else {
                state = 3;
            }
        }
        if (depth >= 1)
            itemEnd = t.end;
    }
    if (lastColumnEnd < 0)
        return QString();
    if (!added.isEmpty())
        edits.push_back({lastColumnEnd, lastColumnEnd, QStringLiteral(", ") + added.join(QStringLiteral(", "))});
    QString out;
    if (!TextSplice::apply(s, std::move(edits), &out))
        return QString();
    return out;
}

std::pair<QString, QString> Tbl::mySqlColumnDefinition(const QString& create, const QString& name)
{
    for (const QString& line : create.split(u'\n')) {
        const QString t = line.trimmed();
        if (!t.startsWith(u'`'))
            continue;
        QString read;
        qsizetype i = 1;
        for (; i < t.size(); ++i) {
            if (t.at(i) == u'`') {
                if (i + 1 < t.size() && t.at(i + 1) == u'`') {
                    read += u'`';
                    ++i;
                    continue;
                }
                break;
            }
            read += t.at(i);
        }
        if (i >= t.size() || read.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        QString rest = t.mid(i + 1).trimmed();
        if (rest.endsWith(u','))
            rest.chop(1);
        const qsizetype space = rest.indexOf(u' ');
        return space < 0 ? std::pair{rest, QString()} : std::pair{rest.left(space), rest.mid(space)};
    }
    return {};
}

QString Tbl::deleteStatement(const QString& tableName, db::Dialect dialect)
{
    return QStringLiteral("DELETE FROM ") + db::Connection::quoteIdentifier(tableName, dialect);
}

void Tbl::refuseRulesCatalog(const QString& CnStr, const QString& source)
{
    const db::StoreInfo target = db::StoreResolver::resolve(CnStr);
    // The catalog the system installs, and the one the rules string names
    // (which may be an SQLite file elsewhere).
    db::StoreInfo installed;
    installed.kind = db::StoreKind::OwnServer;
    installed.catalog = kRulesCatalog;
    installed.filePath = db::OwnServer::catalogPath(kRulesCatalog);
    bool refused = db::StoreResolver::isSameDatabase(target, installed);
    if (!refused) {
        const QString rulesCnStr = modConnectionString::GetCnStr();
        refused = !rulesCnStr.isEmpty()
                  && db::StoreResolver::isSameDatabase(target, db::StoreResolver::resolve(rulesCnStr));
    }
    if (refused)
        throw Failure(model::err::kRulesCatalogRefused, source,
                      QStringLiteral("The rules database cannot hold output tables."));
}

bool Tbl::Create(const QString& CnStr, const std::shared_ptr<Entity>& Ent, bool UseTmpTbls,
                 const QString& UniqueTblPrefix)
{
    GM_TRY {
        if (!Ent)
            raiseRuntime(91);
        refuseRulesCatalog(CnStr, QStringLiteral("Table.Create"));
        Database().Create(CnStr, QString());
        const db::StoreInfo info = db::StoreResolver::resolve(CnStr);
        const Shape shape = shapeOf(*Ent);
        const QString T = OutputTableName(shape.tableName, UseTmpTbls, UniqueTblPrefix, info.kind);
        switch (info.kind) {
        case db::StoreKind::OwnServer:
        case db::StoreKind::SqliteFile:
            createSqlite(CnStr, shape, T, true);
            break;
        case db::StoreKind::ExcelWorkbook:
            createSqlite(CnStr, shape, T, false);
            break;
        case db::StoreKind::SqlServer:
            createSql(CnStr, shape, T, UseTmpTbls);
            break;
        case db::StoreKind::MySql:
            createMySql(CnStr, shape);
            break;
        case db::StoreKind::Access:
            throw db::Connection::accessUnavailable(QStringLiteral("Table.Create"));
        default:
            throw Failure(model::err::kNotAutoCreatable, QStringLiteral("Table.Create"),
                          QStringLiteral("The Database provider ") + info.reportedProvider +
                              QStringLiteral(" not supported for automatic creation.  You may still be able to "
                                             "extract to it, but you must create it yourself."));
        }
        return true;
    } GM_CATCH("Tbl.Create(CnStr,Ent,UseTmpTbls,UniqueTblPrefix)", CnStr, Ent, UseTmpTbls, UniqueTblPrefix)
}

void Tbl::createSql(const QString& CnStr, const Shape& shape, const QString& T, bool UseTmpTbls)
{
    GM_TRY {
        auto conn = std::make_unique<db::Connection>(CnStr);
        runStatements(*conn, sqlServerStatements(shape, T));
        if (UseTmpTbls)
            kept_ = std::move(conn);
    } GM_CATCH("Tbl.CreateSQL(CnStr,Ent,UseTmpTbls,UniqueTblPrefix)", CnStr, Variant::nothing(), UseTmpTbls, T)
}

void Tbl::createMySql(const QString& CnStr, const Shape& shape)
{
    GM_TRY {
        QString cnStr = CnStr;
        db::Connection conn(modConnectionString::ReformatMySQLCnStr(cnStr, false));
        // The statements' texts, each column's ADD answered by the server's
        // own error number (addMySqlColumn) rather than by a blind fallback.
        // The table is this run's own when, just after its CREATE, it still
        // has the placeholder column that only a creation gives it.
        std::vector<const Column*> columns;  // in the order of their statements
        for (const auto* list : {&shape.fields, &shape.metaColumns})
            for (const auto& c : *list)
                columns.push_back(&c);
        size_t next = 0;
        bool ownTable = false;
        for (const auto& statement : mySqlStatements(shape)) {
            if (!statement.fallback.isEmpty()) {
                addMySqlColumn(conn, shape.tableName, *columns.at(next++), ownTable);
            } else if (statement.raises) {
                conn.executeNonQuery(statement.sql);
                ownTable = !scalarOrNull(conn, QStringLiteral("SELECT 1 FROM information_schema.COLUMNS WHERE "
                                                              "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ? AND "
                                                              "COLUMN_NAME = ?"),
                                         {Variant(shape.tableName), Variant(kPlaceholder)})
                                .isEmpty();
            } else {
                tryExecute(conn, statement.sql);
            }
        }
    } GM_CATCH("Tbl.CreateMySQL(CnStr,Ent)", CnStr, Variant::nothing())
}

void Tbl::createSqlite(const QString& CnStr, const Shape& shape, const QString& T, bool typed)
{
    GM_TRY {
        if (!typed && shape.fields.empty() && shape.metaColumns.empty())
            return;  // a sheet needs at least one header cell
        db::Connection conn(CnStr);
        // The table is read and completed inside one transaction, so a
        // rebuild and the columns added after it are kept together or not
        // at all. A workbook's transaction holds the workbook's writer lock
        // from before the file is read until its columns are written: another
        // run adding the same columns waits, then reads them here. A rebuild
        // needs foreign keys off, which SQLite changes only outside a
        // transaction; they are set back afterwards.
        const bool foreignKeys =
            typed && scalarOrNull(conn, QStringLiteral("PRAGMA foreign_keys")).toInt32() != 0;
        if (foreignKeys)
            conn.executeNonQuery(QStringLiteral("PRAGMA foreign_keys = OFF"));
        const auto restore = [&] {
            if (foreignKeys)
                tryExecute(conn, QStringLiteral("PRAGMA foreign_keys = ON"));
        };
        conn.savepoint();
        try {
            completeSqlite(conn, shape, T, typed, foreignKeys);
            conn.release();
        } catch (...) {
            conn.rollbackTo();
            restore();
            throw;
        }
        restore();
    } GM_CATCH("Tbl.CreateSQLite(CnStr,Ent)", CnStr, Variant::nothing())
}

void Tbl::completeSqlite(db::Connection& conn, const Shape& shape, const QString& T, bool typed,
                         bool checkForeignKeys)
{
    std::vector<db::ColumnInfo> existing;
    try {
        existing = conn.columns(T);
    } catch (const Failure&) {
        conn.executeNonQuery(sqliteCreateStatement(shape, T, typed));
        return;
    }
    auto find = [&existing](const QString& name) -> const db::ColumnInfo* {
        for (const auto& c : existing)
            if (c.name.compare(name, Qt::CaseInsensitive) == 0)
                return &c;
        return nullptr;
    };
    const bool strict = typed && scalarOrNull(conn, QStringLiteral("SELECT strict FROM pragma_table_list WHERE "
                                                                   "name = ? COLLATE NOCASE AND schema = 'main'"),
                                              {Variant(T)})
                                         .toInt32() != 0;
    std::vector<Column> missing;
    std::vector<std::pair<QString, QString>> widened;  // columns whose declared size would cut the dataset's values
    QStringList larger;                                  // columns declared another size that holds the values
    for (const auto* list : {&shape.fields, &shape.metaColumns}) {
        for (const auto& c : *list) {
            const db::ColumnInfo* have = find(c.name);
            if (!have) {
                missing.push_back(c);
            } else if (typed && !have->numeric && have->definedSize != definedSizeOf(c.size)) {
                if (have->cutsText() && have->definedSize < definedSizeOf(c.size))
                    widened.emplace_back(have->name, sqliteColumnType(c.size, true, strict));
                else
                    larger << have->name;
            }
        }
    }
    QStringList added;  // the surrogate key, which ADD COLUMN cannot make
    const QString key = typed ? surrogateColumn(shape) : QString();
    if (!key.isEmpty() && !find(key)) {
        bool hasKey = false;
        db::Recordset info = conn.execute(QStringLiteral("PRAGMA table_info(") + sqliteQuote(T) + u')');
        if (info.recordCount() > 0)
            for (info.moveFirst(); !info.eof(); info.moveNext())
                hasKey = hasKey || info.value(QStringLiteral("pk")).toInt32() > 0;
        if (hasKey)
            traceTable(QStringLiteral("The table %1 keeps its own primary key: the key column %2 is not added.")
                           .arg(T, key));
        else
            added << sqliteQuote(key) + QStringLiteral(" INTEGER PRIMARY KEY AUTOINCREMENT");
    }
    if (!larger.isEmpty())
        traceTable(QStringLiteral("The table %1 is not changed for the sizes of %2: SQLite keeps a value of any length "
                                  "in these columns and their declared sizes hold the dataset's values.")
                       .arg(T, larger.join(QStringLiteral(", "))));
    if (!widened.empty() || !added.isEmpty()) {
        QStringList what;
        for (const auto& [name, type] : widened)
            what << QStringLiteral("%1 declared %2").arg(name, type);
        if (!added.isEmpty())
            what << QStringLiteral("the key column %1 added").arg(key);
        if (rebuildSqliteTable(conn, T, widened, added, checkForeignKeys))
            traceTable(QStringLiteral("The table %1 was rebuilt (%2), keeping its rows, keys, constraints, defaults, "
                                      "indexes, triggers and the views over it.")
                           .arg(T, what.join(QStringLiteral(", "))));
        else
            traceTable(QStringLiteral("The table %1 is left as it is (%2 not made): its CREATE TABLE text cannot be "
                                      "read for a rebuild; longer values are cut to its columns' sizes.")
                           .arg(T, what.join(QStringLiteral(", "))));
    }
    for (const auto& c : missing)
        addSqliteColumn(conn, T, c, typed, strict);
}

void Tbl::DeleteTableData(const QString& CnStr, const std::shared_ptr<Entity>& Ent)
{
    try {
        if (!Ent)
            raiseRuntime(91);
        refuseRulesCatalog(CnStr, QStringLiteral("Table.DeleteTableData"));
        db::Connection conn(CnStr);
        const db::Dialect dialect = conn.dialect();
        conn.executeNonQuery(deleteStatement(Ent->TableName(), dialect));
    } catch (const Failure& f) {
        DictionaryUtils::Trace(QStringLiteral("Clearing the table of dataset ") +
                                   (Ent ? Ent->EntityName() : QString()) + QStringLiteral(" failed: ") +
                                   QString::number(f.number()) + QStringLiteral(" ") +
                                   f.description().section(u'\n', 0, 0),
                               QStringLiteral("Extract"));
    } catch (...) {
        DictionaryUtils::Trace(QStringLiteral("Clearing a dataset's table failed."), QStringLiteral("Extract"));
    }
}
