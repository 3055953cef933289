/*
 * Maps catalog names to SQLite files in one folder and creates, lists and drops them there.
 * Operations on a single catalog get their path from catalogPath(), which checks the name before
 * any file is touched.
 */
#include "platform/data/OwnServer.h"

#include <QDir>
#include <QFileInfo>

#include "platform/data/DataErrors.h"
#include "platform/data/SqliteFile.h"
#include "platform/paths/Paths.h"
#include "platform/runtime/Failure.h"

namespace db {

QString OwnServer::instanceName()
{
    return QStringLiteral("TallowindStd");
}

QString OwnServer::databasesDir()
{
    const QString dir = paths::dataRoot() + QStringLiteral("/databases");
    // Asked for on every connection to a catalog: made only when missing.
    if (!QFileInfo(dir).isDir() && QDir().mkpath(dir))
        paths::restrictToOwner(dir);  // the catalogs hold connection strings with passwords
    return dir;
}

QStringList OwnServer::catalogs()
{
    QStringList names;
    const QFileInfoList files =
        QDir(databasesDir()).entryInfoList({QStringLiteral("*.sqlite")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    // Strips just the last extension: "a.b.sqlite" is listed as "a.b", the name that leads
    // catalogPath() back to the same file.
    for (const QFileInfo& f : files)
        names << f.completeBaseName();
    names.sort(Qt::CaseInsensitive);
    return names;
}

QString OwnServer::catalogPath(const QString& catalog)
{
    // Keeps the path inside the databases folder. ".." is refused anywhere, so "a..b" fails too.
    const bool plain = !catalog.isEmpty() && !catalog.contains(u'/') && !catalog.contains(u'\\')
                       && !catalog.contains(QChar(u'\0')) && !catalog.contains(QStringLiteral(".."))
                       && catalog != QStringLiteral(".");
    if (!plain)
        throw Failure(err::kWrongArguments, QStringLiteral("OwnServer"),
                      QStringLiteral("The catalog name \"%1\" is not a plain file name.").arg(catalog));
    return databasesDir() + u'/' + catalog + QStringLiteral(".sqlite");
}

bool OwnServer::exists(const QString& catalog)
{
    // Raises for a bad name instead of returning false, and creates the databases folder when it
    // is missing.
    return QFileInfo::exists(catalogPath(catalog));
}

bool OwnServer::create(const QString& catalog)
{
    return SqliteFile::create(catalogPath(catalog), SqliteFile::Access::OwnerOnly);
}

bool OwnServer::drop(const QString& catalog)
{
    const QString path = catalogPath(catalog);
    const QFileInfo fi(path);
    // exists() follows links and is false for one whose target is gone. The second test still
    // passes such a link on to SqliteFile::drop(), instead of reporting that there is no catalog.
    if (!fi.exists() && !fi.isSymLink())
        return false;
    SqliteFile::drop(path, QStringLiteral("OwnServer"));
    return true;
}

}  // namespace db
