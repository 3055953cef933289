#include "shared/model/Tbl.h"

#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <optional>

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

Variant scalarOrNull(db::Connection& conn, const QString& sql, const std::vector<Variant>& params);
bool tryExecute(db::Connection& conn, const QString& sql);
bool isWordChar(QChar c);

// The columns whose growth the server refused, each as storeKey + '\n' +
// table + '\n' + column, lower case: the run gives them their values whole.
struct RefusedGrowths {
    std::mutex mutex;
    QSet<QString> keys;
    std::atomic<bool> any{false};  // read without the lock by every row that cuts a value
};

RefusedGrowths& refusedGrowths()
{
    static RefusedGrowths r;
    return r;
}

QString refusedGrowthKey(const QString& cnStr, const QString& table, const QString& column)
{
    const db::StoreInfo info = db::StoreResolver::resolve(cnStr);
    return (info.host.toLower() + u':' + QString::number(info.port) + u'/' + info.catalog + u'\n' + table + u'\n' +
            column)
        .toLower();
}

void noteGrowth(const QString& key, bool refused)
{
    RefusedGrowths& r = refusedGrowths();
    std::lock_guard lock(r.mutex);
    if (refused)
        r.keys.insert(key);
    else
        r.keys.remove(key);
    r.any = !r.keys.isEmpty();
}

QString shownValue(const Variant& v)
{
    return v.isNull() ? QStringLiteral("NULL") : v.toString();
}

// What the server reads back of a column's definition besides its type:
// character set, collation, NULL, default, comment, extra and generation.
std::vector<std::pair<QString, QString>> columnAttributes(db::Connection& conn, const QString& tableName,
                                                          const QString& column)
{
    static const char* const names[] = {"character set", "collation", "NULL",      "default",
                                        "comment",       "extra",     "generation"};
    db::Recordset rs = conn.execute(
        QStringLiteral("SELECT CHARACTER_SET_NAME, COLLATION_NAME, IS_NULLABLE, COLUMN_DEFAULT, COLUMN_COMMENT, EXTRA, "
                       "GENERATION_EXPRESSION FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND "
                       "TABLE_NAME = ? AND COLUMN_NAME = ?"),
        {Variant(tableName), Variant(column)});
    std::vector<std::pair<QString, QString>> out;
    if (rs.recordCount() == 0)
        return out;
    rs.moveFirst();
    for (qint32 i = 0; i < qint32(std::size(names)); ++i)
        out.emplace_back(QString::fromLatin1(names[i]), shownValue(rs.value(i)));
    return out;
}

// One part of a key, as SHOW INDEX reports it.
struct KeyPart {
    QString key;
    QString seq;
    QString column;
    QString subPart;  // "NULL": the whole column
    QString type;     // BTREE, HASH, FULLTEXT, SPATIAL...
    bool unique = false;
    bool descending = false;  // Collation "D"
    QString comment;          // Index_comment
    bool ignored = false;     // an IGNORED key
};

// The parts of every key of quotedTable, in the server's order (key by
// key, each in its parts' order).
std::vector<KeyPart> allKeys(db::Connection& conn, const QString& quotedTable)
{
    std::vector<KeyPart> all;
    db::Recordset rs = conn.execute(QStringLiteral("SHOW INDEX FROM ") + quotedTable);
    if (rs.recordCount() == 0)
        return all;
    const qint32 ignored = rs.fieldIndex(QStringLiteral("Ignored"));
    for (rs.moveFirst(); !rs.eof(); rs.moveNext())
        all.push_back({rs.value(QStringLiteral("Key_name")).toString(),
                       rs.value(QStringLiteral("Seq_in_index")).toString(),
                       rs.value(QStringLiteral("Column_name")).toString(),
                       shownValue(rs.value(QStringLiteral("Sub_part"))),
                       rs.value(QStringLiteral("Index_type")).toString(),
                       rs.value(QStringLiteral("Non_unique")).toInt32() == 0,
                       shownValue(rs.value(QStringLiteral("Collation"))) == u'D',
                       rs.value(QStringLiteral("Index_comment")).isNull()
                           ? QString()
                           : rs.value(QStringLiteral("Index_comment")).toString(),
                       ignored >= 0 && shownValue(rs.value(ignored)).compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0});
    return all;
}

// The parts of the keys in keys that have column among their parts.
std::vector<KeyPart> keysWith(const std::vector<KeyPart>& keys, const QString& column)
{
    QSet<QString> over;
    for (const KeyPart& p : keys)
        if (p.column.compare(column, Qt::CaseInsensitive) == 0)
            over.insert(p.key);
    std::vector<KeyPart> out;
    for (const KeyPart& p : keys)
        if (over.contains(p.key))
            out.push_back(p);
    return out;
}

// The parts of every key of quotedTable that has column among its parts.
std::vector<KeyPart> keysOver(db::Connection& conn, const QString& quotedTable, const QString& column)
{
    return keysWith(allKeys(conn, quotedTable), column);
}

