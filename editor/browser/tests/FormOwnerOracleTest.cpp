// The form owner of every control of a page, ours against the web engine's:
// the hostile form pages and generated pages of forms, templates, selects
// and tables are loaded in a page of the engine, and each listed element's
// form (its place among the document's forms) must be the one our document
// gives it.
#include <gtest/gtest.h>

#include <QHash>
#include <QSignalSpy>
#include <QStringList>
#include <QWebEnginePage>
#include <random>

#include "editor/browser/tests/BrowserHarness.h"
#include "editor/browser/tests/LoopbackProfile.h"
#include "platform/html/HtmlDocument.h"
#include "platform/html/tests/FormPages.h"

namespace {

// "<owner of x>|<owners>": the id of the form of the element with id "x"
// ("(none)", "(no element)"), then each listed element of the document in
// tree order as "name:form", form being the index of its owner among the
// document's forms or -1.
const char* const kOwnersScript = R"((function () {
  const forms = Array.from(document.forms);
  const x = document.getElementById('x');
  const owners = [];
  for (const e of document.querySelectorAll('button,fieldset,input,object,output,select,textarea')) {
    if (e.namespaceURI === 'http://www.w3.org/1999/xhtml')
      owners.push(e.localName + ':' + (e.form ? forms.indexOf(e.form) : -1));
  }
  return (x ? (x.form ? x.form.id : '(none)') : '(no element)') + '|' + owners.join(' ');
})())";

QString ourOwners(const QString& markup)
{
    const auto doc = html::HtmlDocument::parseText(markup, QStringLiteral("http://127.0.0.1/p.htm"));
    const auto& nodes = doc->nodes();
    QHash<qint32, int> formIndex;
    QString x = QStringLiteral("(no element)");
    for (const qint32 i : *doc->elementIndex()) {
        const html::HtmlDocument::Node& n = nodes[size_t(i)];
        if (n.ns == 0 && (n.flags & html::HtmlDocument::kForm))
            formIndex.insert(i, int(formIndex.size()));
    }
    QStringList owners;
    for (const qint32 i : *doc->elementIndex()) {
        const html::HtmlDocument::Node& n = nodes[size_t(i)];
        if (n.ns != 0 || !(n.flags & html::HtmlDocument::kListed))
            continue;
        owners << QStringLiteral("%1:%2").arg(n.name()).arg(n.formOwner < 0 ? -1 : formIndex.value(n.formOwner, -2));
    }
    const html::HtmlCollection all = doc->all();
    for (qint32 i = 0; i < all.length(); ++i) {
        if (all.item(i).id() == QLatin1String("x")) {
            const html::HtmlElement form = all.item(i).form();
            x = form.isNull() ? QStringLiteral("(none)") : form.id();
            break;
        }
    }
    return x + u'|' + owners.join(u' ');
}

// One page of the engine on the loopback profile, loaded page after page.
class EngineOwners {
public:
    EngineOwners() : page_(profile_.profile()) {}

    QString owners(const QString& markup)
    {
        QSignalSpy loaded(&page_, &QWebEnginePage::loadFinished);
        page_.setHtml(markup, QUrl(QStringLiteral("http://127.0.0.1/p.htm")));
        if (!BrowserHarness::waitFor([&] { return loaded.count() > 0; }))
            return QStringLiteral("(not loaded)");
        return BrowserHarness::runScript(page_, QString::fromUtf8(kOwnersScript)).toString();
    }

    LoopbackProfile profile_;

private:
    // The page goes before its profile.
    QWebEnginePage page_;
};

}  // namespace

TEST(FormOwnerOracle, HostilePagesGiveEveryControlTheEnginesForm)
{
    EngineOwners engine;
    for (const htmltest::FormPage& page : htmltest::hostileFormPages()) {
        const QString markup = QString::fromUtf8(page.markup);
        const QString theirs = engine.owners(markup);
        EXPECT_EQ(ourOwners(markup), theirs) << page.markup;
        // The owners the table of this folder's form-owner tests expects.
        EXPECT_TRUE(theirs.startsWith(QLatin1String(page.owner) + u'|')) << page.markup << " " << theirs.toStdString();
    }
    EXPECT_EQ(engine.profile_.interceptor().offLoopback, QStringList());
}

TEST(FormOwnerOracle, GeneratedPagesGiveEveryControlTheEnginesForm)
{
    EngineOwners engine;
    std::mt19937 random(108);
    for (int p = 0; p < 60; ++p) {
        const QString markup = htmltest::generatedFormPage(random, 40);
        EXPECT_EQ(ourOwners(markup), engine.owners(markup)) << markup.toStdString();
    }
    EXPECT_EQ(engine.profile_.interceptor().offLoopback, QStringList());
}
