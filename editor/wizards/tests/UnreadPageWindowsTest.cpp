// The windows whose commands read the page's document, over the real editor
// window and the fake web view, on a page the editor cannot work on.
#include <gtest/gtest.h>

#include <algorithm>

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QSlider>
#include <functional>

#include "editor/shell/UiAttribAdapter.h"
#include "editor/shell/UiEntityAdapter.h"
#include "editor/testrun/HotLink.h"
#include "editor/wizards/CFrmDPageWizHelper.h"
#include "editor/wizards/frmDPageWizPane.h"
#include "editor/wizards/frmFldProps.h"
#include "editor/wizards/frmiTblProps.h"
#include "platform/html/HtmlDocument.h"
#include "platform/html/ParseTestSeam.h"
#include "shared/design/DocHandle.h"
#include "shared/design/UI_Attrib.h"
#include "shared/design/UI_Entity.h"
#include "tests/support/editor/EditorBrowserFixture.h"

namespace {

class UnreadPageWindowsTest : public EditorBrowserFixture<RecordingTestRunWindows> {
protected:
    void TearDown() override
    {
        delete pane.data();
        runs->results.clear();
        EditorBrowserFixture::TearDown();
    }

    // The start page's table again, at another address, refused by the HTML layer.
    QString openRefusedPage()
    {
        browser->urlCombo()->setEditText(QStringLiteral("http://127.0.0.1:9/refused"));
        browser->go();
        html::failNextParseAt(html::ParseStep::Convert);
        view->completeWithHtml(startPage());
        EXPECT_EQ(view->Document()->failure(), html::tooComplexText());
        return CBrowserHelper::kPageNotReadText + html::tooComplexText();
    }

    QPointer<frmDPageWizPane> pane;
};

}  // namespace

// The create-datapage wizard's row starts, Dataset Properties' recount and
// Field Properties' tag lengths, on a page the HTML layer refused while the
// datapage made on the price table is open: each says what it did not do and
// why in the Selection Pane and does nothing. The wizard offers no count
// (only "None of the Above") and locks nothing; the dataset keeps its count
// and the field its tags; nothing is asked.
TEST_F(UnreadPageWindowsTest, TheWindowsCommandsThatReadThePageRefuseAPageThatCouldNotBeRead)
{
    ASSERT_NO_FATAL_FAILURE(buildFourRowDatapage());
    const auto ent = plugin()->ActiveEnt();
    const auto attrib = plugin()->ActiveAttrib();
    ASSERT_TRUE(ent && attrib);
    const qint32 occurs = ent->OccurCount();
    const QString initString = ent->InitString();
    const QString startTag = attrib->StartTag();
    const qint32 startLength = attrib->StartTagMinLength();
    pane = frmDPageWizPane::launch(*browser);
    ASSERT_TRUE(pane);
    const QString said = openRefusedPage();
    const qsizetype asked = prompter.asked().size();

    frmiTblProps dataset(*browser, UiEntityAdapter::wrap(ent));
    frmFldProps field(*browser, UiAttribAdapter::wrap(attrib));
    auto* slider = field.findChild<QSlider*>("sldStartTagLength");
    ASSERT_TRUE(slider);
    // The slider stands at the tag's own length when the minimum is below it.
    const qint32 shownLength = std::max(startLength, qint32(startTag.size()));
    ASSERT_EQ(slider->value(), shownLength);

    const struct {
        const char* command;
        const char* notDone;
        std::function<void()> run;
    } commands[] = {
        {"the wizard's row start", "No rows were counted.", [&] { pane->Helper().AutoSelectEntStart(); }},
        {"the wizard's row start (advanced)", "No rows were counted.", [&] { pane->Helper().ManualSelectEntStart(); }},
        {"Dataset Properties' recount", "No rows were counted.", [&] { dataset.RecalcOccurCt(); }},
        {"Field Properties' start tag length", "The field's tags were not recalculated.",
         [&] { slider->setValue(shownLength + 1); }},
    };
    for (const auto& c : commands) {
        browser->Helper()->ShowStatusLine(QStringLiteral("before"));
        c.run();
        EXPECT_TRUE(browser->selPane().Text().startsWith(QString::fromLatin1(c.notDone) + " " + said + "\r\nbefore"))
            << c.command << ": " << browser->selPane().Text().left(200).toStdString();
    }
    QComboBox* counts = pane->cboOccurCt();
    ASSERT_EQ(counts->count(), 1);
    EXPECT_EQ(counts->itemText(0), "None of the Above");
    EXPECT_TRUE(counts->isEnabled());
    EXPECT_TRUE(browser->selPane().widget()->isEnabled());  // nothing locked
    EXPECT_EQ(ent->OccurCount(), occurs);
    EXPECT_EQ(ent->InitString(), initString);
    EXPECT_EQ(dataset.findChild<QLineEdit*>("txtOccurCount")->text(), QString::number(occurs));
    EXPECT_FALSE(dataset.isDirty());
    EXPECT_EQ(slider->value(), shownLength);
    EXPECT_EQ(attrib->StartTagMinLength(), startLength);
    EXPECT_EQ(attrib->StartTag(), startTag);
    EXPECT_EQ(prompter.asked().size(), asked) << prompter.asked().join(",").toStdString();
    EXPECT_EQ(top.reports().size(), 1) << top.reports().join("\n").toStdString();
}

// The wizard's new datapage whose template page the HTML layer refuses: the
// editor makes none and says why, and the pane stays on its step, not busy,
// with the page free to leave; the next try on a page read whole goes on.
TEST_F(UnreadPageWindowsTest, TheWizardStaysWhenItsTemplatePageCouldNotBeRead)
{
    browser->show();
    ASSERT_NO_FATAL_FAILURE(openStartPage());
    pane = frmDPageWizPane::launch(*browser);
    ASSERT_TRUE(pane);
    pane->link(QStringLiteral("lnkNext1"))->click();
    pane->link(QStringLiteral("lnkNext2"))->click();
    ASSERT_TRUE(pane->Helper().isWaitingForPage());
    html::failNextParseAt(html::ParseStep::Convert);
    view->completeWithFile(view->lastAddress());
    EXPECT_FALSE(pane->Helper().isWaitingForPage());
    EXPECT_EQ(pane->currentKey(), "Step1");
    EXPECT_TRUE(pane->link(QStringLiteral("lnkNext2"))->isEnabled());
    EXPECT_TRUE(browser->selPane().Text().startsWith("No datapage was made. " + CBrowserHelper::kPageNotReadText +
                                                     html::tooComplexText()))
        << browser->selPane().Text().left(300).toStdString();
    EXPECT_FALSE(plugin()->ActiveDPage());
    EXPECT_FALSE(helper().IsBrowseLock());
    EXPECT_TRUE(QDir(templates.path()).entryList(QDir::Files).isEmpty());

    browser->urlCombo()->setEditText(QStringLiteral("http://127.0.0.1:9/start"));
    browser->go();
    view->completeWithHtml(startPage());
    pane->link(QStringLiteral("lnkNext2"))->click();
    view->completeWithFile(view->lastAddress());
    EXPECT_EQ(pane->currentKey(), "Step2") << top.reports().join("\n").toStdString();
    EXPECT_TRUE(plugin()->ActiveDPage());
    EXPECT_EQ(top.reports().size(), 1) << top.reports().join("\n").toStdString();
}
