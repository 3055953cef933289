/*
 * Loads framed pages from a scripted HTTP server or from parsed markup and checks which frames
 * become child pages, which are fetched and which are only listed by address. The tests also count
 * requests on the server, so a document fetched twice or by mistake shows even where the page tree
 * looks right. Child pages are reached through Frames(), whose positions start at 1, and a frame
 * that was not loaded is known by its null document or null link list.
 */
#include <gtest/gtest.h>

#include "platform/html/HtmlDocument.h"
#include "shared/uri/Uri.h"
#include "shared/uri/UriList.h"
#include "shared/webpage/Frames.h"
#include "shared/webpage/ResponseWebForms.h"
#include "shared/webpage/WebPage.h"
#include "tests/support/FailureOf.h"
#include "tests/support/net/NetworkTest.h"

namespace {

// A test that names its own variable page hides this function from there on, so such tests call it
// only before that declaration.
QByteArray page(const QByteArray& body)
{
    return "<html>" + body + "</html>";
}

// Compares the whole target, so a count for /d1 does not take in /d10.
int requestsFor(const ScriptedHttpServer& server, const QByteArray& target)
{
    int n = 0;
    for (const auto& r : server.requests())
        n += r.target == target ? 1 : 0;
    return n;
}

}  // namespace

class FramesTest : public NetworkTest {};

TEST_F(FramesTest, FramesBecomeChildPages)
{
    // The HTML parser keeps what is inside noframes as plain text, so the iframe there is no
    // element: the top page has two children, not three.
    server().script("/top", {ScriptedAnswer::ok(page("<frameset><frame src=a.htm><frame src=b.htm>"
                                                      "<noframes><iframe src=c.htm></iframe></noframes></frameset>"))});
    server().script("/a.htm", {ScriptedAnswer::ok(page("<frameset><frame src=a1.htm></frameset>"))});
    // Sits two levels below the top page, so its link is found only if loading goes on through a
    // frame's own frameset.
    server().script("/a1.htm", {ScriptedAnswer::ok("<a href=deep.htm>d</a>")});
    server().script("/b.htm", {ScriptedAnswer::ok("<form></form>")});
    auto page = std::make_shared<WebPage>();
    page->LoadFromUrl(server().url("/top"));
    ASSERT_EQ(page->Frames()->Count(), 2);
    const auto a = page->Frames()->Item(1);
    ASSERT_EQ(a->Frames()->Count(), 1);
    EXPECT_EQ(a->Frames()->Item(1)->HttpLinks()->Count(), 1);
    EXPECT_EQ(page->Frames()->Item(2)->Forms()->Count(), 1);
    EXPECT_EQ(requestsFor(server(), "/c.htm"), 0);
}

TEST_F(FramesTest, IframesOfTheOwnAddressAreListedOnly)
{
    // An empty src and /p both resolve to the address of the page itself; loading either would
    // fetch the page inside itself. Only /q leads elsewhere.
    server().script("/p", {ScriptedAnswer::ok("<iframe src=''></iframe><iframe src=/p></iframe><iframe src=/q></iframe>")});
    server().script("/q", {ScriptedAnswer::ok("<p>q</p>")});
    auto page = std::make_shared<WebPage>();
    page->LoadFromUrl(server().url("/p"));
    ASSERT_EQ(page->Frames()->Count(), 3);
    // A null list means no document was loaded. The page at /q has no links either, yet gives a
    // list, so null and empty must stay apart.
    EXPECT_EQ(page->Frames()->Item(1)->HttpLinks(), nullptr);
    EXPECT_EQ(page->Frames()->Item(2)->HttpLinks(), nullptr);
    EXPECT_NE(page->Frames()->Item(3)->HttpLinks(), nullptr);
    EXPECT_EQ(requestsFor(server(), "/p"), 1);
}

