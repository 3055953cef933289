/*
 * Opens stores from connection strings and sends statements to the backend behind them. open()
 * resolves the string to a StoreInfo, asks the registered factory for that kind, or failing one
 * the built-in choice, for a backend, and the statement methods then forward to it once
 * requireOpen() has passed. Savepoints are kept in two lists: the connection's own names, and the
 * session list, which several backends may share and where a name's position gives the depth
 * passed to the backend. savepoint(), release() and rollbackTo() must keep both lists in step with
 * the store, and close() undoes what this connection left open before it lets the backend go.
 */
#include "platform/data/Connection.h"

#include <QAtomicInteger>
#include <algorithm>
#include <QFileInfo>
#include <map>
#include <mutex>

#include "platform/data/DataErrors.h"
#include "platform/data/QtSqlBackend.h"
#include "platform/data/SqliteBackend.h"
#include "platform/data/StoreResolver.h"

namespace db {

namespace {

const QString kSource = QStringLiteral("Connection");

// Factories put in by registerBackend(), at most one per kind. A kind without an entry is served
// by builtInBackend(). Hold the mutex for each access to the map.
struct Factories {
    std::mutex mutex;
    std::map<StoreKind, Connection::BackendFactory> registered;
};

Factories& factories()
{
    // Built on the first call, so a registration made while other static objects are still being
    // set up finds a ready map.
    static Factories f;
    return f;
}

// Chooses the backend for a kind that has no registered factory. Each case returns or throws
// except Unsupported, which breaks out to the provider error at the end.
std::shared_ptr<ConnectionBackend> builtInBackend(const StoreInfo& info)
{
    switch (info.kind) {
    case StoreKind::OwnServer:
        if (info.catalog.isEmpty())
            throw Failure(err::kDriver, info.reportedProvider,
                          QStringLiteral("No Initial Catalog is given for the local server."));
        // Checked before a backend is made, so the error can name both the catalog asked for and
        // the file expected. A directory at that path is refused as well.
        if (!QFileInfo(info.filePath).isFile())
            throw Failure(err::kDriver, info.reportedProvider,
                          QStringLiteral("Cannot open database \"%1\" requested by the login: it does not exist on "
                                         "the local server (%2).")
                              .arg(info.catalog, info.filePath));
        return std::make_shared<SqliteBackend>(info);
    case StoreKind::SqliteFile:
        if (info.filePath.isEmpty())
            throw Failure(err::kDriver, info.reportedProvider,
                          QStringLiteral("No Data Source is given for the SQLite database file."));
        return std::make_shared<SqliteBackend>(info);
    case StoreKind::MySql:
    case StoreKind::SqlServer:
    case StoreKind::Odbc:
        return std::make_shared<QtSqlBackend>(info);
    case StoreKind::ExcelWorkbook:
        throw Connection::workbookUnavailable(QStringLiteral("Connection.Open"));
    case StoreKind::Access:
        throw Connection::accessUnavailable(QStringLiteral("Connection.Open"));
    case StoreKind::Unsupported:
        break;
    }
    throw Failure(err::kProviderNotFound, QStringLiteral("Connection.Open"),
                  dataErrorText(err::kProviderNotFound) + QStringLiteral(" (") + info.reportedProvider + u')');
}

}  // namespace

Connection::Connection() = default;

Connection::Connection(const QString& cnStr)
{
    open(cnStr);
}

Connection::~Connection()
{
    close();
}

// The savepoint names travel with the backend, so the new object now has to end them. The source
// is left with a null backend_, which makes its later close() return at once. lastInsert_ is not
// moved: it is only a cache and is rebuilt on the next insertRow().
Connection::Connection(Connection&& other) noexcept
    : cnStr_(std::move(other.cnStr_)),
      info_(std::move(other.info_)),
      backend_(std::move(other.backend_)),
      savepoints_(std::move(other.savepoints_))
{
}

Connection& Connection::operator=(Connection&& other) noexcept
{
    // Moving an object onto itself must do nothing, since close() would drop the very backend
    // about to be kept. For another object, close() runs first so that savepoints of the old
    // session are rolled back before their names are overwritten.
    if (this != &other) {
        close();
        cnStr_ = std::move(other.cnStr_);
        info_ = std::move(other.info_);
        backend_ = std::move(other.backend_);
        savepoints_ = std::move(other.savepoints_);
    }
    return *this;
}

void Connection::open(const QString& cnStr)
{
    open(cnStr, OpenOptions{});
}

void Connection::open(const QString& cnStr, const OpenOptions& options)
{
    // The old store is let go before the new string is resolved, so any failure below leaves the
    // connection closed rather than still on the old store.
    close();
    StoreInfo info = StoreResolver::resolve(cnStr);
    // A negative time-out counts as 0, the driver's default: -5 becomes 0, 30 stays 30.
    info.connectTimeoutSec = std::max(0, options.connectTimeoutSec);
    BackendFactory factory;
    {
        // The factory is copied under the lock and called after it is released. A factory that
        // itself calls registerBackend() would otherwise block on this non-recursive mutex.
        std::lock_guard lock(factories().mutex);
        if (auto it = factories().registered.find(info.kind); it != factories().registered.end())
            factory = it->second;
    }
    backend_ = factory ? factory(info) : builtInBackend(info);
    if (!backend_)
        throw Failure(err::kProviderNotFound, QStringLiteral("Connection.Open"), dataErrorText(err::kProviderNotFound));
    // Set only once a backend exists. After a failed open both members still describe the earlier
    // store, so ask isOpen() before relying on them.
    cnStr_ = cnStr;
    info_ = std::move(info);
}

bool Connection::isOpen() const
{
    return backend_ && backend_->isOpen();
}

// Calling it again, or on a connection that was never opened, does nothing. The string and store
// information stay readable afterwards.
void Connection::close()
{
    if (!backend_)
        return;
    // Savepoints left open are undone, as a closing session ends its transaction.
    while (!savepoints_.empty()) {
        // The destructor closes too, and an exception leaving it would end the program, so
        // failures stop here. Clearing the list also ends the loop: when the backend is already
        // closed, rollbackTo() throws before it removes a name, and the same name would come up
        // forever.
        try {
            rollbackTo();
        } catch (...) {
            savepoints_.clear();
        }
    }
    // Editable recordsets may still hold the backend; it closes with the last of them.
    if (backend_.use_count() == 1)
        backend_->close();
    backend_.reset();
}

void Connection::requireOpen() const
{
    if (!isOpen())
        raiseDataError(err::kObjectClosed, kSource);
}

Dialect Connection::dialect() const
{
    requireOpen();
    return backend_->dialect();
}

QString Connection::quoteIdentifier(const QString& name) const
{
    return quoteIdentifier(name, dialect());
}

// The name is quoted as one identifier, so dbo.T becomes [dbo.T] and is not split at the dot. Only
// the closing mark is doubled inside: for SQL Server, a[b]c gives [a[b]]c].
QString Connection::quoteIdentifier(const QString& name, Dialect dialect)
{
    QString out;
    QChar open, close;
    switch (dialect) {
    case Dialect::SqlServer: open = u'['; close = u']'; break;
    case Dialect::MySql: open = close = u'`'; break;
    default: open = close = u'"'; break;
    }
    out += open;
    for (QChar c : name) {
        out += c;
        if (c == close)
            out += c;
    }
    out += close;
    return out;
}

Recordset Connection::execute(const QString& sql, const std::vector<Variant>& params, CursorMode mode)
{
    requireOpen();
    return backend_->execute(sql, params, mode);
}

qint64 Connection::executeNonQuery(const QString& sql, const std::vector<Variant>& params)
{
    return executeWrite(sql, params).rowsAffected;
}

WriteResult Connection::executeWrite(const QString& sql, const std::vector<Variant>& params)
{
    requireOpen();
    return backend_->executeNonQuery(sql, params);
}

void Connection::executeScript(const QString& sql)
{
    requireOpen();
    backend_->executeScript(sql);
}

std::vector<ColumnInfo> Connection::columns(const QString& table)
{
    requireOpen();
    return backend_->columns(table);
}

// Builds one '?' for each column in the same order, so values bind by position. Table T with
// columns a and b gives INSERT INTO "T" ("a", "b") VALUES (?, ?) for SQLite.
QString Connection::insertStatement(const QString& table, const std::vector<QString>& columns, Dialect dialect)
{
    QString sql = QStringLiteral("INSERT INTO ") + quoteIdentifier(table, dialect);
    if (columns.empty())
        return sql + (dialect == Dialect::MySql ? QStringLiteral(" () VALUES ()") : QStringLiteral(" DEFAULT VALUES"));
    QString names, marks;
    for (const QString& c : columns) {
        // Tells the first column from later ones. It holds even for an empty column name, because
        // quoting has already added its two marks.
        if (!names.isEmpty()) {
            names += QStringLiteral(", ");
            marks += QStringLiteral(", ");
        }
        names += quoteIdentifier(c, dialect);
        marks += u'?';
    }
    return sql + QStringLiteral(" (") + names + QStringLiteral(") VALUES (") + marks + u')';
}

WriteResult Connection::insertRow(const QString& table, const std::vector<QString>& columns,
                                  const std::vector<Variant>& values)
{
    requireOpen();
    // Columns and values pair up by position, so their counts must agree. Both may be empty, which
    // inserts a row of defaults.
    if (columns.size() != values.size())
        raiseDataError(err::kWrongArguments, kSource);
    const Dialect dialect = backend_->dialect();
    // The dialect is part of the key because open() can switch this object to another kind of
    // store without clearing the cache. The built flag keeps the initial empty record from
    // matching an empty table name.
    if (!lastInsert_.built || lastInsert_.dialect != dialect || lastInsert_.table != table ||
        lastInsert_.columns != columns)
        lastInsert_ = {true, dialect, table, columns, insertStatement(table, columns, dialect)};
    const QString sql = lastInsert_.sql;
    return backend_->executeNonQuery(sql, values);
}

void Connection::savepoint()
{
    requireOpen();
    // One counter serves the whole process, so connections sharing a session cannot produce the
    // same name, and sessionIndex() can search by name alone. The first name is gm_sp_1. It is
    // atomic since connections on different threads may use it at once.
    static QAtomicInteger<quint64> counter;
    const QString name = QStringLiteral("gm_sp_%1").arg(counter.fetchAndAddRelaxed(1) + 1);
    std::vector<QString>& session = backend_->sessionSavepoints();
    // The depth is the list's size before the new name is added, so 0 starts the session's
    // transaction. The store is asked first: if it refuses, neither list has gained a name.
    backend_->beginSavepoint(name, int(session.size()));
    backend_->sessionSavepoints().push_back(name);
    savepoints_.push_back(name);
}

namespace {

// Position of name among the session's open savepoints; -1 when an outer
// savepoint's end has already ended it.
qsizetype sessionIndex(const std::vector<QString>& session, const QString& name)
{
    for (size_t i = 0; i < session.size(); ++i)
        if (session[i] == name)
            return qsizetype(i);
    return -1;
}

}  // namespace

// The store is asked before either list changes, so a release that fails leaves the savepoint
// listed and it can still be rolled back. A name missing from the session list ended with an outer
// savepoint, so only this connection's entry is dropped.
void Connection::release()
{
    requireOpen();
    if (savepoints_.empty())
        raiseDataError(err::kNotAllowedInContext, kSource);
    const QString name = savepoints_.back();
    const qsizetype at = sessionIndex(backend_->sessionSavepoints(), name);
    if (at >= 0) {
        backend_->releaseSavepoint(name, int(at));
        // Ending a savepoint ends the ones opened inside it.
        std::vector<QString>& session = backend_->sessionSavepoints();
        // With gm_sp_1, gm_sp_2 and gm_sp_3 open, releasing gm_sp_2 finds position 1 and removes
        // the last two names. Connections that still list gm_sp_3 will get -1 for it.
        session.erase(session.begin() + at, session.end());
    }
    savepoints_.pop_back();
}

// Unlike release(), this takes the names off both lists before asking the store, so a failed
// rollback is not tried again under the same name. A savepoint that an outer one has ended is also
// removed from this connection's list before the error is raised.
void Connection::rollbackTo()
{
    requireOpen();
    if (savepoints_.empty())
        raiseDataError(err::kNotAllowedInContext, kSource);
    const QString name = savepoints_.back();
    savepoints_.pop_back();
    std::vector<QString>& session = backend_->sessionSavepoints();
    const qsizetype at = sessionIndex(session, name);
    if (at < 0)
        raiseDataError(err::kNotAllowedInContext, kSource);
    // The position was found before the erase and still serves as the depth below: it equals the
    // number of savepoints that remain open outside this one.
    session.erase(session.begin() + at, session.end());
    backend_->rollbackToSavepoint(name, int(at));
}

bool Connection::inTransaction() const
{
    return isOpen() && !backend_->sessionSavepoints().empty();
}

qint32 Connection::lastNativeError() const
{
    return backend_ ? backend_->nativeError() : 0;
}

// Lookup and replacement happen under one lock, so the returned factory is exactly the one
// replaced. Passing that result back later restores the earlier state, as an empty factory erases
// the entry. Connections already open keep their backend.
Connection::BackendFactory Connection::registerBackend(StoreKind kind, BackendFactory factory)
{
    std::lock_guard lock(factories().mutex);
    BackendFactory previous;
    // The entry is left moved-from here, which is fine because both branches below overwrite or
    // erase it.
    if (auto it = factories().registered.find(kind); it != factories().registered.end())
        previous = std::move(it->second);
    if (factory)
        factories().registered[kind] = std::move(factory);
    else
        factories().registered.erase(kind);
    return previous;
}

// Returned rather than thrown, so that each caller throws it under its own operation's name.
Failure Connection::accessUnavailable(const QString& source)
{
    return Failure(err::kUnsupportedStore, source,
                   QStringLiteral("Access databases (Microsoft.Jet.OLEDB) are not available on Linux.  Use an SQLite "
                                  "database file instead: Provider=SQLite;Data Source=<path of the file>."));
}

Failure Connection::workbookUnavailable(const QString& source)
{
    return Failure(err::kProviderNotFound, source,
                   QStringLiteral("Excel workbook store not available: no workbook backend is registered."));
}

}  // namespace db
