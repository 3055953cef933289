/*
 * Puts a Python proxy in a child process and talks to it through files in one temporary folder.
 * The constructor makes the certificates, writes the script there, starts it and learns its port
 * from the first line it prints. Settings travel to the proxy as routes.json and self-signed.json,
 * which it reads afresh while serving, so a test can change them at any time before the request
 * they concern. What the proxy saw comes back as log.jsonl, which the reading methods parse again
 * on each call, so nothing is cached on the C++ side.
 */
#include "tests/support/net/TlsProxy.h"

#include <QElapsedTimer>
#include <QThread>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QSaveFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

const char* kScript = R"PY(
import json, socket, ssl, sys, threading

cert, key, log_path = sys.argv[1], sys.argv[2], sys.argv[3]
folder = log_path.rsplit('/', 1)[0]
routes_path = folder + '/routes.json'
self_signed_path = folder + '/self-signed.json'

def self_signed(host, port):
    try:
        with open(self_signed_path) as f:
            return '%s:%d' % (host, port) in json.load(f)
    except (OSError, ValueError):
        return False
lock = threading.Lock()

def log(entry):
    with lock, open(log_path, 'a') as f:
        f.write(json.dumps(entry) + '\n')

def read_head(conn):
    data = b''
    while b'\r\n\r\n' not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return None, b''
        data += chunk
        if len(data) > 8 << 20:
            return None, b''
    head, rest = data.split(b'\r\n\r\n', 1)
    return head.decode('latin-1').split('\r\n'), rest

def header(lines, name):
    for line in lines[1:]:
        n, _, v = line.partition(':')
        if n.strip().lower() == name:
            return v.strip()
    return ''

def route(scheme, host, port, target):
    try:
        with open(routes_path) as f:
            routes = json.load(f)
    except (OSError, ValueError):
        return None
    return routes.get('%s %s:%d %s' % (scheme, host, port, target))

def answer(conn, scheme, host, port, target, authorization):
    r = route(scheme, host, port, target)
    if r is not None:
        body = r['body'].encode('utf-8')
        head = 'HTTP/1.1 %d %s\r\n%sContent-Length: %d\r\n\r\n' % (r['status'], r['reason'], r['headers'], len(body))
        conn.sendall(head.encode('utf-8') + body)
    elif target.endswith('/401') or (target.endswith('/auth') and not authorization):
        conn.sendall(b'HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm="t"\r\n'
                     b'Content-Length: 6\r\n\r\ndenied')
    else:
        conn.sendall(b'HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 2\r\n\r\nok')

def serve_http(conn, scheme, host, port):
    while True:
        lines, rest = read_head(conn)
        if not lines:
            return
        length = int(header(lines, 'content-length') or 0)
        while len(rest) < length:
            chunk = conn.recv(65536)
            if not chunk:
                return
            rest += chunk
        method, target = lines[0].split(' ')[0:2]
        h, p = host, port
        if scheme == 'http' and '://' in target:
            authority = target.split('://', 1)[1].split('/', 1)[0]
            authority = authority.rpartition('@')[2]
            h, _, ps = authority.partition(':')
            p = int(ps) if ps else 80
            target = '/' + target.split('://', 1)[1].partition('/')[2]
        log({'scheme': scheme, 'host': h, 'port': p, 'target': target, 'method': method,
             'body': rest[:length].decode('latin-1'),
             'authorization': header(lines, 'authorization'), 'cookie': header(lines, 'cookie')})
        answer(conn, scheme, h, p, target, header(lines, 'authorization'))

def handle(conn):
    try:
        lines, rest = read_head(conn)
        if not lines:
            return
        parts = lines[0].split(' ')
        if parts[0] == 'CONNECT':
            host, _, port = parts[1].rpartition(':')
            conn.sendall(b'HTTP/1.1 200 Connection established\r\n\r\n')
            ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            if self_signed(host, int(port)):
                ctx.load_cert_chain(folder + '/self.pem', folder + '/self.key')
            else:
                ctx.load_cert_chain(cert, key)
            try:
                tls = ctx.wrap_socket(conn, server_side=True)
            except (ssl.SSLError, OSError):
                log({'handshake': 'refused', 'host': host, 'port': int(port)})
                return
            try:
                serve_http(tls, 'https', host, int(port))
            except (ssl.SSLError, OSError):
                log({'handshake': 'refused', 'host': host, 'port': int(port)})
        else:
            # The head already read is the first request's.
            class Again:
                def __init__(self, first, conn):
                    self.first, self.conn = first, conn
                def recv(self, n):
                    if self.first:
                        data, self.first = self.first, b''
                        return data
                    return self.conn.recv(n)
                def sendall(self, data):
                    self.conn.sendall(data)
            serve_http(Again(('\r\n'.join(lines) + '\r\n\r\n').encode('latin-1') + rest, conn), 'http', '', 80)
    except OSError:
        pass
    finally:
        conn.close()

