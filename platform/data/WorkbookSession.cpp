#include "platform/data/WorkbookSession.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <deque>
#include <map>
#include <tuple>

#include "platform/data/Connection.h"
#include "platform/data/DataErrors.h"
#include "platform/data/SqliteHandle.h"
#include "platform/data/WorkbookSheetView.h"
#include "platform/data/WorkbookStore.h"
#include "platform/runtime/Failure.h"
#include "platform/workbook/ColumnName.h"
#include "platform/workbook/WorkbookFileLock.h"

namespace db {

using wb::WorkbookFileLock;

namespace {

QString keyPath(const QString& path)
{
    return WorkbookFileLock::fileKey(path);
}

// Idle sessions kept for reuse, so a run re-reads nothing between documents.
constexpr size_t kKeptIdle = 8;

// The deferred writing of the thread: how many deferrals live, and the
// sessions holding committed rows not yet written (kept alive until then).
struct Deferral {
    int depth = 0;
    std::vector<std::shared_ptr<WorkbookSession>> waiting;
};

Deferral& deferral()
{
    thread_local Deferral d;
    return d;
}

qint64& deferralIntervalMs()
{
    static qint64 ms = 5000;
    return ms;
}

qint64& sheetRowLimit()
{
    static qint64 rows = wb::Workbook::kMaxRows;
    return rows;
}

std::function<void(const QString&)>& noteSink()
{
    static std::function<void(const QString&)> sink;
    return sink;
}

// Milliseconds of a monotonic clock (started once, whichever thread asks first).
qint64 nowMs()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

// The sessions of one thread: live ones by file key, and the idle ones kept
// for reuse. A session belongs to the thread that opened it (its SQLite
// handle, its savepoints and its deferred writes are that thread's), so each
// thread has its own pool: no thread finds, keeps alive or destroys another
// thread's session, and no lock is needed.
struct Pool {
    std::map<QString, std::weak_ptr<WorkbookSession>> live;
    std::deque<std::shared_ptr<WorkbookSession>> recent;  // most recent first
};

Pool& pool()
{
    thread_local Pool p;
    return p;
}

// What the calling thread's last statement on a workbook read, for
// formulasWithoutResultLastRead.
struct LastRead {
    std::weak_ptr<WorkbookSession> session;
    QSet<QPair<QString, QString>> columns;
};

LastRead& lastRead()
{
    thread_local LastRead r;
    return r;
}

QString quoted(const QString& name)
{
    return Connection::quoteIdentifier(name, Dialect::Sqlite);
}

bool isTyped(const wb::CellValue& v)
{
    return std::holds_alternative<bool>(v) || std::holds_alternative<QDateTime>(v);
}

// The cell for a value read from a table, given the Boolean, date or formula
// cell the file held there (kept; monostate when none): a formula whose value
// the table still holds as it was given is the formula again (a Formula
// kept holds the file's formula text and, as its result, the value the
// table was given; one without a result stands for a NULL given, as a
// formula without a stored result reads); a 0 or 1 in a Boolean cell is
// a Boolean again, and a date cell's text in the table's date form a date
// (the kept one itself while the text is unchanged, so no millisecond is
// lost). Any other value keeps the type SQLite gives it.
wb::CellValue retyped(wb::CellValue value, const wb::CellValue& kept)
{
    if (const auto* f = std::get_if<wb::Formula>(&kept)) {
        // A formula cell while the table holds what it was given for it.
        const bool same = wb::hasNoResult(*f) ? std::holds_alternative<std::monostate>(value) : std::visit(
            [&](const auto& given) {
                using T = std::decay_t<decltype(given)>;
                const auto* now = std::get_if<T>(&value);
                return now && *now == given;
            },
            f->cached);
        return same ? wb::CellValue(wb::formulaWithoutResult(f->text)) : value;
    }
    if (std::holds_alternative<bool>(kept)) {
        if (const auto* d = std::get_if<double>(&value); d && (*d == 0 || *d == 1))
            return *d == 1;
    } else if (std::holds_alternative<QDateTime>(kept)) {
        if (const auto* t = std::get_if<QString>(&value)) {
            if (*t == cellText(kept))
                return kept;
            const QDateTime when = QDateTime::fromString(*t, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            if (when.isValid())
                return QDateTime(when.date(), when.time(), Qt::UTC);
        }
    }
    return value;
}

// Folds A-Z only, as SQLite compares table names.
QString asciiFolded(QString name)
{
    for (QChar& c : name)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    return name;
}

// Sets a flag for the scope.
struct Flag {
    explicit Flag(bool& f) : flag(f), before(f) { flag = true; }
    ~Flag() { flag = before; }
    bool& flag;
    bool before;
};

struct Depth {
    explicit Depth(int& d) : depth(d) { ++depth; }
    ~Depth() { --depth; }
    int& depth;
};

struct Statement {
    sqlite3_stmt* st = nullptr;
    ~Statement() { sqlite3_finalize(st); }
};

// Sets single cells of one table, one statement a column, prepared when
// first needed.
class CellSetter {
public:
    CellSetter(sqlite3* db, QString table, QStringList columns)
        : db_(db), table_(std::move(table)), columns_(std::move(columns)), updates_(size_t(columns_.size()))
    {
    }
    // The cell of rowid in column c takes value (nullptr: NULL); false when
    // SQLite refuses (its message says why).
    bool set(qint64 rowid, qsizetype c, const std::variant<QString, double>* value)
    {
        std::unique_ptr<Statement>& prepared = updates_[size_t(c)];
        if (!prepared) {
            prepared = std::make_unique<Statement>();
            const QByteArray sql = (QStringLiteral("UPDATE main.") + quoted(table_) + QStringLiteral(" SET ")
                                    + quoted(columns_[c]) + QStringLiteral(" = ? WHERE rowid = ?"))
                                       .toUtf8();
            if (sqlite3_prepare_v2(db_, sql.constData(), -1, &prepared->st, nullptr) != SQLITE_OK)
                return false;
        }
        sqlite3_stmt* update = prepared->st;
        sqlite3_reset(update);
        sqlite3_clear_bindings(update);
        if (const auto* d = value ? std::get_if<double>(value) : nullptr) {
            sqlite3_bind_double(update, 1, *d);
        } else if (const auto* t = value ? std::get_if<QString>(value) : nullptr) {
            const QByteArray text = t->toUtf8();
            sqlite3_bind_text(update, 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        }
        sqlite3_bind_int64(update, 2, rowid);
        return sqlite3_step(update) == SQLITE_DONE;
    }

private:
    sqlite3* db_;
    QString table_;
    QStringList columns_;
    std::vector<std::unique_ptr<Statement>> updates_;
};

qint64& lockWaitMs()
{
    static qint64 ms = 60'000;
    return ms;
}

// Thrown inside a statement that must run again on the file as it is now.
struct ReadAgain {};

}  // namespace

WorkbookSession::WorkbookSession(QString path, QString provider)
    : path_(std::move(path)), provider_(std::move(provider)), handle_(SqliteHandle::openMemory(provider_))
{
    handle_->setAuthorizer(&WorkbookSession::authorize, this);
    sqlite3_update_hook(db(), &WorkbookSession::rowWritten, this);
    sqlite3_create_module_v2(db(), "gm_sheet_view", &kViewModule, &views_, nullptr);
}

WorkbookSession::~WorkbookSession()
{
    if (sqlite3* h = handle_ ? handle_->db() : nullptr) {
        handle_->setAuthorizer(nullptr, nullptr);
        sqlite3_update_hook(h, nullptr, nullptr);
    }
}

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

namespace {

qint64& addedAsText()
{
    thread_local qint64 count = 0;
    return count;
}

}  // namespace

qint64 WorkbookSession::valuesAddedAsText()
{
    return addedAsText();
}

qint64 WorkbookSession::formulasWithoutResultLastRead()
{
    const LastRead& r = lastRead();
    const std::shared_ptr<WorkbookSession> s = r.session.lock();
    return s ? s->withoutResultIn(r.columns) : 0;
}

qint64 WorkbookSession::withoutResultIn(const QSet<QPair<QString, QString>>& columns)
{
    Flag internal(internal_);
    qint64 count = 0;
    for (const auto& [table, column] : columns) {
        if (table.startsWith(QStringLiteral("temp."))) {
            // A sheet view: counted when it was made.
            const QString name = table.mid(5);
            for (qsizetype i = 0; i < viewNames_.size() && size_t(i) < views_.size(); ++i) {
                if (viewNames_[i].compare(name, Qt::CaseInsensitive) != 0)
                    continue;
                const WorkbookSheetView& view = *views_[size_t(i)];
                for (qsizetype c = 0; c < view.columns.size(); ++c) {
                    const size_t source = size_t(view.source[size_t(c)]);
                    if (view.columns[c].compare(column, Qt::CaseInsensitive) == 0 && source < view.withoutResult.size())
                        count += view.withoutResult[source];
                }
            }
            continue;
        }
        // A table: the kept formulas without a result whose rows still hold NULL there.
        const QString name = table.mid(5);
        const auto keptAt = typedCells_.constFind(name);
        if (keptAt == typedCells_.cend())
            continue;
        Statement q;
        const QByteArray sql =
            (QStringLiteral("SELECT ") + quoted(column) + QStringLiteral(" IS NULL FROM main.") + quoted(name)
             + QStringLiteral(" WHERE rowid = ?"))
                .toUtf8();
        if (sqlite3_prepare_v2(db(), sql.constData(), -1, &q.st, nullptr) != SQLITE_OK)
            continue;
        for (auto row = keptAt->cbegin(); row != keptAt->cend(); ++row) {
            const auto cell = row->constFind(column);
            if (row.key() <= 0 || cell == row->cend())
                continue;
            const auto* f = std::get_if<wb::Formula>(&*cell);
            if (!f || !wb::hasNoResult(*f))
                continue;
            sqlite3_reset(q.st);
            sqlite3_bind_int64(q.st, 1, row.key());
            if (sqlite3_step(q.st) == SQLITE_ROW && sqlite3_column_int(q.st, 0) == 1)
                ++count;
        }
    }
    return count;
}

int WorkbookSession::liveCount(const QString& path)
{
    const auto it = pool().live.find(keyPath(path));
    return it != pool().live.end() && !it->second.expired() ? 1 : 0;
}

sqlite3* WorkbookSession::db() const
{
    return handle_->db();
}

void WorkbookSession::raise(const QString& text) const
{
    throw Failure(err::kDriver, provider_, text);
}

WorkbookSession::FileStamp WorkbookSession::stampOf(const QString& path)
{
    return wb::Workbook::stampOf(path);
}

void WorkbookSession::lockForWrite()
{
    if (lock_)
        return;
    // After a wait in vain, the session's writes for a while (five waits'
    // time) try once only, so a run the file stays busy for is told at each
    // write, not slowed by each; a later run waits again.
    const bool missedLately = lockMissedAtMs_ >= 0 && nowMs() - lockMissedAtMs_ < 5 * lockWaitMs();
    const qint64 wait = missedLately ? 0 : lockWaitMs();
    WorkbookFileLock::Refusal why = WorkbookFileLock::Refusal::None;
    QString text;
    lock_ = WorkbookFileLock::take(path_, wait, &why, &text);
    if (lock_) {
        lockMissedAtMs_ = -1;
        return;
    }
    if (why == WorkbookFileLock::Refusal::Busy && !missedLately)
        lockMissedAtMs_ = nowMs();
    raise(text);
}

void WorkbookSession::unlockIfIdle()
{
    // Called where no transaction of the session remains open (the
    // connection drops its savepoint after the backend's release).
    if (lock_ && !deferred_)
        lock_.reset();
}

void WorkbookSession::removeLeftovers()
{
    WorkbookFileLock::Refusal why = WorkbookFileLock::Refusal::None;
    QString text;
    const std::unique_ptr<WorkbookFileLock> held = lock_ ? nullptr : WorkbookFileLock::take(path_, 0, &why, &text);
    if (!lock_ && !held)
        return;  // a writer is at work (its temporary files are its own), or no write can be made there
    const QFileInfo fi(keyPath(path_));
    const QDir folder(fi.absolutePath());
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks)) {
        if (!wb::Workbook::isWritersTemporary(name, fi.fileName()))
            continue;
        struct stat st {};
        const QByteArray full = QFile::encodeName(folder.filePath(name));
        if (::lstat(full.constData(), &st) == 0 && S_ISREG(st.st_mode))
            ::unlink(full.constData());
    }
}

int WorkbookSession::authorize(void* self, int action, const char* a, const char* b, const char* c, const char*)
{
    auto* s = static_cast<WorkbookSession*>(self);
    if (s->probing_) {
        if (action == SQLITE_READ && a && c && qstrcmp(c, "main") == 0)
            s->probed_.insert(QString::fromUtf8(a).toLower());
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
    if (action == SQLITE_UPDATE && a && b && c && qstrcmp(c, "main") == 0)
        s->assigned_.insert({QString::fromUtf8(a).toLower(), QString::fromUtf8(b).toLower()});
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
}

namespace {

// Moves what a map holds under one key to another (nothing there: none).
template <typename Map>
void moveKey(Map& map, const QString& from, const QString& to)
{
    const auto at = map.find(from);
    if (at == map.end()) {
        map.remove(to);
        return;
    }
    auto value = std::move(*at);
    map.erase(at);
    map.insert(to, std::move(value));
}

}  // namespace

void WorkbookSession::followRenamedTable(const QStringList& before)
{
    if (altered_.isEmpty())
        return;
    refreshTableNames();
    QStringList gone, added;
    for (const QString& t : before)
        if (!tables_.contains(t))
            gone << t;
    for (const QString& t : std::as_const(tables_))
        if (!before.contains(t))
            added << t;
    if (gone.size() != 1 || added.size() != 1 || !altered_.contains(gone.front().toLower()))
        return;
    const QString& name = added.front();
    if (!wb::Workbook::isValidSheetName(name)) {
        refusedName_ = name;
        raise(name);
    }
    // Sheet names ignore case beyond ASCII too, and a sheet that is no
    // table keeps its name.
    for (const QString& t : std::as_const(tables_))
        if (t != name && t.compare(name, Qt::CaseInsensitive) == 0) {
            duplicateName_ = t;
            raise(name);
        }
    for (int i = 0; i < model_.sheetCount(); ++i) {
        const QString& sheet = model_.sheet(i).name();
        if (!mirrored_.contains(sheet.toLower()) && sheet.compare(name, Qt::CaseInsensitive) == 0) {
            duplicateName_ = sheet;
            raise(name);
        }
    }
    const QString from = gone.front().toLower(), to = name.toLower();
    // The sheet of the file the table holds: the one it was renamed from
    // before, else its own (none for a table made since the last write).
    QString sheet = renamedFrom_.value(from);
    Undo undo{from, -1, false, {}, -1, false, {}, to, sheet};
    if (sheet.isEmpty() && mirrored_.contains(from) && tableHolding(gone.front()).isEmpty())
        if (const wb::Worksheet* s = model_.findSheet(gone.front()))
            sheet = s->name();
    renamedFrom_.remove(from);
    if (from != to) {
        moveKey(typedCells_, from, to);
        moveKey(sourceRows_, from, to);
        moveKey(columns_, from, to);
        moveKey(madeNames_, from, to);
        moveKey(filledAt_, from, to);
        moveKey(assignedCells_, from, to);
        rowCounts_.remove(from);
        rowCounts_.remove(to);
        altered_.remove(from);
        altered_.insert(to);
    }
    if (!sheet.isEmpty() && sheet != name)
        renamedFrom_.insert(to, sheet);
    else
        renamedFrom_.remove(to);
    dirty_.insert(to);
    undo_.push_back(std::move(undo));
}

QString WorkbookSession::tableHolding(const QString& sheet) const
{
    for (auto it = renamedFrom_.cbegin(); it != renamedFrom_.cend(); ++it)
        if (it->compare(sheet, Qt::CaseInsensitive) == 0)
            for (const QString& t : tables_)
                if (t.toLower() == it.key())
                    return t;
    for (const QString& t : tables_)
        if (t.compare(sheet, Qt::CaseInsensitive) == 0 && !renamedFrom_.contains(t.toLower()))
            return t;
    return {};
}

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
        if (u.hadKept)
            typedCells_[u.table][u.rowid] = std::move(u.kept);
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

void WorkbookSession::exec(const QString& sql)
{
    Flag internal(internal_);
    char* message = nullptr;
    if (sqlite3_exec(db(), sql.toUtf8().constData(), nullptr, nullptr, &message) != SQLITE_OK) {
        const QString text = QString::fromUtf8(message ? message : sqlite3_errmsg(db()));
        sqlite3_free(message);
        raise(text);
    }
}

int WorkbookSession::schemaVersion()
{
    Flag internal(internal_);
    Statement q;
    sqlite3_prepare_v2(db(), "PRAGMA main.schema_version", -1, &q.st, nullptr);
    return q.st && sqlite3_step(q.st) == SQLITE_ROW ? sqlite3_column_int(q.st, 0) : 0;
}

void WorkbookSession::refreshTableNames()
{
    Flag internal(internal_);
    tables_.clear();
    Statement q;
    if (sqlite3_prepare_v2(db(),
                           "SELECT name FROM main.sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' "
                           "ESCAPE '\\' ORDER BY rowid",
                           -1, &q.st, nullptr)
        != SQLITE_OK)
        raise(QString::fromUtf8(sqlite3_errmsg(db())));
    while (sqlite3_step(q.st) == SQLITE_ROW)
        tables_ << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(q.st, 0)));
}

