// What a form posts through its submit statements, ours against the web
// engine's own submission: generated forms of many values on pages in UTF-8
// and Windows-1252 (and one whose accept-charset names another encoding)
// are submitted by the engine to the loopback server, and the body it sent
// must be, name by name and byte by byte, what the statements built from the
// same page post.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QStringEncoder>
#include <QWebEnginePage>
#include <random>

#include "editor/browser/tests/BrowserHarness.h"
#include "editor/browser/tests/LoopbackProfile.h"
#include "platform/html/HtmlDocument.h"
#include "shared/http/WebForm.h"
#include "shared/uri/Uri.h"
#include "shared/webpage/ResponseWebForm.h"
#include "shared/webpage/ResponseWebForms.h"
#include "shared/webpage/WebPage.h"
#include "tests/support/FormBody.h"
#include "tests/support/net/NetworkTest.h"

namespace {

// Values a person types: letters of several scripts, an astral one, the
// characters a form's encoding escapes, blanks and line breaks anywhere.
QString generatedValue(std::mt19937& random)
{
    static const QStringList pieces = {
        QStringLiteral("a"),      QStringLiteral("Z"),      QStringLiteral("7"),  QStringLiteral(" "),
        QStringLiteral("%"),      QStringLiteral("&"),      QStringLiteral("="),  QStringLiteral("+"),
        QStringLiteral("#"),      QStringLiteral("?"),      QStringLiteral("/"),  QStringLiteral("'"),
        QStringLiteral("\""),     QStringLiteral("<"),      QStringLiteral(">"),  QStringLiteral("\n"),
        QStringLiteral("\r\n"),   QStringLiteral("\t"),     QStringLiteral("~"),  QStringLiteral("*"),
        QStringLiteral("\u00e9"), QStringLiteral("\u00ff"), QStringLiteral("\u20ac"), QStringLiteral("\u2014"),
        QStringLiteral("\u0142"), QStringLiteral("\u03a9"), QStringLiteral("\u4e2d"), QStringLiteral("\U0001F600"),
        QStringLiteral("%41"),    QStringLiteral("%zz")};
    QString value;
    const int length = int(random() % 9) + 1;
    for (int i = 0; i < length; ++i)
        value += pieces[qsizetype(random() % quint32(pieces.size()))];
    return value;
}

// The page's text in its encoding, what the encoding lacks as references.
QByteArray pageBytes(const QString& text, const char* charset) { return textInCharset(text, charset); }

class FormPostOracle : public NetworkTest {};

TEST_F(FormPostOracle, StatementsPostWhatTheEnginePostsFromTheSamePage)
{
    const struct {
        const char* charset;
        const char* acceptCharset;  // null: none
    } pages[] = {{"utf-8", nullptr}, {"windows-1252", nullptr}, {"windows-1252", "utf-8"}, {"utf-8", "iso-8859-1"}};
    std::mt19937 random(113);
    LoopbackProfile profile;
    {
        QWebEnginePage page(profile.profile());
        int n = 0;
        for (const auto& p : pages) {
            SCOPED_TRACE(std::string(p.charset) + " " + (p.acceptCharset ? p.acceptCharset : "-"));
            QString controls;
            for (int i = 0; i < 24; ++i) {
                const QString value = generatedValue(random).toHtmlEscaped();
                controls += i % 2 ? QStringLiteral("<input type=hidden name=\"h%1\u00e9\" value=\"%2\">").arg(i).arg(value)
                                  : QStringLiteral("<textarea name=\"t%1\">%2</textarea>").arg(i).arg(value);
            }
            const QByteArray target = "/form" + QByteArray::number(++n);
            const QByteArray post = "/post" + QByteArray::number(n);
            const QString markup =
                QStringLiteral("<html><head><title>f</title></head><body><form method=post action=\"%1\"%2>%3</form>"
                               "</body></html>")
                    .arg(QString::fromLatin1(post),
                         p.acceptCharset
                             ? QStringLiteral(" accept-charset=\"%1\"").arg(QLatin1String(p.acceptCharset))
                             : QString(),
                         controls);
            const QByteArray bytes = pageBytes(markup, p.charset);
            const QByteArray type = QByteArray("text/html; charset=") + p.charset;
            server().script(target, {ScriptedAnswer::ok(bytes, "Content-Type: " + type + "\r\n")});
            server().script(post, {ScriptedAnswer::ok("<p>posted</p>", "Content-Type: text/html\r\n")});

            QSignalSpy loaded(&page, &QWebEnginePage::loadFinished);
            page.load(QUrl(server().url(target)));
            ASSERT_TRUE(BrowserHarness::waitFor([&] { return loaded.count() > 0; }));
            // The answer page's load ends before the next form page loads, so
            // the next round's load signal is its own and not this one's.
            QSignalSpy answered(&page, &QWebEnginePage::loadFinished);
            BrowserHarness::runScript(page, QStringLiteral("document.forms[0].submit(); true"));
            QByteArray engine;
            ASSERT_TRUE(BrowserHarness::waitFor([&] {
                for (const RecordedRequest& r : server().requests())
                    if (r.target == post)
                        engine = r.body;
                return !engine.isEmpty();
            }));
            ASSERT_TRUE(BrowserHarness::waitFor([&] { return answered.count() > 0; }));

            auto ours = std::make_shared<WebPage>();
            ours->LoadFromDOM(html::HtmlDocument::parse(bytes, QString::fromLatin1(type), server().url(target)));
            const auto form = ours->Forms()->Item(1);
            WebForm xml;
            xml.LoadFormVariablesFromXML(form->BuildXMLTemplate(false));
            EXPECT_EQ(formBodyPairs(xml.GetFormVariables().toLatin1()), formBodyPairs(engine))
                << engine.constData();
            Uri action;
            action.Parse(form->BuildQueryTemplate(false));
            WebForm query;
            query.LoadFormVariablesFromQueryString(action.QueryString());
            EXPECT_EQ(formBodyPairs(query.GetFormVariables().toLatin1()), formBodyPairs(engine))
                << engine.constData();
        }
    }
    EXPECT_EQ(profile.interceptor().offLoopback, QStringList());
}

}  // namespace
