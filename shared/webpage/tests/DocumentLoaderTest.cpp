#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <sys/stat.h>

#include "platform/html/Decoded.h"
#include "platform/pump/EventPump.h"
#include "shared/webpage/DocumentLoader.h"
#include "tests/support/FailureOf.h"
#include "tests/support/net/NetworkTest.h"

namespace {

std::shared_ptr<html::HtmlDocument> loadAndWait(const QString& address)
{
    auto doc = DocumentLoader::createDocumentFromUrl(address);
    pump::EventPump::instance().waitFor(10000, [doc] { return doc->readyState() == QLatin1String("complete"); });
    return doc;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

}  // namespace

class DocumentLoaderTest : public NetworkTest {
protected:
    void TearDown() override
    {
        html::setFileSizeCap(0);
        NetworkTest::TearDown();
    }
    QTemporaryDir dir;
};

TEST_F(DocumentLoaderTest, AboutBlankFilesAndOtherSchemes)
{
    const auto blank = DocumentLoader::createDocumentFromUrl("about:blank");
    EXPECT_EQ(blank->readyState(), "complete");
    EXPECT_EQ(blank->serialization(), "<html><head></head><body></body></html>");
    EXPECT_EQ(blank->loadResult().failure, "");

    const QString path = dir.filePath(QStringLiteral("ä.htm"));
    writeFile(path, "<p>x</p>");
    const QString folder = QString::fromUtf8(QUrl::toPercentEncoding(dir.path(), "/"));
    for (const QString& address : {"file://" + folder + "/%E4.htm", "file://" + folder + "/%C3%A4.htm",
                                   "file://localhost" + folder + "/%E4.htm?q=1#f", path}) {
        const auto doc = DocumentLoader::createDocumentFromUrl(address);
        EXPECT_EQ(doc->readyState(), "complete") << qPrintable(address);
        EXPECT_EQ(doc->loadResult().failure, "") << qPrintable(address);
        EXPECT_EQ(doc->URL(), "file://" + path) << qPrintable(address);
        EXPECT_TRUE(doc->serialization().contains("<p>x</p>")) << qPrintable(address);
    }
    for (const char* address : {"ftp://h/x", "file://otherhost/x.htm", "relative.htm", "javascript:x"}) {
        const Failure f = raisedFailure([&] { DocumentLoader::createDocumentFromUrl(QString::fromLatin1(address)); });
        EXPECT_EQ(f.number(), 5) << address;
        EXPECT_TRUE(f.description().contains("Call Stack: DocumentLoader.createDocumentFromUrl(address=")) << address;
    }
}

TEST_F(DocumentLoaderTest, LoadResultSaysHowContentWasObtained)
{
    server().script("/ok", {ScriptedAnswer::ok("<p>ok</p>", "Content-Type: text/html; charset=utf-8\r\n")});
    server().script("/missing", {ScriptedAnswer::ok("<p>gone</p>", "Content-Type: text/html\r\n", 404, "Not Found")});
    server().script("/auth", {ScriptedAnswer::ok("no", "WWW-Authenticate: Basic realm=\"r\"\r\n", 401,
                                                 "Unauthorized")});
    RefusingPort refusing;
    const QString fifo = dir.filePath("fifo");
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const QString big = dir.filePath("big.htm");
    writeFile(big, QByteArray(2048, 'x'));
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
        EXPECT_TRUE(doc->serialization().contains(QString::fromLatin1(c.body))) << qPrintable(c.address);
    }
    EXPECT_EQ(html::HtmlDocument::parseText("<p>", "x")->loadResult().failure, "");
}

TEST_F(DocumentLoaderTest, RedirectGivesTheFinalAddress)
{
    server().script("/a", {ScriptedAnswer::ok("", "Location: /b/p.htm\r\n", 302, "Found")});
    server().script("/b/p.htm", {ScriptedAnswer::ok("<a href=x.htm>x</a>", "Content-Type: text/html\r\n")});
    const auto doc = loadAndWait(server().url("/a"));
    EXPECT_EQ(doc->URL(), server().url("/b/p.htm"));
    EXPECT_EQ(doc->loadResult().httpStatus, 200);
    EXPECT_EQ(doc->loadResult().contentType, "text/html");
}
