#include "shared/model/Tbl.h"

#include <QFileInfo>
#include <QSet>
#include <limits>

#include "errors/ExceptionHandler.h"
#include "platform/data/ColumnInfo.h"
#include "platform/data/Connection.h"
#include "platform/data/ConnectionBackend.h"
#include "platform/data/OwnServer.h"
#include "platform/data/StoreResolver.h"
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

// Adds column c to table, or changes it when the table has it already. A
// VARCHAR the server cannot make (too long for a VARCHAR, or the row past
// the server's row size) is made as the text type that holds its size; any
// other refusal raises the server's own reason.
void addMySqlColumn(db::Connection& conn, const QString& table, const Tbl::Column& c)
{
    const QString h = QStringLiteral("ALTER TABLE ") + table + u' ';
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
        const QString table = mySqlQuote(shape.tableName);
        std::vector<const Column*> columns;  // in the order of their statements
        for (const auto* list : {&shape.fields, &shape.metaColumns})
            for (const auto& c : *list)
                columns.push_back(&c);
        size_t next = 0;
        for (const auto& statement : mySqlStatements(shape)) {
            if (!statement.fallback.isEmpty())
                addMySqlColumn(conn, table, *columns.at(next++));
            else if (statement.raises)
                conn.executeNonQuery(statement.sql);
            else
                tryExecute(conn, statement.sql);
        }
    } GM_CATCH("Tbl.CreateMySQL(CnStr,Ent)", CnStr, Variant::nothing())
}

void Tbl::createSqlite(const QString& CnStr, const Shape& shape, const QString& T, bool typed)
{
    GM_TRY {
        if (!typed && shape.fields.empty() && shape.metaColumns.empty())
            return;  // a sheet needs at least one header cell
        db::Connection conn(CnStr);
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
        std::vector<Column> missing;
        bool rebuild = false;
        for (const auto* list : {&shape.fields, &shape.metaColumns}) {
            for (const auto& c : *list) {
                const db::ColumnInfo* have = find(c.name);
                if (!have)
                    missing.push_back(c);
                else if (typed && !have->numeric && have->definedSize != definedSizeOf(c.size))
                    rebuild = true;  // SQLite has no ALTER COLUMN: a stale size would cut new values
            }
        }
        const QString key = typed ? surrogateColumn(shape) : QString();
        if (!key.isEmpty() && !find(key))
            rebuild = true;
        if (!rebuild) {
            for (const auto& c : missing)
                conn.executeNonQuery(QStringLiteral("ALTER TABLE ") + sqliteQuote(T) + QStringLiteral(" ADD COLUMN ") +
                                     sqliteQuote(c.name) + u' ' + sqliteType(c.size, typed));
            return;
        }
        // Rebuild in one transaction: the new table holds the dataset's
        // columns plus every column the dataset no longer has, and all rows.
        db::Recordset info = conn.execute(QStringLiteral("PRAGMA table_info(") + sqliteQuote(T) + u')');
        QStringList stale;
        QStringList copied;
        if (info.recordCount() > 0) {
            for (info.moveFirst(); !info.eof(); info.moveNext()) {
                const QString name = info.value(QStringLiteral("name")).toString();
                copied << sqliteQuote(name);
                bool wanted = name.compare(key, Qt::CaseInsensitive) == 0;
                for (const auto* list : {&shape.fields, &shape.metaColumns})
                    for (const auto& c : *list)
                        wanted = wanted || c.name.compare(name, Qt::CaseInsensitive) == 0;
                if (!wanted)
                    stale << sqliteQuote(name) + u' ' + info.value(QStringLiteral("type")).toString();
            }
        }
        const QString rebuilt = T + QStringLiteral("__rebuild");
        QString create = sqliteCreateStatement(shape, rebuilt, true);
        if (!stale.isEmpty())
            create.insert(create.size() - 1, QStringLiteral(", ") + stale.join(QStringLiteral(", ")));
        conn.savepoint();
        try {
            conn.executeNonQuery(create);
            conn.executeNonQuery(QStringLiteral("INSERT INTO ") + sqliteQuote(rebuilt) + QStringLiteral(" (") +
                                 copied.join(QStringLiteral(", ")) + QStringLiteral(") SELECT ") +
                                 copied.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") + sqliteQuote(T));
            conn.executeNonQuery(QStringLiteral("DROP TABLE ") + sqliteQuote(T));
            conn.executeNonQuery(QStringLiteral("ALTER TABLE ") + sqliteQuote(rebuilt) + QStringLiteral(" RENAME TO ") +
                                 sqliteQuote(T));
            conn.release();
        } catch (...) {
            conn.rollbackTo();
            throw;
        }
    } GM_CATCH("Tbl.CreateSQLite(CnStr,Ent)", CnStr, Variant::nothing())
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
