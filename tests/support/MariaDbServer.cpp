/*
 * Creates, watches and removes a throw-away mariadbd, and hands tests its address and accounts.
 * start() makes a folder, runs the installer, spawns the server and repeats the account set-up
 * over the socket until it succeeds. The process id, the folder and the flag telling a child from
 * an adopted process are what stop(), halt() and startAgain() work from; with the first two
 * cleared, the destructor does nothing. forTests() settles on one endpoint per process, taken from
 * a state file or from a server it starts. fixtureMain() writes that file in one run and reads it
 * in a later one to stop the server.
 */
#include "tests/support/MariaDbServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

extern char** environ;

namespace {

constexpr int kInstallTimeoutMs = 120000;
constexpr int kReadyTimeoutMs = 60000;
constexpr int kStopTimeoutMs = 30000;
constexpr int kPollMs = 100;

QString findProgram(const QString& name)
{
    // PATH comes first; the fixed folders help where a user's PATH lacks the sbin ones, a usual
    // place for servers. An empty result means neither search found it.
    const QString inPath = QStandardPaths::findExecutable(name);
    if (!inPath.isEmpty())
        return inPath;
    return QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin"),
                                                 QStringLiteral("/usr/bin"), QStringLiteral("/usr/local/bin")});
}

// Binding to port 0 lets the kernel choose a free port, which getsockname() then writes back into
// addr. Returns 0 when a call fails.
int freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof(addr);
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

// Two 64-bit numbers in hexadecimal, so at most 32 characters; they are not padded, so the length
// varies. Only 0-9 and a-f occur, which lets the result go unescaped into the SQL, the connection
// strings and the state file.
QString randomSecret()
{
    return QString::number(QRandomGenerator::global()->generate64(), 16)
           + QString::number(QRandomGenerator::global()->generate64(), 16);
}

QString tail(const QString& path, int lines)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QStringList all = QString::fromUtf8(f.readAll()).split(u'\n');
    // With 50 pieces and lines = 20 this starts at piece 30; a shorter file comes back whole. A
    // closing newline yields an empty last piece, which counts as one of the lines.
    return all.mid(std::max<qsizetype>(0, all.size() - lines)).join(u'\n');
}

// True while pid is a live mariadbd of the folder dir (guards against a
// recycled pid when the server was adopted from a state file).
bool isOurServer(pid_t pid, const QString& dir)
{
    QFile cmd(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!cmd.open(QIODevice::ReadOnly))
        return false;
    // The kernel gives the arguments separated by NUL bytes. The folder is among them through
    // --datadir and others, so another mariadbd on the machine does not match.
    const QByteArray line = cmd.readAll();
    return line.contains("mariadbd") && line.contains(dir.toUtf8());
}

bool isGone(pid_t pid, bool ownChild)
{
    // waitpid() with WNOHANG returns 0 while the child runs and its pid once it has ended, reaping
    // it. ECHILD means an earlier call already reaped it, so asking again still answers true.
    if (ownChild) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        return r == pid || (r < 0 && errno == ECHILD);
    }
    // Signal 0 delivers nothing and only tests whether the pid can be signalled.
    if (::kill(pid, 0) != 0)
        return true;
    // An adopted process whose parent does not reap it lingers as a zombie.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray s = stat.readAll();
    // The program name stands in parentheses and may hold spaces or parentheses itself, so the
    // last ')' is sought; the state letter follows after one space. In "812 (mariadbd) Z 1" the
    // ')' is at 13 and the letter at 15.
    const qsizetype paren = s.lastIndexOf(')');
    return paren > 0 && paren + 2 < s.size() && (s[paren + 2] == 'Z' || s[paren + 2] == 'X');
}

bool waitGone(pid_t pid, bool ownChild, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    // Looks before it checks the time, so a process already gone gives true even with a timeout of
    // 0.
    while (!isGone(pid, ownChild)) {
        if (t.elapsed() > timeoutMs)
            return false;
        QThread::msleep(kPollMs);
    }
    return true;
}

