#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QScreen>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <functional>

#include "editor/shell/AddressHistory.h"
#include "editor/shell/Browser.h"
#include "editor/shell/CBrowserHelper.h"
#include "editor/shell/DataPageTree.h"
#include "editor/shell/EditorGlobals.h"
#include "editor/shell/HelpViewer.h"
#include "editor/shell/RichPane.h"
#include "editor/shell/TreeCtrl.h"
#include "editor/shell/frmSaveAs.h"
#include "editor/shell/frmTblCount.h"
#include "platform/data/OwnServer.h"
#include "platform/paths/Paths.h"
#include "platform/html/HtmlDocument.h"
#include "platform/html/ParseTestSeam.h"
#include "platform/html/TextRange.h"
#include "platform/runtime/Date.h"
#include "platform/runtime/Failure.h"
#include "shared/design/DocHandle.h"
#include "shared/design/IDocPlugin.h"
#include "shared/design/TestRunStore.h"
#include "shared/design/UI_Attrib.h"
#include "shared/design/UI_Attributes.h"
#include "shared/design/UI_DataPage.h"
#include "shared/design/UI_Entity.h"
#include "shared/rulesdb/Settings.h"
#include "tests/support/RulesDbFixture.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/editor/EditorBrowserFixture.h"
#include "tests/support/editor/FakeBrowserView.h"
#include "tests/support/editor/RecordingWindows.h"
#include "tests/support/editor/ScriptedWebToolWindows.h"
#include "tests/support/editor/TopLevelRecorder.h"
#include "tests/support/editor/TopLevelWindows.h"

namespace {

class BrowserTest : public EditorBrowserFixture<RecordingTestRunWindows> {
protected:
    void TearDown() override
    {
        browser.reset();
        runs->results.clear();
        EditorBrowserFixture::TearDown();
    }