void WorkbookSession::refreshIfChanged()
{
    // Committed rows waiting for their write are newer than the file.
    if (!deferred_ && stampOf(path_) != stamp_)
        load();
}

void WorkbookSession::load()
{
    removeLeftovers();
    wb::Workbook book;
    const FileStamp stamp = stampOf(path_);
    if (stamp.exists) {
        try {
            book.read(path_);
        } catch (Failure& f) {
            f.setSource(provider_);
            throw;
        }
    }
    Flag internal(internal_);
    refreshTableNames();
    QSet<QString> mirrored;
    QHash<QString, QString> unfilled;
    MadeNames made;
    // All or nothing: a failure leaves the working copy as it was.
    exec(QStringLiteral("SAVEPOINT gm_wb_load"));
    try {
        for (const QString& t : std::as_const(tables_))
            exec(QStringLiteral("DROP TABLE main.") + quoted(t));
        makeTables(book, mirrored, unfilled, made);
        exec(QStringLiteral("RELEASE gm_wb_load"));
    } catch (...) {
        sqlite3_exec(db(), "ROLLBACK TO gm_wb_load; RELEASE gm_wb_load", nullptr, nullptr, nullptr);
        refreshTableNames();
        throw;
    }
    refreshTableNames();
    mirrored_ = std::move(mirrored);
    typedCells_.clear();
    sourceRows_.clear();
    columns_.clear();
    undo_.clear();
    assignedCells_.clear();
    madeNames_ = std::move(made);
    renamedFrom_.clear();
    unfilled_ = std::move(unfilled);
    filledAt_.clear();
    model_ = std::move(book);
    ++modelGeneration_;
    stamp_ = stamp;
    dirty_.clear();
    rowCounts_.clear();
    unsaved_ = false;
    resultsStale_ = false;
    holdsResults_.clear();
}

