/*
 * Tests how a document moves from loading to complete and what it reports afterwards. Documents
 * come from a file, from bytes parsed at once, or from loading(), which holds no elements until
 * finishLoading or finishEmpty completes it. A failed load still ends in a complete document with
 * bare html, head and body, and the reason is kept in loadResult. The fixture gives each test its
 * own temporary directory and resets the file size cap afterwards.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <sys/stat.h>

#include "platform/html/Decoded.h"
#include "platform/html/tests/HtmlTestSupport.h"

namespace {

const char* const kEmpty = "<html><head></head><body></body></html>";

}  // namespace

class DocumentState : public ::testing::Test {
protected:
    // The cap is set through a free function, not on a document, so the 1024 set by one test could
    // reach the next. TearDown also runs when an ASSERT ends a test early.
    void TearDown() override { html::setFileSizeCap(0); }
    QTemporaryDir dir;
};

TEST_F(DocumentState, FromFileIsCompleteWithFileUrl)
{
    const QString path = dir.filePath("ä page.htm");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Byte E9 is й in windows-1251 but é in windows-1252, so the serialization check below shows
    // that the meta charset was used.
    f.write("<meta charset=windows-1251><p>\xE9</p>");
    f.close();
    const auto doc = html::HtmlDocument::fromFile(path);
    EXPECT_EQ(doc->readyState(), "complete");
    EXPECT_EQ(doc->URL(), "file://" + path);
    EXPECT_EQ(doc->encoding(), "windows-1251");
    EXPECT_TRUE(doc->serialization().contains(QStringLiteral("<p>й</p>")));
    EXPECT_EQ(doc->loadResult().failure, "");
    EXPECT_EQ(doc->loadResult().httpStatus, 0);
}

TEST_F(DocumentState, UnreadableFilesGiveTheEmptyDocumentAndWhy)
{
    const QString fifo = dir.filePath("fifo");
    // A plain blocking open of a FIFO for reading waits for a writer, and none comes here, so
    // fromFile must refuse it without waiting.
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    html::setFileSizeCap(1024);
    const QString big = dir.filePath("big.htm");
    QFile f(big);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(2048, 'x'));
    f.close();
    const struct {
        QString path;
        const char* failure;
    } cases[] = {
        {dir.filePath("missing.htm"), "File not found"},
        {fifo, "Path/File access error"},
        {"/dev/zero", "Path/File access error"},
        {dir.path(), "Path/File access error"},
        {big, "Out of memory"},
    };
    for (const auto& c : cases) {
        const auto doc = html::HtmlDocument::fromFile(c.path);
        EXPECT_EQ(doc->readyState(), "complete") << qPrintable(c.path);
        EXPECT_EQ(doc->serialization(), kEmpty) << qPrintable(c.path);
        EXPECT_EQ(doc->loadResult().failure, c.failure) << qPrintable(c.path);
        EXPECT_EQ(doc->loadResult().httpStatus, 0);
    }
}

TEST_F(DocumentState, LoadingFinishEmptyAndAbandon)
{
    const auto doc = html::HtmlDocument::loading("http://h/a");
    EXPECT_EQ(doc->readyState(), "loading");
    EXPECT_EQ(doc->all().length(), 0);
    EXPECT_TRUE(doc->documentElement().isNull());
    EXPECT_EQ(doc->loadResult().failure, "");
    doc->finishLoading("<p>x</p>", "text/html; charset=utf-8", "http://h/b", 404);
    EXPECT_EQ(doc->readyState(), "complete");
    EXPECT_EQ(doc->URL(), "http://h/b");
    // html, head, body and p: the parser adds the first three itself.
    EXPECT_EQ(doc->all().length(), 4);
    EXPECT_EQ(doc->loadResult().httpStatus, 404);
    EXPECT_EQ(doc->loadResult().contentType, "text/html; charset=utf-8");
    doc->finishEmpty("http://h/c", "late");  // a complete document never changes
    EXPECT_EQ(doc->URL(), "http://h/b");

    const auto empty = html::HtmlDocument::loading("http://h/a");
    empty->finishEmpty("http://h/a", "A connection with the server could not be established");
    EXPECT_EQ(empty->serialization(), kEmpty);
    EXPECT_EQ(empty->loadResult().failure, "A connection with the server could not be established");

    const auto abandoned = html::HtmlDocument::loading("http://h/a");
    auto handle = std::make_shared<int>(1);
    std::weak_ptr<int> watch = handle;
    abandoned->setLoadHandle(handle);
    // After this reset only the document can keep the int alive, so the weak pointer shows that it
    // holds the handle until abandon() and drops it there.
    handle.reset();
    EXPECT_FALSE(watch.expired());
    abandoned->abandon();
    EXPECT_TRUE(watch.expired());
    // A late answer after abandon() is ignored: the state stays loading and the status stays 0,
    // not 200.
    abandoned->finishLoading("<p>x</p>", {}, "http://h/a", 200);
    EXPECT_EQ(abandoned->readyState(), "loading");
    EXPECT_EQ(abandoned->all().length(), 0);
    EXPECT_EQ(abandoned->loadResult().httpStatus, 0);
}

TEST_F(DocumentState, ParseKeepsContentTypeAndUrl)
{
    // The three leading bytes are the UTF-8 byte order mark, which sourceText leaves out.
    const auto doc = html::HtmlDocument::parse("\xEF\xBB\xBF<p>x</p>", "text/html", "http://h/");
    EXPECT_EQ(doc->URL(), "http://h/");
    EXPECT_EQ(doc->loadResult().contentType, "text/html");
    EXPECT_EQ(doc->loadResult().httpStatus, 0);
    EXPECT_EQ(doc->sourceText(), "<p>x</p>");
    EXPECT_EQ(html::HtmlDocument::parseText("", {})->loadResult().failure, "");
}
