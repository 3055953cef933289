// A private MariaDB server for tests: mariadb-install-db and mariadbd
// --no-defaults in a temporary folder, listening on a socket there and on a
// free 127.0.0.1 port, with a privileged account and a low-privilege one.
// Under ctest one server serves the whole run: the fixture "mariadb" starts
// it (setup test), records it in a state file and stops it (cleanup test);
// a test binary run by hand starts its own server on first use and stops it
// at exit. Tests reach it through GM_REQUIRE_MARIADB.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <sys/types.h>

class MariaDbServer {
public:
    struct Endpoint {
        QString host = QStringLiteral("127.0.0.1");
        int port = 0;
        QString socket;
        QString rootUser;      // all privileges, with grant option
        QString rootPassword;
        QString user;          // may log in and read, nothing else
        QString password;
    };

    // Starts a server; nullptr with *error set when it cannot. *notInstalled
    // tells that the programs are missing (a skip, unless required()).
    static std::unique_ptr<MariaDbServer> start(QString* error, bool* notInstalled);
    ~MariaDbServer();
    MariaDbServer(const MariaDbServer&) = delete;
    MariaDbServer& operator=(const MariaDbServer&) = delete;

    const Endpoint& endpoint() const { return endpoint_; }
    // SIGTERM, a bounded wait, SIGKILL when it does not end; then removes the folder.
    void stop();
    // Ends the server (SIGKILL at once when kill, else as stop() does) and
    // keeps its folder; start() starts it again on the same data, port and
    // socket and waits until it takes logins. False with *error set when
    // it does not come back. For a server this process started.
    void halt(bool kill);
    bool startAgain(QString* error);

    // The server for this test process: the fixture's (state file named by
    // $GLENMARROW_MARIADB_STATE), else one started now and kept until exit.
    // nullptr with *why set when there is none.
    static const Endpoint* forTests(QString* why);
    // $GLENMARROW_REQUIRE_MARIADB=1: a missing server is a failure, not a skip.
    static bool required();
    // After forTests() found no server: true when the reason is only that
    // MariaDB is not installed and it is not required (the tests skip);
    // false for a server that failed to start (the tests fail).
    static bool unavailableIsSkip();
    // A name no other test process uses at the same time (databases, tables).
    static QString uniqueName(const QString& prefix);

    // Connection strings for the privileged or the low-privilege account.
    static QString msdasqlCnStr(const Endpoint& ep, const QString& database, bool lowPrivilege = false);
    static QString mySqlProvCnStr(const Endpoint& ep, const QString& database, bool lowPrivilege = false);

    // Runs sql with the server's own command-line client (mariadb, as the
    // privileged account, utf8mb4, batch output without column names) on
    // database; the output lines, tab-separated columns. *error gets the
    // client's complaint when it fails (the lines are then empty).
    static QStringList clientQuery(const Endpoint& ep, const QString& database, const QString& sql,
                                   QString* error = nullptr);

    // The fixture program: "start <state file>" or "stop <state file>".
    static int fixtureMain(int argc, char** argv);

private:
    MariaDbServer() = default;
    bool writeState(const QString& path) const;

    Endpoint endpoint_;
    bool spawn(QString* error);

    QString dir_;     // the temporary folder (data, socket, log); removed by stop()
    QString program_;    // mariadbd
    QStringList args_;   // its arguments
    pid_t pid_ = 0;   // mariadbd; 0 once stopped
    bool ownChild_ = true;  // false when adopted from a state file (not our child)
};

// Declares `const MariaDbServer::Endpoint* var` for the running server; skips
// the test when MariaDB is not installed (and not required), fails it otherwise.
#define GM_REQUIRE_MARIADB(var)                                                        \
    QString var##Why;                                                                  \
    const MariaDbServer::Endpoint* var = MariaDbServer::forTests(&var##Why);           \
    if (!var) {                                                                        \
        if (MariaDbServer::unavailableIsSkip())                                        \
            GTEST_SKIP() << "MariaDB not available: " << var##Why.toStdString();       \
        else                                                                           \
            FAIL() << "No MariaDB server: " << var##Why.toStdString();                 \
    }

// Starts a server of the test's own into `server` (a
// std::unique_ptr<MariaDbServer>), for a test that sets the server's globals
// or stops it; skips the test when MariaDB is not installed (and not
// required), fails it when the server does not start.
#define GM_START_OWN_MARIADB(server)                                                     \
    do {                                                                                 \
        QString gmStartWhy;                                                              \
        bool gmNotInstalled = false;                                                     \
        (server) = MariaDbServer::start(&gmStartWhy, &gmNotInstalled);                   \
        if (!(server)) {                                                                 \
            if (gmNotInstalled && !MariaDbServer::required())                            \
                GTEST_SKIP() << "MariaDB not available: " << gmStartWhy.toStdString();   \
            FAIL() << "No MariaDB server: " << gmStartWhy.toStdString();                 \
        }                                                                                \
    } while (false)
