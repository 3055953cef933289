/*
 * Parses a connection string into attributes, picks a branch by the normalised provider name and
 * fills a StoreInfo with what that backend needs. resolve() settles the reported provider first,
 * because its branches compare against that one spelling; SQLOLEDB and MSDASQL go to helpers of
 * their own, the file stores and MySQLProv are filled in place. isSameDatabase works on two
 * finished StoreInfo values and asks the file system whether they meet in one file. No state is
 * kept between calls.
 */
#include "platform/data/StoreResolver.h"

#include "platform/data/ConnectionString.h"
#include "platform/data/OwnServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <sys/stat.h>

namespace db {

namespace {

// The first non-empty value among keys.
QString firstOf(const ConnectionString& cs, std::initializer_list<const char*> keys)
{
    // The order of keys is their priority; a key present with an empty value counts as missing, so
    // the next one is tried.
    for (const char* k : keys) {
        const QString v = cs.get(QString::fromLatin1(k));
        if (!v.isEmpty())
            return v;
    }
    return {};
}

// An ODBC attribute value, braced when it holds a character that would end it.
QString odbcValue(const QString& v)
{
    // Blanks at either end call for braces too. Inside braces a closing brace is doubled, or it
    // would end the value: a;b}c becomes {a;b}}c}.
    if (!v.contains(u';') && !v.contains(u'{') && !v.contains(u'}') && v.trimmed() == v)
        return v;
    QString out(u'{');
    for (QChar c : v) {
        out += c;
        if (c == u'}')
            out += c;
    }
    out += u'}';
    return out;
}

// An empty value adds nothing, so the text holds no bare "UID=;". Each part brings its own
// semicolon, so parts can simply follow one another.
void appendOdbc(QString& text, const char* key, const QString& value)
{
    if (value.isEmpty())
        return;
    text += QString::fromLatin1(key) + u'=' + odbcValue(value) + u';';
}

// Splits at the first comma: "db1, 1434" gives host db1 and port 1434. *port is written only when
// a whole number follows the comma; otherwise the caller's value stays (0, the driver's default).
void splitHostPort(const QString& server, QString* host, int* port)
{
    const qsizetype comma = server.indexOf(u',');
    QString h = comma < 0 ? server.trimmed() : server.left(comma).trimmed();
    if (comma >= 0) {
        bool ok = false;
        const int p = server.mid(comma + 1).trimmed().toInt(&ok);
        if (ok)
            *port = p;
    }
    // SQL Server's own spellings for this machine, which mean nothing as network host names.
    if (h.compare(QStringLiteral("(local)"), Qt::CaseInsensitive) == 0 || h == QStringLiteral("."))
        h = QStringLiteral("localhost");
    *host = h;
}

StoreInfo resolveSqlOleDb(const ConnectionString& cs, StoreInfo info)
{
    const QString dataSource = cs.get(QStringLiteral("Data Source"));
    info.catalog = cs.get(QStringLiteral("Initial Catalog"));
    // An own server is reached through its file, so it returns before host, login and ODBC text
    // are filled; those keep their defaults.
    if (StoreResolver::isLocalInstance(dataSource)) {
        info.kind = StoreKind::OwnServer;
        if (!info.catalog.isEmpty())
            info.filePath = OwnServer::catalogPath(info.catalog);
        return info;
    }
    info.kind = StoreKind::SqlServer;
    splitHostPort(firstOf(cs, {"Data Source", "Server", "Address"}), &info.host, &info.port);
    info.user = firstOf(cs, {"User ID", "UID"});
    info.password = firstOf(cs, {"Password", "PWD"});
    info.driver = QStringLiteral("FreeTDS");
    // Data Source "db1,1434" with Initial Catalog "Shop" and no login gives
    // DRIVER={FreeTDS};SERVER=db1;PORT=1434;DATABASE=Shop;TDS_Version=7.4;ClientCharset=UTF-8.
    QString text = QStringLiteral("DRIVER={FreeTDS};");
    appendOdbc(text, "SERVER", info.host);
    if (info.port > 0)
        appendOdbc(text, "PORT", QString::number(info.port));
    appendOdbc(text, "DATABASE", info.catalog);
    appendOdbc(text, "UID", info.user);
    appendOdbc(text, "PWD", info.password);
    text += QStringLiteral("TDS_Version=7.4;ClientCharset=UTF-8");
    info.odbcText = text;
    return info;
}

StoreInfo resolveMsdasql(const ConnectionString& cs, StoreInfo info)
{
    const QString extended = cs.get(QStringLiteral("Extended Properties"));
    // The ODBC attributes stand either inside Extended Properties, itself parsed as a connection
    // string, or directly in the outer string. From here on attrs is asked first and cs is the
    // fallback.
    const ConnectionString attrs = extended.isEmpty() ? cs : ConnectionString::parse(extended);
    info.driver = attrs.get(QStringLiteral("DRIVER"));
    const bool mysql = info.driver.contains(QStringLiteral("MySQL"), Qt::CaseInsensitive)
                       || info.driver.contains(QStringLiteral("MariaDB"), Qt::CaseInsensitive);
    if (mysql) {
        info.kind = StoreKind::MySql;
        info.host = firstOf(attrs, {"SERVER", "HOST"});
        // toInt() gives 0 for an absent or non-numeric port, which StoreInfo reads as the driver's
        // default.
        info.port = firstOf(attrs, {"PORT"}).toInt();
        info.catalog = firstOf(attrs, {"DATABASE", "DB"});
        if (info.catalog.isEmpty())
            info.catalog = cs.get(QStringLiteral("Initial Catalog"));
        info.user = firstOf(attrs, {"UID", "USER"});
        if (info.user.isEmpty())
            info.user = firstOf(cs, {"User ID"});
        info.password = firstOf(attrs, {"PWD", "PASSWORD"});
        if (info.password.isEmpty())
            info.password = firstOf(cs, {"Password"});
        return info;
    }
    info.kind = StoreKind::Odbc;
    info.dsn = attrs.get(QStringLiteral("DSN"));
    if (!extended.isEmpty()) {
        // Passed on as written: a login or catalog given only in the outer string reaches the
        // fields below, not this text.
        info.odbcText = extended;
    } else {
        // The OLE DB keys are no ODBC attributes, so they are taken out of a copy; cs stays whole
        // because the fallbacks below still read User ID, Password and Initial Catalog from it.
        ConnectionString odbc = cs;
        for (const char* k : {"Provider", "Persist Security Info", "User ID", "Password", "Initial Catalog"})
            odbc.remove(QString::fromLatin1(k));
        info.odbcText = odbc.render();
    }
    info.user = firstOf(attrs, {"UID"});
    if (info.user.isEmpty())
        info.user = firstOf(cs, {"User ID"});
    info.password = firstOf(attrs, {"PWD"});
    if (info.password.isEmpty())
        info.password = firstOf(cs, {"Password"});
    info.catalog = firstOf(attrs, {"DATABASE"});
    if (info.catalog.isEmpty())
        info.catalog = cs.get(QStringLiteral("Initial Catalog"));
    return info;
}

// The file a store is kept in, as its string names it; "" for a server store.
QString storeFile(const StoreInfo& info)
{
    switch (info.kind) {
    case StoreKind::OwnServer:
    case StoreKind::SqliteFile:
    case StoreKind::ExcelWorkbook:
    case StoreKind::Access:
        return info.filePath;
    case StoreKind::Odbc:
        return info.catalog;  // a file-based ODBC driver names its file by DATABASE
    // SQL Server, MySQL and unsupported stores have no file to compare, so isSameDatabase answers
    // false for them.
    default:
        return {};
    }
}

// The path a file is known by: symlinks resolved, "." and ".." removed. A
// file that does not exist (yet) keeps its name under its folder's path, a
// dangling symlink stands for its target.
QString identityPath(QString path)
{
    // With a slash at its end a path has an empty file name; the size test keeps the root "/"
    // itself.
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    QFileInfo fi(path);
    // canonicalFilePath() is empty for a link whose target is missing, so such links are followed
    // by hand; the limit of 40 ends a ring of links.
    for (int hops = 0; hops < 40 && fi.isSymLink() && !fi.exists(); ++hops)
        fi = QFileInfo(fi.symLinkTarget());
    const QString canonical = fi.canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    // For a file not made yet the folder is resolved and the name appended; when the folder is
    // missing too, the path is only cleaned as text.
    const QString folder = QFileInfo(fi.absolutePath()).canonicalFilePath();
    return (folder.isEmpty() ? QDir::cleanPath(fi.absolutePath()) : folder) + u'/' + fi.fileName();
}

// Finds hard links, whose canonical paths differ. The device is compared as well, since inode
// numbers repeat across file systems; a file that cannot be read by stat gives false.
bool sameInode(const QString& a, const QString& b)
{
    struct stat sa {};
    struct stat sb {};
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0
           && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

bool StoreResolver::isSameDatabase(const StoreInfo& target, const StoreInfo& other)
{
    // Catalog names match in any letter case, which the path comparison below does not offer: Shop
    // and SHOP are one. The test for an empty name keeps two strings without a catalog from
    // matching.
    if (target.kind == StoreKind::OwnServer && other.kind == StoreKind::OwnServer && !other.catalog.isEmpty()
        && target.catalog.compare(other.catalog, Qt::CaseInsensitive) == 0)
        return true;
    const QString targetFile = storeFile(target);
    const QString otherFile = storeFile(other);
    if (targetFile.isEmpty() || otherFile.isEmpty())
        return false;
    const QString path = identityPath(targetFile);
    const QString database = identityPath(otherFile);
    // The suffixes go on other's file only, so the order of the arguments matters: target
    // shop.db-wal matches other shop.db, but not the reverse.
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")}) {
        if (path == database + suffix || sameInode(path, database + suffix))
            return true;
    }
    return false;
}

QString StoreResolver::reportedProvider(const QString& providerAsWritten)
{
    const QString p = providerAsWritten.trimmed();
    const QString low = p.toLower();
    // A string without a provider means MSDASQL, as in ADO.
    if (low.isEmpty() || low == u"msdasql" || low == u"msdasql.1")
        return QStringLiteral("MSDASQL.1");
    if (low == u"sqloledb" || low == u"sqloledb.1")
        return QStringLiteral("SQLOLEDB.1");
    if (low == u"microsoft.jet.oledb.4.0")
        return QStringLiteral("Microsoft.Jet.OLEDB.4.0");
    if (low == u"microsoft.jet.oledb.3.51")
        return QStringLiteral("Microsoft.Jet.OLEDB.3.51");
    if (low == u"mysqlprov")
        return QStringLiteral("MySQLProv");
    if (low == u"msdatashape" || low == u"msdatashape.1")
        return QStringLiteral("MSDataShape.1");
    if (low == u"sqlite")
        return QStringLiteral("SQLite");
    // An unknown provider keeps its letter case, trimmed; resolve() then classifies it as
    // Unsupported.
    return p;
}

bool StoreResolver::isLocalInstance(const QString& dataSource)
{
    // The backslash is part of the suffix, so the bare instance name without it is not taken for
    // the local instance.
    const QString suffix = u'\\' + OwnServer::instanceName();
    return dataSource.trimmed().endsWith(suffix, Qt::CaseInsensitive);
}

StoreInfo StoreResolver::resolve(const QString& cnStr)
{
    const ConnectionString cs = ConnectionString::parse(cnStr);
    const QString provider = cs.get(QStringLiteral("Provider"));
    StoreInfo info;
    info.reportedProvider = reportedProvider(provider);
    const QString reported = info.reportedProvider;

    if (reported == u"MSDataShape.1") {
        // The data-shape provider wraps the store named by Data Provider.
        ConnectionString inner = cs;
        inner.set(QStringLiteral("Provider"), cs.get(QStringLiteral("Data Provider")));
        // Removing the key also ends the recursion when Data Provider names MSDataShape itself.
        inner.remove(QStringLiteral("Data Provider"));
        StoreInfo wrapped = resolve(inner.render());
        wrapped.reportedProvider = reported;
        return wrapped;
    }
    if (reported == u"SQLOLEDB.1")
        return resolveSqlOleDb(cs, info);
    if (reported == u"MSDASQL.1")
        return resolveMsdasql(cs, info);
    if (reported == u"SQLite") {
        info.kind = StoreKind::SqliteFile;
        info.filePath = cs.get(QStringLiteral("Data Source"));
        return info;
    }
    if (reported.startsWith(QStringLiteral("Microsoft.Jet.OLEDB."))
        && (reported.endsWith(QStringLiteral("4.0")) || reported.endsWith(QStringLiteral("3.51")))) {
        const QString extended = cs.get(QStringLiteral("Extended Properties"));
        info.kind = extended.contains(QStringLiteral("Excel"), Qt::CaseInsensitive) ? StoreKind::ExcelWorkbook
                                                                                     : StoreKind::Access;
        info.filePath = cs.get(QStringLiteral("Data Source"));
        // "Excel 8.0;HDR=No;": only an explicit No turns the header row off.
        for (const QString& part : extended.split(u';')) {
            // "Excel 8.0;HDR=No;" splits into "Excel 8.0", "HDR=No" and an empty part; only the
            // second has a name before "=", and it sets headerRow to false. The last HDR wins.
            const qsizetype eq = part.indexOf(u'=');
            if (eq > 0 && part.left(eq).trimmed().compare(QStringLiteral("HDR"), Qt::CaseInsensitive) == 0)
                info.headerRow = part.mid(eq + 1).trimmed().compare(QStringLiteral("No"), Qt::CaseInsensitive) != 0;
        }
        return info;
    }
    if (reported == u"MySQLProv") {
        info.kind = StoreKind::MySql;
        // Here Data Source is the database and not the machine, so the host comes from Location,
        // Server or Host.
        info.catalog = cs.get(QStringLiteral("Data Source"));
        info.host = firstOf(cs, {"Location", "Server", "Host"});
        info.port = firstOf(cs, {"Port"}).toInt();
        info.user = firstOf(cs, {"User ID", "UID", "User"});
        info.password = firstOf(cs, {"Password", "PWD"});
        return info;
    }
    // No error is raised here: the caller gets the kind together with the provider as written.
    info.kind = StoreKind::Unsupported;
    return info;
}

}  // namespace db