    // Every command of the editor window that reads the page's document, run
    // while a datapage with a dataset and fields is open on a page the editor
    // cannot work on: each puts what it did not do and why (said) on top of
    // the Selection Pane, and nothing is asked, saved, written, loaded or
    // run; the datapage, the tree and the page view stay as they were.
    void expectTheCommandsThatNeedThePageRefuse(const QString& said)
    {
        const auto dpage = plugin()->ActiveDPage();
        const auto ent = plugin()->ActiveEnt();
        ASSERT_TRUE(dpage && ent);
        const qint32 fields = ent->Attributes()->Count();
        const QStringList keys = browser->tree().keys();
        const QStringList written = QDir(templates.path()).entryList(QDir::Files);
        const qsizetype asked = prompter.asked().size();
        const qsizetype loads = view->navigated().size();
        auto* pages = browser->window()->findChild<QStackedWidget*>("pagePane");
        ASSERT_TRUE(pages);
        // The row-count window of the dataset made before is gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_EQ(helper().countDialog(), nullptr);

        const struct {
            const char* command;
            const char* notDone;
            std::function<void()> run;  // the tool of that id when empty
        } commands[] = {
            {"ID_NewDatapage", "No datapage was made.", {}},
            {"ID_AddTable", "No dataset was added.", {}},
            {"ID_AddField", "No field was added.", {}},
            {"ID_DPageTestExtraction", "Nothing was extracted.", {}},
            {"ID_TableTestExtraction", "Nothing was extracted.", {}},
            {"ID_ExtractToDatabase", "Nothing was extracted.", {}},
            {"ID_ShowFrames", "No frames were listed.", {}},
            {"ID_Source", "No source is shown.",
             [&] {
                 browser->tools().setState("ID_Source", 1);  // pressed down
                 browser->toolClick("ID_Source");
             }},
            // The row count chosen in the create-datapage wizard.
            {"FinishAddTbl", "No dataset was added.", [&] { browser->FinishAddTbl(4); }},
        };
        for (const auto& c : commands) {
            browser->Helper()->ShowStatusLine(QStringLiteral("before"));
            if (c.run)
                c.run();
            else
                browser->toolClick(c.command);
            EXPECT_TRUE(browser->selPane().Text().startsWith(QString::fromLatin1(c.notDone) + " " + said + "\r\nbefore"))
                << c.command << ": " << browser->selPane().Text().left(200).toStdString();
        }
        EXPECT_EQ(browser->tools().state("ID_Source"), 0);
        EXPECT_EQ(pages->currentWidget(), view->widget());
        EXPECT_EQ(helper().countDialog(), nullptr);
        EXPECT_EQ(prompter.asked().size(), asked) << prompter.asked().join(",").toStdString();
        EXPECT_EQ(QDir(templates.path()).entryList(QDir::Files), written);
        EXPECT_EQ(view->navigated().size(), loads);
        EXPECT_TRUE(runs->calls.isEmpty()) << runs->calls.join(",").toStdString();
        EXPECT_EQ(browser->tree().keys(), keys);
        EXPECT_EQ(plugin()->ActiveDPage(), dpage);
        EXPECT_EQ(plugin()->ActiveEnt(), ent);
        EXPECT_EQ(ent->Attributes()->Count(), fields);
    }
};

// Test-run windows whose progress window fails before the run.
class FailingRunWindows : public RecordingTestRunWindows {
public:
    void runProgress(const ProgressRequest&, QWidget*) override
    {
        calls << "runProgress(failed)";
        throw Failure::runtime(7, QStringLiteral("frmDPageProgress"));
    }
};

class FailingRunTest : public EditorBrowserFixture<FailingRunWindows> {};

TEST_F(FailingRunTest, FailedTestRunRestoresTheCursor)
{
    ASSERT_NO_FATAL_FAILURE(buildFourRowDatapage());
    prompter.queueAnswer(prompt::Answer::Yes);  // save the changes first
    browser->toolClick("ID_DPageTestExtraction");
    ASSERT_EQ(runs->calls, QStringList{"runProgress(failed)"});
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(top.logText().contains("frmDPageProgress")) << top.logText().toStdString();
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

TEST_F(BrowserTest, PageLoadWithoutDocumentKeepsThePluginAndItsActiveObjects)
{
    openStartPage();
    newDatapage();
    ASSERT_NO_FATAL_FAILURE(addPriceTable());
    paneSelects("Apple");
    browser->toolClick("ID_AddField");
    const auto before = plugin();
    ASSERT_TRUE(before->ActiveAttrib());
    const auto dpage = before->ActiveDPage();
    const auto ent = before->ActiveEnt();
    const auto attrib = before->ActiveAttrib();
    const qsizetype asked = prompter.asked().size();

    view->inner().setDocument(nullptr);
    helper().AssignPlugin();

    EXPECT_EQ(plugin(), before);
    EXPECT_EQ(plugin()->ActiveDPage(), dpage);
    EXPECT_EQ(plugin()->ActiveEnt(), ent);
    EXPECT_EQ(plugin()->ActiveAttrib(), attrib);
    EXPECT_EQ(prompter.asked().size(), asked);
    EXPECT_TRUE(browser->tools().isEnabled("ID_AddField"));
    EXPECT_TRUE(top.reports().isEmpty()) << top.reports().join("\n").toStdString();
}

TEST_F(BrowserTest, ProgressBarShowsALoadAndEmptiesWhenThePageIsComplete)
{
    auto* bar = browser->window()->findChild<QProgressBar*>("prgProgress");
    ASSERT_TRUE(bar);
    emit view->ProgressChange(40, 100);
    EXPECT_EQ(bar->value(), 40);
    emit view->ProgressChange(100, 100);
    EXPECT_LT(bar->value(), bar->minimum() + 1);
    emit view->ProgressChange(70, 100);
    openStartPage();
    EXPECT_LT(bar->value(), bar->minimum() + 1);
    EXPECT_TRUE(top.reports().isEmpty()) << top.reports().join("\n").toStdString();
}

// While the page is loaded and then read (the engine's load done, its
// document not yet there) the window answers: the status strip says the
// page is being read, the cursor shows work, and the commands that need the
// document say the page is still being read and do nothing. The page's
// completion ends all three, and the open datapage test-runs on it.
TEST_F(BrowserTest, APageBeingReadSaysSoShowsWorkAndRefusesTheCommandsUntilItIsRead)
{
    ASSERT_NO_FATAL_FAILURE(buildFourRowDatapage());
    const QStringList keys = browser->tree().keys();
    const QStringList written = QDir(templates.path()).entryList(QDir::Files);
    const qsizetype asked = prompter.asked().size();
    const QPointer<frmTblCount> counting = helper().countDialog();  // the one of the dataset added
    auto* status = browser->window()->findChild<QLabel*>("pnlIEStatus");
    ASSERT_TRUE(status);
    const QString refused = QStringLiteral(" ") + CBrowserHelper::kPageBeingReadText;

    browser->urlCombo()->setEditText(QStringLiteral("http://127.0.0.1:9/start"));
    browser->go();
    ASSERT_TRUE(view->isLoading());
    browser->toolClick("ID_AddField");
    EXPECT_TRUE(browser->selPane().Text().startsWith("No field was added." + refused))
        << browser->selPane().Text().left(200).toStdString();

    view->setReading(true);
    EXPECT_EQ(status->text(), CBrowserHelper::kPageBeingReadStatus);
    emit view->StatusTextChange(QStringLiteral("http://127.0.0.1:9/link"));
    emit view->StatusTextChange(QString());
    EXPECT_EQ(status->text(), CBrowserHelper::kPageBeingReadStatus);
    ASSERT_TRUE(QApplication::overrideCursor());
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
    const struct {
        const char* tool;
        const char* notDone;
    } commands[] = {
        {"ID_NewDatapage", "No datapage was made."},
        {"ID_AddTable", "No dataset was added."},
        {"ID_DPageTestExtraction", "Nothing was extracted."},
    };
    for (const auto& c : commands) {
        browser->toolClick(c.tool);
        EXPECT_TRUE(browser->selPane().Text().startsWith(QString::fromLatin1(c.notDone) + refused))
            << c.tool << ": " << browser->selPane().Text().left(200).toStdString();
    }
    EXPECT_EQ(helper().countDialog(), counting.data());
    EXPECT_EQ(prompter.asked().size(), asked);
    EXPECT_EQ(QDir(templates.path()).entryList(QDir::Files), written);
    EXPECT_TRUE(runs->calls.isEmpty()) << runs->calls.join(",").toStdString();
    EXPECT_EQ(browser->tree().keys(), keys);

    view->completeWithHtml(startPage());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(status->text(), CBrowserHelper::kPageDoneStatus);
    prompter.queueAnswer(prompt::Answer::Yes);  // save the changes first
    browser->toolClick("ID_DPageTestExtraction");
    ASSERT_EQ(runs->results.size(), 1u) << top.reports().join("\n").toStdString();
    EXPECT_EQ(runs->storedRows(0).size(), 4);

    // A read a new load abandons takes its busy cursor and its words along;
    // the strip names the new load while it runs.
    browser->go();
    view->setReading(true);
    browser->go();
    view->setReading(false);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(status->text(), Browser::openingText(QStringLiteral("http://127.0.0.1:9/start")));
    EXPECT_TRUE(top.reports().isEmpty()) << top.reports().join("\n").toStdString();
}

TEST_F(BrowserTest, MarkUpAndTestRunEndToEnd)
{
    openStartPage();
    EXPECT_FALSE(browser->tools().isEnabled("ID_AddTable"));
    newDatapage();
    ASSERT_TRUE(plugin()->ActiveDPage());
    const QString dpKey = "D_" + plugin()->ActiveDPage()->DatapageId();
    EXPECT_EQ(browser->tree().keys(), QStringList{dpKey});
    EXPECT_TRUE(props->calls.contains("dpageWizard"));
    EXPECT_EQ(helper().pageLoadMode(), CBrowserHelper::LoadBrowse);
    EXPECT_TRUE(browser->tools().isEnabled("ID_AddTable"));

    userSelects("Apple", "1.20");
    paneSelects("<tr><td>Apple", true);
    browser->toolClick("ID_AddTable");
    frmTblCount* dlg = helper().countDialog();
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(helper().IsBrowseLock());
    EXPECT_FALSE(browser->tools().isEnabled("ID_Home"));
    const int four = dlg->cmbOccurCounts()->findText("4");
    QStringList listed;
    for (int i = 0; i < dlg->cmbOccurCounts()->count(); ++i)
        listed << dlg->cmbOccurCounts()->itemText(i);
    ASSERT_GE(four, 0) << listed.join(',').toStdString() << " pos " << plugin()->CurrSelectionPos() << " pane "
                       << browser->selPane().Text().toStdString() << " sel " << browser->selPane().SelStart()
                       << " reports " << top.reports().join("\n").toStdString();
    dlg->cmbOccurCounts()->setCurrentIndex(four);
    dlg->clickOK();
    EXPECT_FALSE(helper().IsBrowseLock());
    ASSERT_TRUE(plugin()->ActiveEnt());
    EXPECT_EQ(plugin()->ActiveEnt()->OccurCount(), 4);
    EXPECT_TRUE(props->calls.contains("dsetDialog"));

    addPriceFields();
    const QString entKey = "E_" + plugin()->ActiveEnt()->Id();
    const QStringList keys = browser->tree().keys();
    ASSERT_EQ(keys.size(), 5) << keys.join(',').toStdString();
    EXPECT_EQ(keys.mid(0, 3), (QStringList{dpKey, entKey, "Fields_" + entKey}));

    prompter.queueAnswer(prompt::Answer::Yes);  // save the changes first
    browser->toolClick("ID_DPageTestExtraction");
    ASSERT_EQ(runs->results.size(), 1u) << top.reports().join("\n").toStdString() << runs->calls.join(",").toStdString() << prompter.asked().join(",").toStdString() << top.logText().toStdString();
    auto store = runs->results[0].Store;
    ASSERT_TRUE(store && store->isLive());
    {
        const QStringList firsts = runs->storedRows(0);
        ASSERT_EQ(firsts.size(), 4);
        EXPECT_TRUE(firsts[0].contains("Apple") && firsts[0].contains("1.20")) << firsts[0].toStdString();
        EXPECT_TRUE(firsts[3].contains("Plum") && firsts[3].contains("2.10")) << firsts[3].toStdString();
    }
    const QString catalog = store->catalog();
    EXPECT_NE(catalog, QStringLiteral("Master"));
    store.reset();
    runs->results.clear();  // the result windows release the run's store
    EXPECT_FALSE(db::OwnServer::exists(catalog));
    EXPECT_TRUE(top.reports().isEmpty()) << top.reports().join("\n").toStdString();
}

// A page the HTML layer refuses, shown while a datapage is open: the editor
// tells it once (error window and log, with the page's address) and the
// status strip says it while the page is shown, also after a link's address
// passed there. Every command that needs the page's document says why it
// did nothing instead of working on the empty document: nothing is asked,
// saved or written, and the open datapage is as it was, so that the next
// page test-runs it as before.
TEST_F(BrowserTest, APageThatCouldNotBeReadIsToldAndRefusesTheCommandsThatNeedIt)
{
    ASSERT_NO_FATAL_FAILURE(buildFourRowDatapage());
    auto* status = browser->window()->findChild<QLabel*>("pnlIEStatus");
    ASSERT_TRUE(status);

    const QString refused = QStringLiteral("http://127.0.0.1:9/refused");
    browser->urlCombo()->setEditText(refused);
    browser->go();
    html::failNextParseAt(html::ParseStep::Convert);
    view->completeWithHtml(startPage());
    ASSERT_EQ(view->Document()->failure(), html::tooComplexText());
    const QString said = CBrowserHelper::kPageNotReadText + html::tooComplexText();
    ASSERT_EQ(top.reports().size(), 1) << top.reports().join("\n").toStdString();
    EXPECT_TRUE(top.reports()[0].startsWith("The page " + refused + " could not be read: " + html::tooComplexText()))
        << top.reports()[0].toStdString();
    EXPECT_TRUE(top.logText().contains(refused + " could not be read")) << top.logText().toStdString();
    EXPECT_EQ(status->text(), said);
    emit view->StatusTextChange(QStringLiteral("http://127.0.0.1:9/link"));
    emit view->StatusTextChange(QString());
    EXPECT_EQ(status->text(), said);
    EXPECT_TRUE(browser->selPane().Text().startsWith(said)) << browser->selPane().Text().toStdString();

    ASSERT_NO_FATAL_FAILURE(expectTheCommandsThatNeedThePageRefuse(said));
    EXPECT_EQ(top.reports().size(), 1);

    browser->urlCombo()->setEditText(QStringLiteral("http://127.0.0.1:9/start"));
    browser->go();
    view->completeWithHtml(startPage());
    EXPECT_EQ(status->text(), CBrowserHelper::kPageDoneStatus);
    prompter.queueAnswer(prompt::Answer::Yes);  // save the changes first
    browser->toolClick("ID_DPageTestExtraction");
    ASSERT_EQ(runs->results.size(), 1u) << top.reports().join("\n").toStdString();
    EXPECT_EQ(runs->storedRows(0).size(), 4);
    EXPECT_EQ(top.reports().size(), 1) << top.reports().join("\n").toStdString();
}

// The view of the page shown stops (its renderer ended) while a datapage is
// open: the editor says so once, naming the page (error window and log, the
// status strip while the page is shown) and, once the view's signals have
// run, offers to load the page again. Until a page completes, the commands
// that need the page refuse as for a page that could not be read. "Yes"
// loads the page again, and the datapage test-runs on it as before.
TEST_F(BrowserTest, APageWhoseViewStoppedIsToldOffersToLoadItAgainAndRefusesTheCommandsThatNeedIt)
{
    ASSERT_NO_FATAL_FAILURE(buildFourRowDatapage());
    auto* status = browser->window()->findChild<QLabel*>("pnlIEStatus");
    ASSERT_TRUE(status);
    const QString shown = view->LocationURL();
    const qsizetype loads = view->navigated().size();
    const size_t asked = prompter.questions().size();

    view->endView(QStringLiteral("its renderer was killed (signal 9)"));
    const QString said = CBrowserHelper::viewEndedText(shown, QStringLiteral("its renderer was killed (signal 9)"));
    EXPECT_EQ(said, "The view of the page " + shown + " stopped: its renderer was killed (signal 9).");
    ASSERT_EQ(top.reports().size(), 1) << top.reports().join("\n").toStdString();
    EXPECT_TRUE(top.reports()[0].startsWith(said)) << top.reports()[0].toStdString();
    EXPECT_TRUE(top.logText().contains(said)) << top.logText().toStdString();
    EXPECT_EQ(status->text(), said);
    EXPECT_TRUE(browser->selPane().Text().startsWith(said)) << browser->selPane().Text().toStdString();
    ASSERT_NO_FATAL_FAILURE(expectTheCommandsThatNeedThePageRefuse(said));

    prompter.queueAnswer(prompt::Answer::Yes);
    QCoreApplication::processEvents();
    ASSERT_EQ(prompter.questions().size(), asked + 1) << prompter.asked().join("\n").toStdString();
    EXPECT_EQ(prompter.questions().back().title, CBrowserHelper::kViewStoppedTitle);
    EXPECT_EQ(prompter.questions().back().text, said + "\r\nLoad the page again?");
    ASSERT_EQ(view->navigated().size(), loads + 1);
    EXPECT_EQ(view->lastAddress(), shown);
    QCoreApplication::processEvents();
    EXPECT_EQ(prompter.questions().size(), asked + 1);  // offered once

    view->completeWithFile(shown);
    EXPECT_EQ(status->text(), CBrowserHelper::kPageDoneStatus);
    prompter.queueAnswer(prompt::Answer::Yes);  // save the changes first
    browser->toolClick("ID_DPageTestExtraction");
    ASSERT_EQ(runs->results.size(), 1u) << top.reports().join("\n").toStdString();
    EXPECT_EQ(runs->storedRows(0).size(), 4);
    EXPECT_EQ(top.reports().size(), 1) << top.reports().join("\n").toStdString();
}

// A view that stops while a modal window is open: its question waits for
// the window to close, so no load starts inside that window's loop; a page
// loaded meanwhile takes the question's place.
TEST_F(BrowserTest, AStoppedViewsQuestionWaitsForTheOpenModalWindowAndYieldsToANewLoad)
{
    ASSERT_NO_FATAL_FAILURE(openStartPage());
    const QString shown = view->LocationURL();
    // Events for up to ms, or until done holds.
    auto runEvents = [](int ms, const std::function<bool()>& done) {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    };
    for (const bool loadMeanwhile : {false, true}) {
        SCOPED_TRACE(loadMeanwhile);
        const size_t asked = prompter.questions().size();
        QDialog modal;
        modal.setWindowModality(Qt::ApplicationModal);
        modal.show();
        ASSERT_EQ(QApplication::activeModalWidget(), &modal);
        view->endView(QStringLiteral("its renderer crashed (exit code 11)"));
        runEvents(300, [] { return false; });
        EXPECT_EQ(prompter.questions().size(), asked);  // not inside the modal window's loop
        if (loadMeanwhile) {
            view->Navigate(shown);
            view->completeWithHtml(startPage());
        } else {
            prompter.queueAnswer(prompt::Answer::Yes);
        }
        const qsizetype loads = view->navigated().size();
        modal.close();
        const bool offered = runEvents(loadMeanwhile ? 400 : 5000, [&] { return prompter.questions().size() > asked; });
        EXPECT_EQ(offered, !loadMeanwhile);
        if (offered) {
            EXPECT_EQ(prompter.questions().back().title, CBrowserHelper::kViewStoppedTitle);
            EXPECT_EQ(view->navigated().size(), loads + 1);  // loaded again on Yes
            view->completeWithHtml(startPage());
        }
    }
}

// Datapage > New on a page read whole, whose template page then cannot be
// worked on (the HTML layer refuses it, or the view stops while it loads):
// no datapage is made, none is left active, its template file goes, and the
// editor says why. Offered again, the page it was made from is loaded, and
// the next Datapage > New makes its datapage.
TEST_F(BrowserTest, ATemplatePageThatCannotBeWorkedOnMakesNoDatapage)
{
    const QString start = QStringLiteral("http://127.0.0.1:9/start");
    const struct {
        const char* how;
        std::function<QString()> fail;  // fails the template's load; returns what is said of it
    } cases[] = {
        {"refused",
         [&] {
             html::failNextParseAt(html::ParseStep::Convert);
             view->completeWithFile(view->lastAddress());
             return CBrowserHelper::kPageNotReadText + html::tooComplexText();
         }},
        {"view stopped",
         [&] {
             view->endView(QStringLiteral("its renderer crashed (exit code 11)"));
             return CBrowserHelper::viewEndedText(view->LocationURL(), QStringLiteral("its renderer crashed (exit code 11)"));
         }},
    };
    ASSERT_NO_FATAL_FAILURE(openStartPage());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        const QStringList written = QDir(templates.path()).entryList(QDir::Files);
        const qsizetype reports = top.reports().size();
        props->calls.clear();
        browser->toolClick("ID_NewDatapage");
        ASSERT_EQ(QDir(templates.path()).entryList(QDir::Files).size(), written.size() + 1);
        const QString said = c.fail();
        EXPECT_TRUE(browser->selPane().Text().startsWith("No datapage was made. " + said))
            << browser->selPane().Text().left(300).toStdString();
        EXPECT_EQ(top.reports().size(), reports + 1) << top.reports().join("\n").toStdString();
        EXPECT_EQ(QDir(templates.path()).entryList(QDir::Files), written);
        EXPECT_FALSE(plugin()->ActiveDPage());
        EXPECT_TRUE(browser->tree().keys().isEmpty()) << browser->tree().keys().join(",").toStdString();
        EXPECT_TRUE(props->calls.isEmpty()) << props->calls.join(",").toStdString();
        EXPECT_EQ(helper().pageLoadMode(), CBrowserHelper::LoadBrowse);
        EXPECT_FALSE(helper().IsBrowseLock());
        EXPECT_FALSE(browser->tools().isEnabled("ID_AddTable"));

        if (QString(c.how) == "view stopped") {
            prompter.queueAnswer(prompt::Answer::Yes);
            QCoreApplication::processEvents();
            EXPECT_EQ(view->lastAddress(), start);  // the page the datapage was made from
        } else {
            view->Navigate(start);
        }
        view->completeWithHtml(startPage());
    }
    ASSERT_NO_FATAL_FAILURE(newDatapage());
    ASSERT_TRUE(plugin()->ActiveDPage());
    EXPECT_EQ(browser->tree().keys(), QStringList{"D_" + plugin()->ActiveDPage()->DatapageId()});
    EXPECT_EQ(top.reports().size(), 2) << top.reports().join("\n").toStdString();
}

TEST_F(BrowserTest, DeletesRemoveTheirOwnNodesAndClearTheActiveObjects)
{
    openStartPage();
    newDatapage();
    ASSERT_NO_FATAL_FAILURE(addPriceTable());
    paneSelects("Apple");
    browser->toolClick("ID_AddField");
    ASSERT_TRUE(plugin()->ActiveAttrib());
    const QString fieldKey = "A_" + plugin()->ActiveAttrib()->Id();
    const QString entKey = "E_" + plugin()->ActiveEnt()->Id();
    // Another node is current: the delete still takes the field's own node.
    browser->tree().widget()->setCurrentItem(browser->tree().item(entKey));
    browser->tree().widget()->setCurrentItem(browser->tree().item(fieldKey));
    browser->tree().widget()->setCurrentItem(browser->tree().item("D_" + plugin()->ActiveDPage()->DatapageId()));
    browser->toolClick("ID_FieldDelete");
    EXPECT_FALSE(browser->tree().IsValid(fieldKey));
    EXPECT_TRUE(browser->tree().IsValid(entKey));
    EXPECT_FALSE(plugin()->ActiveAttrib());
    browser->toolClick("ID_TableDelete");
    EXPECT_FALSE(browser->tree().IsValid(entKey));
    EXPECT_FALSE(plugin()->ActiveEnt());
    EXPECT_FALSE(browser->tools().isEnabled("ID_AddField"));
    EXPECT_TRUE(top.reports().isEmpty()) << top.reports().join("\n").toStdString();
}

// Datapage > Close lets go of the datapage once the save question is
// answered: no active object, no tree, nothing of its field in the Selection
// Pane; Cancel keeps everything as it was.
TEST_F(BrowserTest, DatapageCloseLeavesNothingOfTheDatapageShownUnlessCancelled)
{
    openStartPage();
    newDatapage();
    ASSERT_NO_FATAL_FAILURE(addPriceTable());
    paneSelects("Apple");
    browser->toolClick("ID_AddField");
    ASSERT_TRUE(plugin()->ActiveAttrib());
    ASSERT_TRUE(browser->selPane().Text().contains("Apple"));
    const QStringList keys = browser->tree().keys();

    prompter.queueAnswer(prompt::Answer::Cancel);  // the save question
    browser->toolClick("ID_DPageClose");
    EXPECT_EQ(browser->tree().keys(), keys);
    EXPECT_TRUE(plugin()->ActiveAttrib());
    EXPECT_TRUE(browser->selPane().Text().contains("Apple"));

    prompter.queueAnswer(prompt::Answer::No);
    browser->toolClick("ID_DPageClose");
    EXPECT_TRUE(browser->tree().keys().isEmpty());
    EXPECT_FALSE(plugin()->ActiveDPage());
    EXPECT_FALSE(plugin()->ActiveEnt());
    EXPECT_FALSE(plugin()->ActiveAttrib());
    EXPECT_EQ(browser->selPane().Text(), QString());
    EXPECT_FALSE(browser->tools().isEnabled("ID_DPageClose"));
    EXPECT_TRUE(top.reports().isEmpty()) << top.reports().join("\n").toStdString();
}

// Windows that return without writing, as after Cancel: the new datapage
// and dataset stay in the tree under their default names, while a cancelled
// field wizard leaves no field behind.
TEST_F(BrowserTest, CancelledWindowsKeepTheNewDatapageAndDatasetButNoField)
{
    openStartPage();
    newDatapage();
    ASSERT_NO_FATAL_FAILURE(addPriceTable());
    const QString dpKey = "D_" + plugin()->ActiveDPage()->DatapageId();
    const QString entKey = "E_" + plugin()->ActiveEnt()->Id();
    EXPECT_EQ(browser->tree().item(dpKey)->text(0), "New Datapage");
    EXPECT_EQ(browser->tree().item(entKey)->text(0), "New Dataset");
    const QStringList before = browser->tree().keys();

    props->cancelNewField = true;
    paneSelects("Apple");
    browser->toolClick("ID_AddField");
    EXPECT_TRUE(props->calls.contains("newFieldWizard"));
    EXPECT_EQ(browser->tree().keys(), before);
    EXPECT_FALSE(plugin()->ActiveAttrib());
    EXPECT_EQ(plugin()->ActiveEnt()->Attributes()->Count(), 0);
    EXPECT_TRUE(top.reports().isEmpty()) << top.reports().join("\n").toStdString();
}

// A node's caption editor closed by the keys: with the caption as it was it
// changes nothing (a click on the selected node that opens its dialog also
// opens the editor), with a new caption it renames the object.
TEST_F(BrowserTest, ACaptionLeftAsItWasChangesNothingAndANewOneRenames)
{
    ASSERT_NO_FATAL_FAILURE(buildFourRowDatapage());
    const auto page = plugin()->ActiveDPage();
    const auto dataset = plugin()->ActiveEnt();
    const auto field = plugin()->ActiveAttrib();
    struct Case {
        QString key;
        std::function<QString()> name;
    };
    const Case cases[] = {
        {"D_" + page->DatapageId(), [&] { return page->DisplayName(); }},
        {"E_" + dataset->Id(), [&] { return dataset->EntityName(); }},
        {"A_" + field->Id(), [&] { return field->DisplayName(); }},
    };
    DataPageTree* tree = browser->tree().widget();
    auto editCaption = [&](const QString& key, const QString& typed) {
        ASSERT_TRUE(tree->startEdit(browser->tree().item(key))) << key.toStdString();
        auto* editor = tree->findChild<QLineEdit*>();
        ASSERT_TRUE(editor) << key.toStdString();
        if (!typed.isNull()) {
            editor->selectAll();
            QTest::keyClicks(editor, typed);
        }
        QTest::keyClick(editor, Qt::Key_Return);
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_EQ(tree->findChild<QLineEdit*>(), nullptr) << key.toStdString();
    };
    for (const Case& c : cases) {
        page->SaveAll();
        ASSERT_FALSE(page->IsAnythingDirty());
        const QString before = c.name();
        ASSERT_NO_FATAL_FAILURE(editCaption(c.key, QString()));
        EXPECT_EQ(c.name(), before) << c.key.toStdString();
        EXPECT_FALSE(page->IsAnythingDirty()) << c.key.toStdString();
        ASSERT_NO_FATAL_FAILURE(editCaption(c.key, QStringLiteral("Renamed")));
        EXPECT_EQ(c.name(), QStringLiteral("Renamed")) << c.key.toStdString();
        EXPECT_EQ(browser->tree().item(c.key)->text(0), QStringLiteral("Renamed"));
        EXPECT_TRUE(page->IsAnythingDirty()) << c.key.toStdString();
    }
    EXPECT_TRUE(top.reports().isEmpty()) << top.reports().join("\n").toStdString();
}

TEST_F(BrowserTest, NewDatapageFrozenLocksBrowsingAfterItsProperties)
{
    openStartPage();
    ASSERT_TRUE(browser->NewDPage(true));
    view->completeWithFile(view->lastAddress());
    EXPECT_TRUE(helper().IsBrowseLock());
    const int before = view->navigated().size();
    view->Navigate("http://127.0.0.1:9/elsewhere");
    EXPECT_EQ(view->navigated().size(), before);
    EXPECT_EQ(view->refused().size(), 1);
}

TEST_F(BrowserTest, BrowseLockRefusesNavigationAndTemplateModeIsConsumedOnlyByItsTemplate)
{
    openStartPage();
    browser->toolClick("ID_NewDatapage");
    const QString templatePath = view->lastAddress();
    // Another page completing first is plain browsing; the mode stays armed.
    view->completeWithHtml(startPage(), "http://127.0.0.1:9/other");
    EXPECT_EQ(helper().pageLoadMode(), CBrowserHelper::LoadNewDPage);
    EXPECT_TRUE(browser->tree().keys().isEmpty());
    view->completeWithFile(templatePath);
    EXPECT_EQ(helper().pageLoadMode(), CBrowserHelper::LoadBrowse);
    EXPECT_EQ(browser->tree().keys().size(), 1);

    helper().setIsBrowseLock(true);
    browser->urlCombo()->setEditText("http://127.0.0.1:9/next");
    browser->go();
    EXPECT_EQ(view->refused(), QStringList{"http://127.0.0.1:9/next"});
    EXPECT_FALSE(browser->urlCombo()->isEnabled());
    EXPECT_FALSE(browser->tools().isEnabled("ID_NewDatapage"));
    helper().setIsBrowseLock(false);
    EXPECT_TRUE(browser->tools().isEnabled("ID_NewDatapage"));
}

TEST_F(BrowserTest, NewDatapageWithAnUnusableTemplateFolderChangesNothing)
{
    openStartPage();
    {
        Settings settings;
        settings.PutOption("TemplatePath", Variant(templates.path() + "/missing/deeper/"), Settings::DataType::Str);
    }
    QFile blocker(templates.path() + "/missing");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));  // a file where the folder would be
    blocker.close();
    const int before = view->navigated().size();
    browser->toolClick("ID_NewDatapage");
    EXPECT_EQ(view->navigated().size(), before);
    EXPECT_EQ(helper().pageLoadMode(), CBrowserHelper::LoadBrowse);
    EXPECT_TRUE(top.logText().contains("Browser.SSActiveToolBars1_ToolClick")) << top.logText().toStdString();
}