// How the keys in after differ from those in before (each key of before
// looked up in after by name): a key lost, one whose kind or uniqueness
// changed, a part over another column, a part that now holds a prefix of
// its column or the whole of it ("it" when that is column, the one a change
// grew). Empty when none did.
QStringList keyChanges(const std::vector<KeyPart>& before, const std::vector<KeyPart>& after,
                       const QString& column = QString())
{
    QStringList changes;
    QSet<QString> lost;
    for (const KeyPart& b : before) {
        if (lost.contains(b.key))
            continue;
        const auto a = std::find_if(after.begin(), after.end(),
                                    [&](const KeyPart& p) { return p.key == b.key && p.seq == b.seq; });
        if (a == after.end()) {
            lost.insert(b.key);
            changes << QStringLiteral("its key %1 would be lost").arg(b.key);
            continue;
        }
        if (a->type != b.type && b.seq == u'1')
            changes << QStringLiteral("its key %1 would become %2 instead of %3").arg(b.key, a->type, b.type);
        if (a->unique != b.unique && b.seq == u'1')
            changes << (b.unique ? QStringLiteral("its key %1 would no longer be UNIQUE").arg(b.key)
                                 : QStringLiteral("its key %1 would become UNIQUE").arg(b.key));
        if (a->column.compare(b.column, Qt::CaseInsensitive) != 0)
            changes << QStringLiteral("its key %1 would hold %2 instead of %3").arg(b.key, a->column, b.column);
        else if (a->subPart != b.subPart)
            changes << (a->subPart == u"NULL"
                            ? QStringLiteral("its key %1 would hold the whole column%2 instead of its first %3 "
                                             "characters")
                                  .arg(b.key, b.column.compare(column, Qt::CaseInsensitive) == 0
                                                  ? QString()
                                                  : u' ' + b.column,
                                       b.subPart)
                            : QStringLiteral("its key %1 would hold only the first %2 characters of %3")
                                  .arg(b.key, a->subPart,
                                       b.column.compare(column, Qt::CaseInsensitive) == 0 ? QStringLiteral("it")
                                                                                            : b.column));
    }
    return changes;
}

// A string literal read as text in a session of mode: its quote doubled,
// and a backslash doubled where the mode reads it as an escape.
QString mySqlLiteral(QString text, db::MySqlMode mode)
{
    if (mode.backslashEscapes)
        text.replace(u'\\', QStringLiteral("\\\\"));
    return u'\'' + text.replace(u'\'', QStringLiteral("''")) + u'\'';
}

// The definition of the key whose parts are parts (in their order), as an
// ALTER TABLE's ADD takes it in a session of mode: its kind, name, parts
// with their prefixes and order, comment and IGNORED, and USING HASH for a
// HASH key. A BTREE key is left to the server's own choice, as declared
// without USING: a UNIQUE key the server cannot make as a BTREE (past the
// engine's key length) is then made HASH and seen as changed, rather than
// the whole change refused.
QString keyDefinition(const std::vector<KeyPart>& parts, db::MySqlMode mode)
{
    const KeyPart& k = parts.front();
    QString sql;
    if (k.key == u"PRIMARY")
        sql = QStringLiteral("PRIMARY KEY");
    else if (k.type == u"FULLTEXT" || k.type == u"SPATIAL")
        sql = k.type + QStringLiteral(" KEY ") + mySqlQuote(k.key);
    else
        sql = (k.unique ? QStringLiteral("UNIQUE KEY ") : QStringLiteral("KEY ")) + mySqlQuote(k.key);
    QStringList columns;
    for (const KeyPart& p : parts)
        columns << mySqlQuote(p.column) + (p.subPart == u"NULL" ? QString() : u'(' + p.subPart + u')') +
                       (p.descending ? QStringLiteral(" DESC") : QString());
    sql += QStringLiteral(" (") + columns.join(QStringLiteral(", ")) + u')';
    if (k.type == u"HASH")
        sql += QStringLiteral(" USING HASH");
    if (!k.comment.isEmpty())
        sql += QStringLiteral(" COMMENT ") + mySqlLiteral(k.comment, mode);
    if (k.ignored)
        sql += QStringLiteral(" IGNORED");
    return sql;
}

// The parts of key name in keys, in their order.
std::vector<KeyPart> partsOf(const std::vector<KeyPart>& keys, const QString& name)
{
    std::vector<KeyPart> parts;
    for (const KeyPart& p : keys)
        if (p.key == name)
            parts.push_back(p);
    return parts;
}

// How the session reads a statement's strings and quotes.
db::MySqlMode sessionMode(db::Connection& conn)
{
    return db::ReadOnlyStatement::modeOf(
        scalarOrNull(conn, QStringLiteral("SELECT @@SESSION.sql_mode"), {}).toString());
}

// What a change of a table's definition did to its keys.
struct KeysKept {
    QStringList redeclared;  // "uq (made BTREE, declared again as HASH)" per key the server changed and got back
    QStringList changes;     // what still differs from the keys as declared (keyChanges); empty: all kept
};

