// The Selection Pane marks a field's own characters, the ones the run cuts,
// when the field or its dataset is shown again: on the page the field was
// taken from and on the datapage's template, whatever entities and
// typographic characters the page text holds before and inside the field.
#include <gtest/gtest.h>

#include "shared/design/CHTMLPlugin.h"
#include "shared/design/UI_Attrib.h"
#include "shared/design/UI_DataPage.h"
#include "shared/design/UI_Entities.h"
#include "shared/design/UI_Entity.h"
#include "shared/design/tests/PluginPageTest.h"
#include "tests/support/FileBytes.h"

using namespace design_test;

namespace {

// An excerpt of a documentation page: the attribute table of a logging
// library, whose "Format" cell of the first row reads "You shouldn’t need
// to format this yourself." (a typographic apostrophe, raw UTF-8), as does
// the fourth row's.
QByteArray loggingPage() { return fileBytes(QStringLiteral(GM_DESIGN_FIXTURES "/logging-logrecord.html")); }

}  // namespace

class PaneMarksTest : public PluginPageTest {
protected:
    PaneMarksTest() : PluginPageTest(QStringLiteral("http://127.0.0.1/library/logging.html")) {}

    // The pane's marks are the field's text, at the place the run cuts it.
    void expectMarksCut(const std::shared_ptr<UI_Attrib>& field, const char* where)
    {
        QString page = plugin->SourceText();
        const QString cut = field->Extract(page);
        EXPECT_EQ(pane->SelText(), cut) << where << " in " << pane->Text().toStdString();
        EXPECT_EQ(pane->SelText(), field->AttributeText()) << where;
        EXPECT_EQ(pane->Text().count(cut), 1) << where;
    }
};

TEST_F(PaneMarksTest, AFieldIsMarkedWhereTheRunCutsItWhateverTheCharactersBeforeAndInIt)
{
    struct Case {
        const char* name;
        QString apostrophe;  // written in place of every "’" of the page
        QString shown;       // what the page shows for it
    };
    const Case cases[] = {
        {"raw character", QString::fromUtf8("’"), QString::fromUtf8("’")},
        {"named entity", QStringLiteral("&rsquo;"), QString::fromUtf8("’")},
        {"numeric entity", QStringLiteral("&#8217;"), QString::fromUtf8("’")},
        {"no-break space", QStringLiteral("&nbsp;"), QString(QChar(0x00A0))},
    };
    const QString page = QString::fromUtf8(loggingPage());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString variant = page;
        variant.replace(QString::fromUtf8("’"), c.apostrophe);
        show(variant.toUtf8());
        plugin->AddDataPage();
        auto dataset = UI_Entity::create();
        plugin->ActiveDPage()->Entities()->Add(dataset, QString(), true);
        plugin->setActiveEnt(dataset);

        // The text stands twice on the page: taking it widens the
        // selection into the cell before it.
        browser->userSelects(between(QStringLiteral("You"), QStringLiteral("yourself.")));
        const QString marked = pane->SelText();
        ASSERT_TRUE(marked.startsWith("You") && marked.endsWith("yourself.")) << pane->Text().toStdString() << " | " << marked.toStdString();
        auto field = plugin->AddAttribute();
        ASSERT_EQ(field->AttributeText(), marked);
        expectMarksCut(field, "after adding");

        // Shown again from the tree: the page marks the field's own text
        // (not the widened selection's words), and so does the pane.
        const QString cell = QStringLiteral("You shouldn%1t need to\nformat this yourself.").arg(c.shown);
        browser->userSelects(between(QStringLiteral("created"), QStringLiteral("created")));
        plugin->ShowAttrib();
        EXPECT_EQ(browser->selection().text().simplified(), cell.simplified()) << "shown again";
        expectMarksCut(field, "shown again");

        // The datapage reopened: its template is the page shown.
        show(fileBytes(plugin->ActiveDPage()->TemplatePath()));
        plugin->setActiveAttrib(field);
        plugin->ShowAttrib();
        EXPECT_EQ(browser->selection().text().simplified(), cell.simplified()) << "on the template";
        expectMarksCut(field, "on the template");
    }
}

// A dataset shown again puts the pane's caret where its rows start, the
// place the run starts them.
TEST_F(PaneMarksTest, ADatasetsCaretStandsWhereItsRowsStart)
{
    show(loggingPage());
    plugin->AddDataPage();
    browser->userSelects(between(QStringLiteral("args"), QStringLiteral("a dictionary).")));
    const qint32 row = qint32(pane->Text().indexOf(QStringLiteral("<tr")));
    ASSERT_GE(row, 0) << pane->Text().toStdString();
    pane->userSelects(row, 0);
    // The heading row opens with the same tag as the six rows of the body.
    auto dataset = plugin->AddEntity(7);
    const QString source = plugin->SourceText();
    ASSERT_TRUE(source.mid(dataset->startPos() - 1).startsWith(QStringLiteral("<tr class=\"row-even\"><td><p>args")));

    browser->userSelects(between(QStringLiteral("args"), QStringLiteral("args")));
    plugin->ShowEntity();
    EXPECT_EQ(pane->SelLength(), 0);
    EXPECT_TRUE(pane->Text().mid(pane->SelStart()).startsWith(QStringLiteral("<tr class=\"row-even\"><td><p>args")))
        << pane->Text().toStdString() << " at " << pane->SelStart();
}
