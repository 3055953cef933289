/*
 * Runs the test-run windows through the browser shell: a test extraction with its result window,
 * direct runs into a store, an automated run over several pages, and the SQL tool. A test builds a
 * page with buildFourRowDatapage, queues its answer to the save question where one is asked, then
 * starts the work by a tool click or a helper call that returns when the work is done. Posted
 * deferred deletes are flushed afterwards, because a window that deletes itself later would still
 * be found among the top-level widgets. Errors reported on the way collect in top.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTextEdit>
#include <QTest>
#include <QTimer>
#include <QPointer>
#include <QTableView>
#include <QTemporaryDir>

#include "editor/shell/Browser.h"
#include "editor/shell/CBrowserHelper.h"
#include "editor/shell/EditorGlobals.h"
#include "editor/shell/RichPane.h"
#include "editor/shell/frmTblCount.h"
#include "editor/testrun/ReplayPanel.h"
#include "editor/testrun/SQLEditor.h"
#include "editor/testrun/TestRunWindows.h"
#include "editor/testrun/frmDPageProgress.h"
#include "editor/testrun/frmDisplayTbl.h"
#include "platform/data/ConnectionString.h"
#include "platform/data/OwnServer.h"
#include "platform/html/TextRange.h"
#include "shared/design/IDocPlugin.h"
#include "shared/design/TestRunStore.h"
#include "shared/design/UI_DataPage.h"
#include "shared/design/UI_Entities.h"
#include "shared/design/UI_Entity.h"
#include "shared/jobs/DocSource.h"
#include "shared/jobs/DocSources.h"
#include "shared/jobs/Task.h"
#include "shared/model/DPageDebugger.h"
#include "shared/model/DataPage.h"
#include "shared/model/ParserInstruction.h"
#include "platform/data/Connection.h"
#include "shared/rulesdb/Settings.h"
#include "tests/support/RulesDbFixture.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/editor/EditorBrowserFixture.h"
#include "tests/support/editor/FakeBrowserView.h"
#include "tests/support/editor/FolderTurnsFile.h"
#include "tests/support/editor/RecordingWindows.h"
#include "tests/support/editor/ScriptedWebToolWindows.h"
#include "tests/support/editor/TopLevelRecorder.h"

namespace {

using EditorTestRunTest = EditorBrowserFixture<TestRunWindows>;


// The windows are made inside the code under test, which hands none of them back, so they are
// looked up among the application's top-level widgets. One that is closed but not yet deleted
// still counts; flush the deferred deletes before relying on the size.
QList<frmDisplayTbl*> resultWindows()
{
    QList<frmDisplayTbl*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* r = qobject_cast<frmDisplayTbl*>(w))
            found << r;
    return found;
}

TEST_F(EditorTestRunTest, ATestRunShowsItsRowsAndCloseDropsExactlyItsCatalog)
{
    // Made before the snapshot below, so it is not mistaken for the run's own catalog. It must
    // survive the close that drops that one.
    ASSERT_TRUE(db::OwnServer::create("Master"));
    ASSERT_NO_FATAL_FAILURE(buildFourRowDatapage());
    const QStringList before = db::OwnServer::catalogs();

    prompter.queueAnswer(prompt::Answer::Yes);  // save the changes first
    browser->toolClick("ID_DPageTestExtraction");
    // Deferred deletes normally wait for the event loop, which the test never returns to here.
    // Naming the event type delivers them at once, so the loop below sees only windows that really
    // remain.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    for (QWidget* tl : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<frmDPageProgress*>(tl), nullptr);  // deleted after its run
    // Null means that each wait cursor pushed during the run was popped again.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    const QList<frmDisplayTbl*> windows = resultWindows();
    ASSERT_EQ(windows.size(), 1) << top.reports().join("\n").toStdString();
    // A QPointer turns null when its object dies, which is how the test later proves that Close
    // deleted the window; a plain pointer would be left dangling.
    QPointer<frmDisplayTbl> w = windows.first();
    EXPECT_EQ(w->gridCaption(), QStringLiteral("    4 Items Extracted"));
    ASSERT_EQ(w->grid()->model()->rowCount(), 4);
    EXPECT_TRUE(w->Debugger() && w->Debugger()->Count() > 0);

    // The catalog's full name is not known in advance, so it is found as the difference from the
    // snapshot: exactly one new name, beginning with TestRun_.
    QStringList made;
    for (const QString& c : db::OwnServer::catalogs())
        if (!before.contains(c))
            made << c;
    ASSERT_EQ(made.size(), 1);
    EXPECT_TRUE(made.first().startsWith("TestRun_"));
    // Close has two effects to check: the window goes once the deferred delete is delivered, and
    // the run's catalog is dropped while Master stays.
    w->cmdClose_Click();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull());
    EXPECT_FALSE(db::OwnServer::exists(made.first()));
    EXPECT_TRUE(db::OwnServer::exists("Master"));
    EXPECT_TRUE(top.reports().isEmpty()) << top.reports().join("\n").toStdString();

    // A second run of the same datapage works after the drop.
    prompter.queueAnswer(prompt::Answer::Yes);
    browser->toolClick("ID_DPageTestExtraction");
    const QList<frmDisplayTbl*> again = resultWindows();
    ASSERT_EQ(again.size(), 1) << top.reports().join("\n").toStdString();
    EXPECT_EQ(again.first()->gridCaption(), QStringLiteral("    4 Items Extracted"));
    delete again.first();
    db::OwnServer::drop("Master");
}

// Calls runProgress directly with a request made by hand, because a run started from the browser
// makes its own catalog and could not miss it. The failure must be reported once for the whole
// run, not once for each row, and the call must come back with the cursor restored.
TEST_F(EditorTestRunTest, AMissingScratchCatalogIsReportedOnceAndTheRunReturns)
{
    ASSERT_NO_FATAL_FAILURE(buildFourRowDatapage());
    plugin()->ActiveDPage()->SaveAll();
    ProgressRequest request;
    request.Datapage = plugin()->ActiveDPage()->DataPage();
    ASSERT_TRUE(request.Datapage);
    request.StatusText = "Extracting a page whose name is rather long...";
    request.Debugger = std::make_shared<DPageDebugger>();
    request.UniqueTblPrefix = "12345";
    // Only the catalog name is exchanged, so the rest of the connection string stays as the
    // fixture made it and the missing catalog is the one thing that can fail.
    request.ExtractionCnStr = RulesDbFixture::rulesCnStr().replace("TallowindDB", "TestRun_missing");
    // A catalog left over under this name would let the run succeed, and the test would then prove
    // nothing about the failure.
    ASSERT_FALSE(db::OwnServer::exists("TestRun_missing"));
    TestRunWindows().runProgress(request, nullptr);
    EXPECT_EQ(top.count("frmDPageProgress.Form_Activate"), 1) << top.reports().join("\n").toStdString() << " exists "
        << db::OwnServer::exists("TestRun_missing") << " actions " << request.Debugger->Count() << " cn "
        << request.ExtractionCnStr.toStdString();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// A message box opened by a progress listener spins its own event loop in the middle of the run.
// Window events delivered there must not start the extraction again, so begins has to stay at 1.
// The second half then steps through the finished run in the replay panel and compares each
// highlight with the recorded token.
TEST_F(EditorTestRunTest, AModalBoxFromAListenerRunsTheExtractionOnceAndReplayHighlightsTheToken)
{
    ASSERT_NO_FATAL_FAILURE(buildFourRowDatapage());
    plugin()->ActiveDPage()->SaveAll();
    std::shared_ptr<DataPage> run = plugin()->ActiveDPage()->DataPage();
    ASSERT_TRUE(run);
    int begins = 0;
    bool boxShown = false;
    // Ties the connections to this scope. The data page is shared and may outlive the test, while
    // the lambdas refer to locals; context is declared after those locals and so is destroyed, and
    // disconnected, before them.
    QObject context;
    QObject::connect(run.get(), &DataPage::OnExtractionBegin, &context, [&] { ++begins; });
    QObject::connect(run.get(), &DataPage::OnProgressChange, &context, [&](qint32, qint32) {
        if (boxShown)
            return;
        // Set before exec, so that a progress signal arriving while the box is open, or after it,
        // opens no second one.
        boxShown = true;
        QMessageBox box(QMessageBox::Information, "Listener", "A box over the progress window");
        // exec blocks until the box is done, so its closing is scheduled beforehand; the zero
        // timer fires once the box's loop runs.
        QTimer::singleShot(0, &box, [&box] { box.done(0); });
        box.exec();
    });
    prompter.queueAnswer(prompt::Answer::Yes);
    browser->toolClick("ID_DPageTestExtraction");
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(boxShown);
    EXPECT_EQ(begins, 1);
    const QList<frmDisplayTbl*> windows = resultWindows();
    ASSERT_EQ(windows.size(), 1) << top.reports().join("\n").toStdString();
    frmDisplayTbl* w = windows.first();
    EXPECT_EQ(w->gridCaption(), QStringLiteral("    4 Items Extracted"));

    // The replay steps the run's own recorder: ">" highlights exactly the current token.
    ReplayPanel* replay = w->replayPanel();
    ASSERT_NE(replay, nullptr);
    auto* next = replay->findChild<QPushButton*>("cmdStepNext");
    ASSERT_TRUE(next->isEnabled());
    int highlighted = 0;
    // Twelve steps at most keep the test short; a shorter recording ends the loop earlier by
    // disabling the button.
    for (int step = 0; step < 12 && next->isEnabled(); ++step) {
        next->click();
        // The highlight is only compared once the animation has ended. qWaitFor keeps events
        // flowing meanwhile and gives up after ten seconds.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !replay->controller().animating(); }, 10000));
        const std::shared_ptr<ParserInstruction> ci = w->Debugger()->CurrentInstruction();
        ASSERT_TRUE(ci);
        const int kind = int(ci->TokenType());
        // Kinds above 3 and tokens of no length are stepped over without a comparison. They do not
        // raise highlighted, so the final check fails if nothing was compared at all.
        if (kind > 3 || ci->Length() == 0)
            continue;
        // QTextCursor gives line breaks as U+2029, while the token may hold any mix of break
        // styles, so both sides are brought to "\r\n". The token goes through "\n" first:
        // "a\r\nb\rc" becomes "a\nb\nc" and then "a\r\nb\r\nc". Widening "\n" directly would turn
        // an existing "\r\n" into "\r\r\n".
        QString selected = replay->textBox()->textCursor().selectedText();
        selected.replace(QChar(0x2029), "\r\n");
        QString token = ci->TokenValue();
        token.replace("\r\n", "\n").replace('\r', '\n').replace('\n', "\r\n");
        EXPECT_EQ(selected, token) << "kind " << kind;
        ++highlighted;
    }
    EXPECT_GT(highlighted, 0);
    delete w;
    EXPECT_TRUE(top.reports().isEmpty()) << top.reports().join("\n").toStdString();
}

// Sends the only entity's rows to a catalog of its own, then searches every catalog for tables
// whose name begins with "##", since a scratch table could be left behind in any of them and not
// just in the target.
TEST_F(EditorTestRunTest, ARealRunIntoAnOwnServerCatalogLeavesNoScratchTable)
{
    ASSERT_TRUE(db::OwnServer::create("Out"));
    ASSERT_NO_FATAL_FAILURE(buildFourRowDatapage());
    auto entities = plugin()->ActiveDPage()->Entities();
    ASSERT_TRUE(entities && entities->Count() == 1);
    db::ConnectionString cn = db::ConnectionString::parse(RulesDbFixture::rulesCnStr());
    // Parsing, setting one key and rendering keeps the other parts of the fixture's connection
    // string as they were.
    cn.set("Initial Catalog", "Out");
    entities->Item(Variant(qint32(1)))->setDBConnStr(cn.render());
    plugin()->ActiveDPage()->SaveAll();
    prompter.queueAnswer(prompt::Answer::Yes);
    helper().ExtractDirectlyToDataStore();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(top.reports().isEmpty()) << top.reports().join("\n").toStdString();
    EXPECT_TRUE(resultWindows().isEmpty());
    int outRows = 0;
    for (const QString& catalog : db::OwnServer::catalogs()) {
        db::Connection c(RulesDbFixture::rulesCnStr().replace("TallowindDB", catalog));
        db::Recordset tables = c.execute("SELECT name FROM sqlite_master WHERE type = 'table'");
        while (!tables.eof()) {
            const QString name = tables.value(qint32(0)).toString();
            EXPECT_FALSE(name.startsWith("##")) << catalog.toStdString() << ": " << name.toStdString();
            // Rows are summed over all tables in Out, so the expected 4 fails on lost rows and
            // also on a second table holding copies.
            if (catalog == "Out")
                outRows += c.execute("SELECT COUNT(*) FROM " + c.quoteIdentifier(name)).value(qint32(0)).toInt32();
            tables.moveNext();
        }
    }
    EXPECT_EQ(outRows, 4);
    db::OwnServer::drop("Out");
}

// The real progress window of an Extract To Database whose workbook write
// fails (its folder turns into a file after the first row): it stays open
// after the run saying how many rows were not stored and why, until OK.
TEST_F(EditorTestRunTest, TheProgressWindowSaysTheRowsAFailedWriteLeftOutUntilClosed)
{
    ASSERT_NO_FATAL_FAILURE(buildFourRowDatapage());
    FolderTurnsFile books(templates.path());
    ASSERT_TRUE(books.made());
    auto ent = plugin()->ActiveEnt();
    ent->setDBConnStr(books.connectionString());
    plugin()->ActiveDPage()->SaveAll();
    std::shared_ptr<DataPage> run = plugin()->ActiveDPage()->DataPage();
    // Armed after the save and before the run, so that the folder changes during the extraction
    // and not while the page is being set up.
    books.armOn(*run);
    // The window waits for its OK: seen, read, and closed from the event loop.
    QString shown;
    // The extraction call does not return while the window waits for its OK, so nothing after it
    // could press the button. The timer fires inside the window's own event loop and does it from
    // there.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* tl : QApplication::topLevelWidgets()) {
            auto* w = qobject_cast<frmDPageProgress*>(tl);
            auto* ok = w ? w->findChild<QPushButton*>("cmdOK") : nullptr;
            // A hidden OK means that the run is still going; the poll tries again ten milliseconds
            // later.
            if (!ok || ok->isHidden())
                continue;
            // Read before the click, since closing may take the label away with the window.
            shown = w->findChild<QLabel*>("lblStatusVal")->text();
            ok->click();
        }
    });
    poll.start();
    helper().ExtractDirectlyToDataStore(true);
    poll.stop();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Without the swap the write would have succeeded, and the checks on the message would fail
    // for a misleading reason.
    ASSERT_TRUE(books.swapped());
    // All 4 rows count as not stored although the folder changes only after the first: the
    // workbook write fails as a whole, which is why the pane below says 0 rows written.
    EXPECT_TRUE(shown.startsWith("4 rows were not stored. Extraction complete with 1 errors; the first: "))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains("Cannot write the workbook")) << shown.toStdString();
    for (QWidget* tl : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<frmDPageProgress*>(tl), nullptr);
    const QString status = browser->selPane().Text().section("\r\n", 0, 0);
    // The window's text is appended after arg has run, so a percent sign in it cannot be taken for
    // a place marker.
    EXPECT_EQ(status, QStringLiteral("0 rows written to %1 in %2. ").arg(ent->TableName(), books.book) + shown);
    EXPECT_TRUE(top.reports().isEmpty()) << top.reports().join("\n").toStdString();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // The folder's path now names a plain file, so QFile::remove is the call that fits.
    QFile::remove(books.folder);
}

// An automated run over three pages whose workbook cannot be written from
// the second page on (its folder turns into a file): the real progress
// window never waits for the user, each page not stored is named in the
// Selection Pane with its rows and the store's reason, and the run goes on
// to its last address, whose line lists those pages.
TEST_F(EditorTestRunTest, AnAutomatedRunWhoseStoreFailsWaitsOnNoWindowAndNamesThePagesNotStored)
{
    ASSERT_NO_FATAL_FAILURE(buildFourRowDatapage());
    FolderTurnsFile books(templates.path());
    ASSERT_TRUE(books.made());
    plugin()->ActiveEnt()->setDBConnStr(books.connectionString());
    plugin()->ActiveDPage()->SaveAll();
    QTemporaryDir pages;
    ASSERT_TRUE(pages.isValid());
    QStringList addresses;
    // Three copies of the same page: each yields the same four rows, so the report lines differ
    // only by address and by how the store failed.
    for (const char* name : {"a.htm", "b.htm", "c.htm"}) {
        QFile page(pages.filePath(name));
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
        page.write(startPage().toUtf8());
        addresses << page.fileName();
    }
    auto tools = std::make_shared<ScriptedWebToolWindows>();
    EditorGlobals::setWebToolWindows(tools);
    // Takes the user's place in the wizard by giving the task a single source, the folder with the
    // three pages. It has to be installed before the tool click that opens the wizard.
    tools->wizard = [&](const std::shared_ptr<Task>& task) {
        auto source = std::make_shared<DocSource>();
        source->setSourceType(DocSource::path);
        source->setSource(pages.path());
        task->DocSources()->Add(source);
    };
    // A window that waits for the user is noted and let go, so a fault
    // fails the test instead of hanging it.
    QStringList waitedOn;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* tl : QApplication::topLevelWidgets()) {
            auto* ok = qobject_cast<frmDPageProgress*>(tl) ? tl->findChild<QPushButton*>("cmdOK") : nullptr;
            if (ok && !ok->isHidden()) {
                waitedOn << tl->windowTitle();
                ok->click();
            }
        }
        QWidget* modal = QApplication::activeModalWidget();
        // A modal progress window is normal during a run and counts as waiting only when its OK
        // shows, which the loop above has handled. Any other modal window is a question nobody
        // would answer.
        if (modal && !qobject_cast<frmDPageProgress*>(modal)) {
            waitedOn << modal->objectName();
            modal->close();
        }
    });
    poll.start();
    browser->toolClick("ID_AutomationWizard");
    // Each completeWithFile plays the end of one page load; the run extracts that page and asks
    // the view for the next address before the call returns.
    view->completeWithFile(addresses[0]);
    ASSERT_EQ(view->lastAddress(), addresses[1]);
    // Armed only now, with the first page already stored, so that the failure begins with the
    // second.
    books.armOn(*plugin()->ActiveDPage()->DataPage());
    view->completeWithFile(addresses[1]);
    ASSERT_EQ(view->lastAddress(), addresses[2]);
    view->completeWithFile(addresses[2]);
    poll.stop();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    ASSERT_TRUE(books.swapped());
    EXPECT_EQ(waitedOn, QStringList());
    EXPECT_EQ(helper().pageLoadMode(), CBrowserHelper::LoadBrowse);
    const QStringList lines = browser->selPane().Text().split("\r\n");
    ASSERT_GE(lines.size(), 7) << browser->selPane().Text().toStdString();
    EXPECT_TRUE(lines[0].startsWith("Automation Complete! ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(" 2 pages were not stored whole: " + addresses[1] + ", " + addresses[2] + "."))
        << lines[0].toStdString();
    EXPECT_EQ(lines[5], addresses[0] + " Extraction Complete.");
    // The second page's write failed; the third found no folder for its table.
    EXPECT_TRUE(lines[3].startsWith(addresses[1] + " Extraction Complete. 4 rows were not stored. ")) << lines[3].toStdString();
    EXPECT_TRUE(lines[3].contains("Cannot write the workbook")) << lines[3].toStdString();
    EXPECT_EQ(lines[1], addresses[2] + " was not stored: Error creating table for New Datapage.New Dataset: "
                                       "The folder of the workbook \"" + books.book + "\" does not exist.");
    EXPECT_TRUE(top.reports().isEmpty()) << top.reports().join("\n").toStdString();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    ASSERT_NO_FATAL_FAILURE(books.restore());
}

// Both clicks must lead to one shared window, and closing it must delete it; the QPointer turns
// null to show that.
TEST_F(EditorTestRunTest, QueryEditorOpensTheSharedSqlTool)
{
    openStartPage();
    browser->toolClick("ID_QueryEditor");
    QPointer<SQLEditor> tool = SQLEditor::shared();
    ASSERT_TRUE(tool);
    EXPECT_TRUE(tool->isVisible());
    browser->toolClick("ID_QueryEditor");
    EXPECT_EQ(SQLEditor::shared(), tool.data());
    tool->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(tool);
    EXPECT_TRUE(top.reports().isEmpty()) << top.reports().join("\n").toStdString();
}

}  // namespace
