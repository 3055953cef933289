// The element path computed in the live page (the injected script, in the
// ApplicationWorld of a real web engine) must equal the C++ one on our own
// DOM, element for element, for fixtures and generated misnested pages.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>

#include "platform/html/ElementPath.h"
#include "platform/html/HtmlDocument.h"
#include "platform/html/js/ElementPathScript.h"
#include "shared/KestrovaShared.h"

namespace {

// Only local schemes: the engine's own network stack would bypass the
// loopback guard of the tests.
class LocalOnly : public QWebEngineUrlRequestInterceptor {
public:
    // QUrl gives the scheme in lower case, so plain comparisons are enough. A request with one of
    // the four schemes is left untouched and goes on.
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const QString scheme = info.requestUrl().scheme();
        if (scheme != QLatin1String("file") && scheme != QLatin1String("data") && scheme != QLatin1String("about") &&
            scheme != QLatin1String("qrc"))
            info.block(true);
    }
};

// One page serves many markups, since each paths() call loads its markup over the last. Scripts
// and the snapshot table are checked in that same call, so a true ok means both forms of the path
// agreed.
class LivePage {
public:
    LivePage() : profile_(), page_(&profile_)
    {
        profile_.setUrlRequestInterceptor(&interceptor_);
        // This stops the page's own scripts, while runJavaScript in the ApplicationWorld still
        // works. With scripting off the engine also parses the content of noscript as elements,
        // which the noscript fixture depends on.
        page_.settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    }

    // The paths of getElementsByTagName('*') in the live page; empty with
    // ok false when the page or the script did not finish.
    QStringList paths(const QString& markup, bool& ok)
    {
        // Stays false until the last check, so each early return reports failure.
        ok = false;
        QEventLoop loop;
        QTimer timeout;
        timeout.setSingleShot(true);
        QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
        bool loaded = false;
        // Connected before setHtml, which loads asynchronously, so the signal cannot be missed.
        // The lambda holds references to locals and is disconnected as soon as the wait ends.
        auto connection = QObject::connect(&page_, &QWebEnginePage::loadFinished, &loop, [&](bool success) {
            loaded = success;
            loop.quit();
        });
        page_.setHtml(markup, QUrl::fromLocalFile(dir_.path() + QStringLiteral("/")));
        // If the load takes over 20 seconds, the timer ends the loop with loaded still false.
        timeout.start(20000);
        loop.exec();
        QObject::disconnect(connection);
        if (!loaded)
            return {};
        // The leading semicolon ends the injected script, so the parenthesis after it cannot be
        // read as a call. getElementsByTagName is taken from Document.prototype because a form of
        // that name, as in the last fixture, hides the document's own method. Rows are made from
        // the last element back, but unshift puts them in document order, so rows[i] and paths[i]
        // belong to the same element.
        const QString harness = html::elementPathScript() + QStringLiteral(
            ";\n(function () {\n"
            "  var all = Document.prototype.getElementsByTagName.call(document, '*');\n"
            "  var out = [], table = gmElementPath.table(), rows = [];\n"
            "  for (var i = 0; i < all.length; i++) out.push(gmElementPath.path(all[i]));\n"
            "  for (var j = all.length - 1; j >= 0; j--) rows.unshift(table.node(all[j]));\n"
            "  return JSON.stringify({paths: out, descriptions: table.descriptions, next: table.next, rows: rows});\n"
            "})()");
        QString json;
        bool answered = false;
        page_.runJavaScript(harness, QWebEngineScript::ApplicationWorld, [&](const QVariant& result) {
            json = result.toString();
            answered = true;
            loop.quit();
        });
        // Starting the timer again gives the script its own 20 seconds, whatever the load used up.
        timeout.start(20000);
        // A quit() before exec() has no effect, so if the answer has already come the loop must
        // not be entered; it would run until the timeout.
        if (!answered)
            loop.exec();
        if (!answered)
            return {};
        const QJsonObject answer = QJsonDocument::fromJson(json.toUtf8()).object();
        QStringList out;
        for (const QJsonValue& v : answer.value("paths").toArray())
            out << v.toString();
        // The same paths through the snapshot's table, each element's row
        // made from the last element back (ancestors met again and again).
        std::vector<QString> descriptions;
        std::vector<qint32> next;
        for (const QJsonValue& v : answer.value("descriptions").toArray())
            descriptions.push_back(v.toString());
        for (const QJsonValue& v : answer.value("next").toArray())
            next.push_back(v.toInt());
        const auto table = html::ElementPathTable::fromRows(std::move(descriptions), std::move(next));
        if (!table)
            return {};
        const QJsonArray rows = answer.value("rows").toArray();
        for (qsizetype i = 0; i < rows.size(); ++i) {
            // out.value(i) gives an empty string past the end, so surplus rows end as a mismatch
            // and not as an out-of-range access.
            const html::ElementPathRef ref(table, rows[i].toInt());
            html::ElementPathTable::Matcher matcher(out.value(i));
            // The row is tested both ways: the text rebuilt from the table, and the matcher run
            // against the path string.
            if (ref.text() != out.value(i) || !ref.matches(matcher))
                return {};
        }
        // The loop runs over rows alone, so paths left without a row show up only in this
        // comparison.
        ok = rows.size() == out.size();
        return out;
    }

private:
    // Members are destroyed in reverse order: the page goes before its profile, as Qt requires,
    // and the profile before the interceptor it was given.
    QTemporaryDir dir_;
    LocalOnly interceptor_;
    QWebEngineProfile profile_;
    QWebEnginePage page_;
};