namespace {

// The column names of a sheet's table: the header cells; F<n> for an empty
// or repeated one.
QStringList tableColumns(const wb::Worksheet& sheet)
{
    const qsizetype width = std::max<qsizetype>(sheet.columnCount(), 1);
    QStringList names;
    ColumnNamer namer;
    for (qsizetype c = 0; c < width; ++c)
        names << namer.add(cellText(sheet.cell(0, c)), c);
    return names;
}

}  // namespace

void WorkbookSession::makeTables(const wb::Workbook& book, QSet<QString>& mirrored, QHash<QString, QString>& unfilled,
                                 MadeNames& made)
{
    for (int i = 0; i < book.sheetCount(); ++i) {
        const wb::Worksheet& sheet = book.sheet(i);
        if (sheet.name().startsWith(QStringLiteral("sqlite_"), Qt::CaseInsensitive))
            continue;  // such a sheet cannot be a table; it is kept as it is
        if (sheet.columnCount() > sqlite3_limit(db(), SQLITE_LIMIT_COLUMN, -1))
            continue;  // wider than a table can be: kept as it is, read through its view
        QStringList quotedNames;
        const QStringList names = tableColumns(sheet);
        QHash<QString, wb::CellValue> madeHere;
        for (qsizetype c = 0; c < names.size(); ++c) {
            quotedNames << quoted(names[c]);
            if (cellText(sheet.cell(0, c)) != names[c])
                madeHere.insert(names[c].toLower(), sheet.cell(0, c));
        }
        const QString create = QStringLiteral("CREATE TABLE main.") + quoted(sheet.name()) + QStringLiteral(" (")
                               + quotedNames.join(QStringLiteral(", ")) + u')';
        if (sqlite3_exec(db(), create.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            continue;  // a name SQLite cannot take as a second table: the sheet stays as it is
        mirrored.insert(sheet.name().toLower());
        if (!madeHere.isEmpty())
            made.insert(sheet.name().toLower(), std::move(madeHere));
        if (sheet.rowCount() > 0)
            unfilled.insert(sheet.name().toLower(), sheet.name());
    }
}

void WorkbookSession::fillTable(const QString& key)
{
    const auto at = unfilled_.constFind(key);
    if (at == unfilled_.cend())
        return;
    const wb::Worksheet* found = model_.findSheet(*at);
    unfilled_.erase(at);
    if (!found)
        return;
    const wb::Worksheet& sheet = *found;
    Flag internal(internal_);
    const QStringList names = tableColumns(sheet);
    const qsizetype width = names.size();
    QHash<qint64, QHash<QString, wb::CellValue>> kept;
    const auto keep = [&](qint64 rowid, const wb::Worksheet::Row& row) {
        for (qsizetype c = 0; c < qsizetype(row.size()) && c < width; ++c) {
            const wb::CellValue& v = row[size_t(c)];
            if (isTyped(v) || (rowid > 0 && std::holds_alternative<wb::Formula>(v)))
                kept[rowid][names[c].toLower()] = v;  // a formula's result is what the table is given
        }
    };
    if (sheet.rowCount() > 0)
        keep(0, sheet.rows()[0]);
    std::vector<qint32> sources(size_t(sheet.rowCount()), -1);
    QString marks = QStringLiteral("?");
    for (qsizetype c = 1; c < width; ++c)
        marks += QStringLiteral(", ?");
    Statement insert;
    const QByteArray sql =
        (QStringLiteral("INSERT INTO main.") + quoted(sheet.name()) + QStringLiteral(" VALUES (") + marks + u')')
            .toUtf8();
    if (sqlite3_prepare_v2(db(), sql.constData(), -1, &insert.st, nullptr) != SQLITE_OK)
        raise(QString::fromUtf8(sqlite3_errmsg(db())));
    for (qsizetype r = 1; r < sheet.rowCount(); ++r) {
        sqlite3_reset(insert.st);
        sqlite3_clear_bindings(insert.st);
        const wb::Worksheet::Row& row = sheet.rows()[size_t(r)];
        for (qsizetype c = 0; c < qsizetype(row.size()) && c < width; ++c) {
            const wb::CellValue v = wb::resolved(row[size_t(c)]);
            const int col = int(c) + 1;
            if (const auto* d = std::get_if<double>(&v)) {
                sqlite3_bind_double(insert.st, col, *d);
            } else if (const auto* b = std::get_if<bool>(&v)) {
                sqlite3_bind_int(insert.st, col, *b ? 1 : 0);
            } else if (!std::holds_alternative<std::monostate>(v)) {
                const QByteArray text = cellText(v).toUtf8();
                sqlite3_bind_text(insert.st, col, text.constData(), int(text.size()), SQLITE_TRANSIENT);
            }
        }
        if (sqlite3_step(insert.st) != SQLITE_DONE)
            raise(QString::fromUtf8(sqlite3_errmsg(db())));
        const qint64 rowid = sqlite3_last_insert_rowid(db());
        keep(rowid, row);
        if (rowid >= 0 && rowid < qint64(wb::Workbook::kMaxRows) * 2) {
            if (rowid >= qint64(sources.size()))
                sources.resize(size_t(rowid) + 1, -1);
            sources[size_t(rowid)] = qint32(r);
        }
    }
    if (!kept.isEmpty())
        typedCells_.insert(key, std::move(kept));
    sourceRows_.insert(key, std::move(sources));
    {
        TableColumns columns{names, {}, width};
        for (qsizetype c = 0; c < width; ++c)
            columns.sources.push_back(qint32(c));
        columns_.insert(key, std::move(columns));
    }
    rowCounts_.remove(key);
    holdsResults_.remove(key);
    // The file's results, which changes not yet written may leave stale.
    if (unsaved_)
        resultsStale_ = true;
    const int open = int(handle_->savepoints().size());
    if (open > 0)
        filledAt_.insert(key, open);
}

wb::Worksheet& WorkbookSession::sheetFromTable(wb::Workbook& out, const QString& table, std::vector<qint64>* rowids)
{
    Flag internal(internal_);
    wb::Worksheet& sheet = out.addSheet(table);
    // The sheet rows its rows came from, where the table was filled from one.
    const auto sourcesAt = sourceRows_.constFind(table.toLower());
    const std::vector<qint32>* sources = sourcesAt != sourceRows_.cend() ? &*sourcesAt : nullptr;
    std::vector<qint32> rowSources;
    if (sources)
        rowSources.push_back(0);  // the header row
    const auto keptAt = typedCells_.constFind(table.toLower());
    const bool anyKept = keptAt != typedCells_.cend();
    const auto keptOf = [&](qint64 rowid, const QString& column) -> wb::CellValue {
        if (!anyKept)
            return {};
        const auto row = keptAt->constFind(rowid);
        return row == keptAt->cend() ? wb::CellValue() : row->value(column.toLower());
    };
    wb::Worksheet::Row header;
    const QStringList names = columnNamesOf(table);
    // A column whose name the table made up (for a header cell left empty
    // or repeated) keeps the header cell as the user left it.
    const auto madeAt = madeNames_.constFind(table.toLower());
    for (const QString& n : std::as_const(names)) {
        if (madeAt != madeNames_.cend()) {
            const auto user = madeAt->constFind(n.toLower());
            if (user != madeAt->cend()) {
                header.push_back(*user);
                continue;
            }
        }
        const wb::CellValue kept = keptOf(0, n);
        header.push_back(isTyped(kept) && cellText(kept) == n ? kept : wb::CellValue(n));
    }
    sheet.appendRow(std::move(header));
    // The rowid under a name no column has taken, to find the kept cells
    // and the rows of the sheet.
    QString rowidName;
    for (const QString& candidate : {QStringLiteral("rowid"), QStringLiteral("oid"), QStringLiteral("_rowid_")})
        if (rowidName.isEmpty() && !names.contains(candidate, Qt::CaseInsensitive))
            rowidName = candidate;
    Statement q;
    const QString from = QStringLiteral(" FROM main.") + quoted(table);
    const QByteArray select =
        ((rowidName.isEmpty() ? QStringLiteral("SELECT *") : QStringLiteral("SELECT ") + rowidName + QStringLiteral(", *"))
         + from + QStringLiteral(" ORDER BY rowid"))
            .toUtf8();
    int first = rowidName.isEmpty() ? 0 : 1;  // the first column of the table's own
    if (sqlite3_prepare_v2(db(), select.constData(), -1, &q.st, nullptr) != SQLITE_OK) {
        // A table without rowid: its rows as they come, without kept cells.
        first = 0;
        const QByteArray plain = (QStringLiteral("SELECT *") + from).toUtf8();
        if (sqlite3_prepare_v2(db(), plain.constData(), -1, &q.st, nullptr) != SQLITE_OK)
            raise(QString::fromUtf8(sqlite3_errmsg(db())));
    }
    const int columns = sqlite3_column_count(q.st) - first;
    int rc;
    while ((rc = sqlite3_step(q.st)) == SQLITE_ROW) {
        wb::Worksheet::Row row(static_cast<size_t>(columns));
        const qint64 rowid = first ? sqlite3_column_int64(q.st, 0) : -1;
        for (int c = 0; c < columns; ++c) {
            const int at = c + first;
            wb::CellValue value;
            switch (sqlite3_column_type(q.st, at)) {
            case SQLITE_INTEGER:
                value = double(sqlite3_column_int64(q.st, at));
                break;
            case SQLITE_FLOAT:
                value = sqlite3_column_double(q.st, at);
                break;
            case SQLITE_TEXT:
            case SQLITE_BLOB:
                value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(q.st, at)),
                                          sqlite3_column_bytes(q.st, at));
                break;
            default:
                break;
            }
            row[size_t(c)] = rowid > 0 ? retyped(std::move(value), keptOf(rowid, names.value(c))) : std::move(value);
        }
        sheet.appendRow(std::move(row));
        if (sources)
            rowSources.push_back(first && rowid >= 0 && rowid < qint64(sources->size()) ? (*sources)[size_t(rowid)] : -1);
        if (rowids)
            rowids->push_back(first ? rowid : -1);
    }
    if (rc != SQLITE_DONE)
        raise(QString::fromUtf8(sqlite3_errmsg(db())));
    // The cells statements assigned since the last write hold their values.
    const auto marksAt = assignedCells_.constFind(table.toLower());
    if (marksAt != assignedCells_.cend() && rowids) {
        QHash<QString, qsizetype> columnOf;
        for (qsizetype c = 0; c < names.size(); ++c)
            columnOf.insert(names[c].toLower(), c);
        std::vector<std::pair<qsizetype, qsizetype>> assigned;
        for (size_t i = 0; i < rowids->size(); ++i) {
            const auto marks = marksAt->constFind((*rowids)[i]);
            if (marks == marksAt->cend())
                continue;
            for (const QString& column : *marks)
                if (const auto c = columnOf.constFind(column); c != columnOf.cend())
                    assigned.emplace_back(qsizetype(i) + 1, *c);  // row 0 is the header
        }
        sheet.setAssigned(std::move(assigned));
    }
    if (sources && first) {
        sheet.setSourceRows(std::move(rowSources));
        // Where the sheet's columns went, when an ALTER TABLE moved them.
        const auto columnsAt = columns_.constFind(table.toLower());
        if (columnsAt != columns_.cend()) {
            std::vector<qint32> map(size_t(columnsAt->fileWidth), -1);
            bool moved = false;
            for (size_t c = 0; c < columnsAt->sources.size(); ++c) {
                const qint32 from = columnsAt->sources[c];
                if (from >= 0 && size_t(from) < map.size())
                    map[size_t(from)] = qint32(c);
            }
            for (size_t k = 0; k < map.size(); ++k)
                moved = moved || map[k] != qint32(k);
            if (moved)
                sheet.setColumnMap(std::move(map));
        }
    }
    return sheet;
}

