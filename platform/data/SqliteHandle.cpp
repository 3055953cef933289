#include "platform/data/SqliteHandle.h"

#include <sqlite3.h>

#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/data/DataErrors.h"
#include "platform/runtime/Failure.h"

namespace db {

namespace {

constexpr int kBusyTimeoutMs = 300000;  // the 300 s command time-out
std::atomic<int> g_busyTimeoutMs{kBusyTimeoutMs};

struct Pool {
    std::mutex mutex;
    std::map<std::pair<QString, std::thread::id>, std::weak_ptr<SqliteHandle>> handles;
    // The pool key each thread's paths resolved to last (see acquire).
    std::map<std::pair<QString, std::thread::id>, QString> keys;
    // Per thread with a hold: its depth and the handles kept for it (each
    // once, in the order they were first held).
    struct Hold {
        int depth = 0;
        std::vector<std::shared_ptr<SqliteHandle>> kept;
    };
    std::map<std::thread::id, Hold> holds;

    void keepIfHeld(std::thread::id thread, const std::shared_ptr<SqliteHandle>& handle)
    {
        auto it = holds.find(thread);
        if (it == holds.end())
            return;
        for (const auto& h : it->second.kept)
            if (h == handle)
                return;
        it->second.kept.push_back(handle);
    }
};

Pool& pool()
{
    static Pool p;
    return p;
}

// Device and inode of the file path names; false when there is none.
bool fileIdOf(const QString& path, quint64* device, quint64* inode)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    *device = quint64(st.st_dev);
    *inode = quint64(st.st_ino);
    return true;
}

}  // namespace

QString SqliteHandle::poolKey(const QString& path)
{
    const QFileInfo fi(path);
    const QString canonical = fi.canonicalFilePath();
    return canonical.isEmpty() ? fi.absoluteFilePath() : canonical;
}

QString SqliteHandle::setWal()
{
    char* msg = nullptr;
    // In WAL mode NORMAL keeps the file consistent after any crash; a power
    // loss can undo only the last commits, and no commit waits for the disk.
    if (sqlite3_exec(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, &msg) !=
        SQLITE_OK) {
        const QString text = QString::fromUtf8(msg ? msg : sqlite3_errmsg(db_));
        sqlite3_free(msg);
        return text.isEmpty() ? QStringLiteral("the WAL journal cannot be set") : text;
    }
    walSet_ = true;
    return {};
}