// The base address differs from the live page's temporary directory, so a path holding a resolved
// address would not match. The form action must appear as written, such as search.asp.
QStringList cppPaths(const QString& markup)
{
    const auto doc = html::HtmlDocument::parseText(markup, QStringLiteral("file:///tmp/"));
    QStringList out;
    const html::HtmlCollection all = doc->all();
    for (qint32 i = 0; i < all.length(); ++i)
        out << html::elementPath(all.item(i));
    return out;
}

// Made on first use and released before the application object.
std::unique_ptr<LivePage> g_live;

// A LivePage built as a static object would come before main's QApplication, which the web engine
// needs.
LivePage& live()
{
    if (!g_live)
        g_live = std::make_unique<LivePage>();
    return *g_live;
}

// FixturesAgreeWithCpp picks entries 0 and 5 by index, so new fixtures belong at the end. The
// forms whose inputs are named action, tagName or parentElement hide those properties of the form
// element, so a script reading them directly would get an input.
const char* const kFixtures[] = {
    "<table><tr><td><form id=f1 action=search.asp><input name=q>",
    "<table><form id=f><tr><td><input name=q></td></tr></table>",
    "<a href=1><div><a href=2>x</a></div></a><p><b>1<i>2</b>3</i>",
    "<table><tr><td>implicit tbody</td></tr></table>",
    "<svg><foreignObject><p id=in>x</p></foreignObject><circle/></svg><math><mi>x</mi><mtext>t</mtext></math>",
    "<dív id=u>x</dív>",
    "<input name='' id=idonly><textarea id=t name=n></textarea>",
    "<form><input name=x></form><form action='a.asp?x=1&amp;y=2'><input name=y></form>",
    "<frameset><frame src=about:blank name=top><frame src=about:blank id=bottom></frameset>",
    "<noscript><p id=ns>no script</p></noscript><p>after</p>",
    "<form id=f action=a.asp><input name=action><input name=tagName><input name=getAttribute>"
    "<input name=parentElement><input name=id></form>",
    "<form name=getElementsByTagName><input name=z></form>",
};

