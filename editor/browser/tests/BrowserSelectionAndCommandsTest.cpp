#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QPrinter>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebEngineCookieStore>
#include <QWebEngineScript>

#include "editor/browser/BrowserPage.h"
#include "editor/browser/SelectionBridge.h"
#include "editor/browser/SelectionMapper.h"
#include "editor/browser/WebEngineBrowser.h"
#include "editor/browser/tests/BrowserHarness.h"
#include "platform/html/HtmlDocument.h"
#include "platform/html/TextRange.h"
#include "platform/html/TextStream.h"
#include "platform/pump/EventPump.h"
#include "shared/design/DocHandle.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/net/NetworkTest.h"

namespace {

bool waitFor(const std::function<bool()>& done, int ms = 20000)
{
    return BrowserHarness::waitFor(done, ms);
}

QString streamText(const std::shared_ptr<DocHandle>& doc)
{
    html::TextRange all(doc->model(), 0, 0);
    all.moveEnd(html::Unit::Character, 0x7FFFFFFF);
    return all.text();
}

class BrowserPageTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString writePage(const QString& name, const QByteArray& html)
    {
        const QString path = QDir(dir.path()).filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(html);
        return path;
    }

    QTemporaryDir dir;
    BrowserHarness h;
};

TEST_F(BrowserPageTest, SelectionsMapByNodePathEvenWhenTheTextRepeats)
{
    const QString path = writePage(
        "repeat.htm", "<html><head><title>Fruit</title></head><body><table>"
                      "<tr><td>Apple</td><td>1.20</td></tr><tr><td>Pear &amp; Fig</td><td>0.90</td></tr>"
                      "<tr><td>Apple</td><td>2.10</td></tr></table></body></html>");
    ASSERT_TRUE(h.load(path, true));
    const auto doc = h.browser->Document();
    const QString text = streamText(doc);
    const qint32 first = qint32(text.indexOf("Apple"));
    const qint32 second = qint32(text.indexOf("Apple", first + 1));
    ASSERT_GT(second, first);

    // The second "Apple" is the second one, not the first match of its text.
    ASSERT_TRUE(h.userSelects("td", 4));
    EXPECT_EQ(h.browser->selection().start(), second);
    EXPECT_EQ(h.browser->selection().text(), "Apple");
    // An escape in the serialization: the offsets still meet the stream.
    ASSERT_TRUE(h.userSelects("td", 2));
    EXPECT_EQ(h.browser->selection().text(), "Pear & Fig");
    EXPECT_TRUE(h.browser->selection().htmlText().contains("Pear &amp; Fig"))
        << h.browser->selection().htmlText().toStdString();

    // select() is synchronous, and the page's echo changes nothing afterwards.
    QSignalSpy changed(doc.get(), &DocHandle::onselectionchange);
    const html::TextRange firstApple(doc->model(), first, first + 5);
    h.browser->select(firstApple);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(waitFor([&] { return h.run("window.getSelection().toString()").toString() == "Apple"; }, 5000));
    EXPECT_EQ(h.run("Array.prototype.indexOf.call(document.querySelectorAll('td'),"
                    " window.getSelection().anchorNode.parentNode)")
                  .toInt(),
              0);
    waitFor([] { return false; }, 300);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(h.browser->selection(), firstApple);
    EXPECT_EQ(h.profile.interceptor().offLoopback, QStringList());
}

TEST_F(BrowserPageTest, ATreeChangedByPageScriptsFallsBackToTheSelectionsText)
{
    // The script puts a cell of another length before every row's first cell.
    const QString path = writePage(
        "scripted.htm",
        "<html><head><title>Fruit</title></head><body><table>"
        "<tr><td>Apple</td><td>1.20</td></tr><tr><td>Pear</td><td>0.90</td></tr></table>"
        "<script>document.querySelectorAll('tr').forEach(function (r) {"
        " var c = document.createElement('td'); c.textContent = 'Strawberry'; r.insertBefore(c, r.firstChild); });"
        "</script></body></html>");
    ASSERT_TRUE(h.load(path));
    ASSERT_EQ(h.run("document.querySelectorAll('td').length").toInt(), 6);
    ASSERT_TRUE(h.userSelects("td", 4));  // "Pear" in the changed page
    EXPECT_EQ(h.browser->selection().text(), "Pear");
}