TEST_F(BrowserTest, StallPromptsOnTheThirtiethUnchangedSampleAndNoFinishesOnce)
{
    openStartPage();
    view->Navigate("http://127.0.0.1:9/slow");
    view->setProgress(40);
    int completions = 0;
    QObject::connect(browser.get(), &IEditorHost::pageCompleted, [&] { ++completions; });
    for (int i = 0; i < 30; ++i)
        browser->sampleStall();
    EXPECT_TRUE(prompter.questions().empty());
    prompter.queueAnswer(prompt::Answer::No);
    browser->sampleStall();
    ASSERT_EQ(prompter.questions().size(), 1u);
    EXPECT_EQ(prompter.questions()[0].title, QStringLiteral("Document Load Error"));
    EXPECT_TRUE(view->stopped());
    EXPECT_EQ(completions, 1);
}

// The stall question stays open while the event loop runs on, as a person's
// dialog does: the sampler's timer goes on firing under it.
class SamplingPrompter : public ScriptedPrompter {
public:
    prompt::Answer messageBox(const QString& text, prompt::Buttons buttons, prompt::Icon icon,
                              const QString& title) override
    {
        // Only under the first question: one that stacks is answered at once.
        if (whileOpen && depth++ == 0)
            for (int i = 0; i < 40; ++i)
                whileOpen();
        --depth;
        return ScriptedPrompter::messageBox(text, buttons, icon, title);
    }
    std::function<void()> whileOpen;
    int depth = 0;
};

