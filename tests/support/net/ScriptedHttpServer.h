// A scripted HTTP/1.1 server for network tests, on 127.0.0.1 and an
// ephemeral port, served by one thread of its own (poll() over the listener,
// the connections and a wake pipe). Used by the HTTP, downloading and
// crawling tests.
//
// Scripts. script(target, answers) gives a request target (the exact text of
// the request line: "/a?b", or an absolute-form "http://host/x" when the
// server acts as a proxy) its answers, used in order; the last one repeats.
// An answer is written byte for byte as given, so malformed lines, chunked
// bodies and cut bodies are all possible; ScriptedAnswer::ok() builds a
// well-formed one with Content-Length. An answer without Content-Length must
// set `close`, or the client cannot tell where it ends.
//
// Holds. An answer may wait before its first byte (`delayMs`), until a number
// of requests (to any target) has arrived (`holdUntilArrived`, bounded by
// `holdLimitMs`), and may stall after a given byte (`stallAfterByte`,
// `stallMs`). Connections serve several requests in turn; every request is
// recorded (requests()) before it is answered.
//
// Budgets and limits. The server accepts at most `requestBudget` requests
// and lives at most `lifetimeMs`; exceeding either, or a request for an
// unscripted target (answered 404 and closed), is listed in problems(),
// which a test's TearDown expects empty. The destructor stops the thread,
// closes every socket and joins within a bounded time.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <memory>

struct ScriptedAnswer {
    QByteArray bytes;            // written exactly as given
    int delayMs = 0;             // before the first byte
    int holdUntilArrived = 0;    // hold until this many requests (any target) have arrived…
    int holdLimitMs = 20000;     // …or this limit passes
    int stallAfterByte = -1;     // after this many bytes, pause for stallMs
    int stallMs = 0;
    bool close = false;          // close the connection after the bytes
    // Written again and again after the bytes until the client closes: a
    // body that never ends, costing the server no memory.
    QByteArray endless{};

    // A well-formed answer with Content-Length; extraHeaderLines are whole
    // lines, each ending in CR LF.
    static ScriptedAnswer ok(QByteArray body, QByteArray extraHeaderLines = {}, int status = 200,
                             QByteArray reason = "OK");
};

struct RecordedRequest {
    QByteArray requestLine, method, target, version;
    QList<QPair<QByteArray, QByteArray>> headers;  // as received, in order
    QByteArray body, raw;
    int connection = 0;  // 1-based number of the connection it came on

    // The values of every header of that name (case-insensitive), in order.
    QList<QByteArray> headerValues(const QByteArray& name) const;
    QByteArray header(const QByteArray& name) const;  // the first value, or empty
    bool hasHeader(const QByteArray& name) const;
};

class ScriptedHttpServer {
public:
    explicit ScriptedHttpServer(int requestBudget = 32, int lifetimeMs = 20000);
    ~ScriptedHttpServer();
    ScriptedHttpServer(const ScriptedHttpServer&) = delete;
    ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

    quint16 port() const;
    QString url(const QByteArray& target) const;  // "http://127.0.0.1:<port>" + target
    void script(const QByteArray& target, QList<ScriptedAnswer> answers);
    QList<RecordedRequest> requests() const;
    // Blocks the calling thread (no event processing) until n requests have
    // arrived or limitMs have passed.
    bool waitForRequests(int n, int limitMs) const;
    int maxInFlight() const;  // from a request fully read to its answer fully written
    int connections() const;
    QStringList problems() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// A port on 127.0.0.1 that is bound but never listens: connecting is refused.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    quint16 port() const { return port_; }

private:
    int fd_ = -1;
    quint16 port_ = 0;
};
