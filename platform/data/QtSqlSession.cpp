/*
 * Opens QtSql connections and hands them out as shared sessions. MySQL sessions are looked up in a
 * process-wide pool keyed by server, login, database and thread, while each ODBC request opens a
 * new one. The pool holds weak pointers, so a session lives only as long as the callers that share
 * it. Opening also reads the MySQL packet limit and makes the session strict before anyone can use
 * it. Each session keeps a bounded cache of prepared queries, which must be destroyed before its
 * connection is removed.
 */
#include "platform/data/QtSqlSession.h"

#include <QAtomicInteger>
#include <QSqlError>
#include <QSqlQuery>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>

#include "platform/data/DataErrors.h"
#include "platform/runtime/Failure.h"

namespace db {

namespace {

// QtSql finds connections by name, and adding a name already in use replaces the earlier
// connection, so each session takes a new number: fetchAndAdd returns the old value, so the first
// is 1.
QString uniqueName()
{
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("glenmarrow-data-%1").arg(counter.fetchAndAddRelaxed(1) + 1);
}

// What makes two MySQL sessions the same: server, login, database, thread.
using PoolKey = std::tuple<QString, int, QString, QString, QString, std::thread::id>;

PoolKey keyOf(const StoreInfo& info)
{
    // An empty host and "localhost" give the same key, matching the default that open() applies.
    // Port 0 and an explicit 3306 remain different keys.
    const QString host = info.host.isEmpty() ? QStringLiteral("localhost") : info.host;
    return {host.toLower(), info.port, info.user, info.password, info.catalog, std::this_thread::get_id()};
}

struct Pool {
    std::mutex mutex;
    std::map<PoolKey, std::weak_ptr<QtSqlSession>> sessions;
};

Pool& pool()
{
    static Pool p;
    return p;
}

[[noreturn]] void raiseOpenFailure(const StoreInfo& info, const QSqlError& e)
{
    // The server's own words come first; the driver's text serves when the server sent none.
    QString text = e.databaseText();
    if (text.isEmpty())
        text = e.driverText();
    throw Failure(err::kDriver, info.reportedProvider, text);
}

}  // namespace

std::shared_ptr<QtSqlSession> QtSqlSession::acquire(const StoreInfo& info)
{
    if (info.kind != StoreKind::MySql)
        return open(info);
    const PoolKey key = keyOf(info);
    {
        std::lock_guard lock(pool().mutex);
        if (auto it = pool().sessions.find(key); it != pool().sessions.end()) {
            if (auto live = it->second.lock(); live && live->isOpen())
                return live;
            // The entry has expired or its session is closed. Erasing it only drops the weak
            // pointer; backends still holding a closed session keep it.
            pool().sessions.erase(it);
        }
    }
    // Connecting happens outside the lock, so a slow server does not hold up other threads. No
    // other running thread can add the same key meanwhile, because the key holds the thread id.
    std::shared_ptr<QtSqlSession> made = open(info);
    std::lock_guard lock(pool().mutex);
    pool().sessions[key] = made;
    return made;
}

std::shared_ptr<QtSqlSession> QtSqlSession::open(const StoreInfo& si)
{
    std::shared_ptr<QtSqlSession> s(new QtSqlSession);
    s->name_ = uniqueName();
    if (si.kind == StoreKind::MySql) {
        s->db_ = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), s->name_);
        s->db_.setHostName(si.host.isEmpty() ? QStringLiteral("localhost") : si.host);
        if (si.port > 0)
            s->db_.setPort(si.port);
        s->db_.setDatabaseName(si.catalog);
        s->db_.setUserName(si.user);
        s->db_.setPassword(si.password);
        // Matched rather than changed rows, so an UPDATE that writes equal
        // values still counts as having found its row.
        QString options = QStringLiteral("MYSQL_OPT_READ_TIMEOUT=300;CLIENT_FOUND_ROWS=1");
        if (si.connectTimeoutSec > 0)
            options += QStringLiteral(";MYSQL_OPT_CONNECT_TIMEOUT=%1").arg(si.connectTimeoutSec);
        s->db_.setConnectOptions(options);
    } else {
        s->db_ = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), s->name_);
        s->db_.setDatabaseName(si.odbcText);
        if (!si.user.isEmpty())
            s->db_.setUserName(si.user);
        if (!si.password.isEmpty())
            s->db_.setPassword(si.password);
        if (si.connectTimeoutSec > 0)
            s->db_.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1").arg(si.connectTimeoutSec));
    }
    // addDatabase reports a missing driver only through an invalid handle, so this is checked
    // before open() to raise its own error code.
    if (!s->db_.isValid()) {
        const QString driver = s->db_.driverName();
        throw Failure(err::kProviderNotFound, si.reportedProvider,
                      dataErrorText(err::kProviderNotFound) + QStringLiteral(" (Qt SQL driver %1)").arg(driver));
    }
    if (!s->db_.open())
        raiseOpenFailure(si, s->db_.lastError());
    if (si.kind == StoreKind::MySql) {
        QSqlQuery q(s->db_);
        if (q.exec(QStringLiteral("SELECT (SELECT MAXLEN FROM information_schema.CHARACTER_SETS "
                                  "WHERE CHARACTER_SET_NAME = @@character_set_results), @@max_allowed_packet"))
            && q.next()) {
            // A NULL or unreadable width counts as 1 byte, and a negative limit as 0. If the query
            // fails, both fields keep their initial values.
            s->bytesPerChar_ = std::max(1, q.value(0).toInt());
            s->maxAllowedPacket_ = std::max<qint64>(0, q.value(1).toLongLong());
        }
        // Strict whatever the server's own mode: a value a column cannot
        // take (text into a number, 2024-02-30 into a DATE, a number past
        // its type, a member an ENUM lacks) is refused with the server's
        // reason rather than changed without a word; its other flags stay.
        if (!q.exec(QStringLiteral("SET SESSION sql_mode = IF(FIND_IN_SET('STRICT_ALL_TABLES', @@SESSION.sql_mode) > 0, "
                                   "@@SESSION.sql_mode, CONCAT_WS(',', NULLIF(@@SESSION.sql_mode, ''), "
                                   "'STRICT_ALL_TABLES'))")))
            raiseOpenFailure(si, q.lastError());
    }
    return s;
}

