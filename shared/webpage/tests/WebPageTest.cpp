/*
 * Drives WebPage through its ways of taking in a page: an address, a string, a parsed document, a
 * snapshot and a saved file scanned by RegExHrefs. Each test builds its input, loads it, then
 * compares the page's link lists, forms, frames or serialized text with literal values. The
 * fixture feeds WebPage a fake file saver and option reader through process-wide setters, and
 * clears them after each test together with the load limit and the event pump's clock. HTTP tests
 * script the local server before they load, since the load itself sends the request. Several tests
 * also bound the time taken, or check whether events ran during a call.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <ctime>
#include <functional>

#include "platform/html/Decoded.h"
#include "platform/pump/EventPump.h"
#include "platform/runtime/Clock.h"
#include "shared/uri/Uri.h"
#include "shared/uri/UriList.h"
#include "shared/webpage/DocumentLoader.h"
#include "shared/webpage/Frames.h"
#include "shared/text/BString.h"
#include "shared/webpage/ResponseWebForm.h"
#include "shared/webpage/ResponseWebForms.h"
#include "shared/webpage/WebPage.h"
#include "shared/webpage/tests/FakeFileSaver.h"
#include "tests/support/FailureOf.h"
#include "tests/support/net/NetworkTest.h"

namespace {

// Turns a list into its addresses in list order, so one comparison checks content, order and
// duplicates. A null list becomes the single entry "(null)", which keeps a page whose links were
// never read apart from one that has none.
QStringList keysOf(const std::shared_ptr<UriList>& list)
{
    QStringList urls;
    if (!list)
        return {QStringLiteral("(null)")};
    for (const auto& item : list->Items())
        urls << item->url();
    return urls;
}

std::shared_ptr<WebPage> pageOf(const QString& markup, const QString& address = "http://h/d/p.htm")
{
    auto page = std::make_shared<WebPage>();
    page->LoadFromDOM(html::HtmlDocument::parseText(markup, address));
    return page;
}

// The file is flushed and closed when f goes out of scope, so callers can read it at once. A
// failed ASSERT_TRUE leaves only this helper; the calling test carries on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

}  // namespace

// Fixture that puts fakes behind WebPage's static hooks. The hooks outlive a single test while
// their lambdas capture this, so whatever SetUp installs must be removed in TearDown.
class WebPageTest : public NetworkTest {
protected:
    void SetUp() override
    {
        NetworkTest::SetUp();
        saver = std::make_shared<FakeFileSaver>(dir.path());
        // Hands out the same saver on each request, so a test can inspect afterwards what WebPage
        // asked of it.
        IUriListFileSaver::setFactory([this] { return saver; });
        // Answers any option name with the scratch folder and records the name, which lets a test
        // check exactly which options were read.
        WebPage::setOptionReader([this](const QString& name) {
            optionsRead << name;
            return Variant(dir.path());
        });
    }
    // Resets process-wide state before the base class shuts down. The clock and load limit are
    // reset here too, because a failed ASSERT may leave a test before its own clean-up, with the
    // pump still pointing at a clock that lived on the test's stack.
    void TearDown() override
    {
        IUriListFileSaver::setFactory({});
        WebPage::setOptionReader({});
        WebPage::setLoadLimitMs(0);
        pump::EventPump::instance().setClock(nullptr);
        pump::EventPump::instance().setMaxBlockMs(100);
        NetworkTest::TearDown();
    }
    QTemporaryDir dir;
    std::shared_ptr<FakeFileSaver> saver;
    // Option names in the order they were asked for; a name read twice appears twice.
    QStringList optionsRead;
};

// Relative links must resolve against the address reached after redirects: /a leads to /b/p.htm,
// so x.htm becomes /b/x.htm, where resolving against /a would give /x.htm. An error answer's body
// is read like any other page.
TEST_F(WebPageTest, LoadsOverHttpWithRedirectsAndErrorPages)
{
    server().script("/a", {ScriptedAnswer::ok("", "Location: /b/p.htm\r\n", 302, "Found")});
    server().script("/b/p.htm", {ScriptedAnswer::ok("<a href=x.htm>x</a>", "Content-Type: text/html\r\n")});
    server().script("/404", {ScriptedAnswer::ok("<a href=/home>home</a>", "Content-Type: text/html\r\n", 404,
                                                "Not Found")});
    auto page = std::make_shared<WebPage>();
    page->LoadFromUrl(server().url("/a"));
    EXPECT_EQ(page->url()->ToExternalForm()->ToString(), server().url("/b/p.htm"));
    EXPECT_EQ(keysOf(page->HttpLinks()), QStringList{server().url("/b/x.htm")});
    // Reuses the loaded page: the list must then hold /home alone, so a new load replaces the
    // earlier links instead of adding to them.
    page->LoadFromUrl(server().url("/404"));
    EXPECT_EQ(keysOf(page->HttpLinks()), QStringList{server().url("/home")});

    // With nothing accepting the connection, the load still returns normally. The lists exist and
    // are empty rather than null, and the reason is kept in the document's load result.
    RefusingPort refusing;
    auto refused = std::make_shared<WebPage>();
    refused->LoadFromUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(refusing.port()));
    EXPECT_EQ(refused->HttpLinks()->Count(), 0);
    EXPECT_EQ(refused->EmailLinks()->Count(), 0);
    EXPECT_EQ(refused->OtherLinks()->Count(), 0);
    EXPECT_EQ(refused->HTMLDoc()->loadResult().failure, "A connection with the server could not be established");
}

// A load that passes its limit returns with the document still "loading" and empty lists. The
// answer arriving afterwards must not fill them in.
TEST_F(WebPageTest, StalledLoadEndsAtTheLimitAndNothingChangesLater)
{
    ScriptedAnswer held = ScriptedAnswer::ok("<form></form><a href=/late>late</a>", "Content-Type: text/html\r\n");
    // The server keeps this answer back until two requests have arrived, so the load below cannot
    // finish by itself.
    held.holdUntilArrived = 2;
    server().script("/slow", {held});
    server().script("/other", {ScriptedAnswer::ok("x")});
    TestClock clock;
    // Each reading moves the clock on by 1000, so the load limit is reached after a modest number
    // of readings instead of in real time. The wall-clock check below confirms that.
    clock.setStepPerRead(1000);
    auto& pump = pump::EventPump::instance();
    pump.setClock(&clock);
    pump.setMaxBlockMs(10);
    auto page = std::make_shared<WebPage>();
    QElapsedTimer wall;
    wall.start();
    page->LoadFromUrl(server().url("/slow"));
    EXPECT_LT(wall.elapsed(), 10000);
    // Back to the real clock before the waits that follow; with the stepping clock they would run
    // out after a few readings.
    pump.setClock(nullptr);
    EXPECT_EQ(page->HTMLDoc()->readyState(), "loading");
    EXPECT_EQ(page->Forms()->Count(), 0);
    EXPECT_EQ(page->Frames()->Count(), 0);
    EXPECT_EQ(page->HttpLinks()->Count(), 0);

    // A second request releases the held answer; it must change nothing.
    auto other = std::make_shared<WebPage>();
    const auto doc = DocumentLoader::createDocumentFromUrl(server().url("/other"));
    EXPECT_TRUE(pump.waitFor(10000, [doc] { return doc->readyState() == QLatin1String("complete"); }));
    // Both requests must have reached the server, otherwise the held answer was never released and
    // the checks below would prove nothing.
    ASSERT_TRUE(server().waitForRequests(2, 5000));
    // Without a condition this just runs the pump for a while, giving the late answer time to be
    // delivered before the page is checked again.
    pump.waitFor(300);
    EXPECT_EQ(page->HTMLDoc()->readyState(), "loading");
    EXPECT_EQ(page->Forms()->Count(), 0);
    EXPECT_EQ(page->HttpLinks()->Count(), 0);
}

// Compares processor time with elapsed time during a load that cannot finish. A wait that polls in
// a loop would use about as much of one as of the other.
TEST_F(WebPageTest, LoadWaitBlocksInsteadOfSpinning)
{
    ScriptedAnswer held = ScriptedAnswer::ok("x");
    // 99 requests never arrive, so only the 1500 ms hold limit would release the answer, well
    // after the 300 ms load limit set below.
    held.holdUntilArrived = 99;
    held.holdLimitMs = 1500;
    server().script("/held", {held});
    WebPage::setLoadLimitMs(300);
    auto page = std::make_shared<WebPage>();
    // std::clock counts processor time of the whole process, not only of the waiting thread, hence
    // the generous bound of half the elapsed time: about 150 ms for a 300 ms wait.
    const std::clock_t cpu0 = std::clock();
    QElapsedTimer wall;
    wall.start();
    page->LoadFromUrl(server().url("/held"));
    const double cpuMs = double(std::clock() - cpu0) * 1000.0 / CLOCKS_PER_SEC;
    const qint64 wallMs = wall.elapsed();
    // 50 ms under the limit, to allow for timer coarseness.
    EXPECT_GE(wallMs, 250);
    EXPECT_LT(cpuMs, 0.5 * double(wallMs));
    EXPECT_EQ(page->HTMLDoc()->readyState(), "loading");
}

// Loading a local file must complete without running the pump, so nothing else waiting for
// delivery can run in the middle of the call. A source with one queued item detects a pump run.
TEST_F(WebPageTest, FileDocumentNeedsNoPump)
{
    struct Queue : pump::DeliverySource {
        int queued = 0;
        int delivered = 0;
        // Returns false when nothing is queued, and true after handing over one item, so the
        // counters tell how often the pump really delivered.
        bool deliverOne() override
        {
            if (queued == 0)
                return false;
            --queued;
            ++delivered;
            return true;
        }
    } queue;
    auto& pump = pump::EventPump::instance();
    pump.addSource(&queue);
    const QString path = dir.filePath("p.htm");
    writeFile(path, "<a href=x.htm>x</a>");
    queue.queued = 1;
    pump.deliveryPending();
    auto page = std::make_shared<WebPage>();
    page->LoadFromUrl(path);
    EXPECT_EQ(queue.delivered, 0);
    EXPECT_EQ(page->HTMLDoc()->URL(), "file://" + path);
    EXPECT_TRUE(page->url()->ToString()->ToString().endsWith(path));
    EXPECT_EQ(page->HttpLinks()->Count(), 1);
    // Delivering the item now shows that the source was registered and ready, so the zero counted
    // after the load was not due to a dead source.
    pump.pumpOnce();
    EXPECT_EQ(queue.delivered, 1);
    // The pump holds a pointer to a local object, so it must be taken out before queue goes out of
    // scope.
    pump.removeSource(&queue);
}

// The text travels through a file in the configured folder. The document keeps that file's address
// even though the file is gone by the time the call returns.
TEST_F(WebPageTest, LoadFromStringUsesATemporaryFileAndRemovesIt)
{
    auto page = std::make_shared<WebPage>();
    page->LoadFromString("<a href=x.htm>é</a>");
    ASSERT_EQ(saver->savedPaths.size(), 1);
    const QString path = saver->savedPaths.front();
    EXPECT_EQ(page->HTMLDoc()->URL(), "file://" + path);
    EXPECT_EQ(page->url()->scheme().toLower(), "file");
    EXPECT_TRUE(page->url()->ToString()->ToString().endsWith(path));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(saver->root, dir.path());
    EXPECT_EQ(optionsRead, QStringList{"StringFileCreatePath"});
    // 36 characters plus ".htm". With overwrite and append both off, the name itself has to keep
    // one load's file apart from another's.
    EXPECT_EQ(saver->fileName.size(), 40);
    EXPECT_TRUE(saver->fileName.endsWith(".htm"));
    EXPECT_FALSE(saver->overwrite);
    EXPECT_FALSE(saver->append);
    // A non-ASCII letter must survive being written to the file and read back.
    EXPECT_TRUE(page->ToString().contains(QStringLiteral("é")));

    // With a source address given, links resolve against that address and not against the
    // temporary file's folder.
    page->LoadFromString("<a href=x.htm>x</a>", "http://h/d/p.htm");
    EXPECT_EQ(keysOf(page->HttpLinks()), QStringList{"http://h/d/x.htm"});
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 0);

    // With no saver to be had, the call raises error 91 with the method and its argument in the
    // call stack, and leaves no file behind.
    IUriListFileSaver::setFactory({});
    const Failure f = raisedFailure([&] { page->LoadFromString("<p>"); });
    EXPECT_EQ(f.number(), 91);
    EXPECT_TRUE(f.description().contains("Call Stack: WebPage.LoadFromString(text="));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 0);
}

// A relative folder option is joined to the folder named by GLENMARROW_HOME, not to the working
// directory: "Temp/Strings" becomes home.path() + "/Temp/Strings".
TEST_F(WebPageTest, LoadFromStringTakesARelativeFolderFromTheProgramFolder)
{
    QTemporaryDir home;
    ASSERT_TRUE(QDir(home.path()).mkpath("Temp/Strings"));
    // A null result means the variable was not set, which differs from set but empty; the restore
    // below relies on that to choose between unsetting and writing back.
    const QByteArray was = qgetenv("GLENMARROW_HOME");
    qputenv("GLENMARROW_HOME", home.path().toUtf8());
    WebPage::setOptionReader([](const QString&) { return Variant(QStringLiteral("Temp/Strings")); });
    auto page = std::make_shared<WebPage>();
    page->LoadFromString("<a href=x.htm>x</a>");
    // The environment is shared by the whole process, so it is restored before the checks: a
    // failing ASSERT would leave the test early and skip it.
    if (was.isNull())
        qunsetenv("GLENMARROW_HOME");
    else
        qputenv("GLENMARROW_HOME", was);
    EXPECT_EQ(saver->root, home.path() + "/Temp/Strings");
    ASSERT_EQ(saver->savedPaths.size(), 1);
    EXPECT_TRUE(saver->savedPaths.front().startsWith(home.path() + "/Temp/Strings/"));
    EXPECT_TRUE(page->ToString().contains("x.htm"));
}

// Links are replaced on each load while forms and frames pile up: two loads of a document with one
// form give two forms but still one link.
TEST_F(WebPageTest, LoadFromDomTakesSrcUrlAndAppendsFramesAndForms)
{
    auto page = std::make_shared<WebPage>();
    EXPECT_EQ(page->HttpLinks(), nullptr);
    const auto doc = html::HtmlDocument::parseText("<form></form><a href=x.htm>x</a><iframe src=''></iframe>",
                                                   "http://doc/a/b.htm");
    // The last argument false skips the reading of links, so the list stays null, yet forms and
    // frames are still collected.
    page->LoadFromDOM(doc, "http://h/d/p.htm", false);
    EXPECT_EQ(page->HttpLinks(), nullptr);
    EXPECT_EQ(page->Forms()->Count(), 1);
    EXPECT_EQ(page->Frames()->Count(), 1);
    page->LoadFromDOM(doc, "http://h/d/p.htm");
    EXPECT_EQ(keysOf(page->HttpLinks()), QStringList{"http://h/d/x.htm"});
    EXPECT_EQ(page->Forms()->Count(), 2);
    EXPECT_EQ(page->Frames()->Count(), 2);
    page->LoadFromDOM(doc);
    EXPECT_EQ(keysOf(page->HttpLinks()), QStringList{"http://doc/a/x.htm"});
}

// Each anchor covers one rule of sorting links into web, mail and other lists. An empty href is
// the page itself, &amp; is decoded, data-href is ignored, and the three anchors with href=/a
// leave one entry. An anchor with a later xlink:href yields that value, /b.
TEST_F(WebPageTest, GetHrefsSortsLinksOnce)
{
    const auto page = pageOf(
        "<a name=x>no href</a><a href=\"\">self</a><a href=\"/R&amp;D/x.htm\"><img src=a.gif></a>"
        "<a data-href=\"/t\" href=\"/r\"><br></a><a href=/a>link text</a><a href=/a>again</a>"
        "<a href=\"/a\" xmlns:xlink=\"urn:u\" xlink:href=\"/b\">the later, prefixed href</a>"
        "<a href='mailto:%20u@h.com?subject=x'>m</a><a href='mailto:a?b@h.com'>m</a><a href='mailto:@?x'>m</a>"
        "<a href='mailto://\\u@h'>m</a><a href=ftp://h/f>f</a><a href='javascript:go()'>j</a><a href=news:x>n</a>");
    EXPECT_EQ(keysOf(page->HttpLinks()),
              (QStringList{"http://h/d/p.htm", "http://h/R&D/x.htm", "http://h/r", "http://h/a", "http://h/b"}));
    EXPECT_EQ(keysOf(page->EmailLinks()), (QStringList{"mailto:u@h.com", "mailto:a?b@h.com", "mailto:@?x", "mailto:u@h"}));
    EXPECT_EQ(keysOf(page->OtherLinks()), (QStringList{"ftp://h/f", "javascript:go()", "news:x"}));
    for (const auto& list : {page->HttpLinks(), page->EmailLinks(), page->OtherLinks()}) {
        EXPECT_EQ(list->RawUnsavedDictionary().count(), list->Count());
        for (const auto& item : list->Items()) {
            EXPECT_EQ(item->SrcUrl(), "http://h/d/p.htm");
            // This way of reading leaves the link text empty, even for anchors that have some;
            // RegExHrefs is the one that fills it in.
            EXPECT_EQ(item->linkText(), "");
        }
    }
}

TEST_F(WebPageTest, FileLinksAreRebuiltOnTheSite)
{
    Uri pageUri;
    pageUri.Parse("http://h/d/p.htm");
    Uri withDrive;
    withDrive.Parse("file:///C:/docs/a.htm?x=1");
    EXPECT_EQ(WebPage::RebuildFileLink(withDrive, pageUri), "http://h/docs/a.htm?x=1");
    Uri withoutDrive;
    withoutDrive.Parse("file:///docs/a.htm");
    EXPECT_EQ(WebPage::RebuildFileLink(withoutDrive, pageUri), "http://h/d/a.htm");
}

// One page saved in three encodings must give the same links and texts. The fixture also has a
// line break inside a tag, mixed letter case, single quotes and an anchor without href.
TEST_F(WebPageTest, RegExHrefsReadsSavedFiles)
{
    const QByteArray fixture =
        "<html><body><A\n HREF=\"one.htm\">first\nline</a>\n"
        "<a href='two.htm'><b>bold</b> two</A>\n"
        "<a name=anchor>no href</a>\n"
        "<a href=\"mailto:u@h.com\">mail me</a>\n"
        "<a href=\"../up.htm\">caf\xC3\xA9</a></body></html>";
    const QString utf8 = dir.filePath("p.htm");
    writeFile(utf8, fixture);
    const QString text = QString::fromUtf8(fixture);
    const QString utf16 = dir.filePath("p16.htm");
    // FF FE marks little-endian UTF-16. utf16() gives units in the host's byte order, so the mark
    // is right on a little-endian machine; each unit takes two bytes.
    writeFile(utf16, QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2));
    const QString ansi = dir.filePath("p1252.htm");
    // Swaps the two UTF-8 bytes of é for the single byte E9, which is é in Windows-1252 but not
    // valid UTF-8 here, so the reader has to fall back from UTF-8.
    writeFile(ansi, QByteArray(fixture).replace("\xC3\xA9", "\xE9"));
    for (const QString& path : {utf8, utf16, ansi}) {
        auto page = std::make_shared<WebPage>();
        EXPECT_TRUE(page->RegExHrefs(path, "http://h/d/p.htm").isEmpty());
        ASSERT_EQ(keysOf(page->HttpLinks()),
                  (QStringList{"http://h/d/one.htm", "http://h/d/two.htm", "http://h/up.htm"}))
            << qPrintable(path);
        const auto items = page->HttpLinks()->Items();
        EXPECT_EQ(items[0]->linkText(), "first\nline");
        // The text is the raw markup between the tags, with inner elements and line breaks kept.
        EXPECT_EQ(items[1]->linkText(), "<b>bold</b> two");
        EXPECT_EQ(items[2]->linkText(), QStringLiteral("café")) << qPrintable(path);
        EXPECT_EQ(keysOf(page->EmailLinks()), QStringList{"mailto:u@h.com"});
        EXPECT_EQ(page->EmailLinks()->Items()[0]->linkText(), "");
    }
    auto page = std::make_shared<WebPage>();
    // A missing file raises error 53, but the three lists have already been created, so callers
    // find them empty rather than null.
    EXPECT_EQ(failureNumber([&] { page->RegExHrefs(dir.filePath("missing.htm"), "http://h/"); }), 53);
    EXPECT_EQ(page->HttpLinks()->Count(), 0);
    EXPECT_EQ(page->EmailLinks()->Count(), 0);
    EXPECT_EQ(page->OtherLinks()->Count(), 0);
    // The page address must be absolute; "p.htm" has no scheme to resolve links against.
    EXPECT_EQ(failureNumber([&] { page->RegExHrefs(utf8, "p.htm"); }), Uri::kNoScheme);
}

// A page's base is its first base element with an href in the document's
// tree, never text in a comment, a script, an attribute or a title; every
// road reading the page's links and form actions takes that one base.
TEST_F(WebPageTest, EveryRoadResolvesAgainstTheBaseElementOfTheTree)
{
    const QString address = QStringLiteral("http://a.test/dir/page.html");
    const struct {
        const char* head;
        const char* base;  // what x.html and post.cgi resolve under
    } cases[] = {
        {"", "http://a.test/dir/"},
        {"<base href=\"http://b.test/x/\">", "http://b.test/x/"},
        {"<!-- <base href=\"http://commented-base.test/\"> -->", "http://a.test/dir/"},
        {"<!--[if IE]><base href=\"http://conditional.test/\"><![endif]-->", "http://a.test/dir/"},
        {"<script>var b = '<base href=\"http://scripted.test/\">';</script>", "http://a.test/dir/"},
        {"<style>/* <base href=\"http://styled.test/\"> */</style>", "http://a.test/dir/"},
        {"<title><base href=\"http://titled.test/\"></title>", "http://a.test/dir/"},
        {"<meta content='<base href=\"http://attribute.test/\">'>", "http://a.test/dir/"},
        {"<template><base href=\"http://template.test/\"></template>", "http://a.test/dir/"},
        // The first base element that has an href, in any letter case.
        {"<base target=_top><BASE HREF='http://second.test/y/'><base href='http://third.test/'>",
         "http://second.test/y/"},
        // A relative base reads against the page.
        {"<base href=\"../sub/\">", "http://a.test/sub/"},
        // One that names no host leaves the page's own address.
        {"<base href=\"javascript:void(0)\">", "http://a.test/dir/"},
    };
    for (const auto& c : cases) {
        const QString markup = QStringLiteral("<html><head>%1</head><body><a href=\"x.html\">x</a>"
                                              "<form action=\"post.cgi\" method=post><input name=q></form>"
                                              "</body></html>")
                                   .arg(QString::fromUtf8(c.head));
        const QString link = QString::fromUtf8(c.base) + QStringLiteral("x.html");
        const QString action = QString::fromUtf8(c.base) + QStringLiteral("post.cgi");
        // Parsed once and shared by the DOM and snapshot checks below, while RegExHrefs reads the
        // same markup from a file that each case overwrites.
        const auto doc = html::HtmlDocument::parseText(markup, address);

        const QString path = dir.filePath(QStringLiteral("based.htm"));
        writeFile(path, markup.toUtf8());
        auto crawled = std::make_shared<WebPage>();
        crawled->RegExHrefs(path, address);
        EXPECT_EQ(keysOf(crawled->HttpLinks()), QStringList{link}) << c.head;

        auto read = std::make_shared<WebPage>();
        read->LoadFromDOM(doc);
        EXPECT_EQ(keysOf(read->HttpLinks()), QStringList{link}) << c.head;
        ASSERT_EQ(read->Forms()->Count(), 1);
        // Form items are counted from 1.
        EXPECT_EQ(read->Forms()->Item(Variant(1))->Action(), action) << c.head;

        auto snapped = std::make_shared<WebPage>();
        // The snapshot has to carry the base along, since LoadFromSnapshot is given neither the
        // document nor an address.
        snapped->LoadFromSnapshot(PageSnapshot::fromDom(*doc));
        EXPECT_EQ(keysOf(snapped->HttpLinks()), QStringList{link}) << c.head;
        ASSERT_EQ(snapped->Forms()->Count(), 1);
        EXPECT_EQ(snapped->Forms()->Item(Variant(1))->Action(), action) << c.head;
    }
}