TEST_F(BrowserTest, StallSamplesWaitWhileTheStallQuestionIsOpen)
{
    openStartPage();
    SamplingPrompter asking;
    asking.whileOpen = [this] { browser->sampleStall(); };
    view->Navigate("http://127.0.0.1:9/slow");
    view->setProgress(40);
    for (int i = 0; i < 30; ++i)
        browser->sampleStall();
    asking.queueAnswer(prompt::Answer::Yes);
    browser->sampleStall();
    EXPECT_EQ(asking.questions().size(), 1u);
}

// A person's Enter goes to the address box (the combo box has the focus and
// hands its keys to its line edit).
TEST_F(BrowserTest, EnterInTheAddressBoxNavigates)
{
    openStartPage();
    QComboBox* combo = browser->urlCombo();
    combo->lineEdit()->clear();
    QTest::keyClicks(combo, "http://127.0.0.1:9/typed");
    QTest::keyClick(combo, Qt::Key_Return);
    EXPECT_EQ(view->lastAddress(), QStringLiteral("http://127.0.0.1:9/typed"));
}

// The window's size comes from the screen, never from the address history:
// a long address remembered once neither widens the address box nor the
// window, and the list shows it shortened.
TEST_F(BrowserTest, TheWindowFitsTheScreenWhateverTheAddressHistoryHolds)
{
    const auto widthWith = [&](const QString& remembered) {
        browser.reset();
        if (!remembered.isEmpty())
            AddressHistory::remember(remembered);
        view = new FakeBrowserView;
        browser = std::make_unique<Browser>(view);
        browser->load();
        browser->show();
        QCoreApplication::processEvents();
        return std::pair{browser->window()->frameGeometry().width(), browser->urlCombo()->sizeHint().width()};
    };
    const auto [plainWindow, plainBox] = widthWith(QString());
    const QString longAddress = "data:text/html," + QString(220, QLatin1Char('x'));
    ASSERT_EQ(longAddress.size(), 235);
    const auto [window, box] = widthWith(longAddress);
    ASSERT_EQ(browser->urlCombo()->itemText(0), longAddress);
    EXPECT_EQ(box, plainBox);
    EXPECT_EQ(window, plainWindow);
    const QRect screen = browser->window()->screen()->availableGeometry();
    EXPECT_LE(window, screen.width());
    EXPECT_LE(browser->window()->frameGeometry().height(), screen.height());
    EXPECT_TRUE(screen.contains(browser->window()->frameGeometry())) << screen.width() << "x" << screen.height();
    EXPECT_EQ(browser->urlCombo()->view()->textElideMode(), Qt::ElideMiddle);
    // A long status line is cut by the strip, not given room.
    browser->setPageStatus("Navigating to " + longAddress);
    QCoreApplication::processEvents();
    EXPECT_EQ(browser->window()->frameGeometry().width(), window);
}

