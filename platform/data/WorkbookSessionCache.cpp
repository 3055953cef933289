// The sessions of a thread: one live session per file, found by the file's
// key, and the last few idle ones kept so a run re-reads nothing between
// documents. A session found again is re-read from its file only when no
// transaction is open and the file's identity, size or modification time
// changed since it was read or written (committed rows waiting for a
// deferred write are newer than the file, so such a session is never re-read).
#include "platform/data/WorkbookSession.h"

#include <sqlite3.h>

#include <QFileInfo>

#include "platform/data/DataErrors.h"
#include "platform/data/SqliteHandle.h"
#include "platform/runtime/Failure.h"
#include "platform/data/WorkbookSessionParts.h"

namespace db {

using namespace session;

std::shared_ptr<WorkbookSession> WorkbookSession::acquire(const StoreInfo& info)
{
    const QString& path = info.filePath;
    const QString& provider = info.reportedProvider;
    if (path.trimmed().isEmpty())
        throw Failure(err::kDriver, provider, QStringLiteral("No Data Source is given for the workbook."));
    const QFileInfo fi(path);
    if (!QFileInfo(fi.absolutePath()).isDir())
        throw Failure(err::kDriver, provider,
                      QStringLiteral("The folder of the workbook \"%1\" does not exist.").arg(path));
    if (fi.exists() && !fi.isFile())
        throw Failure(err::kDriver, provider, QStringLiteral("\"%1\" is not a workbook file.").arg(path));

    Pool& p = pool();
    const QString key = keyPath(path);
    std::shared_ptr<WorkbookSession> session;
    if (auto it = p.live.find(key); it != p.live.end()) {
        session = it->second.lock();
        if (!session)
            p.live.erase(it);
    }
    if (session) {
        if (session->handle_->savepoints().empty())
            session->refreshIfChanged();
    } else {
        session.reset(new WorkbookSession(path, provider));
        session->load();
        p.live[key] = session;
    }
    std::erase(p.recent, session);
    p.recent.push_front(session);
    if (p.recent.size() > kKeptIdle)
        p.recent.pop_back();
    return session;
}

int WorkbookSession::liveCount(const QString& path)
{
    const auto it = pool().live.find(keyPath(path));
    return it != pool().live.end() && !it->second.expired() ? 1 : 0;
}

void WorkbookSession::refreshIfChanged()
{
    // Committed rows waiting for their write are newer than the file.
    if (!deferred_ && stampOf(path_) != stamp_)
        load();
}

WorkbookSession::FileStamp WorkbookSession::stampOf(const QString& path)
{
    return wb::Workbook::stampOf(path);
}

}  // namespace db