// With no closing tag anywhere, a search for each anchor's end can run to the end of the text,
// 5000 times over. The scan may succeed or give up with error 28; what matters is that it ends in
// reasonable time.
TEST_F(WebPageTest, RegExHrefsOnUnclosedAnchorsEnds)
{
    QByteArray text;
    for (int i = 0; i < 5000; ++i)
        text += "<a href=x" + QByteArray::number(i) + ".htm>text text text text text text ";
    const QString path = dir.filePath("unclosed.htm");
    writeFile(path, text);
    auto page = std::make_shared<WebPage>();
    QElapsedTimer wall;
    wall.start();
    const qint32 error = failureNumber([&] { page->RegExHrefs(path, "http://h/"); });
    EXPECT_TRUE(error == 0 || error == 28) << error;
    EXPECT_LT(wall.elapsed(), 10000);
}

// RegExHrefs lets events run while it scans, so an event handler can call it again on the same
// page. The outer call must still end with three links, neither doubled nor lost.
TEST_F(WebPageTest, RegExHrefsSurvivesAReentrantCall)
{
    const QString path = dir.filePath("p.htm");
    writeFile(path, "<a href=a.htm>a</a><a href=b.htm>b</a><a href=c.htm>c</a>");
    auto page = std::make_shared<WebPage>();
    bool ran = false;
    // Queued before the scan and run only when events are processed, so ran being true proves that
    // the second call happened inside the first.
    QTimer::singleShot(0, [&] {
        ran = true;
        page->RegExHrefs(path, "http://other/");
    });
    page->RegExHrefs(path, "http://h/");
    EXPECT_TRUE(ran);
    EXPECT_EQ(page->HttpLinks()->Count(), 3);
}

