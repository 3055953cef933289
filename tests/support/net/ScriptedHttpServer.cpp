/*
 * Runs a small HTTP server on one background thread that answers requests from prepared scripts.
 * The thread polls the listener, a wake-up pipe and its connections; bytes read are gathered until
 * a request is complete, which is then recorded and matched to an answer, and the answer is
 * written as its delay, hold and stall allow. The test's thread sets scripts and reads records
 * under one mutex that the server thread also takes. A second, much smaller class provides a local
 * port on which connections are refused.
 */
#include "tests/support/net/ScriptedHttpServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

qint64 nowMs()
{
    using namespace std::chrono;
    // The steady clock does not jump when the system time is changed, so delays and limits
    // computed from it hold.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The present flags are read first so that only O_NONBLOCK is added.
void setNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Reads one complete request off the front of buffer; false while incomplete.
bool takeRequest(QByteArray& buffer, RecordedRequest& out)
{
    // Until the blank line has arrived nothing is taken, and the buffer stays as it is for the
    // next read.
    const int headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return false;
    const QByteArray head = buffer.left(headEnd);
    QList<QByteArray> lines = head.split('\n');
    for (QByteArray& line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    RecordedRequest r;
    r.requestLine = lines.value(0);
    // value() gives an empty array for a missing part, so a malformed request line leaves fields
    // empty instead of reading out of range.
    const QList<QByteArray> parts = r.requestLine.split(' ');
    r.method = parts.value(0);
    r.target = parts.value(1);
    r.version = parts.value(2);
    // A request without Content-Length counts as having no body.
    qsizetype contentLength = 0;
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines[i].indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray name = lines[i].left(colon).trimmed();
        const QByteArray value = lines[i].mid(colon + 1).trimmed();
        r.headers.append(qMakePair(name, value));
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            contentLength = value.toLongLong();
    }
    // A head of 50 bytes with a body of 10 makes 64 bytes, the blank line's 4 included.
    const qsizetype total = headEnd + 4 + contentLength;
    if (buffer.size() < total)
        return false;
    r.body = buffer.mid(headEnd + 4, contentLength);
    r.raw = buffer.left(total);
    // Only this request is removed; bytes of a following one stay at the front of the buffer for
    // the next call.
    buffer.remove(0, total);
    out = r;
    return true;
}

}  // namespace

ScriptedAnswer ScriptedAnswer::ok(QByteArray body, QByteArray extraHeaderLines, int status, QByteArray reason)
{
    ScriptedAnswer a;
    // Content-Length is taken from the body itself. The extra header lines are inserted as they
    // are, so each must bring its own line end.
    a.bytes = "HTTP/1.1 " + QByteArray::number(status) + " " + reason + "\r\n" + extraHeaderLines
        + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    return a;
}

QList<QByteArray> RecordedRequest::headerValues(const QByteArray& name) const
{
    QList<QByteArray> values;
    for (const auto& [n, v] : headers) {
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            values.append(v);
    }
    return values;
}

// The first value wins when a header is repeated, and a missing header gives an empty array;
// hasHeader tells that apart from a header sent empty.
QByteArray RecordedRequest::header(const QByteArray& name) const { return headerValues(name).value(0); }

bool RecordedRequest::hasHeader(const QByteArray& name) const { return !headerValues(name).isEmpty(); }

// State shared by the test's thread and the server thread. Budget, lifetime, listener, wake pipe
// and port are set before the thread starts and are then read without the lock.
struct ScriptedHttpServer::Impl {
    struct Script {
        QList<ScriptedAnswer> answers;
        int next = 0;
    };
    struct Connection {
        int fd = -1;
        int number = 0;
        QByteArray in;
        bool answering = false;
        ScriptedAnswer answer;
        qint64 requestAt = 0;
        qsizetype written = 0;
        qint64 stallUntil = -1;  // while stalled: when writing resumes
        bool stalled = false;    // the stall has happened
        qint64 endlessAt = 0;    // bytes of the endless part written
    };

    int budget;
    int lifetimeMs;
    qint64 startedAt = nowMs();
    int listener = -1;
    int wake[2] = {-1, -1};
    quint16 port = 0;
    std::thread thread;