// Opens a QtSql connection to the server's socket as root (no password yet).
bool runAsSocketRoot(const QString& socket, const QStringList& statements, QString* error)
{
    // QtSql keeps connections by name for the whole process, and adding a name again replaces the
    // earlier connection; a fresh number keeps calls apart.
    static std::atomic<int> counter{0};
    const QString name = QStringLiteral("gm-mariadb-setup-%1").arg(++counter);
    bool ok = false;
    {
        // The inner block destroys db and the query before removeDatabase() runs, since Qt
        // requires that no object still uses the connection then.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
        db.setUserName(QStringLiteral("root"));
        db.setConnectOptions(QStringLiteral("UNIX_SOCKET=") + socket);
        if (db.open()) {
            ok = true;
            QSqlQuery q(db);
            // The first statement that fails ends the run, and *error names it; the ones before it
            // stay in effect.
            for (const QString& s : statements) {
                if (!q.exec(s)) {
                    *error = s + QStringLiteral(": ") + q.lastError().text();
                    ok = false;
                    break;
                }
            }
        } else {
            *error = db.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// A missing or unreadable file gives an empty map, which forTests() takes as no fixture at all.
std::map<QString, QString> readStateFile(const QString& path)
{
    std::map<QString, QString> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return out;
    for (const QString& line : QString::fromUtf8(f.readAll()).split(u'\n')) {
        // Splits at the first '=', so "reason=a=b" gives the value "a=b". A line without '=' or
        // starting with it is skipped, and a repeated key keeps its last value.
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0)
            out[line.left(eq)] = line.mid(eq + 1);
    }
    return out;
}

MariaDbServer::Endpoint endpointFrom(const std::map<QString, QString>& s)
{
    // A missing key reads as an empty string; for the port that becomes 0, the mark forTests()
    // uses for no server.
    auto get = [&](const char* k) {
        auto it = s.find(QString::fromLatin1(k));
        return it == s.end() ? QString() : it->second;
    };
    MariaDbServer::Endpoint ep;
    ep.host = get("host");
    ep.port = get("port").toInt();
    ep.socket = get("socket");
    ep.rootUser = get("root_user");
    ep.rootPassword = get("root_password");
    ep.user = get("user");
    ep.password = get("password");
    return ep;
}

}  // namespace

// Only the first exit sets *notInstalled; later ones are real failures. Once the folder belongs to
// the server object, each failing exit calls stop(), which ends what was spawned and deletes the
// folder.
std::unique_ptr<MariaDbServer> MariaDbServer::start(QString* error, bool* notInstalled)
{
    *notInstalled = false;
    const QString mariadbd = findProgram(QStringLiteral("mariadbd"));
    const QString installDb = findProgram(QStringLiteral("mariadb-install-db"));
    if (mariadbd.isEmpty() || installDb.isEmpty()) {
        *notInstalled = true;
        *error = QStringLiteral("mariadbd or mariadb-install-db is not installed (package mariadb-server)");
        return nullptr;
    }
    // Unix socket paths are limited to about 100 bytes.
    QString base = QDir::tempPath();
    // At most 60 characters here, 18 for the folder name and 12 for "/mysqld.sock" make 90, within
    // the limit.
    if (base.size() > 60)
        base = QStringLiteral("/tmp");
    QTemporaryDir tmp(base + QStringLiteral("/gm-mariadb-XXXXXX"));
    if (!tmp.isValid()) {
        *error = QStringLiteral("cannot create a temporary folder in ") + base;
        return nullptr;
    }
    // The server must outlive this local object, so the folder's removal passes from its
    // destructor to stop().
    tmp.setAutoRemove(false);
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<MariaDbServer> server(new MariaDbServer);
    server->dir_ = tmp.path();
    const QString dataDir = server->dir_ + QStringLiteral("/data");
    const QString log = server->dir_ + QStringLiteral("/mariadbd.log");
    const bool asRoot = ::geteuid() == 0;
    // Its own temporary folder: servers installing side by side would
    // otherwise meet on each other's temporary tables in /tmp.
    const QString serverTmp = server->dir_ + QStringLiteral("/tmp");
    QDir().mkpath(serverTmp);

    QStringList common = {QStringLiteral("--datadir=") + dataDir, QStringLiteral("--tmpdir=") + serverTmp,
                          QStringLiteral("--skip-name-resolve"),
                          QStringLiteral("--skip-log-bin"), QStringLiteral("--innodb-buffer-pool-size=16M"),
                          QStringLiteral("--innodb-log-file-size=8M"),
                          QStringLiteral("--innodb-flush-log-at-trx-commit=0"),
                          QStringLiteral("--character-set-server=utf8mb4"),
                          QStringLiteral("--collation-server=utf8mb4_general_ci")};
    // mariadbd refuses to run as root unless told so explicitly.
    if (asRoot)
        common << QStringLiteral("--user=root");

    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    // MariaDB programs accept --no-defaults only as the first argument. The "normal" method
    // creates root without a password instead of tying it to the system account, so the first
    // login works for whoever runs the tests.
    install.start(installDb, QStringList{QStringLiteral("--no-defaults")} + common
                                 + QStringList{QStringLiteral("--auth-root-authentication-method=normal"),
                                               QStringLiteral("--skip-test-db")});
    if (!install.waitForFinished(kInstallTimeoutMs) || install.exitStatus() != QProcess::NormalExit
        || install.exitCode() != 0) {
        // Reached also after a time-out, with the installer still running; it is ended before its
        // output is read and its folder deleted.
        install.kill();
        install.waitForFinished(5000);
        *error = QStringLiteral("mariadb-install-db failed: ") + QString::fromUtf8(install.readAll()).left(3000);
        server->stop();
        return nullptr;
    }

    Endpoint& ep = server->endpoint_;
    ep.socket = server->dir_ + QStringLiteral("/mysqld.sock");
    ep.port = freeLoopbackPort();
    ep.rootUser = QStringLiteral("root");
    ep.rootPassword = randomSecret();
    ep.user = QStringLiteral("glenmarrow_low");
    ep.password = randomSecret();

    QStringList args = QStringList{QStringLiteral("--no-defaults")} + common
                       + QStringList{QStringLiteral("--socket=") + ep.socket,
                                     QStringLiteral("--port=") + QString::number(ep.port),
                                     QStringLiteral("--bind-address=127.0.0.1"),
                                     QStringLiteral("--pid-file=") + server->dir_ + QStringLiteral("/mariadbd.pid"),
                                     QStringLiteral("--log-error=") + log};
    server->program_ = mariadbd;
    server->args_ = args;
    if (!server->spawn(error)) {
        server->stop();
        return nullptr;
    }
    const pid_t pid = server->pid_;

    // These change root only for TCP from 127.0.0.1. A socket login is 'root'@'localhost', which
    // keeps its empty password, and startAgain() relies on that. The second account gets no GRANT.
    const QStringList setup = {
        QStringLiteral("ALTER USER 'root'@'127.0.0.1' IDENTIFIED BY '%1'").arg(ep.rootPassword),
        QStringLiteral("GRANT ALL PRIVILEGES ON *.* TO 'root'@'127.0.0.1' WITH GRANT OPTION"),
        QStringLiteral("CREATE USER '%1'@'127.0.0.1' IDENTIFIED BY '%2'").arg(ep.user, ep.password),
        QStringLiteral("FLUSH PRIVILEGES"),
    };
    QElapsedTimer waited;
    waited.start();
    QString lastError;
    while (true) {
        // Checked on each turn, so a server that dies early is reported at once rather than after
        // 60 seconds. isGone() has reaped it by then and the number may be reused, so pid_ is
        // cleared before stop() could signal it.
        if (isGone(pid, true)) {
            server->pid_ = 0;
            *error = QStringLiteral("mariadbd exited during start-up:\n") + tail(log, 20);
            server->stop();
            return nullptr;
        }
        // The socket appears before logins are sure to work, so a failed attempt just leads to
        // another turn; lastError keeps its reason for the time-out message.
        if (QFile::exists(ep.socket) && runAsSocketRoot(ep.socket, setup, &lastError))
            break;
        if (waited.elapsed() > kReadyTimeoutMs) {
            *error = QStringLiteral("mariadbd was not ready within %1 s: %2\n%3")
                         .arg(kReadyTimeoutMs / 1000)
                         .arg(lastError, tail(log, 20));
            server->stop();
            return nullptr;
        }
        QThread::msleep(kPollMs);
    }
    return server;
}

bool MariaDbServer::spawn(QString* error)
{
    // argBytes owns the text that argv points into. It is filled completely before pointers are
    // taken and must live until posix_spawn() returns.
    std::vector<QByteArray> argBytes;
    argBytes.push_back(program_.toUtf8());
    for (const QString& a : args_)
        argBytes.push_back(a.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& a : argBytes)
        argv.push_back(a.data());
    // The argument array must end with a null pointer.
    argv.push_back(nullptr);

    // Its own session, output into the folder: the server outlives a fixture
    // program and must not hold the test runner's pipes open.
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    const QByteArray outPath = (dir_ + QStringLiteral("/stdout.log")).toUtf8();
    // The actions run in the order added: descriptor 1 must be open on the file before 2 is
    // duplicated from it. O_APPEND keeps earlier output when startAgain() spawns once more.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argBytes.front().constData(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawn() returns the error number itself and need not set errno.
    if (rc != 0) {
        *error = QStringLiteral("cannot start mariadbd: ") + QString::fromLocal8Bit(strerror(rc));
        return false;
    }
    pid_ = pid;
    return true;
}

void MariaDbServer::halt(bool kill)
{
    // An adopted server is left alone, as is one already stopped.
    if (pid_ <= 0 || !ownChild_)
        return;
    ::kill(pid_, kill ? SIGKILL : SIGTERM);
    if (!waitGone(pid_, ownChild_, kStopTimeoutMs)) {
        ::kill(pid_, SIGKILL);
        waitGone(pid_, ownChild_, 5000);
    }
    // Clearing pid_ is what lets startAgain() proceed; dir_, args_ and endpoint_ stay, so data,
    // port and passwords are the same afterwards.
    pid_ = 0;
}

bool MariaDbServer::startAgain(QString* error)
{
    // Refuses while pid_ is set, so halt() has to come first, and after stop(), which empties
    // dir_.
    if (pid_ > 0 || dir_.isEmpty() || !spawn(error))
        return false;
    QElapsedTimer waited;
    waited.start();
    QString lastError;
    while (!isGone(pid_, true)) {
        // "DO 1" has no effect of its own; its success shows that the server takes logins and runs
        // statements.
        if (runAsSocketRoot(endpoint_.socket, {QStringLiteral("DO 1")}, &lastError))
            return true;
        if (waited.elapsed() > kReadyTimeoutMs)
            break;
        QThread::msleep(kPollMs);
    }
    *error = QStringLiteral("mariadbd did not come back: %1\n%2").arg(lastError, tail(dir_ + QStringLiteral("/mariadbd.log"), 20));
    return false;
}

MariaDbServer::~MariaDbServer()
{
    stop();
}

void MariaDbServer::stop()
{
    // The pid of our own child cannot be reused before we reap it, so it needs no check. An
    // adopted pid may by now be another program's, which must not be signalled; the folder is
    // removed in either case.
    if (pid_ > 0 && (ownChild_ || isOurServer(pid_, dir_))) {
        ::kill(pid_, SIGTERM);
        if (!waitGone(pid_, ownChild_, kStopTimeoutMs)) {
            ::kill(pid_, SIGKILL);
            waitGone(pid_, ownChild_, 5000);
        }
    }
    pid_ = 0;
    // An empty path would make QDir mean the current directory, and that would be deleted.
    // Clearing dir_ afterwards makes a second call, such as the destructor's, harmless.
    if (!dir_.isEmpty())
        QDir(dir_).removeRecursively();
    dir_.clear();
}

bool MariaDbServer::required()
{
    // Just the value "1" counts; unset, "0" or "true" leave the server optional.
    return qEnvironmentVariable("GLENMARROW_REQUIRE_MARIADB") == QStringLiteral("1");
}

QString MariaDbServer::uniqueName(const QString& prefix)
{
    static std::atomic<int> counter{0};
    // The pid separates processes and the counter the calls within one: prefix "t" in process 4321
    // gives t_4321_1, then t_4321_2.
    return QStringLiteral("%1_%2_%3").arg(prefix).arg(::getpid()).arg(++counter);
}

QString MariaDbServer::msdasqlCnStr(const Endpoint& ep, const QString& database, bool lowPrivilege)
{
    QString attrs = QStringLiteral("DRIVER={MySQL ODBC 8.0 Unicode Driver};SERVER=%1;PORT=%2;")
                        .arg(ep.host)
                        .arg(ep.port);
    // Without a database the key is left out, so the connection starts with no default one.
    if (!database.isEmpty())
        attrs += QStringLiteral("DATABASE=%1;").arg(database);
    attrs += QStringLiteral("UID=%1;PWD=%2;OPTION=3;")
                 .arg(lowPrivilege ? ep.user : ep.rootUser, lowPrivilege ? ep.password : ep.rootPassword);
    // The quotes keep the inner semicolons part of the single Extended Properties value.
    return QStringLiteral("Provider=MSDASQL.1;Persist Security Info=False;Extended Properties=\"%1\"").arg(attrs);
}

QString MariaDbServer::mySqlProvCnStr(const Endpoint& ep, const QString& database, bool lowPrivilege)
{
    // Here Data Source carries the database and Location the host. An empty database leaves the
    // key in place with no value.
    return QStringLiteral("Provider=MySQLProv;Data Source=%1;Location=%2;Port=%3;User ID=%4;Password=%5")
        .arg(database, ep.host)
        .arg(ep.port)
        .arg(lowPrivilege ? ep.user : ep.rootUser, lowPrivilege ? ep.password : ep.rootPassword);
}

QStringList MariaDbServer::clientQuery(const Endpoint& ep, const QString& database, const QString& sql,
                                       QString* error)
{
    QProcess client;
    // TCP is forced so that the client uses the port and not a socket. --raw leaves special
    // characters unescaped, so a line break inside a value splits it over two of the returned
    // lines.
    QStringList args{QStringLiteral("--no-defaults"), QStringLiteral("--protocol=TCP"),
                     QStringLiteral("--host=") + ep.host, QStringLiteral("--port=") + QString::number(ep.port),
                     QStringLiteral("--user=") + ep.rootUser, QStringLiteral("--default-character-set=utf8mb4"),
                     QStringLiteral("--batch"), QStringLiteral("--skip-column-names"), QStringLiteral("--raw"),
                     QStringLiteral("--execute=") + sql};
    if (!ep.rootPassword.isEmpty())
        args << QStringLiteral("--password=") + ep.rootPassword;
    if (!database.isEmpty())
        args << database;
    client.start(QStringLiteral("mariadb"), args);
    const bool done = client.waitForFinished(60000);
    const QString out = QString::fromUtf8(client.readAllStandardOutput());
    if (!done || client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0) {
        if (error)
            *error = done ? QString::fromUtf8(client.readAllStandardError()) : QStringLiteral("timed out");
        if (!done)
            client.kill();
        // A statement without rows gives an empty list too; *error is what tells a failure apart.
        return {};
    }
    // "a\nb\n" splits into "a", "b" and an empty piece, which is dropped; no output at all becomes
    // an empty list.
    QStringList lines = out.split(u'\n');
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    return lines;
}

bool MariaDbServer::writeState(const QString& path) const
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    QTextStream out(&f);
    // endpointFrom() reads these keys by name, and fixtureMain() reads status, pid and dir, so a
    // key renamed here must be renamed there.
    out << "status=running\n"
        << "pid=" << pid_ << "\n"
        << "dir=" << dir_ << "\n"
        << "host=" << endpoint_.host << "\n"
        << "port=" << endpoint_.port << "\n"
        << "socket=" << endpoint_.socket << "\n"
        << "root_user=" << endpoint_.rootUser << "\n"
        << "root_password=" << endpoint_.rootPassword << "\n"
        << "user=" << endpoint_.user << "\n"
        << "password=" << endpoint_.password << "\n";
    return out.status() == QTextStream::Ok;
}