TEST_F(FramesTest, RecursionIsBounded)
{
    // /f frames itself, and also /g, which frames /f again: a direct and an indirect cycle in one
    // load.
    server().script("/f", {ScriptedAnswer::ok(page("<frameset><frame src=/f><frame src=/g></frameset>"))});
    server().script("/g", {ScriptedAnswer::ok(page("<frameset><frame src=/f></frameset>"))});
    // Scripts /d0 to /d20, well past the depth at which loading stops, so the chain ends because
    // of the limit and not for want of an answer.
    for (int i = 0; i <= 20; ++i)
        server().script("/d" + QByteArray::number(i),
                        {ScriptedAnswer::ok(page("<frameset><frame src=/d" + QByteArray::number(i + 1) + "></frameset>"))});
    server().script("/local", {ScriptedAnswer::ok(page("<frameset><frame src='file:///etc/hostname'></frameset>"))});

    auto cycle = std::make_shared<WebPage>();
    cycle->LoadFromUrl(server().url("/f"));
    EXPECT_EQ(requestsFor(server(), "/f"), 1);
    EXPECT_EQ(requestsFor(server(), "/g"), 1);
    // Both frames stay listed, although the first, the page's own address, is not loaded again.
    EXPECT_EQ(cycle->Frames()->Count(), 2);

    auto chain = std::make_shared<WebPage>();
    chain->LoadFromUrl(server().url("/d0"));
    // /d0 is the top page and eight levels of frames are loaded beneath it, so /d8 is the last one
    // asked for.
    for (int i = 0; i <= 8; ++i)
        EXPECT_EQ(requestsFor(server(), "/d" + QByteArray::number(i)), 1) << i;
    EXPECT_EQ(requestsFor(server(), "/d9"), 0);
    std::shared_ptr<WebPage> level = chain;
    // Nine steps down from /d0 reach the entry for /d9, which /d8 lists by address only.
    for (int i = 0; i < 9; ++i)
        level = level->Frames()->Item(1);
    EXPECT_TRUE(level->url()->ToString()->ToString().endsWith("/d9"));
    EXPECT_EQ(level->HTMLDoc(), nullptr);

    auto local = std::make_shared<WebPage>();
    local->LoadFromUrl(server().url("/local"));
    ASSERT_EQ(local->Frames()->Count(), 1);
    // A page that came over HTTP names a local file: the frame is listed, but the file is not read
    // into it.
    EXPECT_EQ(local->Frames()->Item(1)->HTMLDoc(), nullptr);
}

TEST_F(FramesTest, OneLoadFetchesABoundedNumberOfFrameDocuments)
{
    // Three distinct frames on every page, eight levels deep: 9,840 frame
    // documents, were each loaded.
    auto& wide = newServer(WebPage::kMaxFrameDocuments + 8, 60000);
    // Each round scripts all targets of one depth and collects their frames for the next. Names
    // grow by a digit, /w to /w0 to /w00, so no address repeats and only the limit can stop a
    // fetch.
    QList<QByteArray> level{"/w"};
    for (int depth = 0; depth <= WebPage::kMaxFrameDepth; ++depth) {
        QList<QByteArray> next;
        for (const QByteArray& target : level) {
            QByteArray body = "<frameset>";
            for (int k = 0; k < 3; ++k) {
                next << target + QByteArray::number(k);
                body += "<frame src=" + next.back() + ">";
            }
            wide.script(target, {ScriptedAnswer::ok(page(body + "</frameset>"))});
        }
        level = next;
    }
    // One address framed twice on one page, and by a frame below it.
    wide.script("/twice", {ScriptedAnswer::ok(page("<frameset><frame src=/once><frame src=/once><frame src=/x>"))});
    wide.script("/x", {ScriptedAnswer::ok(page("<frameset><frame src=/once>"))});
    wide.script("/once", {ScriptedAnswer::ok("<p>once</p>")});

    auto top = std::make_shared<WebPage>();
    top->LoadFromUrl(wide.url("/w"));
    // The first request is for the top page, which is not a frame document, hence the minus one.
    qsizetype fetched = wide.requests().size() - 1;
    EXPECT_EQ(fetched, WebPage::kMaxFrameDocuments);
    // Frames past the limit are listed with their address, without a document.
    std::shared_ptr<WebPage> last = top;
    while (last->Frames()->Count() > 0)
        last = last->Frames()->Item(last->Frames()->Count());
    EXPECT_EQ(last->HTMLDoc(), nullptr);
    EXPECT_TRUE(last->url()->ToString()->ToString().startsWith(wide.url("/w")));

    auto twice = std::make_shared<WebPage>();
    twice->LoadFromUrl(wide.url("/twice"));
    // Three frames name /once, two on the top page and one below /x, yet it is fetched a single
    // time. The first frame gets the document; its twin keeps the address alone.
    EXPECT_EQ(requestsFor(wide, "/once"), 1);
    ASSERT_EQ(twice->Frames()->Count(), 3);
    EXPECT_NE(twice->Frames()->Item(1)->HTMLDoc(), nullptr);
    EXPECT_EQ(twice->Frames()->Item(2)->HTMLDoc(), nullptr);
    EXPECT_TRUE(twice->Frames()->Item(2)->url()->ToString()->ToString().endsWith("/once"));
}

