// What the files of WorkbookSession share and nothing else uses: the
// thread's pools, deferral and counters, the settings tests change, and
// small helpers over the session's SQLite handle. Internal to platform/data.
#pragma once

#include <sqlite3.h>

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <variant>
#include <vector>

#include "platform/data/Connection.h"
#include "platform/data/WorkbookSession.h"
#include "platform/workbook/WorkbookFileLock.h"

namespace db::session {

using wb::WorkbookFileLock;

inline QString keyPath(const QString& path)
{
    return WorkbookFileLock::fileKey(path);
}

// Idle sessions kept for reuse, so a run re-reads nothing between documents.
inline constexpr size_t kKeptIdle = 8;

// The deferred writing of the thread: how many deferrals live, and the
// sessions holding committed rows not yet written (kept alive until then).
struct Deferral {
    int depth = 0;
    std::vector<std::shared_ptr<WorkbookSession>> waiting;
};

inline Deferral& deferral()
{
    thread_local Deferral d;
    return d;
}

inline qint64& deferralIntervalMs()
{
    static qint64 ms = 5000;
    return ms;
}

inline qint64& sheetRowLimit()
{
    static qint64 rows = wb::Workbook::kMaxRows;
    return rows;
}

inline std::function<void(const QString&)>& noteSink()
{
    static std::function<void(const QString&)> sink;
    return sink;
}

// Milliseconds of a monotonic clock (started once, whichever thread asks first).
inline qint64 nowMs()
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

inline Pool& pool()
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

inline LastRead& lastRead()
{
    thread_local LastRead r;
    return r;
}

inline QString quoted(const QString& name)
{
    return Connection::quoteIdentifier(name, Dialect::Sqlite);
}

inline bool isTyped(const wb::CellValue& v)
{
    return std::holds_alternative<bool>(v) || std::holds_alternative<QDateTime>(v);
}

// Folds A-Z only, as SQLite compares table names.
inline QString asciiFolded(QString name)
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

inline qint64& lockWaitMs()
{
    static qint64 ms = 60'000;
    return ms;
}

// Thrown inside a statement that must run again on the file as it is now.
struct ReadAgain {};


inline qint64& addedAsText()
{
    thread_local qint64 count = 0;
    return count;
}


// Moves what a map holds under one key to another (nothing there: none).
template <typename Map>
inline void moveKey(Map& map, const QString& from, const QString& to)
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

}  // namespace db::session