void WorkbookSession::assemble(wb::Workbook& out, QHash<QString, std::vector<qint64>>& rowidsOf)
{
    out.keepSourceOf(model_);
    // A sheet as the file has it: written back carrying its part.
    const auto copied = [&](const wb::Worksheet& sheet, const QString& name) {
        wb::Worksheet& copy = out.addSheet(name);
        copy.rows() = sheet.rows();
        for (const auto& [column, width] : sheet.columnWidths())
            copy.setColumnWidth(column, width);
        if (sheet.namesSourceRows())
            copy.setRowsAsRead();
        copy.setKeptAsRead(sheet.keptAsRead());
    };
    QSet<QString> written;
    // The sheets keep their order; tables made since come at the end.
    for (int i = 0; i < model_.sheetCount(); ++i) {
        const wb::Worksheet& sheet = model_.sheet(i);
        const QString key = sheet.name().toLower();
        if (!mirrored_.contains(key)) {
            copied(sheet, sheet.name());
            continue;
        }
        const QString table = tableHolding(sheet.name());
        if (table.isEmpty())
            continue;  // dropped
        if (dirty_.contains(table.toLower()) || renamedFrom_.contains(table.toLower())) {
            wb::Worksheet& w = sheetFromTable(out, table, &rowidsOf[table.toLower()]);
            if (renamedFrom_.contains(table.toLower()))
                w.setSourceName(sheet.name());  // renamed in place
        } else {
            copied(sheet, table);
        }
        written.insert(table.toLower());
    }
    for (const QString& t : std::as_const(tables_))
        if (!written.contains(t.toLower()))
            sheetFromTable(out, t, &rowidsOf[t.toLower()]);
}

