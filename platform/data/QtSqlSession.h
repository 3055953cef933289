// One open QtSql connection and its transaction state, shared by every
// QtSqlBackend that talks to the same session. MySQL/MariaDB connections are
// pooled: one per server, login and database per thread (the process is one
// thread), so the connections of one output database never wait on each
// other's locks. ODBC and SQL Server sessions are never shared. The QtSql
// connection is removed when the last backend lets go. A MySQL/MariaDB
// session runs in strict mode (STRICT_ALL_TABLES added to the server's
// mode), so the server refuses a value a column cannot take instead of
// changing it. A MySQL/MariaDB session the server dropped (a restart, an
// idle time-out, a killed connection) is marked lost when a call fails for
// it: it then counts as closed, and the next acquire opens a new one; a
// statement larger than the server's max_allowed_packet ends the session
// too (the server closes it on error 1153).
#pragma once

#include <QSqlDatabase>
#include <QString>
#include <map>
#include <memory>
#include <vector>

#include "platform/data/StoreInfo.h"

class QSqlError;
class QSqlQuery;

namespace db {

class QtSqlSession {
public:
    // The session for info: the thread's live MySQL session of the same
    // server, login and database, or a newly opened one. Failures raise
    // -2147467259 (source the reported provider) or 3706 for a missing driver.
    static std::shared_ptr<QtSqlSession> acquire(const StoreInfo& info);

    ~QtSqlSession();
    QtSqlSession(const QtSqlSession&) = delete;
    QtSqlSession& operator=(const QtSqlSession&) = delete;

    QSqlDatabase& database() { return db_; }
    bool isOpen() const { return db_.isOpen() && !lost_; }
    // The server's connection is gone: the session counts as closed from now on.
    void markLost() { lost_ = true; }
    // Whether a MySQL/MariaDB error number says the server's connection is
    // gone (2006, 2013, 2055: the client lost it; 1927, 1053, 4031, 1153:
    // the server ended it).
    static bool isLostConnection(int nativeError);
    // MySQL: maximum bytes per character of the result charset; 1 elsewhere.
    int bytesPerChar() const { return bytesPerChar_; }
    // MySQL: the server's max_allowed_packet when the session opened, in
    // bytes (the largest statement it takes); 0 elsewhere or unknown.
    qint64 maxAllowedPacket() const { return maxAllowedPacket_; }
    std::vector<QString>& savepoints() { return savepoints_; }
    // The prepared query of sql, kept for reuse while the session is open
    // (row inserts repeat one text per table, and a prepare costs the server
    // a round trip). Null with *error set when the prepare fails; nothing is
    // kept then. The caller finishes the query before its call returns.
    QSqlQuery* preparedQuery(const QString& sql, QSqlError* error);
    // Drops the kept query of sql (after a failed run of it).
    void forgetPrepared(const QString& sql);

private:
    QtSqlSession() = default;
    static std::shared_ptr<QtSqlSession> open(const StoreInfo& info);

    QString name_;  // the unique QtSql connection name
    QSqlDatabase db_;
    int bytesPerChar_ = 1;
    qint64 maxAllowedPacket_ = 0;
    bool lost_ = false;
    std::vector<QString> savepoints_;  // open on this session, outermost first
    // By SQL text; a few tables per session at most, emptied when it grows
    // past kMaxPrepared. Destroyed before the connection closes.
    static constexpr size_t kMaxPrepared = 32;
    std::map<QString, std::unique_ptr<QSqlQuery>> prepared_;
};

}  // namespace db
