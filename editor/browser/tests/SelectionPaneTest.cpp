// The Selection Pane as a person meets it in the editor window with the real
// browser: a field whose text holds inline markup, a heading whose text
// also stands in its id, the pane's right-click menus, a drag that starts on
// selected text, and Add commands that have nothing to work on.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QWebEngineScript>

#include "editor/browser/BrowserPage.h"
#include "editor/browser/SelectionBridge.h"
#include "editor/browser/WebEngineBrowser.h"
#include "editor/browser/tests/BrowserHarness.h"
#include "editor/browser/tests/EditorWindowTest.h"
#include "editor/browser/tests/LoopbackProfile.h"
#include "editor/shell/Browser.h"
#include "editor/shell/CBrowserHelper.h"
#include "editor/shell/EditorGlobals.h"
#include "editor/shell/RichPane.h"
#include "editor/shell/TreeCtrl.h"
#include "editor/shell/frmTblCount.h"
#include "editor/shell/modMain.h"
#include "platform/pump/EventPump.h"
#include "shared/design/DocHandle.h"
#include "shared/design/IDocPlugin.h"
#include "shared/design/TestRunStore.h"
#include "shared/design/UI_Attrib.h"
#include "shared/design/UI_DataPage.h"
#include "shared/design/UI_Entity.h"
#include "shared/rulesdb/Settings.h"
#include "tests/support/RulesDbFixture.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/editor/EditorTestGlobals.h"
#include "tests/support/editor/RecordingWindows.h"
#include "tests/support/editor/TopLevelRecorder.h"
#include "tests/support/net/NetworkTest.h"

namespace {

bool waitFor(const std::function<bool()>& done, int ms = 20000) { return BrowserHarness::waitFor(done, ms); }

// Two sections, each a heading and a paragraph with inline markup. The first
// heading's id equals its text; the second's differs, so a field bound to
// the id extracts "install" there, and one bound to the text "Install it".
const char kSections[] =
    "<html><head><title>Notes</title></head><body>"
    "<p>Notes on building the program from its sources, kept short for the people who build it every day, with "
    "the steps in the order they are run and what each step needs before it starts, so that nothing is missed "
    "and nothing is run twice when a build is repeated after a change to the sources or to the tools.</p>"
    "<div class=\"s\"><h2 id=\"x-y\"><a href=\"#x-y\" class=\"h\">x-y</a></h2>"
    "<p>Run <code>make</code> in the <a href=\"#top\">top folder</a>, then <b>install</b>.</p></div>"
    "<div class=\"s\"><h2 id=\"install\"><a href=\"#install\" class=\"h\">Install it</a></h2>"
    "<p>Run <code>make install</code> as <a href=\"#root\">root</a>, then <b>test</b>.</p></div>"
    "</body></html>";

class SelectionPaneTest : public EditorWindowTest {
protected:
    SelectionPaneTest() : EditorWindowTest(QByteArray(kSections)) {}

    void SetUp() override
    {
        EditorWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        startEditor();
        if (HasFatalFailure())
            return;
        completed = std::make_unique<QSignalSpy>(window.get(), &IEditorHost::pageCompleted);
        ASSERT_TRUE(waitFor([&] { return completed->count() >= 1; }));
        ASSERT_TRUE(waitFor([&] { return !view->bridge()->token().isEmpty(); }));
    }

    void TearDown() override
    {
        completed.reset();
        EditorWindowTest::TearDown();
    }

    RichPane& pane() { return window->selPane(); }

    // Selects in the page through the bridge's hook and waits for the pane.
    void pageSelects(const QString& selector, int index, const QString& mode)
    {
        const QString before = pane().Text();
        const QString js = QStringLiteral("window.__gmTestSelect('%1', %2, '%3')").arg(selector).arg(index).arg(mode);
        ASSERT_TRUE(BrowserHarness::runScript(*view->page(), js).toBool()) << js.toStdString();
        ASSERT_TRUE(waitFor([&] { return pane().Text() != before && !pane().Text().isEmpty(); }, 5000))
            << js.toStdString() << " left " << before.toStdString();
    }

    void newDatapage()
    {
        const int before = completed->count();
        window->toolClick("ID_NewDatapage");
        ASSERT_TRUE(waitFor([&] { return completed->count() > before; }));
        ASSERT_TRUE(plugin()->ActiveDPage());
        ASSERT_TRUE(waitFor([&] { return !view->bridge()->token().isEmpty(); }));
    }

    // A datapage with one dataset of two rows, a section each.
    void sectionsDataset()
    {
        newDatapage();
        if (HasFatalFailure())
            return;
        pageSelects("div.s", 0, "contents");
        if (HasFatalFailure())
            return;
        window->toolClick("ID_AddTable");
        ASSERT_TRUE(waitFor([&] { return window->Helper()->countDialog() != nullptr; }, 5000)) << pane().Text().toStdString();
        frmTblCount* dlg = window->Helper()->countDialog();
        ASSERT_TRUE(waitFor([&] { return dlg->cmbOccurCounts()->findText("2") >= 0; }, 10000));
        dlg->cmbOccurCounts()->setCurrentIndex(dlg->cmbOccurCounts()->findText("2"));
        dlg->clickOK();
        ASSERT_TRUE(plugin()->ActiveEnt());
    }