void WorkbookSession::save()
{
    // An existing file that holds no workbook is never overwritten.
    if (QFileInfo(path_).exists()) {
        QFile f(path_);
        QByteArray head;
        if (f.open(QIODevice::ReadOnly))
            head = f.read(4);
        if (!head.startsWith("PK\x03\x04") && !head.startsWith("PK\x05\x06"))
            raise(QStringLiteral("\"%1\" is not an .xlsx workbook; it is left in place and the changes are not "
                                 "written.")
                      .arg(path_));
    }
    // A path that cannot be reached (its folder gone or made a file) is no
    // sign of another writer: say why it cannot be written.
    {
        struct stat st {};
        const int failed = ::stat(QFile::encodeName(path_).constData(), &st) == 0 ? 0 : errno;
        if (failed != 0 && failed != ENOENT)
            raise(QStringLiteral("Cannot write the workbook \"%1\": %2")
                      .arg(path_, QString::fromLocal8Bit(std::strerror(failed))));
    }
    // Another program wrote the file since it was read: its content is not
    // in the working copy, and writing would lose it.
    if (stampOf(path_) != stamp_)
        raise(QStringLiteral("The workbook \"%1\" was changed by another program since it was read; it is left as it "
                             "is and these changes are not written.")
                  .arg(path_));
    wb::Workbook out;
    // The rowids of the rows of each sheet written from its table, in order.
    QHash<QString, std::vector<qint64>> rowidsOf;
    try {
        assemble(out, rowidsOf);
        const qint64 started = nowMs();
        lockForWrite();  // held already on every road here; never written without it
        out.save(path_, *lock_);
        if (noteSink())
            for (const QString& line : out.writeNotes())
                noteSink()(line);
        addedAsText() += out.valuesKeptAsText();
        lastSaveEndMs_ = nowMs();
        lastSaveCostMs_ = lastSaveEndMs_ - started;
    } catch (Failure& f) {
        f.setSource(provider_);
        throw;
    }
    mirrored_.clear();
    for (const QString& t : std::as_const(tables_))
        mirrored_.insert(t.toLower());
    renamedFrom_.clear();
    stamp_ = out.sourceStamp();
    // The sheets written are the file's now: row i of each under the i-th
    // rowid of its table.
    for (auto it = rowidsOf.cbegin(); it != rowidsOf.cend(); ++it) {
        std::vector<qint32> sources;
        for (size_t i = 0; i < it->size(); ++i) {
            const qint64 rowid = (*it)[i];
            if (rowid < 0 || rowid >= qint64(wb::Workbook::kMaxRows) * 2)
                continue;
            if (rowid >= qint64(sources.size()))
                sources.resize(size_t(rowid) + 1, -1);
            sources[size_t(rowid)] = qint32(i + 1);  // row 0 is the header
        }
        sourceRows_.insert(it.key(), std::move(sources));
        const QStringList names = columnNamesOf(it.key());
        TableColumns columns{names, {}, names.size()};
        for (qsizetype c = 0; c < names.size(); ++c)
            columns.sources.push_back(qint32(c));
        columns_.insert(it.key(), std::move(columns));
    }
    // The file as written: its formulas hold no results now, and their texts
    // are what the write made of them (rows moved). The kept formula cells
    // of the written tables follow, so that the next write knows each
    // formula whose value the table still holds as it was.
    const bool referencesMoved = out.referencesMoved();
    const bool laidOut = !out.writtenAsGiven();
    wb::Workbook asWritten;
    bool reread = false;
    {
        try {
            asWritten.read(path_);
            reread = asWritten.sourceStamp() == out.sourceStamp();
        } catch (const Failure&) {
            reread = false;  // the file was written; only what the next write keeps of its formulas is less
        }
    }
    if (reread) {
        refreshKeptFormulas(out, asWritten, rowidsOf);
        try {
            takeStoredResults(out, asWritten);
        } catch (const Failure&) {
            stamp_ = kNoFile;  // the file was written; the next statement reads it
        }
    } else {
        // What the write kept of the results is not known here: the next
        // statement reads the file.
        stamp_ = kNoFile;
    }
    model_ = reread ? std::move(asWritten) : std::move(out);
    undo_.clear();
    assignedCells_.clear();
    // Formulas that followed removed rows or columns, and added rows the
    // write laid out anew (into a Table, texts as numbers), read otherwise
    // in the file than in the tables: the next statement reads the file.
    if (referencesMoved || laidOut)
        stamp_ = kNoFile;
    ++modelGeneration_;
    dirty_.clear();
    unsaved_ = false;
    deferred_ = false;
    resultsStale_ = false;
    holdsResults_.clear();
}

void WorkbookSession::refreshKeptFormulas(const wb::Workbook& out, const wb::Workbook& written,
                                          const QHash<QString, std::vector<qint64>>& rowidsOf)
{
    for (auto it = rowidsOf.cbegin(); it != rowidsOf.cend(); ++it) {
        const wb::Worksheet* given = out.findSheet(it.key());
        const wb::Worksheet* now = written.findSheet(it.key());
        if (!given || !now)
            continue;
        // The table's columns, as the kept cells name them.
        QStringList names = columnNamesOf(it.key());
        for (QString& n : names)
            n = n.toLower();
        auto& kept = typedCells_[it.key()];
        const std::vector<qint64>& rowids = *it;
        for (size_t i = 0; i < rowids.size(); ++i) {
            const qint64 rowid = rowids[i];
            const qsizetype row = qsizetype(i) + 1;  // row 0 is the header
            if (rowid <= 0)
                continue;
            for (qsizetype c = 0; c < names.size(); ++c) {
                const auto* formula = std::get_if<wb::Formula>(&now->cell(row, c));
                auto keptRow = kept.find(rowid);
                const wb::CellValue* before = nullptr;
                if (keptRow != kept.end()) {
                    const auto at = keptRow->constFind(names[c]);
                    if (at != keptRow->cend())
                        before = &*at;
                }
                if (!formula) {
                    if (before && std::holds_alternative<wb::Formula>(*before))
                        keptRow->remove(names[c]);
                    continue;
                }
                // The value the table holds for the cell: what the write was
                // given, or, for a formula given as such, what was kept. A
                // NULL is kept as a formula without a result, under the text
                // the file now holds.
                std::variant<QString, double> value;
                const wb::CellValue& was = given->cell(row, c);
                if (std::holds_alternative<wb::Formula>(was)) {
                    const auto* keptFormula = before ? std::get_if<wb::Formula>(before) : nullptr;
                    if (!keptFormula)
                        continue;
                    if (wb::hasNoResult(*keptFormula)) {
                        kept[rowid][names[c]] = wb::formulaWithoutResult(formula->text);
                        continue;
                    }
                    value = keptFormula->cached;
                } else if (const auto* d = std::get_if<double>(&was)) {
                    value = *d;
                } else if (const auto* b = std::get_if<bool>(&was)) {
                    value = *b ? 1.0 : 0.0;
                } else if (const auto* t = std::get_if<QString>(&was)) {
                    value = *t;
                } else if (std::holds_alternative<QDateTime>(was)) {
                    value = cellText(was);
                } else {
                    // An empty cell the writer kept the formula of: the table
                    // holds NULL for it, as for a formula without a result.
                    kept[rowid][names[c]] = wb::formulaWithoutResult(formula->text);
                    continue;
                }
                kept[rowid][names[c]] = wb::Formula{formula->text, value};
            }
        }
        if (kept.isEmpty())
            typedCells_.remove(it.key());
    }
}

void WorkbookSession::takeStoredResults(const wb::Workbook& given, const wb::Workbook& written)
{
    Flag internal(internal_);
    for (const QString& table : std::as_const(tables_)) {
        const QString key = table.toLower();
        if (unfilled_.contains(key))
            continue;  // filled from the file as written when first reached
        const wb::Worksheet* sheet = written.findSheet(table);
        const wb::Worksheet* was = given.findSheet(table);
        const auto sources = sourceRows_.constFind(key);
        const auto columns = columns_.constFind(key);
        if (!sheet || !was || sources == sourceRows_.cend() || columns == columns_.cend())
            continue;
        CellSetter setter(db(), table, columns->names);
        const auto set = [&](qint64 rowid, qsizetype c, const std::variant<QString, double>* value) {
            if (!setter.set(rowid, c, value))
                raise(QString::fromUtf8(sqlite3_errmsg(db())));
        };
        for (qint64 rowid = 1; rowid < qint64(sources->size()); ++rowid) {
            const qint32 row = (*sources)[size_t(rowid)];
            if (row < 1)
                continue;
            for (qsizetype c = 0; c < columns->names.size() && c < qsizetype(columns->sources.size()); ++c) {
                const qint32 column = columns->sources[size_t(c)];
                if (column < 0)
                    continue;
                const wb::CellValue& now = sheet->cell(row, column);
                const auto* nowFormula = std::get_if<wb::Formula>(&now);
                if (!nowFormula && !std::holds_alternative<std::monostate>(now))
                    continue;
                const QString name = columns->names[c].toLower();
                const wb::CellValue* cell = nullptr;
                if (const auto kept = typedCells_.constFind(key); kept != typedCells_.cend())
                    if (const auto keptRow = kept->constFind(rowid); keptRow != kept->cend())
                        if (const auto at = keptRow->constFind(name); at != keptRow->cend())
                            cell = &*at;
                const auto* before = cell ? std::get_if<wb::Formula>(cell) : nullptr;
                // What the table holds for the cell: a formula kept as the
                // file had it, or the value the write was given (a formula
                // with a result is its result).
                const wb::CellValue& had = was->cell(row, column);
                const auto* text = std::get_if<QString>(&had);
                const auto* hadFormula = std::get_if<wb::Formula>(&had);
                const bool holdsValue = before ? !wb::hasNoResult(*before)
                                               : cell || (!std::holds_alternative<std::monostate>(had)
                                                          && !(hadFormula && wb::hasNoResult(*hadFormula))
                                                          && !(text && text->isEmpty()));
                if (!nowFormula) {
                    // A value the file no longer holds (a cell of an array
                    // or data table whose result went) reads empty.
                    if (holdsValue && !before)
                        set(rowid, c, nullptr);
                    continue;
                }
                // A formula reads as the file now holds it: its result, or
                // empty where the write left it none.
                const bool fileHolds = !wb::hasNoResult(*nowFormula);
                if (fileHolds == holdsValue && (before || fileHolds))
                    continue;
                typedCells_[key][rowid][name] = *nowFormula;
                if (fileHolds != holdsValue)
                    set(rowid, c, fileHolds ? &nowFormula->cached : nullptr);
            }
        }
    }
}