TEST_F(BrowserPageTest, CommandsSavePrintAndDescribeThePageWithoutADialog)
{
    const QString path = writePage("fruit.htm", "<html><head><title>Fruit list</title></head><body>"
                                                "<p>Apple 1.20</p></body></html>");
    ASSERT_TRUE(h.load(path));
    const QString saved = QDir(dir.path()).filePath("saved.html");
    const QString pdf = QDir(dir.path()).filePath("printed.pdf");
    int dialogs = 0;
    WebEngineBrowser::CommandDialogs d;
    d.saveAs = [&](QWidget*, QString* p, QWebEngineDownloadRequest::SavePageFormat* f) {
        ++dialogs;
        *p = saved;
        *f = QWebEngineDownloadRequest::SingleHtmlSaveFormat;
        return true;
    };
    d.print = [&](QWidget*, QPrinter* printer) {
        ++dialogs;
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdf);
        // The engine's print rasterises each page at the printer's
        // resolution: at the printer's own 1200 dpi that took seconds of
        // processor time, tens of seconds on a busy machine.
        printer->setResolution(72);
        return true;
    };
    h.browser->setCommandDialogs(d);

    h.browser->ExecWB(4, 1);
    EXPECT_TRUE(waitFor([&] {
        QFile f(saved);
        return f.open(QIODevice::ReadOnly) && f.readAll().contains("<title>Fruit list</title>");
    }));

    QSignalSpy printed(h.browser->view(), &QWebEngineView::printFinished);
    h.browser->ExecWB(6, 1);
    ASSERT_TRUE(waitFor([&] { return printed.count() > 0; }, 30000));
    EXPECT_TRUE(printed.at(0).at(0).toBool());
    EXPECT_FALSE(h.browser->isPrinting());
    QFile out(pdf);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_TRUE(out.read(5).startsWith("%PDF")) << pdf.toStdString();
    EXPECT_EQ(dialogs, 2);

    ScriptedPrompter prompter;
    prompter.queueAnswer(prompt::Answer::OK);
    h.browser->ExecWB(10, 0);
    ASSERT_EQ(prompter.questions().size(), 1u);
    EXPECT_EQ(prompter.questions()[0].title, "Properties");
    EXPECT_TRUE(prompter.questions()[0].text.contains("Title: Fruit list")) << prompter.questions()[0].text.toStdString();
    EXPECT_TRUE(prompter.questions()[0].text.contains("Address: file://")) << prompter.questions()[0].text.toStdString();
}

// The engine paints a print on the printer from a thread of its own, which
// the browser cannot stop: a browser that goes during a print leaves the
// printer to it, and the print still ends its file. The file is a pipe that
// holds 4 KB and that the test empties only once the browser has gone: the
// print, ten times that, is still under way then however the threads run.
TEST_F(BrowserPageTest, ABrowserGoneDuringAPrintLeavesThePrinterToIt)
{
    const QString path = writePage("fruit.htm", "<html><body><p>Apple 1.20</p></body></html>");
    ASSERT_TRUE(h.load(path));
    const QString pdf = QDir(dir.path()).filePath("printed.pdf");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pdf).constData(), 0600), 0);
    const int fd = ::open(QFile::encodeName(pdf).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    QByteArray written;
    // Empties the pipe until the print closes its end (at once when no print opened it).
    const auto drain = [&] {
        return waitFor([&] {
            char buf[4096];
            for (;;) {
                const ssize_t n = ::read(fd, buf, sizeof buf);
                if (n <= 0)
                    return n == 0;
                written.append(buf, n);
            }
        }, 60000);
    };
    // A print is never left writing into a pipe nobody reads.
    const auto closeFd = qScopeGuard([&] {
        drain();
        ::close(fd);
    });
    ASSERT_GT(::fcntl(fd, F_SETPIPE_SZ, 4096), 0);
    WebEngineBrowser::CommandDialogs d;
    d.print = [&](QWidget*, QPrinter* printer) {
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdf);
        printer->setResolution(150);  // a file of some 40 KB
        return true;
    };
    h.browser->setCommandDialogs(d);
    h.browser->ExecWB(6, 1);
    ASSERT_TRUE(waitFor([&] {
        int queued = 0;
        return ::ioctl(fd, FIONREAD, &queued) == 0 && queued > 0;
    }, 30000));
    ASSERT_TRUE(h.browser->isPrinting());
    h.browser.reset();

    EXPECT_TRUE(drain());
    EXPECT_TRUE(written.startsWith("%PDF")) << written.left(16).toStdString();
    EXPECT_TRUE(written.trimmed().endsWith("%%EOF")) << written.right(16).toStdString();
}