server = socket.socket()
server.bind(('127.0.0.1', 0))
server.listen(64)
print(server.getsockname()[1], flush=True)
while True:
    c, _ = server.accept()
    threading.Thread(target=handle, args=(c,), daemon=True).start()
)PY";

// Runs a command to its end with the folder as working directory, so callers can pass bare file
// names. A command that cannot start, takes over 60 seconds or exits non-zero adds a test failure
// and gives false. The failure does not end the calling function, so callers must return by
// themselves.
bool run(const QString& program, const QStringList& arguments, const QString& folder)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    // Merged so that the failure message below also carries what the command wrote to its error
    // stream.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed: " << p.readAll().toStdString();
        return false;
    }
    return true;
}

}  // namespace

// Any step that fails returns early and leaves port_ at 0, which is what started() tests. The
// order matters: certificate and script must be on disk before python3 is started with their
// paths.
TlsProxy::TlsProxy(Certificate certificate, const QStringList& hosts)
    : authority_(certificate == Certificate::FromTestAuthority)
{
    const QString d = dir_.path();
    QStringList names;
    for (const QString& host : hosts)
        names << QStringLiteral("DNS:") + host;
    // For hosts a.test and b.test this gives "subjectAltName=DNS:a.test,DNS:b.test", a form both
    // the extension file and openssl's -addext accept.
    const QString san = QStringLiteral("subjectAltName=") + names.join(u',');
    {
        // The enclosing block closes the file, and so flushes it, before openssl reads it.
        QFile ext(d + QStringLiteral("/leaf.ext"));
        if (!ext.open(QIODevice::WriteOnly))
            return;
        ext.write(san.toUtf8() + "\n");
    }
    const QString openssl = QStringLiteral("openssl");
    // With an authority there are three steps: the authority's own certificate, a signing request
    // for the leaf, and the leaf signed by the authority. Without one, a single command makes a
    // leaf that signs itself. Both ways end with leaf.pem and leaf.key, so the start of the proxy
    // below need not know which was taken.
    if (authority_) {
        if (!run(openssl,
                 {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
                  // A name of its own: two test authorities of one name
                  // would be one issuer to a certificate store.
                  "-subj", "/CN=Glenmarrow Test Authority " + QFileInfo(d).fileName(), "-addext",
                  "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"},
                 d))
            return;
        if (!run(openssl,
                 {"req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", "leaf.key", "-out", "leaf.csr", "-subj",
                  "/CN=" + hosts.value(0)},
                 d))
            return;
        // The host names are given here through leaf.ext, since the signing request made above
        // carries none.
        if (!run(openssl,
                 {"x509", "-req", "-in", "leaf.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
                  "leaf.pem", "-days", "2", "-extfile", "leaf.ext"},
                 d))
            return;
    } else if (!run(openssl,
                    {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "leaf.key", "-out", "leaf.pem",
                     "-days", "2", "-subj", "/CN=" + hosts.value(0), "-addext", san},
                    d)) {
        return;
    }
    {
        // Closed at the end of this block too, so python3 finds the whole script.
        QFile script(d + QStringLiteral("/proxy.py"));
        if (!script.open(QIODevice::WriteOnly))
            return;
        script.write(kScript);
    }
    process_.setWorkingDirectory(d);
    // The script takes the folder of its other files from the log path, by cutting it at the last
    // slash, so the log must stay in the same folder as routes.json, self-signed.json and
    // self.pem.
    process_.start(QStringLiteral("python3"), {d + "/proxy.py", d + "/leaf.pem", d + "/leaf.key", d + "/log.jsonl"});
    // The script prints its port only after listen(), and flushes it, so once this line arrives a
    // client can connect. A script that exits early or stays silent for 20 seconds ends here.
    if (!process_.waitForReadyRead(20000)) {
        ADD_FAILURE() << "the TLS proxy did not start: " << process_.readAllStandardError().toStdString();
        return;
    }
    port_ = quint16(process_.readLine().trimmed().toUInt());
}