bool WorkbookSession::holdsResults(const QString& key)
{
    // Until a decision says otherwise, a table filled from the file may
    // hold a formula's stored result (the file's formulas read as their
    // results), and so may one holding a formula kept with its result.
    const auto cached = holdsResults_.constFind(key);
    if (cached != holdsResults_.cend())
        return *cached;
    if (sourceRows_.contains(key))
        return true;
    const auto kept = typedCells_.constFind(key);
    if (kept == typedCells_.cend())
        return false;
    for (const auto& row : *kept)
        for (const wb::CellValue& cell : row)
            if (const auto* f = std::get_if<wb::Formula>(&cell); f && !wb::hasNoResult(*f))
                return true;
    return false;
}

bool WorkbookSession::staleResultsRead(const QString& sql)
{
    if (!resultsStale_)
        return false;
    // The tables the text reads, as SQLite prepares it; a text it cannot
    // prepare (a table a statement before it in the text makes) may read
    // any.
    probed_.clear();
    {
        Flag probing(probing_);
        const QByteArray text = sql.toUtf8();
        const char* at = text.constData();
        const char* const end = at + text.size();
        // Invariant: each round prepares the next statement and moves past
        // it, or ends.
        while (at < end) {
            sqlite3_stmt* st = nullptr;
            const char* tail = nullptr;
            const int rc = sqlite3_prepare_v2(db(), at, int(end - at), &st, &tail);
            sqlite3_finalize(st);
            if (rc != SQLITE_OK)
                return true;
            if (!tail || tail <= at)
                break;
            at = tail;
        }
    }
    for (const QString& table : std::as_const(probed_))
        if (holdsResults(table))
            return true;
    return false;
}

void WorkbookSession::dropStaleResults()
{
    resultsStale_ = false;
    Flag internal(internal_);
    wb::Workbook out;
    QHash<QString, std::vector<qint64>> rowidsOf;
    wb::Workbook::ResultsKept decided;  // keeps none unless the decision is made
    try {
        assemble(out, rowidsOf);
        decided = out.resultsKept(path_);
    } catch (const Failure&) {
    }
    holdsResults_.clear();
    for (const QString& table : std::as_const(tables_)) {
        const QString key = table.toLower();
        const auto sources = sourceRows_.constFind(key);
        const auto columns = columns_.constFind(key);
        if (unfilled_.contains(key) || sources == sourceRows_.cend() || columns == columns_.cend())
            continue;
        // The file's sheet the table holds.
        const QString sheet = renamedFrom_.value(key, mirrored_.contains(key) ? table : QString());
        if (sheet.isEmpty())
            continue;
        QHash<QString, qsizetype> columnOf;  // lower-cased name -> table column
        std::vector<qsizetype> tableColumn;  // file column -> table column, -1 for none
        for (qsizetype c = 0; c < columns->names.size() && c < qsizetype(columns->sources.size()); ++c) {
            columnOf.insert(columns->names[c].toLower(), c);
            const qint32 from = columns->sources[size_t(c)];
            if (from < 0)
                continue;
            if (size_t(from) >= tableColumn.size())
                tableColumn.resize(size_t(from) + 1, -1);
            tableColumn[size_t(from)] = c;
        }
        CellSetter setter(db(), table, columns->names);
        const auto setNull = [&](qint64 rowid, qsizetype c) {
            if (!setter.set(rowid, c, nullptr))
                raise(QString::fromUtf8(sqlite3_errmsg(db())));
        };
        // A row's kept cells are journalled once, before they change, so a
        // rollback gives them back with the row's values.
        QSet<qint64> journalled;
        const auto journal = [&](qint64 rowid) {
            if (journalled.contains(rowid))
                return;
            journalled.insert(rowid);
            const auto kept = typedCells_.constFind(key);
            const bool had = kept != typedCells_.cend() && kept->contains(rowid);
            undo_.push_back(Undo{key, rowid, had, had ? kept->value(rowid) : QHash<QString, wb::CellValue>(), -1, false, {}});
        };
        // A formula whose stored result goes reads NULL and stays the
        // file's formula, without a result, for the write; a cell of an
        // array or data table whose value goes reads NULL.
        const auto lose = [&](qint64 rowid, qsizetype c, const QString* text) {
            if (text) {
                journal(rowid);
                typedCells_[key][rowid][columns->names[c].toLower()] = wb::formulaWithoutResult(*text);
            }
            setNull(rowid, c);
        };
        const auto marks = assignedCells_.constFind(key);
        const auto assigned = [&](qint64 rowid, qsizetype c) {
            return marks != assignedCells_.cend() && marks->value(rowid).contains(columns->names[c].toLower());
        };
        bool holds = decided.keepsAny(sheet);
        // The formulas kept with a result since the last write.
        if (const auto kept = typedCells_.constFind(key); kept != typedCells_.cend()) {
            std::vector<std::tuple<qint64, qsizetype, QString>> going;
            for (auto row = kept->cbegin(); row != kept->cend(); ++row) {
                const qint64 rowid = row.key();
                const qint32 fileRow = rowid > 0 && rowid < qint64(sources->size()) ? (*sources)[size_t(rowid)] : -1;
                for (auto cell = row->cbegin(); cell != row->cend(); ++cell) {
                    const auto* f = std::get_if<wb::Formula>(&cell.value());
                    if (!f || wb::hasNoResult(*f))
                        continue;
                    const qsizetype c = columnOf.value(cell.key(), -1);
                    const qint32 fileColumn = c >= 0 ? columns->sources[size_t(c)] : -1;
                    if (fileRow >= 1 && fileColumn >= 0 && decided.keeps(sheet, fileRow, fileColumn))
                        holds = true;
                    else if (c >= 0)
                        going.emplace_back(rowid, c, f->text);
                }
            }
            for (const auto& [rowid, c, text] : going)
                lose(rowid, c, &text);
        }
        holdsResults_.insert(key, holds);
        // The cells of the file the decision names.
        const std::vector<wb::Workbook::ResultsKept::Cell>& lost = decided.lost(sheet);
        if (lost.empty())
            continue;
        std::vector<qint64> rowidOf;  // file row -> rowid, 0 for none
        for (size_t rowid = 1; rowid < sources->size(); ++rowid) {
            const qint32 r = (*sources)[rowid];
            if (r < 1)
                continue;
            if (size_t(r) >= rowidOf.size())
                rowidOf.resize(size_t(r) + 1, 0);
            rowidOf[size_t(r)] = qint64(rowid);
        }
        for (const wb::Workbook::ResultsKept::Cell& cell : lost) {
            if (cell.row < 1 || size_t(cell.row) >= rowidOf.size() || rowidOf[size_t(cell.row)] == 0
                || size_t(cell.column) >= tableColumn.size() || tableColumn[size_t(cell.column)] < 0)
                continue;
            const qint64 rowid = rowidOf[size_t(cell.row)];
            const qsizetype c = tableColumn[size_t(cell.column)];
            if (assigned(rowid, c))
                continue;  // a value a statement assigned
            const auto kept = typedCells_.constFind(key);
            const wb::CellValue held = kept != typedCells_.cend() ? kept->value(rowid).value(columns->names[c].toLower())
                                                                  : wb::CellValue();
            if (const auto* f = std::get_if<wb::Formula>(&held); f && wb::hasNoResult(*f))
                continue;  // no result to lose
            lose(rowid, c, cell.member ? nullptr : &cell.text);
        }
    }
}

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