// A deliberately misnested page of common tags, from a fixed seed.
QString generatedPage(QRandomGenerator& random)
{
    static const char* const opens[] = {
        "<div>", "<p>", "<span id=s>", "<b>", "<i>", "<a href=x>", "<table>", "<tr>", "<td>", "<form id=f action=a.asp>",
        "<input name=n>", "<ul>", "<li>", "<select name=s>", "<option>", "<h1>", "<em>", "<font face=x>", "<textarea name=t>",
        "<button name=b>", "<dl>", "<dt>", "<dd>", "<tbody>", "<th>", "<caption>", "<label>", "<center>", "<nobr>"};
    static const char* const closes[] = {"</div>", "</p>", "</span>", "</b>", "</i>", "</a>", "</table>", "</tr>",
                                         "</td>", "</form>", "</ul>", "</li>", "</select>", "</h1>", "</em>",
                                         "</font>", "</textarea>", "</button>", "</dl>", "</nobr>"};
    QString page;
    // From 20 to 59 tokens, as bounded(40) yields 0 to 39.
    const int tokens = 20 + int(random.bounded(40));
    for (int i = 0; i < tokens; ++i) {
        // Picks 0 to 4 open a tag, 5 to 7 close one and 8 or 9 add text. Opening is likelier than
        // closing, and the closing tag is drawn without regard to what is open, which gives the
        // misnesting.
        const quint32 pick = random.bounded(10);
        if (pick < 5)
            page += QString::fromUtf8(opens[random.bounded(int(std::size(opens)))]);
        else if (pick < 8)
            page += QString::fromUtf8(closes[random.bounded(int(std::size(closes)))]);
        else
            page += QStringLiteral("t%1 ").arg(i);
    }
    return page;
}

// A failed ASSERT returns from this helper only, so the caller's loop goes on to the next markup.
// The markup is printed with a failure because a generated page has no other name.
void expectSamePaths(const QString& markup)
{
    bool ok = false;
    const QStringList js = live().paths(markup, ok);
    ASSERT_TRUE(ok) << qPrintable(markup);
    const QStringList cpp = cppPaths(markup);
    EXPECT_EQ(js.join(QLatin1Char('\n')), cpp.join(QLatin1Char('\n'))) << qPrintable(markup);
}

}  // namespace

TEST(ElementPathJs, ScriptIsAResourceOfTheLibrary)
{
    const QString script = html::elementPathScript();
    EXPECT_TRUE(script.contains(QStringLiteral("gmElementPath")));
    // Names are upper-cased in ASCII letters only: the path expected below is DíV, where
    // toUpperCase would give DÍV.
    EXPECT_FALSE(script.contains(QStringLiteral("toUpperCase")));
}

TEST(ElementPathJs, FixturesAgreeWithCpp)
{
    for (const char* fixture : kFixtures)
        expectSamePaths(QString::fromUtf8(fixture));
    // Literal paths guard against both sides being wrong in the same way. This one holds a TBODY
    // that the markup leaves out and the parser adds.
    EXPECT_TRUE(cppPaths(QString::fromUtf8(kFixtures[0])).contains(
        QStringLiteral("/BODY/TABLE/TBODY/TR/TD/FORM:f1:search.asp/INPUT:q")));
    EXPECT_TRUE(cppPaths(QString::fromUtf8(kFixtures[5])).contains(QStringLiteral("/BODY/DíV:u")));
}

TEST(ElementPathJs, GeneratedPagesAgreeWithCpp)
{
    // One generator runs through all 50 pages, so a page depends on the draws made for those
    // before it. Changing the token lists or the order of draws changes the pages.
    QRandomGenerator random(1313);
    for (int i = 0; i < 50; ++i)
        expectSamePaths(generatedPage(random));
}

int main(int argc, char** argv)
{
    // Qt requires this attribute to be set before the application object is constructed.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    KestrovaShared::initialise();
    const int result = RUN_ALL_TESTS();
    // The result is held in a variable so that the page can be released while app still exists; a
    // global would otherwise outlive it.
    g_live.reset();
    return result;
}