bool QtSqlSession::isLostConnection(int nativeError)
{
    switch (nativeError) {
    case 1053:  // ER_SERVER_SHUTDOWN
    case 1153:  // ER_NET_PACKET_TOO_LARGE: the server closes the connection
    case 1927:  // ER_CONNECTION_KILLED
    case 2006:  // CR_SERVER_GONE_ERROR
    case 2013:  // CR_SERVER_LOST
    case 2055:  // CR_SERVER_LOST_EXTENDED
    case 4031:  // ER_CLIENT_INTERACTION_TIMEOUT
        return true;
    default:
        return false;
    }
}

QtSqlSession::~QtSqlSession()
{
    prepared_.clear();  // queries first: they belong to the connection
    if (db_.isValid())
        db_.close();
    // The member handle must be let go before removeDatabase, or Qt would find the connection
    // still in use.
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(name_);
}

// The cache owns the returned query. The pointer ends with forgetPrepared for the same text, with
// the session, or when a later new statement empties a full cache, so it should not be kept across
// calls. On failure the result is null, error is filled and nothing is cached.
QSqlQuery* QtSqlSession::preparedQuery(const QString& sql, QSqlError* error)
{
    if (auto it = prepared_.find(sql); it != prepared_.end())
        return it->second.get();
    auto q = std::make_unique<QSqlQuery>(db_);
    q->setForwardOnly(true);
    if (!q->prepare(sql)) {
        *error = q->lastError();
        return nullptr;
    }
    if (prepared_.size() >= kMaxPrepared)
        prepared_.clear();
    return prepared_.emplace(sql, std::move(q)).first->second.get();
}

void QtSqlSession::forgetPrepared(const QString& sql)
{
    prepared_.erase(sql);
}

}  // namespace db