// While a page loads the status strip names it; Stop puts the address of
// the page still shown back in the address box.
TEST_F(BrowserTest, ALoadIsShownWhileItRunsAndStopShowsTheAddressOfThePageShown)
{
    openStartPage();
    auto* status = browser->window()->findChild<QLabel*>("pnlIEStatus");
    ASSERT_TRUE(status);
    QComboBox* combo = browser->urlCombo();
    combo->lineEdit()->clear();
    QTest::keyClicks(combo, "http://127.0.0.1:9/redirecting");
    QTest::keyClick(combo, Qt::Key_Return);
    EXPECT_EQ(status->text(), Browser::openingText("http://127.0.0.1:9/redirecting"));
    // The engine follows a redirect: the strip names its target.
    bool cancel = false;
    emit view->BeforeNavigate2("http://127.0.0.1:9/slow", true, cancel);
    EXPECT_EQ(status->text(), "Opening http://127.0.0.1:9/slow...");
    browser->toolClick("ID_Stop");
    EXPECT_TRUE(view->stopped());
    EXPECT_EQ(combo->currentText(), "http://127.0.0.1:9/start");
    EXPECT_EQ(status->text(), "Stopped.");
    // The view's own word that the load ended without a page says the same.
    combo->setEditText("http://127.0.0.1:9/typed-meanwhile");
    emit view->BeforeNavigate2("http://127.0.0.1:9/other", true, cancel);
    view->setLoading(false);
    emit view->loadStopped();
    EXPECT_EQ(combo->currentText(), "http://127.0.0.1:9/start");
    EXPECT_EQ(status->text(), "Stopped.");
    // A page that is not shown (a download) ends the load's status too.
    emit view->BeforeNavigate2("http://127.0.0.1:9/file.csv", true, cancel);
    emit view->pageNotShown("http://127.0.0.1:9/file.csv", "text/csv");
    EXPECT_EQ(status->text(), QString());
    EXPECT_TRUE(top.reports().isEmpty()) << top.reports().join("\n").toStdString();
}

