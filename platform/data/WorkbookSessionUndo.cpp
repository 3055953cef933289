// The undo journal and the session's savepoints: what a row's change took
// from the bookkeeping (its kept cells, its sheet row, its assigned marks,
// a rename) is journalled newest last, and a rollback to a savepoint, or of
// a failed statement, pops it back to the savepoint's mark, so every row it
// restores is written as it was and reads what it read before; a row that
// had no kept cells has none again. The changed tables, the tables'
// columns and the tables filled inside a savepoint go back with it.
#include "platform/data/WorkbookSession.h"

#include <sqlite3.h>

#include "platform/data/SqliteHandle.h"
#include "platform/data/WorkbookSessionParts.h"

namespace db {

using namespace session;

void WorkbookSession::undoBookkeeping(size_t mark)
{
    if (undo_.size() > mark)
        holdsResults_.clear();  // results given back
    while (undo_.size() > mark) {
        Undo& u = undo_.back();
        if (!u.renamedTo.isEmpty()) {
            if (u.renamedTo != u.table) {
                moveKey(typedCells_, u.renamedTo, u.table);
                moveKey(sourceRows_, u.renamedTo, u.table);
                moveKey(filledAt_, u.renamedTo, u.table);
                moveKey(assignedCells_, u.renamedTo, u.table);
            }
            renamedFrom_.remove(u.renamedTo);
            if (!u.sheetBefore.isEmpty())
                renamedFrom_.insert(u.table, u.sheetBefore);
            undo_.pop_back();
            continue;
        }
        // The row's kept cells as they were: none, when it had none (a
        // formula cell the decision marked since, without a result, would
        // otherwise outlive the result the rollback gives back).
        if (u.hadKept) {
            typedCells_[u.table][u.rowid] = std::move(u.kept);
        } else if (const auto kept = typedCells_.find(u.table); kept != typedCells_.end()) {
            kept->remove(u.rowid);
            if (kept->isEmpty())
                typedCells_.erase(kept);
        }
        if (u.hadAssigned) {
            if (u.assigned.isEmpty())
                assignedCells_[u.table].remove(u.rowid);
            else
                assignedCells_[u.table][u.rowid] = std::move(u.assigned);
        }
        const auto sources = sourceRows_.find(u.table);
        if (u.source >= 0 && sources != sourceRows_.end() && u.rowid >= 0 && u.rowid < qint64(sources->size()))
            (*sources)[size_t(u.rowid)] = u.source;
        undo_.pop_back();
    }
}

void WorkbookSession::beginSavepoint(const QString& name, int depth)
{
    if (depth == 0) {
        // The writer's lock comes before the read its rows are added to.
        lockForWrite();
        try {
            refreshIfChanged();
        } catch (...) {
            unlockIfIdle();
            throw;
        }
        unsavedAtBegin_ = unsaved_;
    }
    exec(QStringLiteral("SAVEPOINT ") + name);
    dirtyAt_[depth] = dirty_;
    rowsWaitingAt_[depth] = rowsWaiting_;
    columnsAt_[depth] = keptColumns();
    undoAt_[depth] = undo_.size();
}

void WorkbookSession::releaseSavepoint(const QString& name, int depth)
{
    if (depth == 0 && unsaved_ && deferral().depth == 0)
        save();
    exec(QStringLiteral("RELEASE SAVEPOINT ") + name);
    dirtyAt_.remove(depth);
    columnsAt_.remove(depth);
    undoAt_.remove(depth);
    rowsWaitingAt_.remove(depth);
    if (depth == 0)
        undo_.clear();  // committed: nothing rolls it back
    // What was filled inside the savepoint now belongs to the one around it.
    for (auto it = filledAt_.begin(); it != filledAt_.end();) {
        if (*it > depth)
            *it = depth;
        it = *it == 0 ? filledAt_.erase(it) : std::next(it);
    }
    if (depth == 0 && unsaved_)
        saveCommitted();
    if (depth == 0)
        unlockIfIdle();
}

void WorkbookSession::rollbackToSavepoint(const QString& name, int depth)
{
    rowCounts_.clear();
    exec(QStringLiteral("ROLLBACK TO SAVEPOINT ") + name);
    exec(QStringLiteral("RELEASE SAVEPOINT ") + name);
    // The rows undone leave their tables as unchanged as they were.
    if (const auto at = dirtyAt_.constFind(depth); at != dirtyAt_.cend())
        dirty_ = *at;
    dirtyAt_.remove(depth);
    if (const auto at = rowsWaitingAt_.constFind(depth); at != rowsWaitingAt_.cend())
        rowsWaiting_ = *at;
    rowsWaitingAt_.remove(depth);
    if (const auto at = columnsAt_.constFind(depth); at != columnsAt_.cend())
        restoreColumns(*at);
    columnsAt_.remove(depth);
    // The rows undone hold what they held before the savepoint.
    if (const auto at = undoAt_.constFind(depth); at != undoAt_.cend())
        undoBookkeeping(*at);
    for (auto it = undoAt_.begin(); it != undoAt_.end();)
        it = it.key() >= depth ? undoAt_.erase(it) : std::next(it);
    // A table filled inside the savepoint is empty again, as before its fill.
    for (auto it = filledAt_.begin(); it != filledAt_.end();) {
        if (*it > depth) {
            if (model_.findSheet(it.key()))
                unfilled_.insert(it.key(), model_.findSheet(it.key())->name());
            typedCells_.remove(it.key());
            sourceRows_.remove(it.key());
            columns_.remove(it.key());
            it = filledAt_.erase(it);
        } else {
            ++it;
        }
    }
    refreshTableNames();
    viewsGeneration_ = ~quint64(0);  // views made inside the savepoint are gone
    if (depth == 0) {
        unsaved_ = unsavedAtBegin_;
        unlockIfIdle();
    }
    // The cells the rollback gives back hold what they held before the
    // savepoint, which the changes still waiting may leave stale.
    resultsStale_ = unsaved_;
    holdsResults_.clear();
}

void WorkbookSession::restoreColumns(ColumnsKept kept)
{
    columns_ = std::move(kept.columns);
    madeNames_ = std::move(kept.made);
}

}  // namespace db
