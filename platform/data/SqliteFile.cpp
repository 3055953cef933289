#include "platform/data/SqliteFile.h"

#include "platform/paths/Paths.h"

#include <sqlite3.h>

#include <QFile>
#include <QFileInfo>

#include "platform/data/DataErrors.h"
#include "platform/data/SqliteHandle.h"
#include "platform/runtime/Failure.h"

namespace db {

namespace {

bool isLinkOrPresent(const QFileInfo& fi)
{
    return fi.isSymLink() || fi.exists();
}

}  // namespace

bool SqliteFile::isSqliteFile(const QString& path)
{
    const QFileInfo fi(path);
    if (fi.isSymLink() || !fi.isFile())
        return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    static const QByteArray header("SQLite format 3\0", 16);
    return f.read(16) == header;
}

bool SqliteFile::create(const QString& path, Access access)
{
    if (isLinkOrPresent(QFileInfo(path)))
        return false;
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(path.toUtf8().constData(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    QString text;
    if (rc == SQLITE_OK) {
        // Before the first write: the journal files SQLite makes beside it
        // take the database file's mode.
        if (access == Access::OwnerOnly)
            paths::restrictToOwner(path);
        // Setting the journal mode writes the header, so the new file is
        // recognisably a database from the start.
        char* msg = nullptr;
        rc = sqlite3_exec(raw, "PRAGMA journal_mode=WAL;", nullptr, nullptr, &msg);
        if (rc != SQLITE_OK)
            text = QString::fromUtf8(msg ? msg : sqlite3_errmsg(raw));
        sqlite3_free(msg);
    } else {
        text = raw ? QString::fromUtf8(sqlite3_errmsg(raw)) : QString::fromUtf8(sqlite3_errstr(rc));
    }
    sqlite3_close_v2(raw);
    if (rc != SQLITE_OK) {
        QFile::remove(path);
        throw Failure(err::kDriver, QStringLiteral("SQLite"),
                      QStringLiteral("Cannot create the database file \"%1\": %2").arg(path, text));
    }
    return true;
}

void SqliteFile::drop(const QString& path, const QString& source)
{
    const QFileInfo fi(path);
    if (fi.isSymLink())
        throw Failure(err::kDriver, source,
                      QStringLiteral("\"%1\" is a symbolic link; only the database file itself can be dropped.").arg(path));
    if (!fi.exists())
        throw Failure(err::kDriver, source, QStringLiteral("The database file \"%1\" does not exist.").arg(path));
    if (!isSqliteFile(path))
        throw Failure(err::kDriver, source,
                      QStringLiteral("\"%1\" is not an SQLite database file; it is left in place.").arg(path));
    // A handle left open would keep the WAL, and a WAL left behind would bring
    // the dropped data back into a new file of the same name.
    closeCachedHandles(path);
    if (!QFile::remove(path))
        throw Failure(err::kDriver, source, QStringLiteral("Cannot delete the database file \"%1\".").arg(path));
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        const QString side = path + QString::fromLatin1(suffix);
        if (isLinkOrPresent(QFileInfo(side)))
            QFile::remove(side);
    }
}

void SqliteFile::closeCachedHandles(const QString& path)
{
    SqliteHandle::closeFile(path);
}

int SqliteFile::cachedHandleCount(const QString& path)
{
    return SqliteHandle::liveCount(path);
}

}  // namespace db
