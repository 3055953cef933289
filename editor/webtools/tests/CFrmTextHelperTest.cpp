#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include "editor/webtools/CFrmTextHelper.h"
#include "editor/webtools/frmText.h"
#include "platform/html/HtmlDocument.h"
#include "shared/webpage/WebPage.h"
#include "tests/support/net/NetworkTest.h"

namespace {

QList<frmText*> textWindows()
{
    QList<frmText*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<frmText*>(w))
            out << t;
    return out;
}

struct TextWindows {
    TextWindows() { qDeleteAll(textWindows()); }
    ~TextWindows() { qDeleteAll(textWindows()); }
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
    server().script("/slow", {[] {
                        auto a = ScriptedAnswer::ok("<a href='mailto:z@h.example'>z</a>", "Content-Type: text/html\r\n");
                        a.delayMs = 300;
                        return a;
                    }()});
    CFrmTextHelper().Cookies(server().url("/c"));
    CFrmTextHelper().Cookies(server().url("/n"));
    auto windows = textWindows();
    ASSERT_EQ(windows.size(), 2);
    QStringList texts{windows[0]->text(), windows[1]->text()};
    texts.sort();
    EXPECT_EQ(texts, (QStringList{"", "s=1; "}));
    qDeleteAll(textWindows());

    QWidget caller;
    caller.show();
    bool disabledDuringLoad = false;
    QTimer::singleShot(100, &caller, [&] { disabledDuringLoad = !caller.isEnabled(); });
    std::shared_ptr<WebPage> page;
    CFrmTextHelper(&caller).EmailsHrefs(page, server().url("/slow"));
    EXPECT_TRUE(disabledDuringLoad);
    EXPECT_TRUE(caller.isEnabled());
    ASSERT_TRUE(page);
    ASSERT_EQ(textWindows().size(), 1);
    EXPECT_EQ(textWindows()[0]->windowTitle(), QStringLiteral("Emails"));
}

}  // namespace
