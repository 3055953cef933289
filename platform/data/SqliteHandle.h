// One open sqlite3 database handle, shared by every connection of one thread
// to the same file (a process-wide pool keyed by file and thread). Each
// handle is set up once: foreign keys on (they are per handle) and a 300 s
// busy time-out. Only the system's own files (its server's catalogs) are
// switched to the WAL journal, which stays with the file; a user's file keeps
// the journal mode its owner chose, on every handle. The handle closes when
// its last user releases it, or at once through closeFile() when its file
// is dropped.
//
// A handle remembers the device and inode its path named when it opened. A
// file replaced (renamed over) or deleted from outside while a handle is
// open would take every later row into the unlinked file: so acquire()
// gives a handle with no transaction open only while its path still names
// that file, and else closes it (its users see a closed connection) and
// opens what the path names now; and the commit of a handle's transaction
// fails, keeping the transaction open for the caller's rollback, when the
// path no longer names the file the rows went into.
#pragma once

#include <QHash>
#include <QString>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "platform/runtime/Export.h"

struct sqlite3;
struct sqlite3_stmt;

namespace db {

class SqliteHandle {
public:
    // The calling thread's handle of the existing file path, opened on first
    // use. systemFile: the file is the system's own, and is put in WAL mode
    // (with synchronous NORMAL); otherwise its journal mode is left as it
    // is. Raises -2147467259 (source given) when the file does not exist or
    // does not open as a database.
    static std::shared_ptr<SqliteHandle> acquire(const QString& path, const QString& source,
                                                 bool systemFile = false);
    // Closes every live handle of the file (all threads); their users see
    // a closed connection afterwards.
    static void closeFile(const QString& path);
    static int liveCount(const QString& path);
    // The key the pool uses for a file: its canonical absolute path.
    static QString poolKey(const QString& path);
    // Tests only: the busy time-out of the live handles and of those opened
    // afterwards (300 s unless changed).
    GM_EXPORT static void setBusyTimeoutForTests(int milliseconds);
    // A private in-memory database outside the pool (a working copy that
    // one owner shares out), set up like file handles; label names it in
    // messages.
    static std::shared_ptr<SqliteHandle> openMemory(const QString& label);
    // HandleHold's side: while a thread's hold depth is above zero, the
    // pool keeps every handle of that thread alive on its own; the last
    // endHold lets them go.
    static void beginHold(std::thread::id thread);
    static void endHold(std::thread::id thread);

    ~SqliteHandle();
    SqliteHandle(const SqliteHandle&) = delete;
    SqliteHandle& operator=(const SqliteHandle&) = delete;

    sqlite3* db() const { return db_; }  // nullptr once closed
    const QString& path() const { return path_; }
    // False when the path now names another file than the one opened, or
    // none; always true for a handle without a file (in memory).
    bool pathStillNamesFile() const;
    void close();
    // The savepoints open on this handle, outermost first: the session
    // state of every connection that shares the handle.
    std::vector<QString>& savepoints() { return savepoints_; }
    // True while the outermost savepoint is a transaction that a savepoint
    // began with BEGIN IMMEDIATE (it ends with COMMIT or ROLLBACK).
    bool outerBeganImmediate() const { return outerBeganImmediate_; }
    void setOuterBeganImmediate(bool began) { outerBeganImmediate_ = began; }
    // The prepared statement of sql, kept for reuse while the handle is open
    // (row inserts repeat one text per table). The caller steps it to the end
    // and resets it before its call returns, so a kept statement holds no
    // lock. Returns SQLITE_OK with *out null when sql is not exactly one
    // statement; the prepare's error code otherwise.
    int cachedStatement(const QString& sql, sqlite3_stmt** out);

    // The handle's one authorizer (sqlite3_set_authorizer): owners set
    // theirs here, never on db() directly. While a read-only check is on
    // (beginReadOnlyCheck, nesting), statements prepared on the handle may
    // not change its settings or reach another file: a PRAGMA that sets a
    // value or acts (optimize, wal_checkpoint...), ATTACH, DETACH and
    // load_extension() are denied before anything of them runs (the
    // prepare or step fails with SQLITE_AUTH), and takeReadOnlyRefusal()
    // then says what was denied. A PRAGMA that only reads passes.
    using Authorizer = int (*)(void*, int, const char*, const char*, const char*, const char*);
    void setAuthorizer(Authorizer authorizer, void* context);
    // Every statement prepared on the handle is prepared again, under the
    // authorizer as it then decides, at its next first step (its bindings
    // kept).
    void expireStatements();
    void beginReadOnlyCheck() { ++readOnlyChecks_; }
    void endReadOnlyCheck() noexcept { --readOnlyChecks_; }
    QString takeReadOnlyRefusal() { return std::exchange(readOnlyRefusal_, QString()); }

private:
    SqliteHandle(sqlite3* db, QString path);
    // Puts a system file in WAL mode; the failure's text, empty on success.
    QString setWal();
    static int authorize(void* self, int action, const char* a, const char* b, const char* c, const char* d);

    sqlite3* db_;   // owned; nullptr after close()
    QString path_;  // pool key
    // The file the handle opened: device and inode, when known.
    bool hasFileId_ = false;
    quint64 device_ = 0;
    quint64 inode_ = 0;
    std::vector<QString> savepoints_;
    bool outerBeganImmediate_ = false;
    bool walSet_ = false;  // this handle put its file in WAL mode
    QHash<QString, sqlite3_stmt*> statements_;  // by SQL text; finalized before the handle closes
    // The statement cachedStatement() gave last, and its text: rows of one
    // table pass the same shared string, found without hashing it.
    QString lastSql_;
    sqlite3_stmt* lastStatement_ = nullptr;
    Authorizer owner_ = nullptr;  // the owner's authorizer, asked after the read-only check
    void* ownerContext_ = nullptr;
    int readOnlyChecks_ = 0;      // nesting depth; 0 = no read-only check
    QString readOnlyRefusal_;     // what the check denied last, until taken
};

}  // namespace db
