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

// The statements a session runs around every statement of a connection
// (the schema's version, a touched row read back), prepared once per text
// and kept: SQLite prepares a kept statement again by itself when the
// schema changed since. Each use is reset when it ends (Use), so no kept
// statement stays running between uses. At most kMax texts are kept; the
// cache is emptied when one more comes. Owned by one session, which
// finalizes them before its handle goes.
class PreparedStatements {
public:
    static constexpr size_t kMax = 64;
    PreparedStatements() = default;
    PreparedStatements(const PreparedStatements&) = delete;
    PreparedStatements& operator=(const PreparedStatements&) = delete;
    ~PreparedStatements() { clear(); }

    // A statement in use, reset and its bindings cleared when it ends; st
    // is null when the text cannot be prepared.
    struct Use {
        sqlite3_stmt* const st;
        explicit Use(sqlite3_stmt* statement) : st(statement) {}
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
        ~Use()
        {
            if (st) {
                sqlite3_reset(st);
                sqlite3_clear_bindings(st);
            }
        }
    };
    Use use(sqlite3* db, const QByteArray& sql)
    {
        const auto at = kept_.constFind(sql);
        if (at != kept_.cend())
            return Use(*at);
        if (size_t(kept_.size()) >= kMax)
            clear();
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v3(db, sql.constData(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &st, nullptr)
            != SQLITE_OK) {
            sqlite3_finalize(st);
            return Use(nullptr);
        }
        kept_.insert(sql, st);
        return Use(st);
    }
    void clear()
    {
        for (sqlite3_stmt* st : std::as_const(kept_))
            sqlite3_finalize(st);
        kept_.clear();
    }

private:
    QHash<QByteArray, sqlite3_stmt*> kept_;  // text -> its statement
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


// Adds to out a copy of a sheet of the file as read, under name: written
// back carrying its part.
inline void copySheetAsRead(wb::Workbook& out, const wb::Worksheet& sheet, const QString& name)
{
    wb::Worksheet& copy = out.addSheet(name);
    copy.rows() = sheet.rows();
    for (const auto& [column, width] : sheet.columnWidths())
        copy.setColumnWidth(column, width);
    if (sheet.namesSourceRows())
        copy.setRowsAsRead();
    copy.setKeptAsRead(sheet.keptAsRead());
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