// The one road of every ALTER TABLE a run makes on a table it did not make
// (and on the copies it checks a change on): runs ALTER TABLE quotedTable
// clause, then compares every key of the table whole with declared (the
// keys as they were declared, SHOW INDEX before the change). The server
// rebuilds some keys of its own accord on any ALTER (MariaDB makes a UNIQUE
// key USING HASH over a short column BTREE): a key whose kind or uniqueness
// the server changed, or which it dropped, is declared again as it was in
// one more ALTER (DROP INDEX and ADD, which keep the key's name), and the
// keys are read again. What still differs is returned (keys over a column
// the clause grew that now hold a prefix of it, a key the server would not
// have back as declared); the caller undoes its change then. Raises what the
// server raises for the clause itself.
KeysKept restoreKeys(db::Connection& conn, const QString& quotedTable, const std::vector<KeyPart>& declared,
                     const QString& column);

KeysKept alterKeepingKeys(db::Connection& conn, const QString& quotedTable, const QString& clause,
                          const std::vector<KeyPart>& declared, const QString& column)
{
    conn.executeNonQuery(QStringLiteral("ALTER TABLE ") + quotedTable + u' ' + clause);
    return restoreKeys(conn, quotedTable, declared, column);
}

// The keys of quotedTable compared whole with declared, and those the
// server changed or dropped declared again (see alterKeepingKeys).
KeysKept restoreKeys(db::Connection& conn, const QString& quotedTable, const std::vector<KeyPart>& declared,
                     const QString& column)
{
    KeysKept kept;
    std::vector<KeyPart> now = allKeys(conn, quotedTable);
    // The keys of declared whose kind or uniqueness now differs, or which
    // are gone, each with what the server made of it ("" when gone).
    const auto changed = [&] {
        std::vector<std::pair<QString, QString>> out;
        QSet<QString> seen;
        for (const KeyPart& d : declared) {
            if (seen.contains(d.key))
                continue;
            seen.insert(d.key);
            const auto n = std::find_if(now.begin(), now.end(),
                                        [&](const KeyPart& p) { return p.key == d.key && p.seq == d.seq; });
            if (n == now.end() || n->type != d.type || n->unique != d.unique)
                out.emplace_back(d.key, n == now.end() ? QString() : n->type);
        }
        return out;
    };
    // One ALTER declares the keys named again; false when the server refuses it.
    std::optional<db::MySqlMode> mode;  // asked of the server the first time a key is declared again
    const auto redeclare = [&](const std::vector<std::pair<QString, QString>>& keys) {
        if (!mode)
            mode = sessionMode(conn);
        QStringList redo;
        for (const auto& [key, made] : keys) {
            if (!made.isEmpty())
                redo << (key == u"PRIMARY" ? QStringLiteral("DROP PRIMARY KEY")
                                           : QStringLiteral("DROP INDEX ") + mySqlQuote(key));
            redo << QStringLiteral("ADD ") + keyDefinition(partsOf(declared, key), *mode);
        }
        return tryExecute(conn, QStringLiteral("ALTER TABLE ") + quotedTable + u' ' + redo.join(QStringLiteral(", ")));
    };
    // Every key the server changed, in one ALTER: an ALTER rebuilds the
    // HASH keys it does not declare itself. Where the server refuses that
    // (a key it will not make as declared), each key is tried alone and
    // those it refuses alone are left as they are; the others are declared
    // again together. Each round leaves out the keys an earlier one could
    // not have back; at most three rounds, each on keys read afresh.
    QSet<QString> cannot;
    for (int round = 0; round < 3; ++round) {
        std::vector<std::pair<QString, QString>> keys;
        for (auto& k : changed())
            if (!cannot.contains(k.first))
                keys.push_back(std::move(k));
        if (keys.empty())
            break;
        if (redeclare(keys)) {
            for (const auto& entry : keys) {
                const QString& key = entry.first;
                const QString& made = entry.second;
                const auto d = std::find_if(declared.begin(), declared.end(), [&](const KeyPart& p) { return p.key == key; });
                const QString said = made.isEmpty()
                                         ? QStringLiteral("%1 (dropped, declared again as %2)").arg(key, d->type)
                                         : QStringLiteral("%1 (made %2, declared again as %3)").arg(key, made, d->type);
                if (!kept.redeclared.contains(said))
                    kept.redeclared << said;
            }
        } else {
            for (const auto& k : keys)
                if (!redeclare({k}))
                    cannot.insert(k.first);
        }
        now = allKeys(conn, quotedTable);
        // A key declared again that the server still makes otherwise (a
        // BTREE key it makes HASH past the engine's length) is left so.
        for (const auto& k : changed())
            if (std::any_of(keys.begin(), keys.end(), [&](const auto& tried) { return tried.first == k.first; }))
                cannot.insert(k.first);
    }
    kept.changes = keyChanges(declared, now, column);
    if (!kept.changes.isEmpty())
        kept.redeclared.clear();
    return kept;
}