namespace {
bool g_notInstalled = false;  // why forTests() found no server
}  // namespace

bool MariaDbServer::unavailableIsSkip()
{
    return g_notInstalled && !required();
}

const MariaDbServer::Endpoint* MariaDbServer::forTests(QString* why)
{
    static std::mutex mutex;
    static bool resolved = false;
    static Endpoint shared;
    static QString sharedWhy;
    static std::unique_ptr<MariaDbServer> own;  // stopped at exit
    std::lock_guard lock(mutex);
    if (!resolved) {
        // Set before the attempt, so a failure is remembered as well: later tests get the same
        // reason at once instead of waiting through another start.
        resolved = true;
        const QString statePath = qEnvironmentVariable("GLENMARROW_MARIADB_STATE");
        const auto state = statePath.isEmpty() ? std::map<QString, QString>() : readStateFile(statePath);
        if (!state.empty()) {
            // A state file with content decides the matter: any status but "running" means no
            // server, and none is started here. "skipped" is what fixtureMain() writes when
            // MariaDB is neither installed nor required.
            const QString status = state.count(QStringLiteral("status")) ? state.at(QStringLiteral("status")) : QString();
            if (status == u"running") {
                shared = endpointFrom(state);
            } else {
                g_notInstalled = status == u"skipped";
                sharedWhy = state.count(QStringLiteral("reason")) ? state.at(QStringLiteral("reason"))
                                                                  : QStringLiteral("the fixture did not start a server");
            }
        } else {
            own = start(&sharedWhy, &g_notInstalled);
            if (own)
                shared = own->endpoint();
        }
    }
    if (shared.port == 0) {
        *why = sharedWhy;
        return nullptr;
    }
    // Points at a static, so callers may keep the pointer for the rest of the process.
    return &shared;
}