TEST_F(WebPageTest, RegExHrefsLetsEventsRunThroughALongScan)
{
    // The editor must stay responsive on a page of thousands of anchors: a
    // scan that let events run only at its start would hold every event
    // queued later until the whole page was read.
    constexpr int kAnchors = 10000;
    QByteArray text;
    for (int i = 0; i < kAnchors; ++i)
        text += "<a href=p" + QByteArray::number(i) + ".htm>page</a>\n";
    const QString path = dir.filePath("long.htm");
    writeFile(path, text);
    auto& pump = pump::EventPump::instance();
    // Kept for restoring below, because the fixture's TearDown does not reset this setting.
    const int interval = pump.minProcessIntervalMs();
    pump.setMinProcessIntervalMs(1);
    auto page = std::make_shared<WebPage>();
    bool scanning = true;
    qint32 mostSeen = 0;  // the most links the scan had filed when the event ran
    // Each run queues the next one, so the event is always pending.
    std::function<void()> tick = [&] {
        if (!scanning)
            return;
        // The list may still be null when an event runs, so it is tested before being counted.
        if (const auto links = page->HttpLinks())
            mostSeen = std::max(mostSeen, links->Count());
        QTimer::singleShot(0, tick);
    };
    QTimer::singleShot(0, tick);
    page->RegExHrefs(path, "http://h/");
    scanning = false;
    pump.setMinProcessIntervalMs(interval);
    // A tick still queued refers to this test's locals, so posted events are run while those are
    // alive. With scanning false, a tick returns at once and queues no successor.
    QCoreApplication::sendPostedEvents();
    // Above zero only if an event ran after links had begun to be filed, which a single run at the
    // start of the scan would not achieve.
    EXPECT_GT(mostSeen, 0);
    ASSERT_EQ(page->HttpLinks()->Count(), kAnchors);
    EXPECT_EQ(page->HttpLinks()->Items().front()->url(), "http://h/p0.htm");
    EXPECT_EQ(page->HttpLinks()->Items().back()->url(), "http://h/p9999.htm");
}