    mutable std::mutex mutex;  // guards everything below
    mutable std::condition_variable arrived;
    bool stop = false;
    std::map<QByteArray, Script> scripts;
    QList<RecordedRequest> requests;
    QStringList problems;
    int inFlight = 0;
    int maxInFlight = 0;
    int connectionCount = 0;

    // Thread-only state.
    std::vector<Connection> connections;

    void run();
    void accept();
    bool readFrom(Connection& c);  // false: the peer closed
    void startAnswer(Connection& c);
    bool writeTo(Connection& c);   // false: the connection is to be closed
    qint64 nextWake(const Connection& c, qint64 now) const;
    bool holdReleased(const Connection& c, qint64 now) const;
    void finishAnswer(Connection& c);
    void problem(const QString& text)
    {
        // Takes the mutex itself, so it must not be called with the mutex held: std::mutex is not
        // recursive. startAnswer, which holds it, appends to the list directly.
        std::lock_guard lock(mutex);
        problems.append(text);
    }
};

ScriptedHttpServer::ScriptedHttpServer(int requestBudget, int lifetimeMs) : d(new Impl)
{
    d->budget = requestBudget;
    d->lifetimeMs = lifetimeMs;
    d->listener = ::socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    setsockopt(d->listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, which getsockname reads back below, so servers
    // running side by side do not collide.
    addr.sin_port = 0;
    ::bind(d->listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(d->listener, 128);
    socklen_t len = sizeof addr;
    getsockname(d->listener, reinterpret_cast<sockaddr*>(&addr), &len);
    d->port = ntohs(addr.sin_port);
    // accept() is called in a loop until it fails, which on a blocking listener would hang the
    // thread.
    setNonBlocking(d->listener);
    if (::pipe(d->wake) == 0) {
        setNonBlocking(d->wake[0]);
        setNonBlocking(d->wake[1]);
    }
    // Started last, because the loop uses the listener, the pipe and the limits set above from its
    // first round.
    d->thread = std::thread([impl = d.get()] { impl->run(); });
}

ScriptedHttpServer::~ScriptedHttpServer()
{
    {
        std::lock_guard lock(d->mutex);
        d->stop = true;
    }
    const char byte = 1;
    // The byte ends a poll in progress, so the thread sees the stop flag without waiting for its
    // time-out.
    [[maybe_unused]] auto ignored = ::write(d->wake[1], &byte, 1);
    // The loop wakes at least every 50 ms, so the join is bounded.
    if (d->thread.joinable())
        d->thread.join();
    // The connections belong to the server thread and may be touched here only after the join.
    for (auto& c : d->connections)
        ::close(c.fd);
    ::close(d->listener);
    ::close(d->wake[0]);
    ::close(d->wake[1]);
}

quint16 ScriptedHttpServer::port() const { return d->port; }

QString ScriptedHttpServer::url(const QByteArray& target) const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(d->port) + QString::fromLatin1(target);
}

void ScriptedHttpServer::script(const QByteArray& target, QList<ScriptedAnswer> answers)
{
    std::lock_guard lock(d->mutex);
    // Scripting a target again replaces its answers and starts over at the first.
    d->scripts[target] = Impl::Script{std::move(answers), 0};
}

QList<RecordedRequest> ScriptedHttpServer::requests() const
{
    std::lock_guard lock(d->mutex);
    return d->requests;
}

bool ScriptedHttpServer::waitForRequests(int n, int limitMs) const
{
    std::unique_lock lock(d->mutex);
    // Returns true at once if n requests are already there, and false if the limit passes first.
    // The lock is released while waiting, so the server thread can go on recording.
    return d->arrived.wait_for(lock, std::chrono::milliseconds(limitMs), [&] { return d->requests.size() >= n; });
}

int ScriptedHttpServer::maxInFlight() const
{
    std::lock_guard lock(d->mutex);
    return d->maxInFlight;
}

int ScriptedHttpServer::connections() const
{
    std::lock_guard lock(d->mutex);
    return d->connectionCount;
}

QStringList ScriptedHttpServer::problems() const
{
    std::lock_guard lock(d->mutex);
    return d->problems;
}

void ScriptedHttpServer::Impl::run()
{
    std::vector<pollfd> fds;
    for (;;) {
        const qint64 now = nowMs();
        {
            std::lock_guard lock(mutex);
            if (stop)
                break;
        }
        if (now - startedAt > lifetimeMs) {
            // The loop then ends for good: nothing more is answered, and open sockets stay until
            // the destructor closes them.
            problem(QStringLiteral("lifetime of %1 ms exceeded").arg(lifetimeMs));
            break;
        }
        // The 50 ms cap bounds each wait even when no connection has anything due.
        qint64 wakeAt = now + 50;
        fds.clear();
        fds.push_back(pollfd{wake[0], POLLIN, 0});
        fds.push_back(pollfd{listener, POLLIN, 0});
        for (const Connection& c : connections) {
            short events = POLLIN;
            if (c.answering) {
                const qint64 at = nextWake(c, now);
                // Write readiness is asked for only when an answer is due. An idle socket is
                // nearly always writable, so asking earlier would make poll return at once, over
                // and over.
                if (at <= now)
                    events |= POLLOUT;
                else
                    wakeAt = std::min(wakeAt, at);
            }
            fds.push_back(pollfd{c.fd, events, 0});
        }
        ::poll(fds.data(), nfds_t(fds.size()), int(std::max<qint64>(0, wakeAt - now)));
        if (fds[0].revents & POLLIN) {
            char drain[64];
            // The read end is non-blocking, so this empties the pipe and stops; a byte left in it
            // would wake each following poll.
            while (::read(wake[0], drain, sizeof drain) > 0) {
            }
        }
        if (fds[1].revents & POLLIN)
            accept();
        // Connections added by accept() have no poll entry yet.
        std::vector<int> closing;
        // Entry i + 2 belongs to connection i, after the pipe and the listener. This holds only
        // while no connection is removed, which is why closing waits until after the loop.
        for (size_t i = 0; i + 2 < fds.size(); ++i) {
            Connection& c = connections[i];
            const short re = fds[i + 2].revents;
            bool keep = true;
            if (re & (POLLIN | POLLHUP | POLLERR))
                keep = readFrom(c);
            // Tried without looking for POLLOUT: writeTo checks the time itself and takes a full
            // socket as a reason to come back later. A request just read can thus be answered in
            // the same round.
            if (keep && c.answering)
                keep = writeTo(c);
            if (!keep)
                closing.push_back(c.fd);
        }
        for (int fd : closing) {
            for (auto it = connections.begin(); it != connections.end(); ++it) {
                if (it->fd == fd) {
                    // An answer cut short never reached finishAnswer, so its place in the
                    // in-flight count is given back here. After a finished answer the flag is
                    // already false and nothing is counted twice.
                    if (it->answering) {
                        std::lock_guard lock(mutex);
                        --inFlight;
                    }
                    ::close(fd);
                    connections.erase(it);
                    break;
                }
            }
        }
    }
}

void ScriptedHttpServer::Impl::accept()
{
    for (;;) {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0)
            return;
        setNonBlocking(fd);
        Connection c;
        c.fd = fd;
        {
            std::lock_guard lock(mutex);
            c.number = ++connectionCount;
        }
        connections.push_back(c);
    }
}

