/*
 * Drives the editor window through automatic extraction runs and through pages with frames, with a
 * view whose page loads the test completes by hand. A run test usually marks up and saves a
 * datapage, hands the task its sources in the wizard callback and starts the run with a tool
 * click; completing the awaited page then moves the run to its next address. Outcomes are read
 * from the SQLite store, from the pane's lines (newest first) and from the reports the fixture
 * collects. Pages have to be completed in the order in which the view is asked for them. The
 * frames tests share the base fixture but write their list into a temporary folder of their own.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "editor/shell/Browser.h"
#include "editor/shell/CBrowserHelper.h"
#include "editor/shell/EditorGlobals.h"
#include "editor/shell/RichPane.h"
#include "platform/data/Connection.h"
#include "platform/data/SqliteFile.h"
#include "platform/html/HtmlDocument.h"
#include "platform/html/ParseTestSeam.h"
#include "platform/runtime/Date.h"
#include "shared/design/DocHandle.h"
#include "shared/design/UI_Attrib.h"
#include "shared/design/UI_DataPage.h"
#include "shared/design/UI_Entity.h"
#include "shared/http/HttpClient.h"
#include "shared/jobs/DocSource.h"
#include "shared/jobs/DocSources.h"
#include "shared/jobs/Task.h"
#include "shared/model/DataPage.h"
#include "shared/model/OutputTableName.h"
#include "shared/rulesdb/Settings.h"
#include "tests/support/editor/EditorBrowserFixture.h"
#include "tests/support/editor/ScriptedWebToolWindows.h"

namespace {

// Keeps the store, the address list and the page files in one temporary folder that goes with the
// fixture, so no test meets the rows of another.
class AutomatedRunTest : public EditorBrowserFixture<RecordingTestRunWindows> {
protected:
    void SetUp() override
    {
        EditorBrowserFixture::SetUp();
        ASSERT_TRUE(work.isValid());
        tools = std::make_shared<ScriptedWebToolWindows>();
        // The same object is shared with the editor's globals, so a wizard callback a test sets
        // later is the one the next wizard click runs.
        EditorGlobals::setWebToolWindows(tools);
        // A fixed time lets the tests compare the "Automation Complete!" line as a whole.
        Date::setNowSource([] { return Date::fromParts(2026, 3, 4, 13, 14, 15); });
    }

    void TearDown() override
    {
        // The time source is set through a static function and would outlast this fixture, so it
        // is taken out here for the tests that follow.
        Date::setNowSource({});
        EditorBrowserFixture::TearDown();
    }

    // A datapage on the start page: one dataset of four rows with two fields,
    // stored in an SQLite file; saved.
    void markUpPriceTable()
    {
        // A fatal assertion inside a helper returns from that helper only; the wrapper makes this
        // method stop too. The tests wrap their call of this method for the same reason.
        ASSERT_NO_FATAL_FAILURE(buildFourRowDatapage());
        // Set before the save, so that the saved datapage already names the store its runs write
        // to.
        plugin()->ActiveEnt()->setDBConnStr(storeCnStr());
        browser->toolClick("ID_DPageSave");
        ASSERT_TRUE(top.reports().isEmpty()) << top.reports().join("\n").toStdString();
    }

    // Used for the datapage's output as well as for reading back, so both sides open the same
    // file.
    QString storeCnStr() const { return "Provider=SQLite;Data Source=" + work.filePath("store.db"); }

    // The source address of each stored row (a metadata column every new
    // dataset has), in the order stored.
    QStringList storedSources()
    {
        db::Connection out(storeCnStr());
        // The name comes from the function the program has for output tables, fed with the kind of
        // the open connection, so the tests hold no table name of their own.
        const QString table = OutputTableName(plugin()->ActiveEnt()->TableName(), false, QString(), out.kind());
        QStringList sources;
        // SQLite numbers added rows upwards, so sorting by rowid gives the order of storing as
        // long as no row is deleted.
        for (const auto& row : out.execute("SELECT meta_source_uri FROM " + out.quoteIdentifier(table) +
                                               " ORDER BY rowid", {}).rows())
            sources << row.at(0).toString();
        return sources;
    }

    // Counts over a connection opened for this call, so rows in a transaction not yet committed
    // elsewhere are left out. The closing tests rely on that.
    qint64 storedRows()
    {
        db::Connection out(storeCnStr());
        const QString table = OutputTableName(plugin()->ActiveEnt()->TableName(), false, QString(), out.kind());
        return out.execute("SELECT COUNT(*) FROM " + out.quoteIdentifier(table), {}).rows().at(0).at(0).toInt32();
    }

    // Page files with the start page's table, one per name, in a folder of their own.
    QString pageFolder(const QString& name, const QStringList& files)
    {
        const QString folder = work.filePath(name);
        QDir().mkpath(folder);
        for (const QString& f : files) {
            // The file object ends with each turn of the loop, which closes the file and writes
            // its content out before a run reads it.
            QFile out(QDir(folder).filePath(f));
            // EXPECT and not ASSERT, because googletest's fatal assertions return without a value
            // and this method returns the folder.
            EXPECT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(startPage().toUtf8());
        }
        return folder;
    }

    // The path may be a folder, whose files the runs here take in name order, or a single web
    // address as in the refused navigation test.
    static void addPathSource(const std::shared_ptr<Task>& task, const QString& path)
    {
        auto source = std::make_shared<DocSource>();
        source->setSourceType(DocSource::path);
        source->setSource(path);
        task->DocSources()->Add(source);
    }

    // An SQL source over an SQLite list of addresses, in order.
    void addSqlSource(const std::shared_ptr<Task>& task, const QVariantList& addresses)
    {
        const QString cn = "Provider=SQLite;Data Source=" + work.filePath("list.db");
        db::SqliteFile::create(work.filePath("list.db"));
        {
            // The inner block closes this connection once the list is filled, before the run opens
            // the same file through its source.
            db::Connection c(cn);
            c.executeNonQuery("CREATE TABLE list (n INTEGER, address TEXT)");
            int n = 0;
            // Rows are numbered from 1, so the source's ORDER BY n gives back the order of the
            // argument. A null entry is stored as SQL NULL and not as empty text; the null address
            // test needs the difference.
            for (const QVariant& a : addresses)
                c.executeNonQuery("INSERT INTO list VALUES (?, ?)",
                          {Variant(++n), a.isNull() ? Variant::null() : Variant(a.toString())});
        }
        auto source = std::make_shared<DocSource>();
        source->setSourceType(DocSource::SQL);
        source->setConnStr(cn);
        source->setSource("SELECT address FROM list ORDER BY n");
        task->DocSources()->Add(source);
    }

    // Index 0 is the line logged last. An empty pane gives one empty string, not an empty list, so
    // at(0) can be read in either case.
    QStringList paneLines() { return browser->selPane().Text().split("\r\n"); }

    QTemporaryDir work;
    std::shared_ptr<ScriptedWebToolWindows> tools;
};

TEST_F(AutomatedRunTest, RunsOverEveryAddressIntoTheStoreAndLogsNewestFirst)
{
    ASSERT_NO_FATAL_FAILURE(markUpPriceTable());
    const QString folder = pageFolder("pages", {"a.htm", "b.htm", "c.htm"});
    tools->wizard = [&](const std::shared_ptr<Task>& task) { addPathSource(task, folder); };
    const QString a = QDir(folder).filePath("a.htm");
    const QString b = QDir(folder).filePath("b.htm");
    const QString c = QDir(folder).filePath("c.htm");
    // The first address is logged before the browser is asked for it.
    QString paneAtFirstNavigation;
    QObject::connect(view, &IBrowser::BeforeNavigate2, [&](const QString&, bool, bool&) {
        // Only the first navigation finds the string empty; the later ones leave the kept text as
        // it is.
        if (paneAtFirstNavigation.isEmpty())
            paneAtFirstNavigation = browser->selPane().Text();
    });
    // The click returns with the first page asked for but not loaded, so the checks that follow
    // see the run in its waiting state.
    browser->toolClick("ID_AutomationWizard");
    ASSERT_EQ(tools->calls, QStringList{"automationWizard(task,job)"});
    EXPECT_EQ(paneAtFirstNavigation, "Navigating to " + a + "\r\nStarting Automatic Extraction...");
    EXPECT_EQ(view->lastAddress(), a);
    EXPECT_EQ(helper().pageLoadMode(), CBrowserHelper::LoadAutomated);
    EXPECT_TRUE(browser->tools().isEnabled("ID_Pause"));
    EXPECT_TRUE(view->suppressingScriptDialogs());  // a run never waits for a page's dialog

    // Each completion extracts the page and asks for the next, so lastAddress() names another file
    // in each turn: a, then b, then c. After c the list is at its end.
    for (int i = 0; i < 3; ++i)
        view->completeWithFile(view->lastAddress());

    EXPECT_TRUE(top.reports().isEmpty()) << top.reports().join("\n").toStdString();
    EXPECT_EQ(runs->calls.count("runProgress(real)"), 3);
    // Three pages with four rows each: 3 x 4 = 12.
    EXPECT_EQ(storedRows(), 12);
    QStringList sources;
    // Every row carries its page's address, so each address is expected four times in a row, in
    // the order of the run.
    for (const QString& page : {a, b, c})
        sources << page << page << page << page;
    EXPECT_EQ(storedSources(), sources);
    const QString done = "Automation Complete! " + Date::fromParts(2026, 3, 4, 13, 14, 15).generalText(QLocale());
    // Read from the bottom up this is the order of events: the start, two lines for each of the
    // three pages, and the end, eight lines in all.
    EXPECT_EQ(paneLines(), (QStringList{done, c + " Extraction Complete.", "Navigating to " + c,
                                        b + " Extraction Complete.", "Navigating to " + b,
                                        a + " Extraction Complete.", "Navigating to " + a,
                                        "Starting Automatic Extraction..."}));
    EXPECT_FALSE(browser->tools().isEnabled("ID_Pause"));
    EXPECT_EQ(helper().pageLoadMode(), CBrowserHelper::LoadBrowse);
    EXPECT_FALSE(view->suppressingScriptDialogs());
    // Plain browsing again: the next page is not extracted.
    view->Navigate(a);
    // The run is over, so this load adds no extraction and the count stays at 3.
    view->completeWithFile(a);
    EXPECT_EQ(runs->calls.count("runProgress(real)"), 3);
}

// A page the run cannot work on is skipped and its log line says so, with
// the page's address and the reason, never "Extraction Complete.": one the
// HTML layer refuses once read, one whose view stops while it loads. Each
// is reported once; the pages around them are extracted.
TEST_F(AutomatedRunTest, SkipsThePagesItCannotWorkOnAndNamesThemWithTheReason)
{
    ASSERT_NO_FATAL_FAILURE(markUpPriceTable());
    const QString folder = pageFolder("pages", {"a.htm", "b.htm", "c.htm", "d.htm"});
    tools->wizard = [&](const std::shared_ptr<Task>& task) { addPathSource(task, folder); };
    const QString a = QDir(folder).filePath("a.htm");
    const QString b = QDir(folder).filePath("b.htm");
    const QString c = QDir(folder).filePath("c.htm");
    const QString d = QDir(folder).filePath("d.htm");
    browser->toolClick("ID_AutomationWizard");
    view->completeWithFile(a);
    ASSERT_EQ(view->lastAddress(), b);
    // Armed only when a is finished, so the next parse is that of b. Armed before the first
    // completion it would hit a instead.
    html::failNextParseAt(html::ParseStep::Convert);
    view->completeWithFile(b);
    ASSERT_EQ(view->lastAddress(), c);
    // The view ends while c is still loading, so c is never completed; the run has to go on to d
    // without that.
    view->endView(QStringLiteral("its renderer crashed (exit code 11)"));
    // Lets events still pending after the view's end be handled before the test looks for d.
    QCoreApplication::processEvents();
    ASSERT_EQ(view->lastAddress(), d);
    view->completeWithFile(d);

    // The two skipped pages differ in their reason: b carries the text of a page that could not be
    // read, c that of a view that ended. Both are built from the program's own texts, so a change
    // of wording needs no edit here.
    const QString unread = CBrowserHelper::kPageNotReadText + html::tooComplexText();
    const QString stopped = CBrowserHelper::viewEndedText(c, QStringLiteral("its renderer crashed (exit code 11)"));
    const QString done = "Automation Complete! " + Date::fromParts(2026, 3, 4, 13, 14, 15).generalText(QLocale());
    EXPECT_EQ(paneLines(), (QStringList{done, d + " Extraction Complete.", "Navigating to " + d,
                                        c + " was skipped. " + stopped, "Navigating to " + c,
                                        b + " was skipped. " + unread, "Navigating to " + b,
                                        a + " Extraction Complete.", "Navigating to " + a,
                                        "Starting Automatic Extraction..."}))
        << browser->selPane().Text().toStdString();
    // The page it could not read is no program failure; the view that
    // stopped is reported.
    ASSERT_EQ(top.reports().size(), 1) << top.reports().join("\n").toStdString();
    // Only the start is compared, as the report may go on after the reason.
    EXPECT_TRUE(top.reports()[0].startsWith(stopped)) << top.reports()[0].toStdString();
    EXPECT_EQ(runs->calls.count("runProgress(real)"), 2);
    // Only a and d are stored: 2 x 4 = 8.
    EXPECT_EQ(storedRows(), 8);
    EXPECT_EQ(helper().pageLoadMode(), CBrowserHelper::LoadBrowse);
}

// Each row is read as the run of its task reads it: a relative row goes
// where the task's static base puts it, blanks around a row go, and a row
// the reader cannot read is skipped with the reason, loads nothing and is
// named at the run's end; the rows after it run.
TEST_F(AutomatedRunTest, ReadsEachRowAsTheRunsTaskReadsIt)
{
    ASSERT_NO_FATAL_FAILURE(markUpPriceTable());
    const QString page = QDir(pageFolder("pages", {"a.htm"})).filePath("a.htm");
    const QString unreadable = QStringLiteral("intranet:8080/x");
    tools->wizard = [&](const std::shared_ptr<Task>& task) {
        task->TemplateHttpClient()->setStaticRelativeUrlString(QStringLiteral("http://127.0.0.1:9/dir/"));
        addSqlSource(task, {unreadable, page, QStringLiteral(" b.htm ")});
    };
    const int before = view->navigated().size();
    browser->toolClick("ID_AutomationWizard");
    // mid(before) leaves out the navigations made while the datapage was built. What remains is
    // the file page alone, so the unreadable row in front of it caused no navigation.
    ASSERT_EQ(view->navigated().mid(before), QStringList{page});
    view->completeWithFile(page);
    ASSERT_EQ(view->navigated().mid(before), (QStringList{page, "http://127.0.0.1:9/dir/b.htm"}));
    // The content is handed over together with the address, so nothing has to answer at that
    // address.
    view->completeWithHtml(startPage(), "http://127.0.0.1:9/dir/b.htm");

    const QString why = "The address " + unreadable + " cannot be read: its scheme \"intranet\" is not one the "
                        "browser opens; a web address starts with http:// or https://";
    const QStringList lines = paneLines();
    // Stops here on a short log, since lines[0] and the five lines after it are read next.
    ASSERT_GE(lines.size(), 6) << browser->selPane().Text().toStdString();
    EXPECT_TRUE(lines[0].startsWith("Automation Complete! ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(unreadable + ".")) << lines[0].toStdString();
    // The two lines of one page can name it differently: "Navigating to" shows the row without its
    // blanks, b.htm, and the completion line shows the full address that was loaded.
    EXPECT_EQ(lines.mid(1, 5), (QStringList{"http://127.0.0.1:9/dir/b.htm Extraction Complete.", "Navigating to b.htm",
                                            page + " Extraction Complete.", "Navigating to " + page,
                                            unreadable + " was skipped. " + why}));
    // The unreadable row stores nothing, so the two other pages give 2 x 4 = 8.
    EXPECT_EQ(storedRows(), 8);
    EXPECT_TRUE(top.reports().isEmpty()) << top.reports().join("\n").toStdString();
}

TEST_F(AutomatedRunTest, PauseSkipsNoAddressAndTwoSourcesRunInOrder)
{
    ASSERT_NO_FATAL_FAILURE(markUpPriceTable());
    const QString first = pageFolder("one", {"p.htm"});
    const QString second = pageFolder("two", {"q.htm", "r.htm"});
    tools->wizard = [&](const std::shared_ptr<Task>& task) {
        addPathSource(task, first);
        addPathSource(task, second);
    };
    const QString p = QDir(first).filePath("p.htm");
    const QString q = QDir(second).filePath("q.htm");
    const QString r = QDir(second).filePath("r.htm");
    browser->toolClick("ID_AutomationWizard");
    EXPECT_EQ(view->lastAddress(), p);
    view->completeWithFile(p);
    // The first source is used up after p, and the run goes on to the second source without
    // another click.
    EXPECT_EQ(view->lastAddress(), q);

    // Paused while q loads: q completes without extraction, the run waits.
    browser->toolClick("ID_Pause");
    EXPECT_TRUE(helper().isPaused());
    EXPECT_TRUE(browser->tools().isEnabled("ID_Pause"));
    // The count stays at 1, from p. The mode stays LoadAutomated, because a pause holds the run
    // and does not end it.
    view->completeWithFile(q);
    EXPECT_EQ(runs->calls.count("runProgress(real)"), 1);
    EXPECT_EQ(helper().pageLoadMode(), CBrowserHelper::LoadAutomated);
    EXPECT_EQ(view->lastAddress(), q);

    // Resumed: q is loaded again and extracted, then r.
    const int before = view->navigated().size();
    // The same tool pauses and resumes; which of the two it does depends on isPaused().
    browser->toolClick("ID_Pause");
    EXPECT_FALSE(helper().isPaused());
    // Resuming makes exactly one navigation, and it goes to q again. Going on with the next
    // address instead would lose q's rows.
    ASSERT_EQ(view->navigated().size(), before + 1);
    EXPECT_EQ(view->lastAddress(), q);
    view->completeWithFile(q);
    EXPECT_EQ(view->lastAddress(), r);
    view->completeWithFile(r);
    // p, q and r are extracted once each, which gives 3 extractions and 3 x 4 = 12 rows; the load
    // of q completed during the pause added none.
    EXPECT_EQ(runs->calls.count("runProgress(real)"), 3);
    EXPECT_EQ(storedRows(), 12);
    EXPECT_TRUE(paneLines().at(0).startsWith("Automation Complete! "));
    EXPECT_EQ(helper().pageLoadMode(), CBrowserHelper::LoadBrowse);

    // The list is at its end now: no move, "EOF" again.
    EXPECT_EQ(helper().GetNextUrl(), QStringLiteral("EOF"));
    EXPECT_EQ(helper().GetNextUrl(), QStringLiteral("EOF"));
}

// Rows taken on the datapage's own sample page (shown from its template
// copy) record the address the datapage was made from, on every road that
// writes them; a page browsed to afterwards records its own address.
TEST_F(AutomatedRunTest, RowsTakenOnTheSamplePageRecordTheAddressTheDatapageWasMadeFrom)
{
    ASSERT_NO_FATAL_FAILURE(markUpPriceTable());
    const QString made = QStringLiteral("http://127.0.0.1:9/start");
    // This check and the next make sure the two addresses differ. If they were equal, the test
    // could not tell which of them the rows record.
    ASSERT_EQ(plugin()->ActiveDPage()->TemplateURL(), made);
    ASSERT_NE(view->LocationURL(), made);  // the template copy is shown
    const QStringList fourTimes{made, made, made, made};

    browser->toolClick("ID_ExtractToDatabase");
    EXPECT_EQ(storedSources(), fourTimes);

    // The result window's Save to Datastore takes the same road.
    browser->toolClick("ID_DPageTestExtraction");
    ASSERT_EQ(runs->results.size(), 1u);
    const QStringList grid = runs->storedRows(0);
    // The result grid is checked before anything is saved from it: four rows, each with the
    // original address among its fields.
    ASSERT_EQ(grid.size(), 4);
    for (const QString& row : grid)
        EXPECT_TRUE(row.split('|').contains(made)) << row.toStdString();
    helper().ExtractDirectlyToDataStore();
    // Exactly eight rows: four from the tool click and four from this call. The test extraction
    // between them stored none.
    EXPECT_EQ(storedSources(), fourTimes + fourTimes);

    // Another page keeps its own address.
    const QString other = QDir(pageFolder("pages", {"other.htm"})).filePath("other.htm");
    view->Navigate(other);
    view->completeWithFile(other);
    browser->toolClick("ID_ExtractToDatabase");
    // The first eight rows come from the two passes over the sample page, so mid(8) leaves those
    // of the other page.
    EXPECT_EQ(storedSources().mid(8), (QStringList{other, other, other, other}));
    EXPECT_TRUE(top.reports().isEmpty()) << top.reports().join("\n").toStdString();
}

// A URL field on the sample page makes its relative links absolute against
// the address the datapage was made from, as on the page itself.
TEST_F(AutomatedRunTest, AUrlFieldOnTheSamplePageResolvesLinksAgainstThePagesAddress)
{
    QString html = startPage();
    // One link of each form, with the address expected for the page /docs/lib/page.html.
    // "../c-api/apple.html#frag" goes up to /docs/ and keeps its fragment, "pear.html" stays in
    // /docs/lib/, "/fig?x=1" starts at the root and keeps its query, and the full address is left
    // unchanged.
    const struct {
        const char* name;
        const char* href;
        const char* absolute;
    } links[] = {{"Apple", "../c-api/apple.html#frag", "http://127.0.0.1:9/docs/c-api/apple.html#frag"},
                 {"Pear", "pear.html", "http://127.0.0.1:9/docs/lib/pear.html"},
                 {"Fig", "/fig?x=1", "http://127.0.0.1:9/fig?x=1"},
                 {"Plum", "http://127.0.0.1:9/elsewhere/plum", "http://127.0.0.1:9/elsewhere/plum"}};
    // The name stays as the link's text, so the table keeps its four rows and only gains links.
    for (const auto& l : links)
        html.replace(QStringLiteral("<td>%1</td>").arg(l.name),
                     QStringLiteral("<td><a href=\"%1\">%2</a></td>").arg(l.href, l.name));
    const QString address = QStringLiteral("http://127.0.0.1:9/docs/lib/page.html");
    // The fixture's first page lies at the root, where "pear.html" would become /pear.html. The
    // /docs/lib/ in the expected results therefore has to come from the page opened next.
    ASSERT_EQ(view->lastAddress(), QStringLiteral("http://127.0.0.1:9/start"));
    view->Navigate(address);
    view->completeWithHtml(html, address);
    ASSERT_NO_FATAL_FAILURE(newDatapage());
    ASSERT_NO_FATAL_FAILURE(addPriceTable(QStringLiteral("<tr><td><a")));
    // The first link's href is selected as it is written in the page, still relative, so the
    // field's values need a base before they are full addresses.
    paneSelects("../c-api/apple.html#frag");
    browser->toolClick("ID_AddField");
    ASSERT_TRUE(plugin()->ActiveAttrib());
    // Set before the save and the extraction, so the rows are stored with the field already
    // treated as an address.
    plugin()->ActiveAttrib()->setColumnType("Url");
    const QString column = plugin()->ActiveAttrib()->ColumnName();
    plugin()->ActiveEnt()->setDBConnStr(storeCnStr());
    browser->toolClick("ID_DPageSave");
    browser->toolClick("ID_ExtractToDatabase");
    ASSERT_TRUE(top.reports().isEmpty()) << top.reports().join("\n").toStdString();

    db::Connection out(storeCnStr());
    const QString table = OutputTableName(plugin()->ActiveEnt()->TableName(), false, QString(), out.kind());
    QStringList stored;
    for (const auto& row : out.execute("SELECT " + out.quoteIdentifier(column) + ", meta_source_uri FROM " +
                                           out.quoteIdentifier(table) + " ORDER BY rowid", {}).rows()) {
        stored << row.at(0).toString();
        EXPECT_EQ(row.at(1).toString(), address);
    }
    QStringList expected;
    for (const auto& l : links)
        expected << QString::fromLatin1(l.absolute);
    // Joined into single strings, so one comparison covers number, order and content, and a
    // failure prints the lists in readable form.
    EXPECT_EQ(stored.join('\n').toStdString(), expected.join('\n').toStdString());
}

// Closing the editor window ends a run under way or paused: the page being
// extracted writes nothing (its rows go with its transaction), what earlier
// pages wrote stays, no later page is loaded or extracted, and the window
// says once that it closed, so the program ends with it.
enum class CloseWhen { DuringAnExtraction, WhilePaused, WhileAPageLoads };
// One way of closing the window. With pauseAndRunAgain the run is paused and the wizard started
// once more, so page a is extracted twice and 8 rows stand in the store at the close, not 4.
struct CloseCase {
    const char* name;
    bool pauseAndRunAgain;
    CloseWhen when;
};

// googletest finds this by its name and prints the case's name in failures; without it the bytes
// of the struct would be shown.
void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class ClosingDuringARunTest : public AutomatedRunTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(ClosingDuringARunTest, EndsTheRunAndNothingIsWrittenAfterIt)
{
    const CloseCase c = GetParam();
    ASSERT_NO_FATAL_FAILURE(markUpPriceTable());
    const QString folder = pageFolder(QStringLiteral("pages"), {"a.htm", "b.htm", "c.htm"});
    tools->wizard = [&](const std::shared_ptr<Task>& task) { addPathSource(task, folder); };
    // Shown first, so that the later check for an invisible window proves something.
    browser->show();
    QSignalSpy closed(browser.get(), &Browser::windowClosed);
    browser->toolClick("ID_AutomationWizard");
    view->completeWithFile(view->lastAddress());  // a: 4 rows
    ASSERT_EQ(storedRows(), 4);
    if (c.pauseAndRunAgain) {
        browser->toolClick("ID_Pause");
        ASSERT_TRUE(helper().isPaused());
        // Starting again also lifts the pause, and the run begins at the head of the list, which
        // is why a is completed a second time.
        browser->toolClick("ID_AutomationWizard");  // the same list again, from its start
        ASSERT_FALSE(helper().isPaused());
        view->completeWithFile(view->lastAddress());  // a again: 4 more
        ASSERT_EQ(storedRows(), 8);
    } else if (c.when == CloseWhen::WhilePaused) {
        browser->toolClick("ID_Pause");
        ASSERT_TRUE(helper().isPaused());
    }
    // Holds in every case: a is done, and b has been asked for but not completed.
    ASSERT_EQ(view->lastAddress(), QDir(folder).filePath("b.htm"));
    const qint64 before = storedRows();
    // Kept in a smart pointer of the test's own, so the object is still there after the close even
    // if the window lets go of it.
    const auto run = plugin()->ActiveDPage()->DataPage();
    int progress = 0;
    QMetaObject::Connection closer;
    if (c.when == CloseWhen::DuringAnExtraction) {
        // Closed as the page's first row is done: its extraction is under way.
        closer = QObject::connect(run.get(), &DataPage::OnProgressChange, [&](qint32, qint32) {
            // Only the first report closes the window, but the counter goes on, so a row handled
            // after the close would show as 2.
            if (++progress == 1) {
                EXPECT_TRUE(run->IsExtracting());
                // The close runs inside the extraction's own signal, so the extraction is still on
                // the call stack and has to end itself once the handler returns.
                browser->window()->close();
            }
        });
        view->completeWithFile(view->lastAddress());
    } else {
        browser->window()->close();
    }
    // The handler refers to local variables of this test, so it is taken off when it is no longer
    // needed. In the cases that close at another time the connection is empty and the call just
    // returns false.
    QObject::disconnect(closer);
    EXPECT_FALSE(browser->window()->isVisible());
    EXPECT_EQ(closed.count(), 1);
    if (c.when == CloseWhen::DuringAnExtraction) {
        EXPECT_EQ(progress, 1);  // no row after the close
    }
    // b has four rows, and the first was already handled when the window closed during its
    // extraction. The count is still 4, or 8 after a second start, so none of b's rows were kept.
    EXPECT_EQ(storedRows(), before);
    EXPECT_EQ(helper().pageLoadMode(), CBrowserHelper::LoadBrowse);
    EXPECT_FALSE(helper().isPaused());
    EXPECT_TRUE(view->stopped());
    // Nothing goes on: a page completing now is neither extracted nor
    // followed by another, and no command extracts.
    const QStringList loads = view->navigated();
    // c is the page the run would have come to after b, so completing it shows whether anything
    // still waits for pages.
    view->completeWithFile(QDir(folder).filePath("c.htm"));
    browser->toolClick("ID_ExtractToDatabase");
    EXPECT_EQ(view->navigated(), loads);
    EXPECT_EQ(storedRows(), before);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(top.reports().isEmpty()) << top.reports().join("\n").toStdString();
}

// Covers the three moments of closing, two of them after a pause and a new start. The lambda makes
// the name part of the test's name, where googletest takes only letters, digits and underscores,
// so new names must keep to those.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClosingDuringARunTest,
    ::testing::Values(CloseCase{"PausedRunAgainClosedWhileAPageIsExtracted", true, CloseWhen::DuringAnExtraction},
                      CloseCase{"ClosedWhileAPageIsExtracted", false, CloseWhen::DuringAnExtraction},
                      CloseCase{"ClosedWhilePaused", false, CloseWhen::WhilePaused},
                      CloseCase{"PausedRunAgainClosedWhileAPageLoads", true, CloseWhen::WhileAPageLoads}),
    [](const ::testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.name); });

// The run's end names the pages not stored whole up to the limit and
// counts the rest.
TEST(UnstoredPagesTextTest, NamesPagesUpToTheLimitAndCountsTheRest)
{
    // Gives n different addresses numbered from 1: n = 2 gives .../p1 and .../p2, and n = 0 an
    // empty list.
    const auto pages = [](int n) {
        QStringList p;
        for (int i = 1; i <= n; ++i)
            p << QStringLiteral("http://127.0.0.1:9/p%1").arg(i);
        return p;
    };
    // The cases are built around the constant, so they follow a changed limit. Their plural
    // wording assumes a limit of at least 2.
    const int most = CBrowserHelper::kMostPagesNamed;
    const QString named = pages(most).join(", ");
    const std::vector<std::pair<int, QString>> cases = {
        {0, ""},
        {1, "1 page was not stored whole: http://127.0.0.1:9/p1."},
        {most, QString::number(most) + " pages were not stored whole: " + named + "."},
        {most + 1, QString::number(most + 1) + " pages were not stored whole: " + named + " and 1 more."},
    };
    for (const auto& [count, said] : cases)
        EXPECT_EQ(CBrowserHelper::unstoredPagesText(pages(count)), said) << count;
}

TEST_F(AutomatedRunTest, NextAddressOnTheLastRowMovesPastItAndGivesEof)
{
    // No datapage is needed, because no page is completed and so nothing is extracted.
    openStartPage();
    tools->wizard = [&](const std::shared_ptr<Task>& task) {
        addSqlSource(task, {QStringLiteral("http://127.0.0.1:9/x"), QStringLiteral("http://127.0.0.1:9/y")});
    };
    browser->toolClick("ID_AutomationWizard");
    EXPECT_EQ(view->lastAddress(), "http://127.0.0.1:9/x");
    // Called directly, this moves the list on without a navigation. The first call gives the
    // second of the two rows; from then on the list is past its end, and asking again does not
    // start it over.
    EXPECT_EQ(helper().GetNextUrl(), "http://127.0.0.1:9/y");
    EXPECT_EQ(helper().GetNextUrl(), "EOF");
    EXPECT_EQ(helper().GetNextUrl(), "EOF");
}

TEST_F(AutomatedRunTest, ANullAddressEndsTheRunAndIsReported)
{
    ASSERT_NO_FATAL_FAILURE(markUpPriceTable());
    const QString page = QDir(pageFolder("pages", {"a.htm"})).filePath("a.htm");
    // QVariant() is null and becomes an SQL NULL in the list, behind one usable address.
    tools->wizard = [&](const std::shared_ptr<Task>& task) { addSqlSource(task, {page, QVariant()}); };
    browser->toolClick("ID_AutomationWizard");
    ASSERT_EQ(view->lastAddress(), page);
    // Taken after the first page was asked for, so an unchanged count later means that no further
    // address was tried.
    const int navigations = view->navigated().size();
    view->completeWithFile(page);
    // The page in front of the null row is still extracted; the run stops when it asks for the
    // next address.
    EXPECT_EQ(runs->calls.count("runProgress(real)"), 1);
    EXPECT_EQ(view->navigated().size(), navigations);
    EXPECT_EQ(helper().pageLoadMode(), CBrowserHelper::LoadBrowse);
    EXPECT_FALSE(helper().isPaused());
    EXPECT_FALSE(browser->tools().isEnabled("ID_Pause"));
    EXPECT_TRUE(paneLines().at(0).startsWith("Automation stopped: ")) << paneLines().at(0).toStdString();
    EXPECT_FALSE(view->suppressingScriptDialogs());
    // The log names the method in which the null address came up, so the failure can be told from
    // one in the extraction.
    EXPECT_TRUE(top.logText().contains("CBrowserHelper.GetNextUrl")) << top.logText().toStdString();
    // Later pages are plain browsing.
    view->Navigate(page);
    view->completeWithFile(page);
    EXPECT_EQ(runs->calls.count("runProgress(real)"), 1);
}

TEST_F(AutomatedRunTest, AFailedExtractionOrARefusedNavigationEndsTheRun)
{
    EXPECT_FALSE(browser->tools().isEnabled("ID_Pause"));
    // No datapage: the first page's extraction fails.
    openStartPage();
    tools->wizard = [&](const std::shared_ptr<Task>& task) {
        addSqlSource(task, {QStringLiteral("http://127.0.0.1:9/x"), QStringLiteral("http://127.0.0.1:9/y")});
    };
    browser->toolClick("ID_AutomationWizard");
    // The page itself loads properly; what fails is the extraction, which has no datapage to work
    // with.
    view->completeWithHtml(startPage());
    EXPECT_EQ(helper().pageLoadMode(), CBrowserHelper::LoadBrowse);
    EXPECT_TRUE(paneLines().at(0).startsWith("Automation stopped: ")) << paneLines().at(0).toStdString();
    EXPECT_TRUE(top.logText().contains("CBrowserHelper.ExtractDirectlyToDataStore")) << top.logText().toStdString();
    // The view still stands at the first address, so the failure ended the run before the second
    // was asked for.
    EXPECT_EQ(view->lastAddress(), "http://127.0.0.1:9/x");

    // Under the browse lock the run's navigation is refused: the run ends.
    helper().setIsBrowseLock(true);
    // Set for the second run only, with a single address, so the refusal meets the run's very
    // first navigation.
    tools->wizard = [&](const std::shared_ptr<Task>& task) {
        addPathSource(task, QStringLiteral("http://127.0.0.1:9/z"));
    };
    helper().LaunchAutomationWizard();
    // A refused address goes into the view's own list of refusals. No page will complete for it,
    // so the run has to end at the refusal and not wait for a load.
    EXPECT_EQ(view->refused().last(), "http://127.0.0.1:9/z");
    EXPECT_EQ(helper().pageLoadMode(), CBrowserHelper::LoadBrowse);
    EXPECT_EQ(paneLines().at(0), "Automation stopped: The navigation to http://127.0.0.1:9/z was refused.");
    EXPECT_FALSE(browser->tools().isEnabled("ID_Pause"));
    EXPECT_TRUE(top.logText().contains("was refused")) << top.logText().toStdString();
}

TEST_F(AutomatedRunTest, ACancelledWizardOrAnEmptyListStartsNothing)
{
    openStartPage();
    // A marker in the pane: a cancelled wizard has to leave the pane's text alone, while a started
    // run replaces it.
    browser->selPane().setText("kept");
    const int navigations = view->navigated().size();
    browser->toolClick("ID_AutomationWizard");  // no sources: cancelled
    EXPECT_EQ(browser->selPane().Text(), "kept");
    EXPECT_EQ(helper().pageLoadMode(), CBrowserHelper::LoadBrowse);
    EXPECT_EQ(view->navigated().size(), navigations);

    // The source exists but gives no rows, which is not the same as cancelling: the run starts,
    // clears the marker and writes its first line before it finds the list empty.
    tools->wizard = [&](const std::shared_ptr<Task>& task) { addSqlSource(task, {}); };
    browser->toolClick("ID_AutomationWizard");
    EXPECT_EQ(paneLines(), (QStringList{"No addresses were found in the list.", "Starting Automatic Extraction..."}));
    EXPECT_EQ(helper().pageLoadMode(), CBrowserHelper::LoadBrowse);
    EXPECT_EQ(view->navigated().size(), navigations);
    EXPECT_FALSE(browser->tools().isEnabled("ID_Pause"));
    // An empty list is told in the pane only and does not count as a failure.
    EXPECT_TRUE(top.reports().isEmpty()) << top.reports().join("\n").toStdString();
}

// ---- Frames ----

class FramesTest : public EditorBrowserFixture<RecordingTestRunWindows> {
protected:
    void SetUp() override
    {
        EditorBrowserFixture::SetUp();
        ASSERT_TRUE(strings.isValid());
        Settings settings;
        // Sends the written list into the temporary folder; it lands in the subfolder "Frames",
        // where framesFile() expects it.
        settings.PutOption("StringFileCreatePath", Variant(strings.path() + "/"), Settings::DataType::Str);
    }

    // A page made of two frames and no body, each frame with a full address that can be looked for
    // in the written list.
    static QString frameset()
    {
        return QStringLiteral("<html><head><title>Set</title></head><frameset cols=\"50%,50%\">"
                              "<frame src=\"http://127.0.0.1:9/left\"><frame src=\"http://127.0.0.1:9/right\">"
                              "</frameset></html>");
    }

    QString framesFile() const { return strings.path() + "/Frames/frames.htm"; }

    QTemporaryDir strings;
};

TEST_F(FramesTest, AFramesetPageOffersItsFramesAndYesShowsTheList)
{
    openStartPage();
    // A page without frames asks nothing, so the single question counted below belongs to the
    // frameset page.
    EXPECT_TRUE(prompter.questions().empty());
    // An earlier list in another letter case goes first.
    QDir().mkpath(strings.path() + "/FRAMES/old");
    // The answer is queued before the page completes, because the question comes up during the
    // completion.
    prompter.queueAnswer(prompt::Answer::Yes);
    view->Navigate("http://127.0.0.1:9/set");
    view->completeWithHtml(frameset());
    ASSERT_EQ(prompter.questions().size(), 1u);
    EXPECT_EQ(prompter.questions()[0].title, CBrowserHelper::kFramesTitle);
    EXPECT_EQ(prompter.questions()[0].text,
              "This page contains frames.  Each frame is separate webpage \r\nwith its own unique url.  A datapage "
              "can only extract data from one \r\npage at a time.  To create a datapage, you will need to choose a "
              "frame \r\nto work from.  Would you like to see a list of frames at this time?");
    // The old folder is spelled differently from the one written now, and the check counts on a
    // file system that tells the two spellings apart.
    EXPECT_FALSE(QDir(strings.path() + "/FRAMES").exists());
    ASSERT_EQ(view->lastAddress(), framesFile());
    view->completeWithFile(framesFile());
    QFile f(framesFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();  // UTF-16 after a byte-order mark, no terminating zero
    // Skips the two bytes of the mark and halves the rest to get the number of UTF-16 units: 202
    // bytes give 100 units. The units are read in the machine's own byte order.
    const QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    EXPECT_TRUE(text.contains("HTML Frames")) << text.toStdString();
    EXPECT_TRUE(text.contains("http://127.0.0.1:9/left")) << text.toStdString();
    EXPECT_EQ(prompter.questions().size(), 1u);  // the list page itself has no frames

    // No: nothing shown.
    prompter.queueAnswer(prompt::Answer::No);
    view->Navigate("http://127.0.0.1:9/set");
    view->completeWithHtml(frameset());
    // The view is still at the frameset page, so declining led to no further navigation.
    EXPECT_EQ(view->lastAddress(), "http://127.0.0.1:9/set");
    EXPECT_TRUE(top.reports().isEmpty()) << top.reports().join("\n").toStdString();
}

TEST_F(FramesTest, InlineFramesAskNothingAndShowFramesWritesTheListAgainUnderItsName)
{
    openStartPage();
    view->Navigate("http://127.0.0.1:9/inline");
    // An iframe sits inside an ordinary body, so the page can be worked on as it is and no
    // question is due.
    view->completeWithHtml("<html><body><iframe src=\"http://127.0.0.1:9/in\"></iframe></body></html>");
    EXPECT_TRUE(prompter.questions().empty());
    // The second turn finds the folder and the file left by the first and has to replace them.
    for (int i = 0; i < 2; ++i) {
        browser->toolClick("ID_ShowFrames");
        ASSERT_EQ(view->lastAddress(), framesFile());
        view->completeWithFile(framesFile());
    }
    // Exactly one file after two rounds, so the list is written again under its fixed name and not
    // beside the old one.
    EXPECT_EQ(QDir(strings.path() + "/Frames").entryList(QDir::Files), QStringList{"frames.htm"});
    EXPECT_TRUE(prompter.questions().empty());
    EXPECT_TRUE(top.reports().isEmpty()) << top.reports().join("\n").toStdString();
}

TEST_F(FramesTest, ALinkedFramesFolderLeavesItsTargetIntact)
{
    QTemporaryDir target;
    ASSERT_TRUE(target.isValid());
    QFile keep(target.filePath("keep.txt"));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    // The file stays empty; only its being there is checked later.
    keep.close();
    // The link's name differs from "Frames" only in letter case, so it looks like an earlier list
    // folder. Clearing it as one would delete what the target holds.
    ASSERT_TRUE(QFile::link(target.path(), strings.path() + "/frames"));
    openStartPage();
    browser->toolClick("ID_ShowFrames");
    EXPECT_TRUE(QFile::exists(target.filePath("keep.txt")));
    // The link itself stays as well, and the new list is still shown from "Frames".
    EXPECT_TRUE(QFileInfo(strings.path() + "/frames").isSymLink());
    EXPECT_EQ(view->lastAddress(), framesFile());

    // "/" as the folder: nothing is deleted there, whatever its content.
    Settings settings;
    settings.PutOption("StringFileCreatePath", Variant(QStringLiteral("/")), Settings::DataType::Str);
    browser->toolClick("ID_ShowFrames");
    EXPECT_TRUE(QFile::exists(target.filePath("keep.txt")));
}

}  // namespace