// Whether the SQL expression expr names column: a quoted name or a bare
// word equal to it (any case), strings skipped. Linear in expr.
bool expressionReads(const QString& expr, const QString& column)
{
    const qsizetype n = expr.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = expr.at(i);
        if (c == u'\'' || c == u'"' || c == u'`') {
            QString read;
            qsizetype j = i + 1;
            for (; j < n; ++j) {
                if (c == u'\'' && expr.at(j) == u'\\' && j + 1 < n) {
                    ++j;
                    continue;
                }
                if (expr.at(j) == c) {
                    if (j + 1 < n && expr.at(j + 1) == c) {
                        read += c;
                        ++j;
                        continue;
                    }
                    break;
                }
                read += expr.at(j);
            }
            if (c != u'\'' && read.compare(column, Qt::CaseInsensitive) == 0)
                return true;
            i = j + 1;
        } else if (isWordChar(c)) {
            qsizetype j = i + 1;
            while (j < n && isWordChar(expr.at(j)))
                ++j;
            if (QStringView(expr).mid(i, j - i).compare(column, Qt::CaseInsensitive) == 0)
                return true;
            i = j;
        } else {
            ++i;
        }
    }
    return false;
}

// The generated columns of tableName that read column, each with its type.
QStringList generatedReaders(db::Connection& conn, const QString& tableName, const QString& column)
{
    QStringList out;
    db::Recordset rs = conn.execute(
        QStringLiteral("SELECT COLUMN_NAME, COLUMN_TYPE, GENERATION_EXPRESSION FROM information_schema.COLUMNS WHERE "
                       "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ? AND GENERATION_EXPRESSION IS NOT NULL "
                       "ORDER BY ORDINAL_POSITION"),
        {Variant(tableName)});
    if (rs.recordCount() > 0)
        for (rs.moveFirst(); !rs.eof(); rs.moveNext())
            if (expressionReads(rs.value(qint32(2)).toString(), column))
                out << QStringLiteral("%1 (%2)").arg(rs.value(qint32(0)).toString(), rs.value(qint32(1)).toString());
    return out;
}

// The name of the copy of a table a growth is first tried on.
const QString kProbeTable = QStringLiteral("xxx_temp_probe_delete_later_xxx");

// What a probe of a column's growth answers.
struct GrowthCheck {
    enum Kind { Ok, Keys, Row, Refused } kind = Ok;
    QString why;      // the key changes, or the server's reason
    qint32 code = 0;  // the server's error number of a refusal
};

// A copy of a table with no rows that only this session sees, on which the
// server answers what a change of one column would do. Made LIKE the table
// where the server allows it; otherwise (an InnoDB table with a FULLTEXT
// key, a partitioned table) of the table's columns, engine and row format
// with the keys over the column that are not FULLTEXT or SPATIAL, whose
// kind cannot change with the column's size. Its keys are the table's as
// declared (a copy LIKE a table rebuilds a UNIQUE key USING HASH over a short
// column as BTREE: it is declared again), and a change on it goes through
// alterKeepingKeys, as the change of the table would, and is compared with
// the table's own keys. Dropped at the end of its scope.
class GrowthProbe {
public:
    GrowthProbe(db::Connection& conn, const QString& tableName, const QString& column)
        : conn_(conn), tableName_(tableName), column_(column)
    {
    }
    ~GrowthProbe() { drop(); }
    GrowthProbe(const GrowthProbe&) = delete;
    GrowthProbe& operator=(const GrowthProbe&) = delete;

    // Makes the copy afresh (a key made HASH by one check stays so when the
    // column shrinks again); false with *why set when neither way can.
    bool make(QString* why)
    {
        drop();
        const QString probe = mySqlQuote(kProbeTable);
        const QString table = mySqlQuote(tableName_);
        if (like_) {
            try {
                conn_.executeNonQuery(QStringLiteral("CREATE TEMPORARY TABLE ") + probe + QStringLiteral(" LIKE ") +
                                      table);
                made_ = true;
                declared_ = allKeys(conn_, table);
                restoreKeys(conn_, probe, declared_, column_);
                return true;
            } catch (const Failure& f) {
                like_ = false;
                *why = f.description().section(u'\n', 0, 0).trimmed();
            }
        }
        try {
            db::Recordset t = conn_.execute(QStringLiteral("SELECT ENGINE, ROW_FORMAT FROM information_schema.TABLES "
                                                           "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ?"),
                                            {Variant(tableName_)});
            QString options;
            if (t.recordCount() > 0) {
                t.moveFirst();
                const QString engine = t.value(qint32(0)).toString();
                const QString format = t.value(qint32(1)).toString();
                if (isPlainWord(engine))
                    options += QStringLiteral(" ENGINE=") + engine;
                if (isPlainWord(format))
                    options += QStringLiteral(" ROW_FORMAT=") + format;
            }
            conn_.executeNonQuery(QStringLiteral("CREATE TEMPORARY TABLE ") + probe + options +
                                  QStringLiteral(" AS SELECT * FROM ") + table + QStringLiteral(" LIMIT 0"));
            made_ = true;
            // The keys over the column as declared, each with its kind.
            declared_.clear();
            for (KeyPart& k : keysOver(conn_, table, column_))
                if (k.type != u"FULLTEXT" && k.type != u"SPATIAL")
                    declared_.push_back(std::move(k));
            const db::MySqlMode mode = sessionMode(conn_);
            QSet<QString> added;
            for (const KeyPart& k : declared_)
                if (!added.contains(k.key)) {
                    added.insert(k.key);
                    conn_.executeNonQuery(QStringLiteral("ALTER TABLE ") + probe + QStringLiteral(" ADD ") +
                                          keyDefinition(partsOf(declared_, k.key), mode));
                }
            return true;
        } catch (const Failure& f) {
            *why += (why->isEmpty() ? QString() : QStringLiteral("; ")) + f.description().section(u'\n', 0, 0).trimmed();
            drop();
            return false;
        }
    }