TEST(SelectionMapper, PointsAndStreamPositionsRoundTripAndMismatchesMapToNothing)
{
    const auto doc = html::HtmlDocument::parseText(
        "<html><head><title>t</title></head><body><p>A &amp; B<!-- c --><b>bold</b>  tail&nbsp;x</p>"
        "<table><tr><td>1</td><td>\xF0\x9F\x8D\x8E pear</td></tr></table></body></html>",
        "http://127.0.0.1/");
    const SelectionMapper mapper(doc);
    const auto stream = html::TextStream::of(doc);
    ASSERT_GT(stream->size(), 10);
    for (qint32 start = 0; start <= stream->size(); ++start) {
        for (qint32 end = start; end <= stream->size(); ++end) {
            SelectionPoint a;
            SelectionPoint f;
            ASSERT_TRUE(mapper.toPoints(start, end, &a, &f)) << start << "," << end;
            qint32 s = -1;
            qint32 e = -1;
            ASSERT_TRUE(mapper.toStream(a, f, &s, &e)) << start << "," << end;
            EXPECT_EQ(s, start) << start << "," << end;
            EXPECT_EQ(e, end) << start << "," << end;
        }
    }
    // The <p>'s contents as the page reports them: element points, the
    // comment counted among the children.
    SelectionPoint p0{{1, 0}, 0, QStringLiteral("P"), 4};
    SelectionPoint p5{{1, 0}, 4, QStringLiteral("P"), 4};
    qint32 s = 0;
    qint32 e = 0;
    ASSERT_TRUE(mapper.toStream(p0, p5, &s, &e));
    EXPECT_EQ(html::TextRange(doc, s, e).text(), QString::fromUtf8("A & Bbold tail\u00a0x"));
    // A changed tree: another name, another length, a path that is not there.
    for (SelectionPoint bad : {SelectionPoint{{1, 0}, 0, QStringLiteral("DIV"), 4},
                               SelectionPoint{{1, 0}, 0, QStringLiteral("P"), 3},
                               SelectionPoint{{1, 0, 0}, 0, QStringLiteral("#text"), 3},
                               SelectionPoint{{1, 7}, 0, QStringLiteral("#text"), 1}})
        EXPECT_FALSE(mapper.toStream(bad, p5, &s, &e)) << bad.name.toStdString() << bad.length;
}

// ---- web pages ----

class BrowserWebPageTest : public NetworkTest {
protected:
    void TearDown() override
    {
        h.reset();
        NetworkTest::TearDown();
    }
    std::unique_ptr<BrowserHarness> h = std::make_unique<BrowserHarness>();
};

TEST_F(BrowserWebPageTest, TheDocumentIsTheServedBytesFetchedAgainWithTheBrowsersCookiesAndAgent)
{
    const QByteArray body = "<html><head><title>Shop</title></head><body><p>Caf\xc3\xa9 prices</p></body></html>";
    server().script("/login", {ScriptedAnswer::ok("<html><body>in</body></html>",
                                                  "Content-Type: text/html\r\nSet-Cookie: sid=abc123; Path=/\r\n")});
    server().script("/shop", {ScriptedAnswer::ok(body, "Content-Type: text/html; charset=utf-8\r\n")});
    QSignalSpy cookies(h->profile.profile()->cookieStore(), &QWebEngineCookieStore::cookieAdded);
    ASSERT_TRUE(h->load(server().url("/login")));
    ASSERT_TRUE(waitFor([&] { return cookies.count() > 0; }, 5000));
    ASSERT_TRUE(h->load(server().url("/shop")));

    QList<RecordedRequest> shop;
    for (const RecordedRequest& r : server().requests())
        if (r.target == "/shop")
            shop << r;
    ASSERT_EQ(shop.size(), 2);  // the page, then the document's own fetch
    const RecordedRequest& refetch = shop.at(1);
    EXPECT_TRUE(refetch.header("Cookie").contains("sid=abc123")) << refetch.raw.toStdString();
    EXPECT_EQ(refetch.header("User-Agent"), h->profile.profile()->httpUserAgent().toUtf8());

    const auto doc = h->browser->Document();
    ASSERT_TRUE(doc && doc->model());
    const auto expected = DocHandle::fromBytes(body, "text/html; charset=utf-8", server().url("/shop"));
    EXPECT_EQ(doc->model()->serialization(), expected->model()->serialization());
    EXPECT_TRUE(streamText(doc).contains(QString::fromUtf8("Café prices")));
    EXPECT_EQ(h->profile.interceptor().offLoopback, QStringList());
}

}  // namespace