std::shared_ptr<SqliteHandle> SqliteHandle::acquire(const QString& path, const QString& source, bool systemFile)
{
    Pool& p = pool();
    // A path this thread asked for before, that still names the file its
    // live handle opened (one stat, following links as the canonical path
    // does), reaches that handle without resolving the path anew: the slot
    // the canonical path would give is the one it gave then.
    quint64 device = 0;
    quint64 inode = 0;
    if (fileIdOf(path, &device, &inode)) {
        std::lock_guard lock(p.mutex);
        const auto known = p.keys.find(std::make_pair(path, std::this_thread::get_id()));
        if (known != p.keys.end()) {
            if (auto it = p.handles.find(std::make_pair(known->second, std::this_thread::get_id()));
                it != p.handles.end()) {
                if (auto live = it->second.lock(); live && live->db() && live->hasFileId_ && live->device_ == device
                                                   && live->inode_ == inode
                                                   && !(systemFile && !live->walSet_)) {
                    p.keepIfHeld(it->first.second, live);
                    return live;
                }
            }
        }
    }
    const QString key = poolKey(path);
    {
        std::lock_guard lock(p.mutex);
        // Bounded: a thread names few files; a full table starts over.
        if (p.keys.size() >= 256)
            p.keys.clear();
        p.keys[std::make_pair(path, std::this_thread::get_id())] = key;
    }
    const auto slot = std::make_pair(key, std::this_thread::get_id());
    std::shared_ptr<SqliteHandle> stale;
    {
        std::lock_guard lock(p.mutex);
        if (auto it = p.handles.find(slot); it != p.handles.end()) {
            if (auto live = it->second.lock(); live && live->db()) {
                // Inside a transaction the handle stays: its commit checks.
                if (!live->savepoints().empty() || live->pathStillNamesFile()) {
                    // A system file first reached as a plain store: its journal
                    // is set once no transaction is open.
                    if (systemFile && !live->walSet_ && live->savepoints().empty())
                        live->setWal();
                    p.keepIfHeld(slot.second, live);
                    return live;
                }
                stale = std::move(live);
                if (auto hold = p.holds.find(slot.second); hold != p.holds.end())
                    std::erase(hold->second.kept, stale);
            }
            p.handles.erase(it);
        }
    }
    // The journal files are named after the path, and SQLite neither
    // checkpoints nor removes the journal of a moved file when it closes it:
    // the journal is emptied into the old file first, or the file that the
    // path names now would take the old file's pages as its own.
    if (stale) {
        sqlite3_wal_checkpoint_v2(stale->db(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        stale->close();
    }
    // The slot belongs to this thread: nobody fills it meanwhile.
    std::lock_guard lock(p.mutex);
    if (!QFileInfo(path).isFile())
        throw Failure(err::kDriver, source, QStringLiteral("The database file \"%1\" does not exist.").arg(path));

    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
        const QString text = raw ? QString::fromUtf8(sqlite3_errmsg(raw)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close_v2(raw);
        Failure f(err::kDriver, source, QStringLiteral("Cannot open the database file \"%1\": %2").arg(path, text));
        throw f;
    }
    std::shared_ptr<SqliteHandle> handle(new SqliteHandle(raw, key));
    handle->hasFileId_ = fileIdOf(key, &handle->device_, &handle->inode_);
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, g_busyTimeoutMs.load());
    char* msg = nullptr;
    QString text;
    if (sqlite3_exec(raw, "PRAGMA foreign_keys=ON;", nullptr, nullptr, &msg) != SQLITE_OK) {
        text = QString::fromUtf8(msg ? msg : sqlite3_errmsg(raw));
        sqlite3_free(msg);
    } else if (systemFile) {
        text = handle->setWal();
    }
    if (!text.isEmpty())
        throw Failure(err::kDriver, source,
                      QStringLiteral("Cannot open the database file \"%1\": %2").arg(path, text));
    p.handles[slot] = handle;
    p.keepIfHeld(slot.second, handle);
    return handle;
}

void SqliteHandle::beginHold(std::thread::id thread)
{
    Pool& p = pool();
    std::lock_guard lock(p.mutex);
    ++p.holds[thread].depth;
}

void SqliteHandle::endHold(std::thread::id thread)
{
    std::vector<std::shared_ptr<SqliteHandle>> released;
    {
        Pool& p = pool();
        std::lock_guard lock(p.mutex);
        auto it = p.holds.find(thread);
        if (it == p.holds.end() || --it->second.depth > 0)
            return;
        released = std::move(it->second.kept);
        p.holds.erase(it);
    }
    // Closing (and checkpointing) happens outside the lock, as the last
    // reference of each unused handle goes here.
}

void SqliteHandle::setBusyTimeoutForTests(int milliseconds)
{
    g_busyTimeoutMs = milliseconds;
    Pool& p = pool();
    std::lock_guard lock(p.mutex);
    for (auto& [slot, weak] : p.handles)
        if (auto live = weak.lock(); live && live->db())
            sqlite3_busy_timeout(live->db(), milliseconds);
}

std::shared_ptr<SqliteHandle> SqliteHandle::openMemory(const QString& label)
{
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close_v2(raw);
        throw Failure(err::kDriver, label, QString::fromUtf8(sqlite3_errstr(rc)));
    }
    sqlite3_extended_result_codes(raw, 1);
    return std::shared_ptr<SqliteHandle>(new SqliteHandle(raw, label));
}

void SqliteHandle::closeFile(const QString& path)
{
    const QString key = poolKey(path);
    std::vector<std::shared_ptr<SqliteHandle>> live;
    {
        Pool& p = pool();
        std::lock_guard lock(p.mutex);
        for (auto it = p.handles.begin(); it != p.handles.end();) {
            if (it->first.first == key) {
                if (auto h = it->second.lock())
                    live.push_back(std::move(h));
                it = p.handles.erase(it);
            } else {
                ++it;
            }
        }
        for (auto& [thread, hold] : p.holds)
            std::erase_if(hold.kept, [&](const std::shared_ptr<SqliteHandle>& h) { return h->path() == key; });
    }
    for (auto& h : live)
        h->close();
}

int SqliteHandle::liveCount(const QString& path)
{
    const QString key = poolKey(path);
    Pool& p = pool();
    std::lock_guard lock(p.mutex);
    int n = 0;
    for (const auto& [slot, weak] : p.handles)
        if (slot.first == key) {
            auto h = weak.lock();
            if (h && h->db())
                ++n;
        }
    return n;
}

bool SqliteHandle::pathStillNamesFile() const
{
    if (!hasFileId_)
        return true;
    quint64 device = 0;
    quint64 inode = 0;
    return fileIdOf(path_, &device, &inode) && device == device_ && inode == inode_;
}

int SqliteHandle::cachedStatement(const QString& sql, sqlite3_stmt** out)
{
    // Enough for the tables of a few runs; a full cache starts over.
    constexpr qsizetype kMaxStatements = 64;
    *out = nullptr;
    if (!db_)
        return SQLITE_MISUSE;
    if (lastStatement_ && sql.isSharedWith(lastSql_) && sql.constData() == lastSql_.constData()
        && sql.size() == lastSql_.size()) {
        *out = lastStatement_;
        return SQLITE_OK;
    }
    if (sqlite3_stmt* kept = statements_.value(sql)) {
        lastSql_ = sql;
        lastStatement_ = kept;
        *out = kept;
        return SQLITE_OK;
    }
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* st = nullptr;
    const char* rest = nullptr;
    const int rc = sqlite3_prepare_v2(db_, text.constData(), int(text.size()), &st, &rest);
    if (rc != SQLITE_OK)
        return rc;
    if (!st || QByteArray(rest, int(text.constData() + text.size() - rest)).trimmed().size() != 0) {
        sqlite3_finalize(st);
        return SQLITE_OK;
    }
    if (statements_.size() >= kMaxStatements) {
        for (sqlite3_stmt* old : std::as_const(statements_))
            sqlite3_finalize(old);
        statements_.clear();
    }
    statements_.insert(sql, st);
    lastSql_ = sql;
    lastStatement_ = st;
    *out = st;
    return SQLITE_OK;
}