// An element is labelled by its name, or by its id when the name is empty: the second input gives
// "/INPUT:j". With neither, an input has no colon, while a form keeps it, as in "/FORM:". Paths
// start at BODY; HTML appears only in the root's own path.
TEST_F(WebPageTest, ElementPathsThroughThePage)
{
    const auto page = pageOf("<form><input name=n id=i><input name='' id=j><input></form>");
    const auto doc = page->HTMLDoc();
    const auto inputs = doc->getElementsByTagName(u"input");
    EXPECT_EQ(page->GetElementPath(doc->documentElement()), "/HTML");
    EXPECT_EQ(page->GetElementPath(doc->getElementsByTagName(u"body").item(0)), "/BODY");
    EXPECT_EQ(page->GetElementDescription(doc->forms().item(0)), "/FORM:");
    EXPECT_EQ(page->GetElementDescription(inputs.item(0)), "/INPUT:n");
    EXPECT_EQ(page->GetElementDescription(inputs.item(1)), "/INPUT:j");
    EXPECT_EQ(page->GetElementDescription(inputs.item(2)), "/INPUT");
    EXPECT_EQ(page->GetElementPath(inputs.item(0)), "/BODY/FORM:/INPUT:n");
}

// The charset is stated only in the response header, so the text must be decoded on arrival.
// Reading it back from a saved file, parsing it directly and loading it through WebPage must then
// all give the same serialization.
TEST_F(WebPageTest, TheSamePageTextOnBothSides)
{
    const QByteArray cyrillic = "<html><head><title>\xCF\xF0\xE8\xE2\xE5\xF2</title></head><body><p>\xEC\xE8\xF0</p>";
    server().script("/r", {ScriptedAnswer::ok(cyrillic, "Content-Type: text/html; charset=windows-1251\r\n")});
    const auto fetched = DocumentLoader::createDocumentFromUrl(server().url("/r"));
    ASSERT_TRUE(pump::EventPump::instance().waitFor(
        10000, [fetched] { return fetched->readyState() == QLatin1String("complete"); }));
    const QString s1 = fetched->serialization();
    EXPECT_TRUE(s1.contains(QStringLiteral("Привет")));

    const QString saved = saver->SaveText(fetched->sourceText(), false, false);
    const QString s2 = html::HtmlDocument::fromFile(saved)->serialization();
    const QString s3 = html::HtmlDocument::parseText(fetched->sourceText(), {})->serialization();
    auto page = std::make_shared<WebPage>();
    page->LoadFromUrl(server().url("/r"));
    EXPECT_EQ(s1, s2);
    EXPECT_EQ(s1, s3);
    EXPECT_EQ(s1, page->ToString());

    // A page that was never loaded has no document to serialize, so ToString raises error 91 and
    // does not return an empty string.
    auto empty = std::make_shared<WebPage>();
    const Failure f = raisedFailure([&] { empty->ToString(); });
    EXPECT_EQ(f.number(), 91);
    EXPECT_TRUE(f.description().contains("Call Stack: WebPage.ToString"));
}