int MariaDbServer::fixtureMain(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Exit codes: 2 for wrong usage, 1 for a failure, 0 for success and also for a skip.
    if (argc != 3 || (qstrcmp(argv[1], "start") != 0 && qstrcmp(argv[1], "stop") != 0)) {
        std::fprintf(stderr, "usage: %s start|stop <state file>\n", argv[0]);
        return 2;
    }
    const QString statePath = QString::fromLocal8Bit(argv[2]);

    // A server recorded by an earlier run that never reached its cleanup.
    auto stopRecorded = [&] {
        const auto state = readStateFile(statePath);
        if (state.count(QStringLiteral("status")) && state.at(QStringLiteral("status")) == u"running") {
            MariaDbServer old;
            // Another process started it, so waitpid() cannot watch it; this flag selects the pid
            // check and the /proc look-ups instead.
            old.ownChild_ = false;
            old.pid_ = pid_t(state.at(QStringLiteral("pid")).toLongLong());
            old.dir_ = state.count(QStringLiteral("dir")) ? state.at(QStringLiteral("dir")) : QString();
            old.stop();
        }
        // Removed whatever its status, so that no later run reads a stale record.
        QFile::remove(statePath);
    };

    if (qstrcmp(argv[1], "stop") == 0) {
        stopRecorded();
        std::printf("mariadb fixture: stopped\n");
        return 0;
    }
    // Has to precede start(): the new record overwrites the old one, and with it the only note of
    // the old server's pid and folder.
    stopRecorded();
    QString error;
    bool notInstalled = false;
    std::unique_ptr<MariaDbServer> server = start(&error, &notInstalled);
    if (!server) {
        // Exits with 0 because ctest does not run the tests that depend on a failed set-up; this
        // way they run, read the reason and skip.
        if (notInstalled && !required()) {
            QFile f(statePath);
            if (f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
                f.write(("status=skipped\nreason=" + error + "\n").toUtf8());
            std::printf("mariadb fixture: skipped: %s\n", qPrintable(error));
            return 0;
        }
        std::fprintf(stderr, "mariadb fixture: %s\n", qPrintable(error));
        return 1;
    }
    // On this exit the unique_ptr still owns the server, so its destructor stops it and removes
    // the folder.
    if (!server->writeState(statePath)) {
        std::fprintf(stderr, "mariadb fixture: cannot write %s\n", qPrintable(statePath));
        return 1;
    }
    std::printf("mariadb fixture: running on 127.0.0.1:%d (%s)\n", server->endpoint_.port,
                qPrintable(server->endpoint_.socket));
    // The server stays up for the run; the cleanup test stops it.
    server->pid_ = 0;
    server->dir_.clear();
    return 0;
}