TEST_F(FramesTest, FramesWithoutADocumentKeepTheirAddress)
{
    const QStringList sources{"javascript:void(0)", "data:text/html,<p>x", "about:srcdoc", "ftp://h/f.htm"};
    QByteArray body = "<frameset>";
    for (const QString& src : sources)
        body += "<frame src=\"" + src.toUtf8() + "\">";
    auto top = std::make_shared<WebPage>();
    top->LoadFromDOM(html::HtmlDocument::parseText(QString::fromUtf8(page(body + "</frameset>")), "http://h/top.htm"));
    ASSERT_EQ(top->Frames()->Count(), sources.size());
    // Item counts from 1 and sources from 0, hence i + 1.
    for (qint32 i = 0; i < sources.size(); ++i) {
        const auto child = top->Frames()->Item(i + 1);
        EXPECT_EQ(child->HTMLDoc(), nullptr) << i;
        EXPECT_FALSE(child->url()->ToString()->ToString().isEmpty()) << qPrintable(sources[i]);
    }
    const QString selection = top->BuildFrameSelectHTML();
    EXPECT_FALSE(selection.contains("<A href=\"\" >")) << qPrintable(selection);
    EXPECT_TRUE(selection.contains("ftp://h/f.htm")) << qPrintable(selection);
}

TEST_F(FramesTest, FrameSelectionPage)
{
    auto page = std::make_shared<WebPage>();
    page->LoadFromDOM(html::HtmlDocument::parseText("<p>", "http://h/d/p.htm"));
    const QString head =
        "<HTML><BODY><h1 align=center><font face=Verdana>HTML Frames</font></h1><hr><p><font face=Verdana><B>The "
        "following URLs make up the component frames for the frameset at <a href=\"http://h/d/p.htm\">"
        "http://h/d/p.htm</a> :</B></font></p><ul>";
    EXPECT_EQ(page->BuildFrameSelectHTML(), head + "</ul></BODY></HTML>");
    // The href keeps the escaped address, while the visible text is decoded and then escaped for
    // HTML: %22%3E%3Cb%3E becomes "><b> and is written as &quot;&gt;&lt;b&gt;. Without that second
    // step the address would add markup to the page.
    page->Frames()->Add()->url()->Parse("http://h/x%22%3E%3Cb%3E");
    EXPECT_EQ(page->BuildFrameSelectHTML(),
              head + "<li><font face=Verdana><A href=\"http://h/x%22%3E%3Cb%3E\" >http://h/x&quot;&gt;&lt;b&gt;</A>"
                     "</font></li></ul></BODY></HTML>");
}

TEST_F(FramesTest, CollectionErrors)
{
    Frames frames;
    // Keys ignore case, so K collides with k and raises 457; the failed call adds nothing, which
    // leaves three entries after the two adds without a key.
    frames.Add("k");
    EXPECT_EQ(failureNumber([&] { frames.Add("K"); }), 457);
    frames.Add();
    frames.Add();
    EXPECT_EQ(frames.Count(), 3);
    // A number selects by position and a string by key; position 9 lies past the three entries.
    EXPECT_EQ(failureNumber([&] { frames.Item(Variant(qint32(9))); }), 9);
    frames.Remove(Variant(QStringLiteral("k")));
    EXPECT_EQ(frames.Count(), 2);
}
