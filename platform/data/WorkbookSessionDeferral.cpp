// Delayed writes: while a deferral lives on the thread (a run's
// HandleHold), a committed transaction is written at most once per
// interval and never more often than four times the last write took; the
// sessions left unwritten are written when the last deferral ends (or when
// flushed). A write that fails there drops its rows, so no later write of
// another run carries them in, and says so: every file not written is
// named, with how many rows it lost.
#include "platform/data/WorkbookSession.h"

#include <sqlite3.h>

#include <algorithm>

#include "platform/data/SqliteHandle.h"
#include "platform/runtime/Failure.h"
#include "platform/data/WorkbookSessionParts.h"

namespace db {

using namespace session;

void WorkbookSession::saveCommitted()
{
    Deferral& d = deferral();
    if (d.depth == 0) {
        save();
        return;
    }
    // Between writes at least the interval, and four times what the last
    // write took: a workbook that grows costs writes in proportion to the
    // run's time, not one per commit.
    const qint64 gap = std::max(deferralIntervalMs(), 4 * lastSaveCostMs_);
    if (lastSaveEndMs_ < 0 || nowMs() - lastSaveEndMs_ >= gap) {
        try {
            save();
            return;
        } catch (const Failure&) {
            // The rows stay committed in the working copy; the write is
            // tried again later, and the deferral's end says its failure.
        }
    }
    if (!deferred_) {
        deferred_ = true;
        d.waiting.push_back(shared_from_this());
    }
}

void WorkbookSession::dropUnwritten() noexcept
{
    deferred_ = false;
    rowsWaiting_ = 0;
    unsaved_ = false;
    // Read again now when nothing is open on the working copy; otherwise,
    // or when the file cannot be read, the stamp no file has makes the next
    // use re-read it and keeps save() from writing the working copy.
    if (handle_->savepoints().empty()) {
        try {
            load();
            return;
        } catch (...) {
        }
    }
    stamp_ = kNoFile;
}

void WorkbookSession::beginDeferral()
{
    ++deferral().depth;
}

namespace {

QString rowsText(qint64 rows)
{
    return rows == 1 ? QStringLiteral("The 1 row") : QStringLiteral("The %1 rows").arg(rows);
}

}  // namespace

void WorkbookSession::saveWaiting(const std::vector<std::shared_ptr<WorkbookSession>>& waiting, FailedWrite failed)
{
    Failure first;
    bool anyFailed = false;
    // Every file whose rows are dropped is named, with the rows it loses
    // (and, after the first, why it could not be written).
    QString dropped;
    for (const auto& session : waiting) {
        if (!session->deferred_)
            continue;  // written since
        try {
            session->save();
        } catch (const Failure& f) {
            if (failed == FailedWrite::StayWaiting) {
                deferral().waiting.push_back(session);  // still waiting, still the writer
                if (!anyFailed)
                    first = f;
                anyFailed = true;
                continue;
            }
            // The run that committed these rows ends without them: they are
            // dropped, so no later write on this thread carries them in
            // under another run, and the failure says so.
            const qint64 rows = session->rowsWaiting_;
            session->dropUnwritten();
            if (!anyFailed)
                first = f;
            else
                dropped += QStringLiteral(" \"%1\" could not be written either: %2").arg(session->path_, f.description());
            dropped += QStringLiteral(" %1 waiting for this write %2 not kept in \"%3\".")
                           .arg(rowsText(rows), rows == 1 ? QStringLiteral("is") : QStringLiteral("are"), session->path_);
            anyFailed = true;
        }
        session->unlockIfIdle();
    }
    if (!anyFailed)
        return;
    if (!dropped.isEmpty())
        first.setDescription(first.description() + dropped);
    throw first;
}

void WorkbookSession::endDeferral()
{
    Deferral& d = deferral();
    if (d.depth == 0 || --d.depth > 0)
        return;
    std::vector<std::shared_ptr<WorkbookSession>> waiting;
    waiting.swap(d.waiting);
    saveWaiting(waiting, FailedWrite::Drop);
}

void WorkbookSession::flushDeferred()
{
    std::vector<std::shared_ptr<WorkbookSession>> waiting;
    waiting.swap(deferral().waiting);
    saveWaiting(waiting, FailedWrite::StayWaiting);
}

bool WorkbookSession::deferredWritesPending()
{
    const Deferral& d = deferral();
    return std::any_of(d.waiting.begin(), d.waiting.end(), [](const auto& s) { return s->deferred_; });
}

qint64 WorkbookSession::setDeferralIntervalMs(qint64 ms)
{
    return std::exchange(deferralIntervalMs(), ms);
}

}  // namespace db
