/*
 * Drives the helper that shows facts about a web page in text windows, and reads the results from
 * the windows left open at top level. Pages come either from parsed markup, with no request made,
 * or from a scripted local server that the helper loads from by address. Since the open windows
 * are state shared by the whole process, the tests clear them before counting. The network tests
 * also use timers that fire inside the helper's blocking call, to see that the calling widget is
 * disabled during a load and enabled again after it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include "editor/webtools/CFrmTextHelper.h"
#include "editor/webtools/frmText.h"
#include "platform/html/HtmlDocument.h"
#include "platform/pump/EventPump.h"
#include "shared/http/HttpClient.h"
#include "shared/webpage/WebPage.h"
#include "tests/support/editor/TopLevelWindows.h"
#include "tests/support/net/NetworkTest.h"

namespace {

// Returns guarded pointers, which turn null when their window is destroyed, in no order the tests
// may rely on.
QList<QPointer<frmText>> textWindows()
{
    return topLevelWindows<frmText>();
}

void deleteTextWindows()
{
    // The list is a snapshot taken before the first deletion. If deleting one window also destroys
    // another, that one's pointer is null by its turn and the delete does nothing.
    for (const QPointer<frmText>& t : textWindows())
        delete t.data();
}

// Clears on entry as well as on exit, so windows left by an earlier test don't upset the counts,
// and a failed ASSERT, which returns early, still cleans up.
struct TextWindows {
    TextWindows() { deleteTextWindows(); }
    ~TextWindows() { deleteTextWindows(); }
};

std::shared_ptr<WebPage> pageOf(const QString& markup)
{
    auto page = std::make_shared<WebPage>();
    page->LoadFromDOM(html::HtmlDocument::parseText(markup, QStringLiteral("http://h/d/p.htm")));
    return page;
}

TEST(CFrmTextHelper, EmailLinksOrTheExplanation)
{
    TextWindows guard;
    CFrmTextHelper helper;
    auto none = pageOf("<a href=x.htm>x</a>");
    helper.EmailsHrefs(none, QString());
    auto two = pageOf("<a href='mailto:a@h.example'>a</a><a href='mailto:b@h.example'>b</a>");
    helper.EmailsHrefs(two, QString());
    const auto windows = textWindows();
    ASSERT_EQ(windows.size(), 2);
    // The order of the two windows isn't fixed, so the explanation is found by its caption. With
    // exactly two windows, the other one is at 1 minus that index.
    QStringList captions{windows[0]->windowTitle(), windows[1]->windowTitle()};
    const int emailLinks = captions.indexOf("Email Links");
    ASSERT_GE(emailLinks, 0);
    EXPECT_EQ(windows[emailLinks]->text(),
              QStringLiteral("There are no email links on the page.  Remember, email links are the ones that you can "
                             "actually click on.  They are html formatted like <A href='mailto:someone@example.com'>"
                             "Someone</A>, not necessarily just a text email in the body of a page."));
    const frmText* emails = windows[1 - emailLinks];
    EXPECT_EQ(emails->windowTitle(), QStringLiteral("Emails"));
    EXPECT_EQ(emails->text(), QStringLiteral("a@h.example\r\nb@h.example\r\n"));
}

TEST(CFrmTextHelper, HrefsOfAGivenPageLoadNothing)
{
    TextWindows guard;
    auto page = pageOf("<a href=x.htm>x</a><a href='http://o.example/y'>y</a>");
    // The helper can replace the pointer passed to it, as the held load below shows with an empty
    // one. This copy proves that a page already given is kept and not loaded anew.
    std::shared_ptr<WebPage> same = page;
    CFrmTextHelper().ShowHrefs(page, QString());
    EXPECT_EQ(page, same);
    ASSERT_EQ(textWindows().size(), 1);
    EXPECT_EQ(textWindows()[0]->windowTitle(), QStringLiteral("Http Links"));
    EXPECT_EQ(textWindows()[0]->text(), QStringLiteral("http://h/d/x.htm\r\nhttp://o.example/y\r\n"));
}

class CFrmTextHelperNet : public NetworkTest {};

TEST_F(CFrmTextHelperNet, CookiesHeadersAndTheCallerDisabledWhileLoading)
{
    TextWindows guard;
    server().script("/c", {ScriptedAnswer::ok("<p>", "Set-Cookie: s=1\r\n")});
    server().script("/n", {ScriptedAnswer::ok("<p>")});
    CFrmTextHelper().Cookies(server().url("/c"));
    CFrmTextHelper().Cookies(server().url("/n"));
    auto windows = textWindows();
    ASSERT_EQ(windows.size(), 2);
    QStringList texts{windows[0]->text(), windows[1]->text()};
    // Sorting removes the dependence on window order; the empty text comes first. It also shows
    // that a page without cookies still opens a window.
    texts.sort();
    EXPECT_EQ(texts, (QStringList{"", "s=1; "}));
    // Leaves only the window of the held load to be counted at the end.
    deleteTextWindows();

    // The page's answer is held until one more request has arrived, and
    // that request is sent only once the caller has been looked at with the
    // page's request outstanding: the look comes during the load however
    // late the machine runs it.
    const qsizetype before = server().requests().size();
    ScriptedAnswer held = ScriptedAnswer::ok("<a href='mailto:z@h.example'>z</a>", "Content-Type: text/html\r\n");
    // The page's own request is number before + 1 and the release request is before + 2. If two
    // requests came earlier, the answer goes out when the fourth arrives.
    held.holdUntilArrived = int(before) + 2;
    server().script("/held", {held});
    server().script("/release", {ScriptedAnswer::ok("go")});
    QWidget caller;
    caller.show();
    bool looked = false;
    bool disabledDuringLoad = false;
    bool released = false;
    auto release = std::make_shared<HttpClient>();
    QObject::connect(release.get(), &HttpClient::AsynchRequestComplete, [&] { released = true; });
    QTimer watch;
    watch.setInterval(1);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // Ticks before the page's request reaches the server are ignored, and looked keeps the
        // release request from being sent twice.
        if (looked || server().requests().size() <= before)
            return;
        looked = true;
        disabledDuringLoad = !caller.isEnabled();
        release->GetPage(server().url("/release"), true);
    });
    watch.start();
    std::shared_ptr<WebPage> page;
    // Blocks until the page is loaded, while the timer callback above still runs inside it. The
    // empty page pointer is filled in by the call.
    CFrmTextHelper(&caller).EmailsHrefs(page, server().url("/held"));
    watch.stop();
    // The release request may still be unanswered when the page is done, so its completion is
    // awaited while the locals its callback captures still exist.
    EXPECT_TRUE(pump::EventPump::instance().waitFor(8000, [&] { return released; }));
    EXPECT_TRUE(looked);
    EXPECT_TRUE(disabledDuringLoad);
    EXPECT_TRUE(caller.isEnabled());
    ASSERT_TRUE(page);
    ASSERT_EQ(textWindows().size(), 1);
    EXPECT_EQ(textWindows()[0]->windowTitle(), QStringLiteral("Emails"));
}

// The headers and cookies fetch runs while the thread pumps: a timer of
// the application fires during it, with the caller disabled meanwhile.
TEST_F(CFrmTextHelperNet, HeadersAndCookiesLeaveTheWindowsAnsweringWhileTheyFetch)
{
    TextWindows guard;
    ScriptedAnswer slow = ScriptedAnswer::ok("<p>", "Set-Cookie: s=1\r\n");
    // Leaves room for many 10 ms ticks, while the check asks for just one, so a slow machine
    // doesn't fail the test.
    slow.delayMs = 300;
    server().script("/slow", {slow});
    for (const bool cookies : {false, true}) {
        SCOPED_TRACE(cookies ? "Cookies" : "Headers");
        deleteTextWindows();
        QWidget caller;
        caller.show();
        int ticks = 0;
        bool disabledDuringFetch = false;
        QTimer watch;
        watch.setInterval(10);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            ++ticks;
            // Accumulates over the ticks: one that finds the caller disabled is enough, and later
            // ones can't undo it.
            disabledDuringFetch = disabledDuringFetch || !caller.isEnabled();
        });
        watch.start();
        if (cookies)
            CFrmTextHelper(&caller).Cookies(server().url("/slow"));
        else
            CFrmTextHelper(&caller).Headers(server().url("/slow"));
        watch.stop();
        EXPECT_GE(ticks, 1);
        EXPECT_TRUE(disabledDuringFetch);
        EXPECT_TRUE(caller.isEnabled());
        ASSERT_EQ(textWindows().size(), 1);
        if (cookies)
            EXPECT_EQ(textWindows()[0]->text(), QStringLiteral("s=1; "));
        else
            EXPECT_TRUE(textWindows()[0]->text().contains(QStringLiteral("Set-Cookie : s=1")))
                << textWindows()[0]->text().toStdString();
    }
}

}  // namespace