// An import that fails says so in the error window with the library's
// reason, on Datapage > Import... as on the command line; nothing opens.
TEST_F(BrowserTest, AnImportThatFailsSaysSoInAWindowWithTheReason)
{
    ASSERT_NO_FATAL_FAILURE(buildFourRowDatapage());
    browser->toolClick("ID_DPageSave");
    const QString archive = QDir(templates.path()).filePath("fruit.dtp");
    prompter.queueFile(archive);
    helper().ExportDPage(plugin()->ActiveDPage()->DatapageId());
    QFile whole(archive);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    whole.close();
    ASSERT_GT(bytes.size(), 200);
    const auto write = [&](const QString& name, const QByteArray& content) {
        const QString path = QDir(templates.path()).filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        return path;
    };
    const QString corrupt = "Could not import the datapage file.  The file may be corrupt or empty.";
    const struct {
        const char* name;
        QString path;
        QString reason;
    } cases[] = {
        {"truncated", write("truncated.dtp", bytes.left(bytes.size() / 2)), corrupt},
        {"empty", write("empty.dtp", QByteArray()), corrupt},
        {"a job package's archive", write("jobs.tpk", QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0')), corrupt},
        {"missing", QDir(templates.path()).filePath("gone.dtp"), "Attempted to import a file which does not exist."},
    };
    const QString shownBefore = view->LocationURL();
    const QString activeBefore = plugin()->ActiveDPage()->DatapageId();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        top.clear();
        prompter.queueFile(c.path);
        const qsizetype loads = view->navigated().size();
        browser->toolClick("ID_Import");
        ASSERT_EQ(top.reports().size(), 1);
        EXPECT_TRUE(top.reports()[0].contains(Browser::importFailedText(c.path, c.reason)))
            << top.reports()[0].toStdString();
        EXPECT_EQ(view->navigated().size(), loads);  // nothing opened
        EXPECT_EQ(plugin()->ActiveDPage()->DatapageId(), activeBefore);
        EXPECT_TRUE(top.logText().contains(Browser::importFailedText(c.path, c.reason)));
    }
    EXPECT_EQ(view->LocationURL(), shownBefore);
}

TEST_F(BrowserTest, StatusLineKeepsTwentyThousandCharactersOfOldText)
{
    openStartPage();
    browser->selPane().setText(QString(30000, QLatin1Char('x')));
    helper().ShowStatusLine("newest");
    EXPECT_EQ(browser->selPane().Text(), "newest\r\n" + QString(20000, QLatin1Char('x')));
    EXPECT_EQ(CBrowserHelper::statusTextFor("Shop!"), QStringLiteral("Extracting Shop!..."));
    EXPECT_EQ(CBrowserHelper::statusTextFor(QString(40, 'n')).size(), 33);
}

TEST_F(BrowserTest, ClosingWithChangesCancelKeepsTheWindow)
{
    openStartPage();
    newDatapage();
    plugin()->ActiveDPage()->setDescription("changed");
    browser->show();
    prompter.queueAnswer(prompt::Answer::Cancel);
    EXPECT_FALSE(browser->window()->close());
    EXPECT_TRUE(browser->window()->isVisible());
    prompter.queueAnswer(prompt::Answer::No);
    EXPECT_TRUE(browser->window()->close());
}

// The page view may still report while the window takes its widgets down
// (a page goes with its view, a pane's text with its widget): the window's
// handlers, which work on the helper and on those widgets, hear none of it.
TEST_F(BrowserTest, ReportsWhileTheWindowIsTakenDownReachNoHandler)
{
    openStartPage();
    browser->show();
    FakeBrowserView* const v = view;
    int reported = 0;
    QObject::connect(v->widget(), &QObject::destroyed, v, [v, &reported] {
        ++reported;
        emit v->ProgressChange(1, 2);
        emit v->StatusTextChange(QStringLiteral("http://127.0.0.1:9/next"));
        emit v->loadStopped();
        emit v->readingChanged(true);
        emit v->readingChanged(false);
        bool cancel = false;
        emit v->BeforeNavigate2(QStringLiteral("http://127.0.0.1:9/next"), true, cancel);
        emit v->NavigateError(QStringLiteral("http://127.0.0.1:9/next"), 404, cancel);
        emit v->DocumentComplete(true, QStringLiteral("http://127.0.0.1:9/next"));
        emit v->viewEnded(QStringLiteral("its renderer ended"));
    });
    ASSERT_TRUE(browser->window()->close());
    browser.reset();
    EXPECT_EQ(reported, 1);
    EXPECT_TRUE(top.reports().isEmpty()) << top.reports().join("\n").toStdString();
}

TEST_F(BrowserTest, SaveAsRekeysTheTreeSoLaterAddsAndDeletesFindTheirNodes)
{
    ASSERT_NO_FATAL_FAILURE(buildFourRowDatapage());
    const QStringList before = browser->tree().keys();
    QTimer::singleShot(0, [] {
        for (const QPointer<frmSaveAs>& dlg : topLevelWindows<frmSaveAs>())
            if (dlg)
                dlg->clickOK();
    });
    browser->toolClick("ID_DPageSaveAs...");
    auto ent = plugin()->ActiveEnt();
    const QString entKey = "E_" + ent->Id();
    const QStringList after = browser->tree().keys();
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after.mid(0, 3), (QStringList{"D_" + plugin()->ActiveDPage()->DatapageId(), entKey, "Fields_" + entKey}));
    EXPECT_NE(after, before);
    for (const QString& key : after)
        EXPECT_FALSE(before.contains(key)) << key.toStdString();

    browser->toolClick("ID_FieldDelete");
    EXPECT_EQ(browser->tree().keys(), after.mid(0, after.size() - 1));
    paneSelects("1.20");
    browser->toolClick("ID_AddField");
    EXPECT_EQ(browser->tree().keys().size(), after.size());
    browser->toolClick("ID_TableDelete");
    EXPECT_EQ(browser->tree().keys(), QStringList{after[0]});
    EXPECT_TRUE(top.reports().isEmpty()) << top.reports().join("\n").toStdString();
}