TlsProxy::~TlsProxy()
{
    // The script loops for ever and has no stop command, so it is killed. Waiting for its end here
    // keeps the temporary folder in place until the process no longer uses it, as dir_ is removed
    // only after this body.
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

void TlsProxy::answer(const QString& address, int status, const QByteArray& headerLines, const QByteArray& body,
                      const QByteArray& reason)
{
    // "scheme://host[:port]/target": the key the proxy looks the request up by.
    const qsizetype schemeEnd = address.indexOf(QLatin1String("://"));
    const QString scheme = address.left(schemeEnd);
    const QString rest = address.mid(schemeEnd + 3);
    const qsizetype slash = rest.indexOf(u'/');
    QString authority = rest.left(slash);
    const QString target = rest.mid(slash);
    if (!authority.contains(u':'))
        authority += scheme == QLatin1String("https") ? QStringLiteral(":443") : QStringLiteral(":80");
    QJsonObject entry;
    entry.insert(QStringLiteral("status"), status);
    entry.insert(QStringLiteral("reason"), QString::fromUtf8(reason));
    // The script puts these lines straight before its own Content-Length, so each must end in CR
    // LF and none should be a Content-Length.
    entry.insert(QStringLiteral("headers"), QString::fromUtf8(headerLines));
    // The body travels as JSON text, so it must be valid UTF-8; the script encodes it back and
    // counts those bytes for Content-Length.
    entry.insert(QStringLiteral("body"), QString::fromUtf8(body));
    routes_.insert(scheme + u' ' + authority + u' ' + target, entry);
    // QSaveFile replaces the file in one step at commit(), so the proxy, which opens it for every
    // request, sees either the old routes or the new, not a half-written file.
    QSaveFile f(dir_.path() + QStringLiteral("/routes.json"));
    if (f.open(QIODevice::WriteOnly)) {
        f.write(QJsonDocument(routes_).toJson(QJsonDocument::Compact));
        f.commit();
    }
}

// Takes effect for tunnels opened after the call, because the script looks the host and port up
// once for each CONNECT.
void TlsProxy::selfSignedOn(const QString& host, int port)
{
    const QString d = dir_.path();
    // The key pair is made on the first call and shared by later ones, so it carries the first
    // call's host name. It must exist before the list below names a host, as the script loads it
    // as soon as a host matches.
    if (!QFile::exists(d + QStringLiteral("/self.pem"))
        && !run(QStringLiteral("openssl"),
                {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "self.key", "-out", "self.pem", "-days",
                 "2", "-subj", "/CN=" + host, "-addext", "subjectAltName=DNS:" + host},
                d))
        return;
    selfSigned_ << QStringLiteral("%1:%2").arg(host).arg(port);
    QSaveFile f(d + QStringLiteral("/self-signed.json"));
    if (f.open(QIODevice::WriteOnly)) {
        f.write(QJsonDocument(QJsonArray::fromStringList(selfSigned_)).toJson(QJsonDocument::Compact));
        f.commit();
    }
}

QString TlsProxy::address() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }

QString TlsProxy::caBundle() const { return authority_ ? dir_.path() + QStringLiteral("/ca.pem") : QString(); }

namespace {

// Each log entry is one line, since JSON escapes line breaks inside strings. A log not yet created
// gives an empty list, and the empty piece after the last line break is skipped.
QList<QJsonObject> logEntries(const QString& path)
{
    QList<QJsonObject> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (!line.trimmed().isEmpty())
            out << QJsonDocument::fromJson(line).object();
    }
    return out;
}

}  // namespace

QList<ProxiedRequest> TlsProxy::requests() const
{
    QList<ProxiedRequest> out;
    for (const QJsonObject& o : logEntries(dir_.path() + QStringLiteral("/log.jsonl"))) {
        // Refused handshakes share the log with requests but carry no request fields.
        if (o.contains(QStringLiteral("handshake")))
            continue;
        ProxiedRequest r;
        r.scheme = o.value("scheme").toString();
        r.host = o.value("host").toString();
        r.port = o.value("port").toInt();
        r.target = o.value("target").toString();
        r.authorization = o.value("authorization").toString();
        r.method = o.value("method").toString();
        r.body = o.value("body").toString();
        r.cookie = o.value("cookie").toString();
        out << r;
    }
    return out;
}

// Reads the log every 10 ms until the count is reached or the time is up, and returns the last
// count, which may be below least or above it. The calling thread sleeps without processing
// events, so a client that needs this thread's event loop makes no progress meanwhile.
int TlsProxy::refusedHandshakes(int least, int waitMs) const
{
    QElapsedTimer waited;
    waited.start();
    int n = refusedHandshakes();
    while (n < least && waited.elapsed() < waitMs) {
        QThread::msleep(10);
        n = refusedHandshakes();
    }
    return n;
}

int TlsProxy::refusedHandshakes() const
{
    int n = 0;
    for (const QJsonObject& o : logEntries(dir_.path() + QStringLiteral("/log.jsonl")))
        n += o.contains(QStringLiteral("handshake")) ? 1 : 0;
    return n;
}
