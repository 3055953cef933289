// The statement authorizer and the update hook: every statement a
// connection runs is checked and followed here. Refused: ATTACH and
// DETACH, transactions past the connection's savepoints, a table name no
// worksheet can have (or one differing from a table's only beyond ASCII
// case), and a reach into a table still without its sheet's rows (which is
// filled and the statement run again). Followed: the columns read and
// assigned, the tables changed, each row inserted (what its rowid held is
// journalled, so a rollback gives it back), and a DELETE is made to pass
// row by row, and each row updated, by the statement or by a trigger. While
// a probe prepares a text, the authorizer only records what the text
// reaches, the columns it assigns among them (WorkbookSession::reachOf);
// while a statement is prepared again under the read decision, it makes
// that statement's late reads of a stale result NULL (lateNull_).
#include "platform/data/WorkbookSession.h"

#include <sqlite3.h>

#include "platform/workbook/Workbook.h"
#include "platform/data/WorkbookSessionParts.h"

namespace db {

using namespace session;

int WorkbookSession::authorize(void* self, int action, const char* a, const char* b, const char* c, const char* d)
{
    auto* s = static_cast<WorkbookSession*>(self);
    if (s->probing_) {
        switch (action) {
        case SQLITE_READ:
            if (a && c && qstrcmp(c, "main") == 0) {
                const QString table = QString::fromUtf8(a).toLower();
                s->probed_.reads.insert(table);
                if (b)
                    s->probedColumns_.insert({table, QString::fromUtf8(b).toLower()});
                if (d)  // inside a trigger (or a view)
                    s->probed_.readsInside.insert(table);
                if (b && s->lateRead(d, s->probeReads_, s->probed_.returningAfter))
                    s->probed_.lateReads.insert({table, QString::fromUtf8(b).toLower()});
            }
            if (!d)
                ++s->probeReads_;
            break;
        case SQLITE_INSERT:
        case SQLITE_UPDATE:
        case SQLITE_DELETE:
            if (c && qstrcmp(c, "main") == 0 && qstrncmp(a, "sqlite_", 7) != 0) {
                s->probed_.writesRows = true;
                if (!d && s->probed_.target.isEmpty())
                    s->probed_.target = QString::fromUtf8(a).toLower();
                if (action == SQLITE_UPDATE && b)
                    (d ? s->probed_.assignsInside : s->probed_.assigns)
                        .insert({QString::fromUtf8(a).toLower(), QString::fromUtf8(b).toLower()});
            }
            break;
        case SQLITE_SELECT:
        case SQLITE_FUNCTION:
        case SQLITE_RECURSIVE:
        case SQLITE_PRAGMA:
        case SQLITE_TRANSACTION:
        case SQLITE_SAVEPOINT:
            break;
        default:
            s->probed_.changesSchema = true;  // CREATE, DROP, ALTER, ATTACH and the like
            break;
        }
        return SQLITE_OK;
    }
    if (s->internal_)
        return SQLITE_OK;
    if (!s->unfilled_.isEmpty()) {
        // The table of a statement's row access or change, in main.
        const char* table = nullptr;
        switch (action) {
        case SQLITE_READ:
        case SQLITE_UPDATE:
        case SQLITE_INSERT:
        case SQLITE_DELETE:
        case SQLITE_DROP_TABLE:
            table = c && qstrcmp(c, "main") == 0 ? a : nullptr;
            break;
        case SQLITE_ALTER_TABLE:
            table = a && qstrcmp(a, "main") == 0 ? b : nullptr;
            break;
        default:
            break;
        }
        if (table) {
            const QString key = QString::fromUtf8(table).toLower();
            if (s->unfilled_.contains(key)) {
                s->needFill_.insert(key);
                return SQLITE_DENY;
            }
        }
    }
    if (action == SQLITE_READ && a && b && c && (qstrcmp(c, "main") == 0 || qstrcmp(c, "temp") == 0))
        s->read_.insert({QString::fromUtf8(c) + u'.' + QString::fromUtf8(a).toLower(), QString::fromUtf8(b).toLower()});
    if (action == SQLITE_READ && s->lateNull_.active) {
        // The statement about to step, prepared again under the read
        // decision: its late reads of a column that may hold a stale
        // result read NULL.
        const bool late = s->lateRead(d, s->lateNull_.reads, s->lateNull_.returningAfter);
        if (!d)
            ++s->lateNull_.reads;
        if (late && a && b && c && qstrcmp(c, "main") == 0
            && s->lateNull_.columns.contains({QString::fromUtf8(a).toLower(), QString::fromUtf8(b).toLower()}))
            return SQLITE_IGNORE;
    }
    switch (action) {
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_TEMP_TABLE:
    case SQLITE_DROP_VIEW:
    case SQLITE_DROP_TEMP_VIEW:
    case SQLITE_DROP_VTABLE:
        s->dropping_ = a;
        break;
    case SQLITE_DELETE:
        break;
    default:
        s->dropping_.clear();
        break;
    }
    switch (action) {
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
        return SQLITE_DENY;  // would reach other files (ATTACH, VACUUM INTO)
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
        s->refusedTransaction_ = true;
        return SQLITE_DENY;  // transactions go through the connection's savepoints
    case SQLITE_CREATE_TABLE: {
        if (!c || qstrcmp(c, "main") != 0)
            break;
        const QString name = QString::fromUtf8(a);
        if (!wb::Workbook::isValidSheetName(name)) {
            s->refusedName_ = name;
            return SQLITE_DENY;
        }
        // Sheet names ignore case beyond ASCII too; SQLite names do not.
        for (const QString& t : s->tables_)
            if (t.compare(name, Qt::CaseInsensitive) == 0 && asciiFolded(t) != asciiFolded(name)) {
                s->duplicateName_ = t;
                return SQLITE_DENY;
            }
        s->dirty_.insert(name.toLower());
        break;
    }
    case SQLITE_DROP_TABLE:
        if (c && qstrcmp(c, "main") == 0) {
            s->madeNames_.remove(QString::fromUtf8(a).toLower());
            s->rowCounts_.remove(QString::fromUtf8(a).toLower());
            s->dirty_.insert(QString::fromUtf8(a).toLower());
        }
        break;
    case SQLITE_DELETE:
        // A table is marked changed by the update hook when a row really
        // changes, so a statement that changes nothing marks nothing. Ignored
        // here, a DELETE takes its rows one by one past the hook instead of
        // truncating the table unseen. A DROP asks for the DELETE of what it
        // drops right after the DROP itself; ignored, that would make the
        // DROP do nothing.
        if (std::exchange(s->dropping_, QByteArray()) == a)
            break;
        if (c && qstrcmp(c, "main") == 0 && qstrncmp(a, "sqlite_", 7) != 0) {
            s->rowCounts_.remove(QString::fromUtf8(a).toLower());
            return SQLITE_IGNORE;
        }
        break;
    case SQLITE_ALTER_TABLE:
        if (a && qstrcmp(a, "main") == 0) {
            s->dirty_.insert(QString::fromUtf8(b).toLower());
            s->altered_.insert(QString::fromUtf8(b).toLower());
        }
        break;
    default:
        break;
    }
    return SQLITE_OK;
}

bool WorkbookSession::lateRead(const char* context, int readsBefore, int returningAfter) const
{
    // A trigger's body runs after the change that fired it; the statement's
    // own reads (and a view's it reads through) past those before its
    // RETURNING clause are the clause's, read after its change.
    if (context && triggers_.contains(QString::fromUtf8(context).toLower()))
        return true;
    return returningAfter >= 0 && readsBefore >= returningAfter;
}

void WorkbookSession::rowUpdating(void* self, sqlite3* db, int operation, const char* database, const char*,
                                  long long, long long rowid)
{
    auto* s = static_cast<WorkbookSession*>(self);
    if (s->internal_ || operation != SQLITE_UPDATE || qstrcmp(database, "main") != 0)
        return;
    // The table's name comes with the update hook; here only whether a
    // trigger made the change, matched to it by order.
    s->updating_.push_back({rowid, sqlite3_preupdate_depth(db) > 0});
}

void WorkbookSession::rowWritten(void* self, int operation, const char* database, const char* table, long long rowid)
{
    auto* s = static_cast<WorkbookSession*>(self);
    if (s->internal_ || qstrcmp(database, "main") != 0)
        return;
    const QString name = QString::fromUtf8(table);
    s->dirty_.insert(name.toLower());
    ++s->hookedChanges_;
    if (operation != SQLITE_UPDATE) {
        const auto count = s->rowCounts_.find(name.toLower());
        if (count != s->rowCounts_.end())
            *count += operation == SQLITE_INSERT ? 1 : -1;
    }
    if (operation == SQLITE_INSERT) {
        // A new row (perhaps under the rowid of one deleted) has no file
        // cells; what the rowid held is journalled, so a rollback of the
        // row gives the rowid back its cells and its place in the file.
        const QString key = name.toLower();
        Undo undo{key, rowid, false, {}, -1, false, {}};
        const auto kept = s->typedCells_.find(key);
        if (kept != s->typedCells_.end()) {
            const auto row = kept->find(rowid);
            if (row != kept->end()) {
                undo.hadKept = true;
                undo.kept = std::move(*row);
                kept->erase(row);
            }
        }
        const auto sources = s->sourceRows_.find(key);
        if (sources != s->sourceRows_.end() && rowid >= 0 && rowid < qint64(sources->size())) {
            undo.source = (*sources)[size_t(rowid)];
            (*sources)[size_t(rowid)] = -1;
        }
        if (undo.hadKept || undo.source >= 0)
            s->undo_.push_back(std::move(undo));
    }
    if (operation != SQLITE_DELETE)
        s->touched_.emplace_back(name, rowid);
    if (operation == SQLITE_UPDATE) {
        // The pre-update hook saw this change just before.
        bool byTrigger = false;
        if (!s->updating_.empty() && s->updating_.back().rowid == rowid) {
            byTrigger = s->updating_.back().byTrigger;
            s->updating_.pop_back();
        }
        s->updated_.push_back({name.toLower(), rowid, byTrigger});
    }
}

}  // namespace db