TEST_F(BrowserTest, ExtractToDatabaseAndExportSayWhatWasWrittenWhere)
{
    ASSERT_NO_FATAL_FAILURE(buildFourRowDatapage());
    const QString file = QDir(templates.path()).filePath("out/fruit.sqlite");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
    auto ent = plugin()->ActiveEnt();
    ent->setDBConnStr("Provider=SQLite;Data Source=" + file);
    prompter.queueAnswer(prompt::Answer::Yes);  // save the changes first
    browser->toolClick("ID_ExtractToDatabase");
    const QString status = browser->selPane().Text().section("\r\n", 0, 0);
    EXPECT_EQ(status, QStringLiteral("4 rows written to %1 in %2.").arg(ent->TableName(), file));
    EXPECT_TRUE(QFileInfo(file).isFile());

    const QString archive = QDir(templates.path()).filePath("fruit.dtp");
    prompter.queueFile(archive);
    helper().ExportDPage(plugin()->ActiveDPage()->DatapageId());
    EXPECT_EQ(browser->selPane().Text().section("\r\n", 0, 0),
              QStringLiteral("Datapage %1 exported to %2.").arg(plugin()->ActiveDPage()->DisplayName(), archive));
    EXPECT_TRUE(QFileInfo(archive).isFile());
    EXPECT_TRUE(top.reports().isEmpty()) << top.reports().join("\n").toStdString();
}

