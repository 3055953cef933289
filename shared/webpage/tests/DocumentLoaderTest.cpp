/*
 * Loads pages through DocumentLoader from files, from a scripted local server and from a socket
 * server that streams large bodies, and checks the document and the loadResult() it carries.
 * Network loads finish only while events are pumped, so those tests go through loadAndWait; files
 * and about:blank are also checked straight after the call. The size cap outlives a single load,
 * so the fixture resets it after each test.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/html/Decoded.h"
#include "platform/pump/EventPump.h"
#include "shared/webpage/DocumentLoader.h"
#include "shared/http/HttpClient.h"
#include "tests/support/FailureOf.h"
#include "tests/support/net/NetworkTest.h"

namespace {

// Pumps events for at most 10,000 ms. The document is returned even when time runs out, so callers
// check readyState themselves.
std::shared_ptr<html::HtmlDocument> loadAndWait(const QString& address)
{
    auto doc = DocumentLoader::createDocumentFromUrl(address);
    pump::EventPump::instance().waitFor(10000, [doc] { return doc->readyState() == QLatin1String("complete"); });
    return doc;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    // A failed ASSERT leaves only this helper, not the calling test. The bytes are flushed and the
    // file closed when f goes out of scope.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Answers one request on 127.0.0.1 with a text/html body of the given size,
// made as it is sent and never held whole; counts the body bytes sent.
class StreamingServer {
public:
    explicit StreamingServer(qint64 bodyBytes) : bodyBytes_(bodyBytes)
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // The zeroed address leaves the port at 0, so the system picks a free one; getsockname
        // below reads it back for url().
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "no listening socket";
        port_ = ntohs(address.sin_port);
        // Started last, once the socket listens and the port is known. A client may connect before
        // the thread reaches accept, since the listen queue holds the connection.
        thread_ = std::thread([this] { serve(); });
    }
    ~StreamingServer()
    {
        // The thread still uses the listener, so it is joined before the socket is closed.
        thread_.join();
        ::close(listener_);
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/big.htm").arg(port_); }
    qint64 sent() const { return sent_; }

private:
    void serve()
    {
        // Waits at most 10 seconds for a client, so a test that never connects does not hang in
        // the destructor's join.
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 10000) != 1)
            return;
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0)
            return;
        // Bounds each send and receive to 10 seconds, so a client that stops reading without
        // closing cannot hold the thread for good.
        const timeval limit{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        QByteArray request;
        char buffer[4096];
        // Reads up to the blank line that ends the request head, or to 64 KiB. The content is not
        // looked at: each request gets the same answer.
        while (!request.contains("\r\n\r\n") && request.size() < 65536) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            request.append(buffer, n);
        }
        // The full body size is announced before any of it is sent, so a client can learn of an
        // oversized page from the head as well as by counting.
        const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                QByteArray::number(bodyBytes_) + "\r\nConnection: close\r\n\r\n";
        bool ok = ::send(fd, head.constData(), size_t(head.size()), MSG_NOSIGNAL) == head.size();
        // 3 + 65533 = 65536 bytes, one paragraph start per chunk; the cap test counts these
        // paragraphs.
        const QByteArray chunk = "<p>" + QByteArray(65533, 'x');
        while (ok && sent_ < bodyBytes_) {
            const qint64 n = std::min<qint64>(chunk.size(), bodyBytes_ - sent_);
            // MSG_NOSIGNAL turns a connection closed by the client into an error return. Without
            // it SIGPIPE would end the test process, and a client hanging up early is just what
            // the cap test provokes.
            const ssize_t written = ::send(fd, chunk.constData(), size_t(n), MSG_NOSIGNAL);
            ok = written > 0;
            if (ok)
                sent_ += written;
        }
        ::close(fd);
    }

    qint64 bodyBytes_;
    int listener_ = -1;
    quint16 port_ = 0;
    // Atomic because the server thread adds to it while the test thread reads it through sent().
    std::atomic<qint64> sent_{0};
    std::thread thread_;
};

}  // namespace

class DocumentLoaderTest : public NetworkTest {
protected:
    void TearDown() override
    {
        // One test sets the cap to 1024 bytes and another expects a limit of 67108864, so a cap
        // left behind would make results depend on test order.
        html::setFileSizeCap(0);
        NetworkTest::TearDown();
    }
    QTemporaryDir dir;
};

// Checks that these loads are complete when the call returns, without pumping, and that a refused
// address raises from the call instead of reporting through loadResult().
TEST_F(DocumentLoaderTest, AboutBlankFilesAndOtherSchemes)
{
    const auto blank = DocumentLoader::createDocumentFromUrl("about:blank");
    EXPECT_EQ(blank->readyState(), "complete");
    EXPECT_EQ(blank->serialization(), "<html><head></head><body></body></html>");
    EXPECT_EQ(blank->loadResult().failure, "");

    // The name needs an escape, which may be the Latin-1 byte %E4 or the UTF-8 bytes %C3%A4; both
    // must find the same file. A localhost host, the query and the fragment drop out of the
    // resulting URL.
    const QString path = dir.filePath(QStringLiteral("ä.htm"));
    writeFile(path, "<p>x</p>");
    // Slashes stay unescaped so that the folder remains a path within the address.
    const QString folder = QString::fromUtf8(QUrl::toPercentEncoding(dir.path(), "/"));
    for (const QString& address : {"file://" + folder + "/%E4.htm", "file://" + folder + "/%C3%A4.htm",
                                   "file://localhost" + folder + "/%E4.htm?q=1#f", path}) {
        const auto doc = DocumentLoader::createDocumentFromUrl(address);
        EXPECT_EQ(doc->readyState(), "complete") << qPrintable(address);
        EXPECT_EQ(doc->loadResult().failure, "") << qPrintable(address);
        EXPECT_EQ(doc->URL(), "file://" + path) << qPrintable(address);
        EXPECT_TRUE(doc->serialization().contains("<p>x</p>")) << qPrintable(address);
    }
    // A text without a scheme is an address read as every request reads
    // one (http://); one that does not read says why.
    const struct {
        const char* address;
        qint32 number;
    } refused[] = {{"ftp://h/x", 5},
                   {"file://otherhost/x.htm", 5},
                   {"javascript:x", 5},
                   {"[bad/x", HttpClient::kUnreadableAddress},
                   {" http://", HttpClient::kUnreadableAddress}};
    for (const auto& c : refused) {
        // The description must also name the call with its address, so the raised failure shows
        // which load was refused.
        const Failure f = raisedFailure([&] { DocumentLoader::createDocumentFromUrl(QString::fromLatin1(c.address)); });
        EXPECT_EQ(f.number(), c.number) << c.address;
        EXPECT_TRUE(f.description().contains("Call Stack: DocumentLoader.createDocumentFromUrl(address=")) << c.address;
    }
}

// Separates an answer from a failure: a 404 page is content, with its status, its body and no
// failure text, while a 401 without credentials is a failure with status 0, like a missing file or
// a refused connection.
TEST_F(DocumentLoaderTest, LoadResultSaysHowContentWasObtained)
{
    server().script("/ok", {ScriptedAnswer::ok("<p>ok</p>", "Content-Type: text/html; charset=utf-8\r\n")});
    server().script("/missing", {ScriptedAnswer::ok("<p>gone</p>", "Content-Type: text/html\r\n", 404, "Not Found")});
    server().script("/auth", {ScriptedAnswer::ok("no", "WWW-Authenticate: Basic realm=\"r\"\r\n", 401,
                                                 "Unauthorized")});
    RefusingPort refusing;
    const QString fifo = dir.filePath("fifo");
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here; the
    // load has to end with an error instead of waiting.
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const QString big = dir.filePath("big.htm");
    writeFile(big, QByteArray(2048, 'x'));
    // Puts the 2048-byte file over the cap while the short server pages stay under it.
    html::setFileSizeCap(1024);

    const struct {
        QString address;
        qint32 status;
        QString failure;  // a prefix for the 401 case
        const char* body;
    } cases[] = {
        {server().url("/ok"), 200, "", "<p>ok</p>"},
        {server().url("/missing"), 404, "", "<p>gone</p>"},
        {dir.filePath("none.htm"), 0, "File not found", ""},
        {fifo, 0, "Path/File access error", ""},
        {big, 0, "Out of memory", ""},
        {QStringLiteral("http://127.0.0.1:%1/x").arg(refusing.port()), 0,
         "A connection with the server could not be established", ""},
        {server().url("/auth"), 0, "The server for the requested url: " + server().url("/auth") +
                                       " requires authentication and no credentials were supplied.", ""},
        {"about:blank", 0, "", ""},
    };
    for (const auto& c : cases) {
        const auto doc = loadAndWait(c.address);
        ASSERT_EQ(doc->readyState(), "complete") << qPrintable(c.address);
        EXPECT_EQ(doc->loadResult().httpStatus, c.status) << qPrintable(c.address);
        EXPECT_EQ(doc->loadResult().failure, c.failure) << qPrintable(c.address);
        // Any text contains the empty string, so rows with an empty body check nothing here.
        EXPECT_TRUE(doc->serialization().contains(QString::fromLatin1(c.body))) << qPrintable(c.address);
    }
    // A document parsed from text went through no load and must report no failure either.
    EXPECT_EQ(html::HtmlDocument::parseText("<p>", "x")->loadResult().failure, "");
}

TEST_F(DocumentLoaderTest, RedirectGivesTheFinalAddress)
{
    server().script("/a", {ScriptedAnswer::ok("", "Location: /b/p.htm\r\n", 302, "Found")});
    server().script("/b/p.htm", {ScriptedAnswer::ok("<a href=x.htm>x</a>", "Content-Type: text/html\r\n")});
    // The address after the redirect is what relative links such as x.htm resolve against, and the
    // status and type must be those of the last answer, not of the 302.
    const auto doc = loadAndWait(server().url("/a"));
    EXPECT_EQ(doc->URL(), server().url("/b/p.htm"));
    EXPECT_EQ(doc->loadResult().httpStatus, 200);
    EXPECT_EQ(doc->loadResult().contentType, "text/html");
}

TEST_F(DocumentLoaderTest, FetchedPagesStopAtTheSizeCap)
{
    // 80 MiB is 83886080 bytes, over the limit of 67108864 expected with no cap set. The margin of
    // 16 MiB leaves room for bytes the server has sent into socket buffers but the loader has not
    // taken.
    const qint64 total = 80 * 1024 * 1024;
    {
        StreamingServer server(total);
        const auto doc = loadAndWait(server.url());
        EXPECT_EQ(doc->readyState(), "complete");
        EXPECT_EQ(doc->loadResult().failure, "The page is larger than its size limit of 67108864 bytes");
        // An oversized page leaves an empty document, not the part already received.
        EXPECT_EQ(doc->serialization(), "<html><head></head><body></body></html>");
        EXPECT_LT(server.sent(), total);  // the transfer stopped
    }
    // At the cap a page loads byte for byte; one byte more does not.
    const qint64 cap = 1024 * 1024;
    html::setFileSizeCap(cap);
    // 1048576 bytes must load and 1048577 must not, which pins the limit as inclusive.
    for (const qint64 size : {cap, cap + 1}) {
        StreamingServer server(size);
        const auto doc = loadAndWait(server.url());
        EXPECT_EQ(doc->readyState(), "complete") << size;
        if (size <= cap) {
            EXPECT_EQ(doc->loadResult().failure, "");
            EXPECT_EQ(doc->loadResult().httpStatus, 200);
            // The body is plain ASCII, so one character stands for one byte and the sizes can be
            // compared.
            EXPECT_EQ(doc->sourceText().size(), size);
            // Rounds up to the chunks begun: (1048576 + 65535) / 65536 = 16, one paragraph for
            // each.
            EXPECT_EQ(doc->getElementsByTagName(u"p").length(), (size + 65535) / 65536);
        } else {
            EXPECT_EQ(doc->loadResult().failure, "The page is larger than its size limit of 1048576 bytes");
        }
    }
}