    // What the server does with the column made type + rest on a new copy.
    GrowthCheck check(const QString& type, const QString& rest)
    {
        QString why;
        if (!make(&why))
            return {GrowthCheck::Refused, why, 0};
        const QString probe = mySqlQuote(kProbeTable);
        KeysKept kept;
        try {
            kept = alterKeepingKeys(conn_, probe, QStringLiteral("MODIFY ") + mySqlQuote(column_) + u' ' + type + rest,
                                    declared_, column_);
        } catch (const Failure& f) {
            const qint32 code = nativeError(conn_);
            const QString reason = f.description().section(u'\n', 0, 0).trimmed();
            if (code == kMySqlColumnTooLong || code == kMySqlRowTooLarge)
                return {GrowthCheck::Row, reason, code};
            return {GrowthCheck::Refused, reason, code};
        }
        if (!kept.changes.isEmpty())
            return {GrowthCheck::Keys, kept.changes.join(QStringLiteral(" and ")), 0};
        return {};
    }

private:
    static bool isPlainWord(const QString& s)
    {
        return !s.isEmpty() && std::all_of(s.begin(), s.end(), [](QChar c) { return c.isLetterOrNumber() || c == u'_'; });
    }
    void drop()
    {
        if (made_)
            tryExecute(conn_, QStringLiteral("DROP TEMPORARY TABLE IF EXISTS ") + mySqlQuote(kProbeTable));
        made_ = false;
    }

    db::Connection& conn_;
    QString tableName_;
    QString column_;
    bool like_ = true;   // CREATE ... LIKE is tried until the server refuses it
    bool made_ = false;
    std::vector<KeyPart> declared_;  // the table's keys the copy has, as the table declares them
};