void WorkbookSession::endDeferral()
{
    Deferral& d = deferral();
    if (d.depth == 0 || --d.depth > 0)
        return;
    std::vector<std::shared_ptr<WorkbookSession>> waiting;
    waiting.swap(d.waiting);
    Failure first;
    bool failed = false;
    for (const auto& session : waiting) {
        if (!session->deferred_)
            continue;  // written since
        try {
            session->save();
        } catch (const Failure& f) {
            // The run that committed these rows ends without them: they are
            // dropped, so no later write on this thread carries them in
            // under another run, and the failure says so.
            session->dropUnwritten();
            if (!failed) {
                first = f;
                first.setDescription(f.description()
                                     + QStringLiteral(" The rows waiting for this write are not kept in \"%1\".")
                                           .arg(session->path_));
            }
            failed = true;
        }
        session->unlockIfIdle();
    }
    if (failed)
        throw first;
}

void WorkbookSession::flushDeferred()
{
    Deferral& d = deferral();
    std::vector<std::shared_ptr<WorkbookSession>> waiting;
    waiting.swap(d.waiting);
    Failure first;
    bool failed = false;
    for (const auto& session : waiting) {
        if (!session->deferred_)
            continue;
        try {
            session->save();
            session->unlockIfIdle();
        } catch (const Failure& f) {
            d.waiting.push_back(session);  // still waiting, still the writer
            if (!failed)
                first = f;
            failed = true;
        }
    }
    if (failed)
        throw first;
}

bool WorkbookSession::deferredWritesPending()
{
    const Deferral& d = deferral();
    return std::any_of(d.waiting.begin(), d.waiting.end(), [](const auto& s) { return s->deferred_; });
}

qint64 WorkbookSession::setLockWaitMs(qint64 ms)
{
    return std::exchange(lockWaitMs(), ms);
}

qint64 WorkbookSession::setDeferralIntervalMs(qint64 ms)
{
    return std::exchange(deferralIntervalMs(), ms);
}

qint64 WorkbookSession::setSheetRowLimit(qint64 rows)
{
    return std::exchange(sheetRowLimit(), rows);
}

std::function<void(const QString&)> WorkbookSession::setNoteSink(std::function<void(const QString&)> sink)
{
    return std::exchange(noteSink(), std::move(sink));
}

qint64 WorkbookSession::rowCount(const QString& table)
{
    const QString key = table.toLower();
    const auto it = rowCounts_.constFind(key);
    if (it != rowCounts_.cend())
        return *it;
    Flag internal(internal_);
    Statement q;
    const QByteArray sql = (QStringLiteral("SELECT COUNT(*) FROM main.") + quoted(table)).toUtf8();
    if (sqlite3_prepare_v2(db(), sql.constData(), -1, &q.st, nullptr) != SQLITE_OK || sqlite3_step(q.st) != SQLITE_ROW)
        return 0;
    const qint64 n = sqlite3_column_int64(q.st, 0);
    rowCounts_.insert(key, n);
    return n;
}

void WorkbookSession::checkTouchedCells()
{
    if (touched_.empty())
        return;
    Flag internal(internal_);
    // A sheet holds its header row and kMaxRows - 1 rows: a row past them is
    // refused, and so is every later one, so no row follows a hole.
    QSet<QString> counted;
    for (const auto& [table, rowid] : touched_) {
        if (counted.contains(table))
            continue;
        counted.insert(table);
        const qint64 rows = rowCount(table);
        if (rows + 1 > sheetRowLimit())
            raise(QStringLiteral("The sheet %1 is full: a worksheet holds at most %2 rows, its header row included.")
                      .arg(table)
                      .arg(sheetRowLimit()));
    }
    for (const auto& [table, rowid] : touched_) {
        Statement q;
        const QByteArray sql =
            (QStringLiteral("SELECT * FROM main.") + quoted(table) + QStringLiteral(" WHERE rowid = ?")).toUtf8();
        if (sqlite3_prepare_v2(db(), sql.constData(), -1, &q.st, nullptr) != SQLITE_OK)
            continue;  // no rowid: nothing to check by row
        sqlite3_bind_int64(q.st, 1, rowid);
        if (sqlite3_step(q.st) != SQLITE_ROW)
            continue;
        for (int c = 0; c < sqlite3_column_count(q.st); ++c) {
            const int type = sqlite3_column_type(q.st, c);
            if (type != SQLITE_TEXT && type != SQLITE_BLOB)
                continue;
            const qsizetype units = type == SQLITE_TEXT
                                        ? qsizetype(sqlite3_column_bytes16(q.st, c) / 2)
                                        : QString::fromUtf8(static_cast<const char*>(sqlite3_column_blob(q.st, c)),
                                                            sqlite3_column_bytes(q.st, c))
                                              .size();
            if (units > wb::Workbook::kMaxCellText)
                raise(QStringLiteral("The value for the column %1 of %2 has %3 characters; a worksheet cell holds at "
                                     "most 32,767.")
                          .arg(QString::fromUtf8(sqlite3_column_name(q.st, c)), table)
                          .arg(units));
        }
    }
}

void WorkbookSession::assignOverFormulas()
{
    // A statement the handle kept prepared passes the authorizer by: its
    // text says what it assigns.
    if (assigned_.isEmpty()) {
        assigned_ = assignedBy_.value(runningSql_);
    } else {
        if (assignedBy_.size() >= 256)
            assignedBy_.clear();
        assignedBy_.insert(runningSql_, assigned_);
    }
    if (assigned_.isEmpty() || touched_.empty())
        return;
    QSet<QPair<QString, qint64>> done;
    for (const auto& [table, rowid] : touched_) {
        const QString key = table.toLower();
        if (done.contains({key, rowid}))
            continue;
        done.insert({key, rowid});
        QSet<QString> columns;
        for (const auto& [table, column] : std::as_const(assigned_))
            if (table == key)
                columns.insert(column);
        if (columns.isEmpty())
            continue;
        QSet<QString>& marks = assignedCells_[key][rowid];
        QHash<QString, wb::CellValue>* row = nullptr;
        if (const auto kept = typedCells_.find(key); kept != typedCells_.end())
            if (const auto at = kept->find(rowid); at != kept->end())
                row = &*at;
        // A rollback gives the row its marks and kept cells back.
        undo_.push_back(Undo{key, rowid, row != nullptr, row ? *row : QHash<QString, wb::CellValue>(), -1, true, marks});
        marks.unite(columns);
        if (!row)
            continue;
        for (const QString& column : std::as_const(columns))
            if (const auto cell = row->constFind(column);
                cell != row->cend() && std::holds_alternative<wb::Formula>(cell.value()))
                row->erase(cell);
    }
}