TEST_F(BrowserTest, WebFormExplorerOpensTheShownPageOrTheOpenDatapagesSamplePage)
{
    auto tools = std::make_shared<ScriptedWebToolWindows>();
    EditorGlobals::setWebToolWindows(tools);
    openStartPage();
    browser->toolClick("ID_WebFormExplorer");
    newDatapage();
    ASSERT_NE(view->lastAddress(), QStringLiteral("http://127.0.0.1:9/start"));  // the template file is shown
    browser->toolClick("ID_WebFormExplorer");
    ASSERT_FALSE(view->LocationURL().isEmpty());
    plugin()->ActiveDPage()->setTemplateURL(QString());  // as an imported datapage has it
    browser->toolClick("ID_WebFormExplorer");
    EXPECT_EQ(tools->calls, (QStringList{"showFormExplorer http://127.0.0.1:9/start",
                                         "showFormExplorer http://127.0.0.1:9/start",
                                         "showFormExplorer " + view->LocationURL()}));
    HelpViewer help(QUrl::fromLocalFile(paths::resourceRoot() + "/help/web-form-explorer.html"));
    EXPECT_TRUE(help.browser()->toPlainText().simplified().contains(
        "on the page shown in the editor, or, while a datapage is open, on the page that datapage was made on"));
    EXPECT_TRUE(top.reports().isEmpty()) << top.reports().join("\n").toStdString();
}

}  // namespace