    void addField()
    {
        const auto before = plugin()->ActiveAttrib();
        window->toolClick("ID_AddField");
        ASSERT_TRUE(waitFor([&] { return plugin()->ActiveAttrib() && plugin()->ActiveAttrib() != before; }, 5000))
            << prompter.asked().join('\n').toStdString() << top.logText().toStdString();
    }

    QStringList testRunRows()
    {
        prompter.queueAnswer(prompt::Answer::Yes);  // save the changes first
        window->toolClick("ID_DPageTestExtraction");
        if (runs->results.size() != 1)
            return {QStringLiteral("no result: ") + top.logText()};
        return runs->storedRows(0);
    }

    std::unique_ptr<QSignalSpy> completed;
};

TEST_F(SelectionPaneTest, AParagraphHoldingInlineMarkupBecomesAFieldOfItsHtml)
{
    sectionsDataset();
    if (HasFatalFailure())
        return;
    pageSelects("div.s p", 0, "contents");
    const QString html = QStringLiteral("Run <code>make</code> in the <a href=\"#top\">top folder</a>, then <b>install</b>.");
    ASSERT_EQ(pane().SelText(), html) << pane().Text().toStdString();
    addField();
    if (HasFatalFailure())
        return;
    EXPECT_EQ(plugin()->ActiveAttrib()->AttributeText(), html);
    // Named after the words shown, not the tags between them.
    EXPECT_EQ(plugin()->ActiveAttrib()->DisplayName(), QStringLiteral("Run make in the top folder, then install."));
    const QString column = plugin()->ActiveAttrib()->ColumnName();
    EXPECT_TRUE(column.contains("RUN_MAKE_IN_THE_TOP_FOLDER") && !column.contains("_LT_")) << column.toStdString();
    EXPECT_TRUE(window->tree().keys().contains("A_" + plugin()->ActiveAttrib()->Id())) << window->tree().keys().join(',').toStdString();

    const QStringList rows = testRunRows();
    ASSERT_EQ(rows.size(), 2) << rows.join('\n').toStdString();
    EXPECT_TRUE(rows[0].contains("make") && rows[0].contains("top folder") && rows[0].contains("install"))
        << rows[0].toStdString();
    EXPECT_TRUE(rows[1].contains("make install") && rows[1].contains("root") && rows[1].contains("test"))
        << rows[1].toStdString();
    EXPECT_TRUE(top.reports().isEmpty()) << top.logText().toStdString();
    EXPECT_EQ(prompter.asked().size(), 1) << prompter.asked().join('\n').toStdString();  // the save question only
}

TEST_F(SelectionPaneTest, AHeadingsTextIsSelectedWhereItStandsNotInTheIdBeforeIt)
{
    sectionsDataset();
    if (HasFatalFailure())
        return;
    pageSelects("div.s h2 a", 0, "text");
    const QString text = pane().Text();
    ASSERT_EQ(text, "<h2 id=\"x-y\"><a href=\"#x-y\" class=\"h\">x-y</a></h2>");
    EXPECT_EQ(pane().SelStart(), text.indexOf(">x-y<") + 1);
    EXPECT_EQ(pane().SelText(), "x-y");
    addField();
    if (HasFatalFailure())
        return;
    const auto field = plugin()->ActiveAttrib();
    const QString source = plugin()->SourceText();
    EXPECT_EQ(source.mid(field->Attributestart() - 1, 5), "x-y</");

    // The second section's id differs from its text: the text is extracted.
    const QStringList rows = testRunRows();
    ASSERT_EQ(rows.size(), 2) << rows.join('\n').toStdString();
    EXPECT_TRUE(rows[0].startsWith("x-y|")) << rows[0].toStdString();
    EXPECT_TRUE(rows[1].startsWith("Install it|")) << rows[1].toStdString();
    EXPECT_TRUE(top.reports().isEmpty()) << top.logText().toStdString();
}

// Right-clicks the pane as a person does; returns the captions of every menu
// that opened (a blocking one is read and closed by a timer).
QStringList rightClickMenus(RichPane& pane)
{
    QStringList seen;
    const auto read = [&seen] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            QStringList captions;
            for (QAction* a : menu->actions())
                if (!a->isSeparator() && a->isVisible())
                    captions << a->text().remove('&');
            seen << captions.join(", ");
            menu->close();
        }
    };
    QTimer closer;
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, read);
    closer.start();
    // A right-click reaches the pane as the press and release, and the
    // context-menu request the window system adds to them.
    QWidget* viewport = pane.widget()->viewport();
    const QPoint at = viewport->rect().center();
    QTest::mouseClick(viewport, Qt::RightButton, Qt::NoModifier, at);
    QContextMenuEvent request(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &request);
    // A menu the click opened without blocking is still open now.
    read();
    return seen;
}