void WorkbookSession::refreshViews(bool headerRow)
{
    if (viewsGeneration_ == modelGeneration_ && viewsHeaderRow_ == headerRow)
        return;
    Flag internal(internal_);
    for (const QString& name : std::as_const(viewNames_))
        sqlite3_exec(db(), (QStringLiteral("DROP TABLE IF EXISTS temp.") + quoted(name)).toUtf8().constData(), nullptr,
                     nullptr, nullptr);
    viewNames_.clear();
    views_.clear();
    tooWide_.clear();
    const int maxColumns = sqlite3_limit(db(), SQLITE_LIMIT_COLUMN, -1);
    auto add = [&](const QString& name, const wb::Worksheet& sheet) {
        for (const QString& t : std::as_const(tables_))
            if (asciiFolded(t) == asciiFolded(name))
                return;  // a table of that name is the user's own
        QString whyNot;
        auto view = makeView(sheet, name, headerRow, maxColumns, &whyNot);
        if (!view) {
            tooWide_.insert(name.toLower(), whyNot);
            return;
        }
        views_.push_back(std::move(view));
        const QString sql = QStringLiteral("CREATE VIRTUAL TABLE temp.") + quoted(name)
                            + QStringLiteral(" USING gm_sheet_view(%1)").arg(views_.size() - 1);
        if (sqlite3_exec(db(), sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK) {
            viewNames_ << name;
            return;
        }
        views_.pop_back();  // no table uses it: views_ and viewNames_ stay side by side
        tooWide_.insert(name.toLower(), QStringLiteral("The sheet %1 cannot be read as the table %2: %3")
                                                .arg(sheet.name(), name, QString::fromUtf8(sqlite3_errmsg(db()))));
    };
    bool hasSheet1 = false;
    for (int i = 0; i < model_.sheetCount(); ++i) {
        const wb::Worksheet& sheet = model_.sheet(i);
        hasSheet1 = hasSheet1 || sheet.name().compare(QStringLiteral("Sheet1"), Qt::CaseInsensitive) == 0;
        add(sheet.name() + u'$', sheet);
    }
    if (!hasSheet1 && model_.sheetCount() > 0)
        add(QStringLiteral("Sheet1$"), model_.sheet(0));
    viewsGeneration_ = modelGeneration_;
    viewsHeaderRow_ = headerRow;
}

void WorkbookSession::checkTooWide(const QString& sql)
{
    const auto identifierUnit = [](QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$'; };
    for (auto it = tooWide_.cbegin(); it != tooWide_.cend(); ++it) {
        const QString& name = it.key();
        for (qsizetype at = sql.indexOf(name, 0, Qt::CaseInsensitive); at >= 0;
             at = sql.indexOf(name, at + 1, Qt::CaseInsensitive)) {
            const qsizetype after = at + name.size();
            if ((at == 0 || !identifierUnit(sql.at(at - 1))) && (after >= sql.size() || !identifierUnit(sql.at(after))))
                raise(it.value());
        }
    }
}

void WorkbookSession::fillNamedIn(const QString& sql)
{
    if (unfilled_.isEmpty())
        return;
    const auto identifierUnit = [](QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$'; };
    QStringList named;
    for (auto it = unfilled_.cbegin(); it != unfilled_.cend(); ++it) {
        const QString& name = it.value();
        // Each search starts past the last hit: the text is walked once per table.
        for (qsizetype at = sql.indexOf(name, 0, Qt::CaseInsensitive); at >= 0;
             at = sql.indexOf(name, at + 1, Qt::CaseInsensitive)) {
            const qsizetype after = at + name.size();
            if ((at == 0 || !identifierUnit(sql.at(at - 1))) && (after >= sql.size() || !identifierUnit(sql.at(after)))) {
                named << it.key();
                break;
            }
        }
    }
    for (const QString& key : std::as_const(named))
        fillTable(key);
}

void WorkbookSession::runStatement(bool headerRow, const QString& sql, const std::function<void()>& body)
{
    if (statementDepth_ > 0) {
        body();
        return;
    }
    Depth depth(statementDepth_);
    lastRead() = {};
    runningSql_ = sql;
    const bool autocommit = handle_->savepoints().empty();
    // A statement of its own holds the lock only for its write.
    struct Unlock {
        WorkbookSession* s;
        bool autocommit;
        ~Unlock()
        {
            if (autocommit)
                s->unlockIfIdle();
        }
    } unlock{this, autocommit};
    // Another writer changed the file between the read and the write: the
    // statement is undone and runs again on the file as it is now (the lock
    // is held from then on, so once is enough but for writers that take no
    // lock).
    for (int attempt = 0;; ++attempt) {
        if (autocommit)
            refreshIfChanged();
        refreshViews(headerRow);
        checkTooWide(sql);
        fillNamedIn(sql);
        try {
            runFilling(autocommit, body);
            return;
        } catch (const ReadAgain&) {
            if (attempt >= 2)
                raise(QStringLiteral("The workbook \"%1\" keeps being changed by another program; these changes are "
                                     "not written.")
                          .arg(path_));
            load();
        }
    }
}

void WorkbookSession::runFilling(bool autocommit, const std::function<void()>& body)
{
    // A pass is run again only when it filled at least one more table, so
    // there are at most as many passes as tables without their rows, plus one.
    for (;;) {
        needFill_.clear();
        try {
            runStatementOnce(autocommit, body);
            return;
        } catch (const ReadAgain&) {
            throw;
        } catch (...) {
            bool filled = false;
            for (const QString& key : std::as_const(needFill_)) {
                filled = filled || unfilled_.contains(key);
                fillTable(key);
            }
            if (!filled)
                throw;
        }
    }
}

void WorkbookSession::runStatementOnce(bool autocommit, const std::function<void()>& body)
{
    if (staleResultsRead(runningSql_))
        dropStaleResults();
    touched_.clear();
    refusedName_.clear();
    duplicateName_.clear();
    read_.clear();
    assigned_.clear();
    const sqlite3_int64 changesBefore = sqlite3_total_changes64(db());
    hookedChanges_ = 0;
    QHash<QString, qint64> countsBefore = rowCounts_;
    QSet<QString> dirtyBefore = dirty_;
    ColumnsKept columnsBefore = keptColumns();
    altered_.clear();
    const QStringList tablesBefore = tables_;
    const int schemaBefore = schemaVersion();
    const QString savepoint = QStringLiteral("gm_wb_stmt_%1").arg(++statementCounter_);
    const size_t undoMark = undo_.size();
    exec(QStringLiteral("SAVEPOINT ") + savepoint);
    try {
        body();
        // Rows changed past the update hook (a truncating DELETE, REPLACE)
        // leave the kept row counts unknown.
        if (sqlite3_total_changes64(db()) - changesBefore != hookedChanges_)
            rowCounts_.clear();
        checkTouchedCells();
        assignOverFormulas();
        const bool schemaChanged = schemaVersion() != schemaBefore;
        if (schemaChanged)
            followRenamedTable(tablesBefore);
        followAlteredColumns();
        if (schemaChanged)
            refreshTableNames();
        const bool modified = schemaChanged || sqlite3_total_changes64(db()) != changesBefore;
        if (modified && autocommit) {
            // A statement of its own: written at once, by the file's one
            // writer, over the file it read.
            lockForWrite();
            if (stampOf(path_) != stamp_)
                throw ReadAgain{};
            save();
        }
        exec(QStringLiteral("RELEASE ") + savepoint);
        if (modified && !autocommit)
            unsaved_ = resultsStale_ = true;
        if (autocommit)
            undo_.clear();  // nothing can roll the statement back now
        if (read_.isEmpty()) {
            read_ = readBy_.value(runningSql_);
        } else {
            if (readBy_.size() >= 256)
                readBy_.clear();
            readBy_.insert(runningSql_, read_);
        }
        lastRead() = {weak_from_this(), std::move(read_)};
    } catch (...) {
        undoBookkeeping(undoMark);
        // The statement's rows are undone, so the counts go back to what they
        // were; the sheet views were made before its savepoint and stay, unless
        // the rollback left another schema (rebuilding them copies every
        // sheet, which a run of refused rows must not pay per row).
        rowCounts_ = std::move(countsBefore);
        dirty_ = std::move(dirtyBefore);
        restoreColumns(std::move(columnsBefore));
        try {
            exec(QStringLiteral("ROLLBACK TO ") + savepoint);
            exec(QStringLiteral("RELEASE ") + savepoint);
            refreshTableNames();
            if (schemaVersion() != schemaBefore)
                viewsGeneration_ = ~quint64(0);
        } catch (...) {
        }
        touched_.clear();
        if (!needFill_.isEmpty())
            throw;  // filled and run again
        if (!refusedName_.isEmpty())
            throw Failure(WorkbookStore::kBadWorksheetName, provider_,
                          QStringLiteral("The table name %1 cannot be used as a worksheet name.").arg(refusedName_));
        if (!duplicateName_.isEmpty())
            raise(QStringLiteral("table %1 already exists").arg(duplicateName_));
        throw;
    }
    touched_.clear();
}

void WorkbookSession::restoreColumns(ColumnsKept kept)
{
    columns_ = std::move(kept.columns);
    madeNames_ = std::move(kept.made);
}

QStringList WorkbookSession::columnNamesOf(const QString& table)
{
    QStringList names;
    Flag internal(internal_);
    Statement q;
    sqlite3_prepare_v2(db(), "SELECT name FROM pragma_table_info(?, 'main')", -1, &q.st, nullptr);
    const QByteArray name = table.toUtf8();
    sqlite3_bind_text(q.st, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
    while (q.st && sqlite3_step(q.st) == SQLITE_ROW)
        names << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(q.st, 0)));
    return names;
}

void WorkbookSession::followAlteredColumns()
{
    if (altered_.isEmpty())
        return;
    Flag internal(internal_);
    for (const QString& key : std::as_const(altered_)) {
        const auto at = columns_.find(key);
        if (at == columns_.end())
            continue;
        const QStringList now = columnNamesOf(key);
        TableColumns& was = *at;
        if (now.isEmpty()) {
            columns_.erase(at);  // renamed: its sheet goes by another name now
            continue;
        }
        if (now.size() == was.names.size() - 1) {
            // One column dropped: the first whose name no longer matches.
            qsizetype gone = now.size();
            for (qsizetype c = 0; c < now.size(); ++c)
                if (now[c].compare(was.names[c], Qt::CaseInsensitive) != 0) {
                    gone = c;
                    break;
                }
            was.sources.erase(was.sources.begin() + gone);
        } else if (now.size() == was.names.size() + 1) {
            was.sources.push_back(-1);  // added at the end
        } else if (now.size() != was.names.size()) {
            columns_.erase(at);
            continue;
        }
        was.names = now;
    }
    altered_.clear();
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

}  // namespace db