void SqliteHandle::close()
{
    lastStatement_ = nullptr;
    lastSql_.clear();
    for (sqlite3_stmt* st : std::as_const(statements_))
        sqlite3_finalize(st);
    statements_.clear();
    if (db_) {
        // Every other statement is finalized before a call returns and the
        // kept ones just were, so the close is immediate; close_v2 still
        // defers rather than fail if one were left.
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

SqliteHandle::SqliteHandle(sqlite3* db, QString path) : db_(db), path_(std::move(path))
{
    sqlite3_set_authorizer(db_, &SqliteHandle::authorize, this);
}

SqliteHandle::~SqliteHandle()
{
    close();
}

void SqliteHandle::setAuthorizer(Authorizer authorizer, void* context)
{
    owner_ = authorizer;
    ownerContext_ = context;
}

void SqliteHandle::expireStatements()
{
    // Setting the authorizer again marks every statement for a new prepare.
    if (db_)
        sqlite3_set_authorizer(db_, &SqliteHandle::authorize, this);
}

namespace {

// PRAGMAs that only read, given no value (the legacy ones, count_changes
// to writable_schema, included: without a value they report a setting).
bool readsWithoutValue(const QByteArray& name)
{
    static const QSet<QByteArray> reads{
        "analysis_limit", "application_id", "auto_vacuum", "automatic_index", "busy_timeout", "cache_size",
        "cache_spill", "cell_size_check", "checkpoint_fullfsync", "collation_list", "compile_options",
        "count_changes", "data_version", "database_list", "default_cache_size", "defer_foreign_keys",
        "empty_result_callbacks", "encoding", "foreign_key_check", "foreign_key_list", "foreign_keys",
        "freelist_count", "full_column_names", "fullfsync", "function_list", "hard_heap_limit",
        "ignore_check_constraints", "integrity_check", "journal_mode", "journal_size_limit", "legacy_alter_table",
        "locking_mode", "max_page_count", "mmap_size", "module_list", "page_count", "page_size", "pragma_list",
        "query_only", "quick_check", "read_uncommitted", "recursive_triggers", "reverse_unordered_selects",
        "schema_version", "secure_delete", "short_column_names", "soft_heap_limit", "synchronous", "table_list",
        "temp_store", "temp_store_directory", "threads", "trusted_schema", "user_version", "wal_autocheckpoint",
        "writable_schema"};
    return reads.contains(name);
}

// PRAGMAs whose argument names what they read (a table, an index, a limit
// of reported problems), never a setting.
bool readsWithArgument(const QByteArray& name)
{
    static const QSet<QByteArray> reads{"table_info",        "table_xinfo",       "table_list",
                                        "index_info",        "index_xinfo",       "index_list",
                                        "foreign_key_list",  "foreign_key_check", "integrity_check",
                                        "quick_check"};
    return reads.contains(name);
}

// What a read-only check denies of one authorizer call; empty when it passes.
QString readOnlyRefusalOf(int action, const char* a, const char* b)
{
    switch (action) {
    case SQLITE_PRAGMA: {
        const QByteArray name = QByteArray(a ? a : "").toLower();
        if (b ? readsWithArgument(name) : (readsWithoutValue(name) || readsWithArgument(name)))
            return {};
        return b ? QStringLiteral("PRAGMA %1 = %2").arg(QString::fromUtf8(name), QString::fromUtf8(b))
                 : QStringLiteral("PRAGMA %1").arg(QString::fromUtf8(name));
    }
    case SQLITE_ATTACH:
        return QStringLiteral("ATTACH");
    case SQLITE_DETACH:
        return QStringLiteral("DETACH");
    case SQLITE_FUNCTION:
        if (b && qstricmp(b, "load_extension") == 0)
            return QStringLiteral("load_extension()");
        return {};
    default:
        return {};
    }
}

}  // namespace

int SqliteHandle::authorize(void* self, int action, const char* a, const char* b, const char* c, const char* d)
{
    auto* h = static_cast<SqliteHandle*>(self);
    if (h->readOnlyChecks_ > 0) {
        QString refused = readOnlyRefusalOf(action, a, b);
        if (!refused.isEmpty()) {
            h->readOnlyRefusal_ = std::move(refused);
            return SQLITE_DENY;
        }
    }
    return h->owner_ ? h->owner_(h->ownerContext_, action, a, b, c, d) : SQLITE_OK;
}

}  // namespace db