// A column of a table the run did not make, whose values a run found too
// long (Tbl::growMySqlColumn): only a text column grows, within its type
// family (CHAR, VARCHAR, or the TEXT types), to what the values need and
// never past the field's size, and only as far as the server holds it with
// every key over it of its kind and the row within its size: the largest
// such size is found on a copy of the table (GrowthProbe), by halving the
// sizes between what it holds and what is asked, each check on a new copy.
// Every other part of the definition the server reports (character set,
// collation, NULL, default, comment...) is kept, written in the session's
// own sql_mode. Never narrowed; a number, decimal, date or enum column is
// never made text. A refusal for any other reason keeps the column and is
// noted (growthRefused), so its longer values are refused at their rows.
// Where no copy can be made, the change itself is made and the keys read
// after it: a key that changed its kind has the column put back. What is
// grown, or cannot be, is a trace line.
Tbl::Growth growColumn(db::Connection& conn, const QString& cnStr, const QString& tableName, const QString& name,
                       qint64 needs, qint32 cap)
{
    const QString table = mySqlQuote(tableName);
    db::Recordset info = conn.execute(
        QStringLiteral("SELECT LOWER(col.DATA_TYPE), col.CHARACTER_MAXIMUM_LENGTH, col.CHARACTER_OCTET_LENGTH, "
                       "cs.MAXLEN, col.COLUMN_NAME FROM information_schema.COLUMNS col LEFT JOIN "
                       "information_schema.CHARACTER_SETS cs ON cs.CHARACTER_SET_NAME = col.CHARACTER_SET_NAME "
                       "WHERE col.TABLE_SCHEMA = DATABASE() AND col.TABLE_NAME = ? AND col.COLUMN_NAME = ?"),
        {Variant(tableName), Variant(name)});
    if (info.recordCount() == 0)
        return {};
    info.moveFirst();
    const QString type = info.value(qint32(0)).toString();
    const auto number = [&info](qint32 i) { return qint64(info.value(i).toDouble()); };
    const qint64 maxLen = std::max<qint64>(1, info.value(qint32(3)).isNull() ? 4 : number(3));
    const QString column = info.value(qint32(4)).toString();
    const QString refusalKey = refusedGrowthKey(cnStr, tableName, column);
    noteGrowth(refusalKey, false);
    const bool isChar = type == u"char" || type == u"varchar";
    const std::vector<std::pair<QString, qint64>> texts{{QStringLiteral("tinytext"), kTinyTextBytes},
                                                        {QStringLiteral("text"), kTextBytes},
                                                        {QStringLiteral("mediumtext"), kMediumTextBytes},
                                                        {QStringLiteral("longtext"), kLongTextBytes}};
    const auto text = std::find_if(texts.begin(), texts.end(), [&](const auto& t) { return t.first == type; });
    // What the column holds, in characters.
    const qint64 holds = isChar ? number(1) : text != texts.end() ? number(2) / maxLen : 0;
    if ((!isChar && text == texts.end()) || type == u"longtext")
        return {holds, QString()};  // not text, or the largest text: the column's own size
    const bool capped = cap > 0 && cap < needs;
    const qint64 target = capped ? cap : needs;
    const QString fieldSize = QStringLiteral("the dataset's field is %1 characters long").arg(cap);
    if (holds >= target)
        return {holds, capped ? fieldSize : QString()};
    // The sizes the column may take, as a range of steps: characters for
    // CHAR and VARCHAR, the larger text types for TEXT; lo is what it holds.
    qint64 lo = holds;
    qint64 hi = 0;
    QString family;
    if (type == u"char") {
        hi = std::min<qint64>(target, kCharChars);
        family = QStringLiteral("a CHAR column holds at most %1 characters").arg(kCharChars);
    } else if (type == u"varchar") {
        hi = std::min<qint64>(target, kVarCharBytes / maxLen);
        family = QStringLiteral("a VARCHAR column of its character set holds at most %1 characters")
                     .arg(kVarCharBytes / maxLen);
    } else {
        lo = text - texts.begin();
        hi = lo;
        while (hi + 1 < qint64(texts.size()) && texts[size_t(hi)].second / maxLen < target)
            ++hi;
    }
    const auto typeAt = [&](qint64 step) {
        return isChar ? QStringLiteral("%1(%2)").arg(type).arg(step) : texts[size_t(step)].first;
    };
    const auto charsAt = [&](qint64 step) { return isChar ? step : texts[size_t(step)].second / maxLen; };
    if (hi <= lo)
        return {holds, family};
    // The definition as the server states it in this session's mode, and
    // the change written to be read in that mode.
    const db::MySqlMode mode = sessionMode(conn);
    db::Recordset shown = conn.execute(QStringLiteral("SHOW CREATE TABLE ") + table);
    shown.moveFirst();
    // Plain names, not a structured binding: the lambdas below capture them.
    const std::pair<QString, QString> definition =
        Tbl::mySqlColumnDefinition(shown.value(qint32(1)).toString(), column, mode);
    const QString was = definition.first;
    const QString rest = definition.second;
    if (was.isEmpty()) {
        const QString why = QStringLiteral("its definition cannot be read");
        traceTable(QStringLiteral("The column %1 of the table %2 is kept as it is: %3; longer values are cut to the "
                                  "column's size.")
                       .arg(column, tableName, why));
        return {holds, why};
    }
    const QString wants = QStringLiteral("values of up to %1 characters").arg(target);
    const auto modify = [&](const QString& to) { return QStringLiteral("MODIFY ") + mySqlQuote(column) + u' ' + to + rest; };
    // A refusal other than of the size keeps the column, and the rows whose
    // values do not fit it are refused by the server.
    const auto refused = [&](const QString& to, const QString& reason) {
        noteGrowth(refusalKey, true);
        traceTable(QStringLiteral("The column %1 of the table %2 (%3) is kept as it is: the server refuses to make it "
                                  "%4 (%5). Rows whose values fit the column are stored; the server refuses each row "
                                  "with a longer value.")
                       .arg(column, tableName, was, to, reason));
        return Tbl::Growth{holds, QStringLiteral("the server refuses to grow it (%1)").arg(reason)};
    };
    const auto kept = [&](const QString& why) {
        traceTable(QStringLiteral("The column %1 of the table %2 (%3) is kept as it is: the dataset writes %4, and %5; "
                                  "longer values are cut to the column's size.")
                       .arg(column, tableName, was, wants, why));
        return Tbl::Growth{holds, why};
    };
    const auto limitOf = [&](qint64 step, const GrowthCheck& c) {
        return c.kind == GrowthCheck::Keys
                   ? QStringLiteral("the key's limit: as %1, %2").arg(typeAt(step), c.why)
                   : QStringLiteral("the row's limit: the server cannot make it %1 (%2)").arg(typeAt(step), c.why);
    };
    // Every key of the table as declared: each ALTER keeps them so.
    const std::vector<KeyPart> declared = allKeys(conn, table);
    const std::vector<KeyPart> keys = keysWith(declared, column);
    qint64 step = hi;
    QString limit = capped ? fieldSize : hi < target ? family : QString();
    GrowthProbe probe(conn, tableName, column);
    QString noProbe;
    if (probe.make(&noProbe)) {
        GrowthCheck c = probe.check(typeAt(hi), rest);
        if (c.kind == GrowthCheck::Refused)
            return refused(typeAt(hi), c.why);
        if (c.kind != GrowthCheck::Ok) {
            // The largest size between lo and hi the server holds as asked:
            // lo holds, hi does not; each check halves what is between.
            qint64 good = lo;
            qint64 bad = hi;
            GrowthCheck badCheck = c;
            while (bad - good > 1) {
                const qint64 mid = good + (bad - good) / 2;
                GrowthCheck m = probe.check(typeAt(mid), rest);
                if (m.kind == GrowthCheck::Ok) {
                    good = mid;
                } else if (m.kind == GrowthCheck::Refused) {
                    return refused(typeAt(mid), m.why);
                } else {
                    bad = mid;
                    badCheck = m;
                }
            }
            step = good;
            limit = limitOf(bad, badCheck);
            if (step == lo)
                return kept(limit);
        }
    }
    const auto attributes = columnAttributes(conn, tableName, column);
    KeysKept keysKept;
    try {
        keysKept = alterKeepingKeys(conn, table, modify(typeAt(step)), declared, column);
    } catch (const Failure& f) {
        const qint32 code = nativeError(conn);
        const QString reason = f.description().section(u'\n', 0, 0).trimmed();
        if (code == kMySqlColumnTooLong || code == kMySqlRowTooLarge)
            return kept(limitOf(step, {GrowthCheck::Row, reason, code}));
        return refused(typeAt(step), reason);
    }
    if (!keysKept.changes.isEmpty()) {
        // The table's keys are not as declared after the change (where no
        // copy could be asked first, or the copy answered otherwise): the
        // column is put back as it was, its keys as declared.
        try {
            alterKeepingKeys(conn, table, modify(was), declared, column);
        } catch (const Failure&) {
        }
        return kept(QStringLiteral("the key's limit: as %1, %2")
                        .arg(typeAt(step), keysKept.changes.join(QStringLiteral(" and ")).replace(QStringLiteral(" would "),
                                                                                             QStringLiteral(" did "))));
    }
    // What the growth touched, and what the server reads back of the rest
    // of the column's definition.
    QString said = QStringLiteral("The column %1 of the table %2 was grown from %3 to %4: the dataset writes %5.")
                       .arg(column, tableName, was, typeAt(step), wants);
    if (!limit.isEmpty())
        said += QStringLiteral(" It holds no more: %1.").arg(limit);
    if (!keys.empty()) {
        QStringList names;
        for (const KeyPart& k : keys)
            if (!names.contains(k.key))
                names << QStringLiteral("%1 (%2)").arg(k.key, k.type);
        said += QStringLiteral(" Its keys %1 keep their kind and length.").arg(names.join(QStringLiteral(", ")));
    }
    if (!keysKept.redeclared.isEmpty())
        said += QStringLiteral(" The server rebuilt keys of the table on the change, each declared again as it was: "
                               "%1.")
                    .arg(keysKept.redeclared.join(QStringLiteral(", ")));
    const QStringList readers = generatedReaders(conn, tableName, column);
    if (!readers.isEmpty())
        said += QStringLiteral(" The generated columns %1 read it and keep their own types.")
                    .arg(readers.join(QStringLiteral(", ")));
    const auto after = columnAttributes(conn, tableName, column);
    QStringList differ;
    for (size_t i = 0; i < attributes.size() && i < after.size(); ++i)
        if (attributes[i].second != after[i].second)
            differ << QStringLiteral("its %1 was %2 and is %3")
                          .arg(attributes[i].first, attributes[i].second, after[i].second);
    if (attributes.empty() || after.size() != attributes.size())
        said += QStringLiteral(" Its other attributes could not be read back.");
    else if (differ.isEmpty())
        said += QStringLiteral(" Read back from the server, its character set, collation, NULL, default and comment "
                               "are as they were.");
    else
        said += QStringLiteral(" Read back from the server, %1.").arg(differ.join(QStringLiteral("; ")));
    traceTable(said);
    return {charsAt(step), limit};
}