bool ScriptedHttpServer::Impl::readFrom(Connection& c)
{
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            c.in.append(buffer, n);
            continue;
        }
        // Zero bytes mean the peer has closed its side; the connection is dropped even if an
        // answer is under way.
        if (n == 0)
            return false;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            break;
        if (errno == EINTR)
            continue;
        return false;
    }
    // During an answer further bytes only collect in the buffer; writeTo looks at them once the
    // answer is finished.
    if (!c.answering)
        startAnswer(c);
    return true;
}

void ScriptedHttpServer::Impl::startAnswer(Connection& c)
{
    RecordedRequest request;
    if (!takeRequest(c.in, request))
        return;
    request.connection = c.number;
    std::unique_lock lock(mutex);
    // The check runs before this request is added, so a budget of 32 serves 32 requests and the
    // 33rd gets the 503. That one is recorded too.
    if (requests.size() >= budget) {
        problems.append(QStringLiteral("request budget of %1 exceeded by %2").arg(budget).arg(
            QString::fromLatin1(request.requestLine)));
        c.answer = ScriptedAnswer{"HTTP/1.1 503 Budget Exceeded\r\nContent-Length: 0\r\n\r\n"};
        c.answer.close = true;
    } else {
        auto it = scripts.find(request.target);
        if (it == scripts.end() || it->second.answers.isEmpty()) {
            problems.append(QStringLiteral("unscripted target ") + QString::fromLatin1(request.target));
            c.answer = ScriptedAnswer{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"};
            c.answer.close = true;
        } else {
            Script& s = it->second;
            // The last answer repeats: with two answers, successive requests get the first, the
            // second, and then the second again.
            c.answer = s.answers[std::min<qsizetype>(s.next, s.answers.size() - 1)];
            ++s.next;
        }
    }
    requests.append(request);
    ++inFlight;
    maxInFlight = std::max(maxInFlight, inFlight);
    lock.unlock();
    // Wakes waitForRequests after the lock is released, so the waiter can take it right away.
    arrived.notify_all();
    c.answering = true;
    // Delay and hold limit both count from this moment, when the request was complete.
    c.requestAt = nowMs();
    c.written = 0;
    c.endlessAt = 0;
    c.stalled = false;
    c.stallUntil = -1;
}

bool ScriptedHttpServer::Impl::holdReleased(const Connection& c, qint64 now) const
{
    // No hold was asked for, or its time limit has run out; the limit keeps an answer from waiting
    // forever for requests that do not come.
    if (c.answer.holdUntilArrived <= 0 || now >= c.requestAt + c.answer.holdLimitMs)
        return true;
    std::lock_guard lock(mutex);
    // Counts requests over all connections, this one included: a value of 2 waits for one more.
    return requests.size() >= c.answer.holdUntilArrived;
}

qint64 ScriptedHttpServer::Impl::nextWake(const Connection& c, qint64 now) const
{
    qint64 at = c.requestAt + c.answer.delayMs;
    // Other connections can release a hold at any time, so it is looked at again after at most 50
    // ms. For a request at 1000 with a limit of 2000, the check at 1500 gives 1550.
    if (!holdReleased(c, now))
        at = std::max(at, std::min(now + 50, c.requestAt + c.answer.holdLimitMs));
    if (c.stallUntil >= 0)
        at = std::max(at, c.stallUntil);
    return at;
}

bool ScriptedHttpServer::Impl::writeTo(Connection& c)
{
    const qint64 now = nowMs();
    // Called on each round while answering, so an answer not yet due simply stays open.
    if (nextWake(c, now) > now)
        return true;
    const QByteArray& bytes = c.answer.bytes;
    while (c.written < bytes.size()) {
        qsizetype limit = bytes.size();
        // With a stall after byte 10 of 30, the first part stops at 10, the pause runs for
        // stallMs, and the remaining 20 follow. The flag stays set, so an answer stalls once.
        if (c.answer.stallAfterByte >= 0 && !c.stalled) {
            if (c.written >= c.answer.stallAfterByte) {
                c.stalled = true;
                c.stallUntil = now + c.answer.stallMs;
                return true;
            }
            limit = c.answer.stallAfterByte;
        }
        // MSG_NOSIGNAL turns a write to a closed connection into an error; without it SIGPIPE
        // could end the whole test process.
        const ssize_t n = ::send(c.fd, bytes.constData() + c.written, size_t(limit - c.written),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return true;
            if (errno == EINTR)
                continue;
            return false;
        }
        c.written += n;
    }
    const QByteArray& endless = c.answer.endless;
    while (!endless.isEmpty()) {
        // The block is sent round and round: with "abc" and 4 bytes sent, the next byte is at
        // offset 1. A partial send therefore resumes in the right place.
        const qsizetype at = c.endlessAt % endless.size();
        const ssize_t n = ::send(c.fd, endless.constData() + at, size_t(endless.size() - at), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return true;
            if (errno == EINTR)
                continue;
            return false;  // the client has gone: the only way such an answer ends
        }
        c.endlessAt += n;
    }
    finishAnswer(c);
    // Must be checked before startAnswer, which overwrites the answer with that of the next
    // request.
    if (c.answer.close)
        return false;
    startAnswer(c);  // a request that came in meanwhile on this connection
    return true;
}

void ScriptedHttpServer::Impl::finishAnswer(Connection& c)
{
    c.answering = false;
    // Called without the mutex held; writeTo never holds it across this call.
    std::lock_guard lock(mutex);
    --inFlight;
}

// Binds a port without listening on it, so the system refuses connections to it, while the open
// socket keeps the port from being handed to another program.
RefusingPort::RefusingPort()
{
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
}

// From here on the port is free again, and a refusal is no longer assured.
RefusingPort::~RefusingPort() { ::close(fd_); }
