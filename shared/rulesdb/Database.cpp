/*
 * Creates and drops the databases that connection strings name, and derives database object names
 * that fit a provider. Create and Drop resolve the string to a store and then branch on the
 * provider name it reports, with Jet tested first and an unsupportedProvider failure at the end.
 * SQL Server work runs over a connection to Master and MySQL work over one that selects no
 * database, because the target may not exist yet. The rules connection string taken at
 * construction serves the provider limits used by MakeName and protects the rules catalog from
 * dropOwnCatalog.
 */
#include "shared/rulesdb/Database.h"

#include <QFile>
#include <QFileInfo>

#include "errors/ExceptionHandler.h"
#include "platform/data/Connection.h"
#include "platform/data/ConnectionString.h"
#include "platform/data/DataErrors.h"
#include "platform/data/OwnServer.h"
#include "platform/data/SqliteFile.h"
#include "platform/data/StoreResolver.h"
#include "platform/runtime/StringFunctions.h"
#include "shared/rulesdb/modConnectionString.h"

namespace {

const QString kJet40 = QStringLiteral("Microsoft.Jet.OLEDB.4.0");
const QString kJet351 = QStringLiteral("Microsoft.Jet.OLEDB.3.51");
const QString kInvalidCnStr = QStringLiteral("Connection string not specified, or invalid connection string");

// SQL Server's native numbers for "database already exists" and "cannot drop
// the database because it does not exist".
constexpr qint32 kSqlServerDatabaseExists = 1801;
constexpr qint32 kSqlServerDatabaseMissing = 3701;

// Compares the whole name, so another Jet version is not taken for Jet here; ChangeDefaultDB
// matches by substring instead.
bool isJet(const QString& reported) { return reported == kJet40 || reported == kJet351; }

// Database names go into DDL as quoted identifiers; an empty name or one
// holding NUL cannot name a database.
void checkDatabaseName(const QString& name, const QString& source)
{
    if (name.isEmpty() || name.contains(QChar(u'\0')))
        throw Failure(db::err::kWrongArguments, source,
                      QStringLiteral("The connection string names no valid database: \"%1\".").arg(name));
}

// The workbook file of a Jet workbook string, refused unless it is exactly
// that: a regular file (no symlink) with a ZIP or an OLE2 compound header.
void dropWorkbookFile(const QString& path, const QString& source)
{
    // The link test comes first because QFileInfo::exists follows a link: a link to a missing
    // target would otherwise be reported as a missing file.
    const QFileInfo fi(path);
    if (fi.isSymLink())
        throw Failure(db::err::kDriver, source,
                      QStringLiteral("\"%1\" is a symbolic link; only the workbook file itself can be dropped.").arg(path));
    if (path.isEmpty() || !fi.exists())
        throw Failure(db::err::kDriver, source, QStringLiteral("The workbook file \"%1\" does not exist.").arg(path));
    QFile f(path);
    QByteArray head;
    // For a directory or an unreadable file head stays empty, so the signature test below refuses
    // it.
    if (fi.isFile() && f.open(QIODevice::ReadOnly))
        head = f.read(8);
    f.close();
    static const QByteArray zipEntry("PK\x03\x04", 4);
    static const QByteArray zipEmpty("PK\x05\x06", 4);
    static const QByteArray ole2("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    // The ZIP marks need just the first 4 bytes, while the OLE2 mark must equal all 8 bytes read,
    // so a shorter file cannot match it.
    if (!head.startsWith(zipEntry) && !head.startsWith(zipEmpty) && head != ole2)
        throw Failure(db::err::kDriver, source,
                      QStringLiteral("\"%1\" is not a workbook file; it is left in place.").arg(path));
    if (!QFile::remove(path))
        throw Failure(db::err::kDriver, source, QStringLiteral("Cannot delete the workbook file \"%1\".").arg(path));
}

// The 32 replacements of MakeName, applied in this order.
struct NamePair {
    const char16_t* find;
    const char16_t* replaceWith;
};
// No replacement text contains a character searched for by another pair, so nothing inserted by
// one pair is changed by a later one. Keep that true when editing the table, or the order starts
// to matter.
constexpr NamePair kNamePairs[] = {
    {u".", u"_"},   {u",", u"_"},     {u";", u"_"},    {u"'", u""},     {u"`", u""},     {u":", u"_"},
    {u"/", u"_"},   {u"\\", u"_"},    {u"*", u"_"},    {u"|", u"_OR_"}, {u"?", u"_"},    {u"\"", u""},
    {u"&", u"_"},   {u"%", u"_PCT_"}, {u"!", u"_"},    {u"-", u"_"},    {u"+", u"_"},    {u"=", u"_"},
    {u"(", u""},    {u")", u""},      {u"[", u""},     {u"]", u""},     {u"{", u""},     {u"}", u""},
    {u"<", u"_LT_"}, {u">", u"_GT_"}, {u"@", u"_AT_"}, {u"#", u"NUM_"}, {u"^", u""},     {u"~", u"_"},
    {u" ", u"_"},   {u"$", u"_DOL_"},
};
// Stops the build when a pair is added or lost, since names already made with the table would no
// longer come out the same.
static_assert(std::size(kNamePairs) == 32);

}  // namespace

Database::Database()
{
    GM_TRY
    {
        rulesCnStr_ = modConnectionString::GetCnStr();
    }
    GM_CATCH("Database.Class_Initialize")
}

// Builds the failure and leaves the throw to the caller, which passes its own method name as the
// source.
Failure Database::unsupportedProvider(const QString& source, const QString& reportedProvider)
{
    return Failure(kUnsupportedProvider, source,
                   QStringLiteral("The Database provider ") + reportedProvider
                       + QStringLiteral(" not supported for automatic creation.  You may still be able to extract "
                                        "to it, but you must create it yourself."));
}

// Returns the string under which the new store is reached, which may differ from CnStr when DBName
// replaces its database. An empty CnStr is refused before it gets to the resolver.
QString Database::Create(const QString& CnStr, const QString& DBName)
{
    GM_TRY
    {
        if (CnStr.isEmpty())
            throw Failure(kCreateWithoutCnStr, QStringLiteral("Database.Create"), kInvalidCnStr);
        return createStore(db::StoreResolver::resolve(CnStr), CnStr, DBName);
    }
    GM_CATCH("Database.Create(CnStr,DBName)", CnStr, DBName)
}

// Uses an error code of its own for an empty CnStr, so a caller can tell it from the same mistake
// in Create.
void Database::Drop(const QString& CnStr, const QString& DBName)
{
    GM_TRY
    {
        if (CnStr.isEmpty())
            throw Failure(kDropWithoutCnStr, QStringLiteral("Database.Drop"), kInvalidCnStr);
        dropStore(db::StoreResolver::resolve(CnStr), CnStr, DBName);
    }
    GM_CATCH("Database.Drop(CnStr,DBName)", CnStr, DBName)
}

QString Database::createStore(const db::StoreInfo& info, const QString& CnStr, const QString& DBName)
{
    const QString source = QStringLiteral("Database.Create");
    const QString& reported = info.reportedProvider;
    db::ConnectionString cs = db::ConnectionString::parse(CnStr);

    if (isJet(reported)) {
        // Workbooks are never created here; Access files do not exist on Linux.
        if (info.kind == db::StoreKind::ExcelWorkbook)
            return cs.render();
        throw db::Connection::accessUnavailable(source);
    }
    // The file path comes from the resolved store, and DBName plays no part.
    if (reported == QLatin1String("SQLite")) {
        db::SqliteFile::create(info.filePath);
        return cs.render();
    }
    if (reported == QLatin1String("SQLOLEDB.1") || reported == QLatin1String("SQLOLEDB")) {
        // DBName wins over the catalog in the string. With "Initial Catalog=A" and a DBName of
        // "B", B is created and the returned string names B; with an empty DBName, A is used.
        if (!DBName.isEmpty())
            cs.set(QStringLiteral("Initial Catalog"), DBName);
        // A store of the own server gets its catalog from OwnServer directly, while an outside
        // server is sent a CREATE DATABASE statement.
        if (info.kind == db::StoreKind::OwnServer)
            createOwnCatalog(cs.get(QStringLiteral("Initial Catalog")));
        else
            CreateSQL(cs.render());
        return cs.render();
    }
    // This provider carries the database name in Data Source, so DBName goes there and not into
    // Initial Catalog.
    if (reported == QLatin1String("MySQLProv")) {
        if (!DBName.isEmpty())
            cs.set(QStringLiteral("Data Source"), DBName);
        CreateMySQL(cs.render());
        return cs.render();
    }
    // Matches "MySQL" anywhere in the string, for instance in a driver name, so it has to stay
    // after the exact provider tests: a SQL Server string whose catalog is "mysql_copy" would
    // otherwise end up here.
    if (CnStr.contains(QStringLiteral("MySQL"), Qt::CaseInsensitive)) {
        CreateMySQL(CnStr);
        return cs.render();
    }
    throw unsupportedProvider(source, reported);
}

void Database::dropStore(const db::StoreInfo& info, const QString& CnStr, const QString& DBName)
{
    const QString source = QStringLiteral("Database.Drop");
    const QString& reported = info.reportedProvider;

    if (isJet(reported)) {
        // Workbooks are the one Jet store that can be dropped, as they are plain files.
        if (info.kind != db::StoreKind::ExcelWorkbook)
            throw db::Connection::accessUnavailable(source);
        DropJet(CnStr);
        return;
    }
    if (reported == QLatin1String("SQLite")) {
        db::SqliteFile::drop(info.filePath, source);
        return;
    }
    if (reported == QLatin1String("SQLOLEDB.1")) {
        db::ConnectionString cs = db::ConnectionString::parse(CnStr);
        // As in createStore, a given DBName replaces the catalog of the string, so it alone
        // decides which database is dropped.
        if (!DBName.isEmpty())
            cs.set(QStringLiteral("Initial Catalog"), DBName);
        if (info.kind == db::StoreKind::OwnServer)
            dropOwnCatalog(cs.get(QStringLiteral("Initial Catalog")));
        else
            DropSQL(cs.render());
        return;
    }
    throw unsupportedProvider(source, reported);
}

void Database::createOwnCatalog(const QString& catalog)
{
    // false: the catalog exists already, which is no failure of a create.
    db::OwnServer::create(catalog);
}

void Database::dropOwnCatalog(const QString& catalog)
{
    // A server refuses to drop a database in use; a file can always be
    // deleted, so the rules database itself is refused here.
    const QString rulesCatalog = db::ConnectionString::parse(rulesCnStr_).get(QStringLiteral("Initial Catalog"));
    // The comparison ignores letter case, so "RULES" is refused when the rules string names
    // "Rules". When that string has no Initial Catalog there is no name to protect, and the check
    // is skipped.
    if (!rulesCatalog.isEmpty() && catalog.compare(rulesCatalog, Qt::CaseInsensitive) == 0)
        throw Failure(db::err::kDriver, QStringLiteral("Database.Drop"),
                      QStringLiteral("The rules database %1 cannot be dropped.").arg(catalog));
    // false: the catalog does not exist, which is no failure of a drop.
    db::OwnServer::drop(catalog);
}

// Reads the target name before overwriting Initial Catalog with Master, since the server would
// refuse a login to a database that does not exist yet. The result is true both for a new database
// and for one already there; other errors are rethrown.
bool Database::CreateSQL(const QString& CnStr)
{
    GM_TRY
    {
        db::ConnectionString cs = db::ConnectionString::parse(CnStr);
        const QString name = cs.get(QStringLiteral("Initial Catalog"));
        checkDatabaseName(name, QStringLiteral("Database.CreateSQL"));
        cs.set(QStringLiteral("Initial Catalog"), QStringLiteral("Master"));
        db::Connection conn(cs.render());
        try {
            // An identifier in DDL cannot be a bound parameter, so the name is quoted into the
            // text.
            conn.executeNonQuery(QStringLiteral("CREATE DATABASE ") + conn.quoteIdentifier(name));
        } catch (const Failure&) {
            // The native error number separates "already exists" from real failures such as
            // missing rights, which go on to the caller.
            if (conn.lastNativeError() != kSqlServerDatabaseExists)
                throw;
        }
        return true;
    }
    GM_CATCH("Database.CreateSQL(CnStr)", CnStr)
}

// Connects to Master because a server refuses to drop a database that is in use, and this very
// connection would be using it.
void Database::DropSQL(const QString& CnStr)
{
    GM_TRY
    {
        db::ConnectionString cs = db::ConnectionString::parse(CnStr);
        const QString name = cs.get(QStringLiteral("Initial Catalog"));
        checkDatabaseName(name, QStringLiteral("Database.DropSQL"));
        cs.set(QStringLiteral("Initial Catalog"), QStringLiteral("Master"));
        db::Connection conn(cs.render());
        try {
            conn.executeNonQuery(QStringLiteral("DROP DATABASE ") + conn.quoteIdentifier(name));
        } catch (const Failure&) {
            // A missing database already is the state asked for, so that one error ends the call
            // normally.
            if (conn.lastNativeError() != kSqlServerDatabaseMissing)
                throw;
        }
    }
    GM_CATCH("Database.DropSQL(CnStr)", CnStr)
}

// Handles two forms of string: the data provider's, with the name in Data Source, and the ODBC
// form, where several places are tried in turn. Both end with a name to create and a server string
// without a database. An existing database is left as it is, by IF NOT EXISTS.
void Database::CreateMySQL(const QString& CnStr)
{
    GM_TRY
    {
        const QString semicolon = QStringLiteral(";");
        QString name;
        QString serverCnStr = CnStr;
        if (db::StoreResolver::resolve(CnStr).reportedProvider == QLatin1String("MySQLProv")) {
            // The data provider names the database in Data Source; the server
            // connection selects none, since it may not exist yet.
            db::ConnectionString cs = db::ConnectionString::parse(CnStr);
            // The name has to be taken before the next line clears it.
            name = cs.get(QStringLiteral("Data Source"));
            cs.set(QStringLiteral("Data Source"), QString());
            serverCnStr = cs.render();
        } else {
            name = modConnectionString::GetParameter(QStringLiteral("Initial Catalog"), CnStr, semicolon);
            // Without an Initial Catalog the name is looked for inside the quoted Extended
            // Properties. That value holds semicolons of its own, so the delimiter passed for it
            // is the closing quote with its semicolon.
            if (name.isEmpty()) {
                const QString ep = modConnectionString::GetParameter(QStringLiteral("Extended Properties"), CnStr,
                                                                     QStringLiteral("\";"));
                name = modConnectionString::GetParameter(QStringLiteral("Database"), ep, semicolon);
            }
            // ODBC attribute names carry no letter case: "DATABASE=" names the
            // database as well, and the reformat below removes it either way.
            if (name.isEmpty())
                name = db::StoreResolver::resolve(CnStr).catalog;
            modConnectionString::ReformatMySQLCnStr(serverCnStr, true);
        }
        checkDatabaseName(name, QStringLiteral("Database.CreateMySQL"));
        db::Connection conn(serverCnStr);
        conn.executeNonQuery(QStringLiteral("CREATE DATABASE IF NOT EXISTS ") + conn.quoteIdentifier(name));
    }
    GM_CATCH("Database.CreateMySQL(CnStr)", CnStr)
}

// Resolves the string again and repeats the workbook test, so the deletion does not depend on the
// caller having made it.
void Database::DropJet(const QString& CnStr)
{
    GM_TRY
    {
        const db::StoreInfo info = db::StoreResolver::resolve(CnStr);
        if (info.kind != db::StoreKind::ExcelWorkbook)
            throw db::Connection::accessUnavailable(QStringLiteral("Database.Drop"));
        dropWorkbookFile(info.filePath, QStringLiteral("Database.Drop"));
    }
    GM_CATCH("Database.DropJet(CnStr)", CnStr)
}

// Edits the string and touches no database. A Jet string keeps its file, a SQLOLEDB string of any
// version suffix gets DBName as its catalog, and other providers come back with their settings
// unchanged.
QString Database::ChangeDefaultDB(const QString& CnStr, const QString& DBName)
{
    GM_TRY
    {
        db::ConnectionString cs = db::ConnectionString::parse(CnStr);
        const QString reported = db::StoreResolver::reportedProvider(cs.get(QStringLiteral("Provider")));
        if (reported.contains(QStringLiteral("Microsoft.Jet.OLEDB"), Qt::CaseInsensitive))
            return cs.render();
        if (reported.contains(QStringLiteral("SQLOLEDB"), Qt::CaseInsensitive))
            cs.set(QStringLiteral("Initial Catalog"), DBName);
        return cs.render();
    }
    GM_CATCH("Database.ChangeDefaultDB(CnStr,DBName)", CnStr, DBName)
}

// The connection is closed before the recordset is returned, so callers such as MakeName read the
// row without it. An unknown provider gives no row and no error.
db::Recordset Database::GetProviderProperties(const QString& Provider)
{
    GM_TRY
    {
        db::Connection conn(rulesCnStr_);
        db::Recordset rs = conn.execute(
            QStringLiteral("SELECT provider_id AS ProviderId, page_length AS PageLength, "
                           "max_varchar_size AS MaxVarcharSize, max_name_length AS MaxNameLength "
                           "FROM providers WHERE provider_id = ?"),
            {Variant(Provider)});
        conn.close();
        return rs;
    }
    GM_CATCH("Database.GetProviderProperties(Provider)", Provider)
}

// Replaces special characters, ensures a leading underscore, upper-cases and finally cuts to the
// provider's limit. "Unit Price ($)" loses its brackets, turns into "Unit_Price__DOL_" and then
// "_UNIT_PRICE__DOL_"; a limit of 10 leaves "_UNIT_PRIC". The cut comes last because replacements
// such as "_DOL_" lengthen the name, and two long names can end up equal after it. A provider
// without a row of its own uses the "Default" row.
QString Database::MakeName(const QString& Name, const QString& CnStr)
{
    GM_TRY
    {
        QString result = Name;
        for (const NamePair& p : kNamePairs)
            result.replace(QString::fromUtf16(p.find), QString::fromUtf16(p.replaceWith), Qt::CaseSensitive);
        const QString provider = modConnectionString::GetParameter(QStringLiteral("Provider"), CnStr,
                                                                   QStringLiteral(";"));
        if (!result.startsWith(u'_'))
            result.prepend(u'_');
        result = rt::UCase(result);

        db::Recordset props = GetProviderProperties(provider);
        if (props.bof() && props.eof())
            props = GetProviderProperties(QStringLiteral("Default"));
        // No row, a Null limit (94) and a negative limit (5) all raise.
        const qint32 maxLength = props.value(QStringLiteral("MaxNameLength")).toInt32();
        return rt::Left(result, maxLength);
    }
    GM_CATCH("Database.MakeName(Name,CnStr)", Name, CnStr)
}