// Adds column c to table, or, when the table has it already, changes it to
// the run's definition in a table this run made (ownTable); in any other
// the column is kept, and grows when a run's values need more room
// (Tbl::growMySqlColumn), its last refused growth forgotten. A
// VARCHAR the server cannot make (too long for a VARCHAR, or the row past
// the server's row size) is made as the text type that holds its size; any
// other refusal raises the server's own reason. A column added to a table
// the user made keeps every key of it as declared (alterKeepingKeys); where
// the server will not have a key back, the column is dropped again and the
// creation fails, saying which key.
void addMySqlColumn(db::Connection& conn, const QString& cnStr, const QString& tableName, const Tbl::Column& c,
                    bool ownTable)
{
    const QString quoted = mySqlQuote(tableName);
    const QString name = mySqlQuote(c.name);
    QString type = mySqlType(c.size);
    bool exists = false;
    std::vector<KeyPart> declared;
    if (!ownTable)
        declared = allKeys(conn, quoted);
    // At most four statements: ADD, then CHANGE once the column exists, each
    // tried again once as a text type.
    for (int attempt = 0;; ++attempt) {
        const QString clause = exists ? QStringLiteral("CHANGE ") + name + u' ' + name + u' ' + type
                                      : QStringLiteral("ADD ") + name + u' ' + type;
        try {
            if (ownTable) {
                conn.executeNonQuery(QStringLiteral("ALTER TABLE ") + quoted + u' ' + clause);
                return;
            }
            const KeysKept kept = alterKeepingKeys(conn, quoted, clause, declared, QString());
            if (!kept.changes.isEmpty()) {
                try {
                    alterKeepingKeys(conn, quoted, QStringLiteral("DROP COLUMN ") + name, declared, QString());
                } catch (const Failure&) {
                }
                throw Failure(model::err::kTableCreationFailed, QStringLiteral("Table.Create"),
                              QStringLiteral("The column %1 is not added to the table %2: the server changes its keys "
                                             "when it adds one (%3).")
                                  .arg(c.name, tableName,
                                       kept.changes.join(QStringLiteral(" and ")).replace(QStringLiteral(" would "),
                                                                                          QStringLiteral(" did "))));
            }
            if (!kept.redeclared.isEmpty())
                traceTable(QStringLiteral("The column %1 was added to the table %2. The server rebuilt keys of the "
                                          "table on the change, each declared again as it was: %3.")
                               .arg(c.name, tableName, kept.redeclared.join(QStringLiteral(", "))));
            return;
        } catch (const Failure& f) {
            if (f.number() == model::err::kTableCreationFailed)
                throw;
            const qint32 code = nativeError(conn);
            const QString text = mySqlTextType(c.size);
            // A table that refuses every change (a system-versioned one)
            // answers an ADD of a column it has with its own refusal.
            if (!exists && !ownTable &&
                (code == kMySqlDuplicateColumn ||
                 !scalarOrNull(conn, QStringLiteral("SELECT 1 FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = "
                                                    "DATABASE() AND TABLE_NAME = ? AND COLUMN_NAME = ?"),
                               {Variant(tableName), Variant(c.name)})
                      .isEmpty())) {
                noteGrowth(refusedGrowthKey(cnStr, tableName, c.name), false);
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

namespace {

// The text of the string literal at s[i] (a quote), read as the server's
// SHOW CREATE TABLE writes it: backslash escapes and a doubled quote; *end
// gets the index after its closing quote (the text's end when it has none).
QString backslashLiteral(const QString& s, qsizetype i, qsizetype* end)
{
    const QChar quote = s.at(i);
    const qsizetype n = s.size();
    QString out;
    for (++i; i < n; ++i) {
        const QChar c = s.at(i);
        if (c == u'\\' && i + 1 < n) {
            const QChar e = s.at(++i);
            switch (e.unicode()) {
            case '0': out += QChar(u'\0'); break;
            case 'b': out += QChar(u'\b'); break;
            case 'n': out += QChar(u'\n'); break;
            case 'r': out += QChar(u'\r'); break;
            case 't': out += QChar(u'\t'); break;
            case 'Z': out += QChar(char16_t(0x1A)); break;
            case '%':
            case '_': out += u'\\'; out += e; break;  // kept escaped, as the server keeps them
            default: out += e; break;
            }
        } else if (c == quote) {
            if (i + 1 < n && s.at(i + 1) == quote) {
                out += quote;
                ++i;
            } else {
                break;
            }
        } else {
            out += c;
        }
    }
    *end = std::min(i + 1, n);
    return out;
}

// A column definition's rest, as the server's SHOW CREATE TABLE writes it,
// written to be read under NO_BACKSLASH_ESCAPES: each string literal again
// with only its quotes doubled; names and every other byte as they were.
// Linear in the text: each step moves past at least one character.
QString withoutBackslashEscapes(const QString& rest, bool ansiQuotes)
{
    QString out;
    const qsizetype n = rest.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = rest.at(i);
        if (c == u'`' || (c == u'"' && ansiQuotes)) {
            qsizetype j = i + 1;  // a name: no escapes, its quote doubled
            while (j < n && !(rest.at(j) == c && !(j + 1 < n && rest.at(j + 1) == c)))
                j += rest.at(j) == c ? 2 : 1;
            j = std::min(j + 1, n);
            out += QStringView(rest).mid(i, j - i);
            i = j;
        } else if (c == u'\'' || c == u'"') {
            qsizetype j = i;
            QString text = backslashLiteral(rest, i, &j);
            out += u'\'' + text.replace(u'\'', QStringLiteral("''")) + u'\'';
            i = j;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

}  // namespace

std::pair<QString, QString> Tbl::mySqlColumnDefinition(const QString& create, const QString& name, db::MySqlMode mode)
{
    const QChar quote = mode.ansiQuotes ? u'"' : u'`';
    for (const QString& line : create.split(u'\n')) {
        const QString t = line.trimmed();
        if (!t.startsWith(quote))
            continue;
        QString read;
        qsizetype i = 1;
        for (; i < t.size(); ++i) {
            if (t.at(i) == quote) {
                if (i + 1 < t.size() && t.at(i + 1) == quote) {
                    read += quote;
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
        if (space < 0)
            return {rest, QString()};
        const QString after = rest.mid(space);
        return {rest.left(space), mode.backslashEscapes ? after : withoutBackslashEscapes(after, mode.ansiQuotes)};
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
                addMySqlColumn(conn, CnStr, shape.tableName, *columns.at(next++), ownTable);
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

Tbl::Growth Tbl::growMySqlColumn(db::Connection& conn, const QString& cnStr, const QString& table,
                                 const QString& column, qint64 needs, qint32 cap)
{
    return growColumn(conn, cnStr, table, column, needs, cap);
}

bool Tbl::growthRefused(const QString& cnStr, const QString& table, const QString& column)
{
    RefusedGrowths& r = refusedGrowths();
    if (!r.any)
        return false;
    const QString key = refusedGrowthKey(cnStr, table, column);
    std::lock_guard lock(r.mutex);
    return r.keys.contains(key);
}