TEST_F(SelectionPaneTest, RightClickShowsTheEditorsMenusForWhatIsOpenAndSelected)
{
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window->window()));
    pageSelects("div.s p", 0, "contents");
    EXPECT_EQ(rightClickMenus(pane()).join(" / ").toStdString(), "New Datapage from Open Document");

    newDatapage();
    if (HasFatalFailure())
        return;
    pageSelects("div.s p", 1, "contents");
    ASSERT_FALSE(pane().SelText().isEmpty());
    EXPECT_EQ(rightClickMenus(pane()).join(" / ").toStdString(), "Add As New Field, Add As New Dataset");

    pane().setSelStart(0);
    ASSERT_TRUE(pane().SelText().isEmpty());
    EXPECT_EQ(rightClickMenus(pane()).join(" / ").toStdString(), "");
}

// Where a text's first and last characters stand in the view, read from the
// page's layout in a world of the test's own.
bool placesOf(WebEngineBrowser& view, const QString& text, QPoint* first, QPoint* last)
{
    const QString js = QStringLiteral(R"((function (text) {
  var w = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT), n;
  while ((n = w.nextNode())) {
    var at = n.data.indexOf(text);
    if (at < 0) continue;
    var a = document.createRange(), b = document.createRange();
    a.setStart(n, at); a.setEnd(n, at + 1);
    b.setStart(n, at + text.length - 1); b.setEnd(n, at + text.length);
    var p = a.getBoundingClientRect(), q = b.getBoundingClientRect();
    return [p.left, p.top + p.height / 2, q.right, q.top + q.height / 2];
  }
  return null;
})('%1'))").arg(text);
    const QVariantList r = BrowserHarness::runScript(*view.page(), js, QWebEngineScript::UserWorld + 7).toList();
    if (r.size() != 4)
        return false;
    const double zoom = view.view()->zoomFactor();
    *first = QPoint(int((r[0].toDouble() + 1) * zoom), int(r[1].toDouble() * zoom));
    *last = QPoint(int((r[2].toDouble() - 1) * zoom), int(r[3].toDouble() * zoom));
    return true;
}

TEST_F(SelectionPaneTest, ADragThatStartsOnSelectedTextSelectsAnewAndEmptyAddsSayWhy)
{
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window->window()));
    newDatapage();
    if (HasFatalFailure())
        return;

    // Nothing selected in the page: Dataset > Add says so and opens nothing.
    ASSERT_TRUE(BrowserHarness::runScript(*view->page(), "window.getSelection().removeAllRanges(); true").toBool());
    ASSERT_TRUE(waitFor([&] { return pane().Text().isEmpty(); }, 5000)) << pane().Text().toStdString();
    window->toolClick("ID_AddTable");
    ASSERT_TRUE(waitFor([&] { return pane().Text().startsWith(CBrowserHelper::kNoRowSelectedText); }, 5000))
        << pane().Text().toStdString();
    EXPECT_EQ(window->Helper()->countDialog(), nullptr);

    // The whole second paragraph selected, then a drag over "make install"
    // that starts on it: the drag selects.
    pageSelects("div.s p", 1, "contents");
    ASSERT_TRUE(pane().SelText().startsWith("Run <code>make install")) << pane().SelText().toStdString();
    QPoint a, b;
    ASSERT_TRUE(placesOf(*view, "make install", &a, &b));
    QWidget* target = view->view()->focusProxy();
    ASSERT_TRUE(target);
    QTest::mouseMove(target, a);
    QTest::mousePress(target, Qt::LeftButton, Qt::NoModifier, a);
    for (int i = 1; i <= 6; ++i)
        QTest::mouseMove(target, a + (b - a) * i / 6);
    QTest::mouseRelease(target, Qt::LeftButton, Qt::NoModifier, b);
    ASSERT_TRUE(waitFor([&] { return pane().SelText() == "make install"; }, 5000))
        << pane().Text().toStdString() << " / " << pane().SelText().toStdString();

    // With a dataset, Field > Add on a pane that has only a caret (nothing
    // sub-selected) says what to do and adds nothing.
    pageSelects("div.s", 0, "contents");
    window->toolClick("ID_AddTable");
    ASSERT_TRUE(waitFor([&] { return window->Helper()->countDialog() != nullptr; }, 5000));
    frmTblCount* dlg = window->Helper()->countDialog();
    ASSERT_TRUE(waitFor([&] { return dlg->cmbOccurCounts()->findText("2") >= 0; }, 10000));
    dlg->cmbOccurCounts()->setCurrentIndex(dlg->cmbOccurCounts()->findText("2"));
    dlg->clickOK();
    ASSERT_TRUE(plugin()->ActiveEnt());
    pageSelects("div.s p", 0, "contents");
    pane().setSelStart(3);
    window->toolClick("ID_AddField");
    ASSERT_TRUE(waitFor([&] { return pane().Text().startsWith(CBrowserHelper::kNoFieldSelectedText); }, 5000))
        << pane().Text().toStdString();
    EXPECT_EQ(plugin()->ActiveAttrib(), nullptr);
    EXPECT_TRUE(top.reports().isEmpty()) << top.logText().toStdString();
    EXPECT_TRUE(prompter.asked().isEmpty()) << prompter.asked().join('\n').toStdString();
}

}  // namespace
