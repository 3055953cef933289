/*
 * Tests the wizard's helper without a real window: a fake view holds the named controls and a fake
 * task collects the result, while settings and datapages live in a temporary rules database. Most
 * tests build a Wizard in one mode, fill controls directly or through PopulateCtrls, call
 * SaveValues as Finish would, and compare the task's sources, its source group and the reported
 * errors. Excel work goes to a fake that records calls, and questions go to a prompter whose
 * answers are queued beforehand. The last test swaps the fakes for the real task and Excel
 * adapters and reads a written workbook back.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "editor/shell/Tree.h"
#include "editor/webtools/CFrmAutomationHelper.h"
#include "editor/webtools/ExcelListsAdapter.h"
#include "editor/webtools/TaskAdapter.h"
#include "editor/webtools/WizardNavigation.h"
#include "editor/webtools/tests/FakeExcelLists.h"
#include "editor/webtools/tests/FakeWizardView.h"
#include "platform/data/Recordset.h"
#include "shared/design/CHTMLPlugin.h"
#include "shared/design/UI_Attrib.h"
#include "shared/design/UI_Attributes.h"
#include "shared/design/UI_DataPage.h"
#include "shared/design/UI_Entities.h"
#include "shared/design/UI_Entity.h"
#include "shared/jobs/DocSource.h"
#include "shared/jobs/DocSources.h"
#include "shared/jobs/Job.h"
#include "shared/jobs/Task.h"
#include "shared/model/Attrib.h"
#include "shared/rulesdb/Settings.h"
#include "tests/support/FailureOf.h"
#include "tests/support/RulesDbFixture.h"
#include "tests/support/ScriptedPrompter.h"

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// Member order matters: the database comes first so that it exists before everything else and goes
// last, and excel and view precede the helper, which is built from the one and given a pointer to
// the other.
struct Wizard {
    RulesDbFixture db;
    FakeWizardView view;
    std::shared_ptr<FakeExcelLists> excel = std::make_shared<FakeExcelLists>();
    CFrmAutomationHelper helper{excel};
    QTemporaryDir dir;

    explicit Wizard(qint32 mode)
    {
        view.mode_ = mode;
        helper.TheForm(&view);
    }
    // Stores a string option; call it before PopulateCtrls, which takes the default download
    // folder from there.
    void option(const char* name, const QString& value)
    {
        Settings().PutOption(QString::fromLatin1(name), Variant(value), Settings::DataType::Str);
    }
    // The sources' texts in task order, so one list comparison checks content, order and count
    // together.
    QStringList sources() const
    {
        QStringList out;
        for (const auto& s : view.task_.sources)
            out << s->Source();
        return out;
    }
};

// The error text expected for an oversized source. The caption stands before the bar and again
// after it, running straight into the length sentence without a space; an empty caption therefore
// gives "|The maximum length is ...".
QString tooLongReport(const QString& caption, const QString& src)
{
    return caption + u'|' + caption + QStringLiteral("The maximum length is 5500 characters.") + kCrLf + kCrLf +
           QStringLiteral("Source:  ") + src;
}

TEST(CFrmAutomationHelper, SourcesUpTo5500CharactersAreAddedOneMoreIsRefusedWithTheModesCaption)
{
    // One letter plus 5499 makes exactly 5500 characters, the longest source accepted; over has
    // 5501.
    const QString ok = QStringLiteral("h") + QString(5499, u'x');
    const QString over = ok + u'y';
    {
        Wizard w(WizardNavigation::Manual);
        // The line break is not part of the source, so it does not count towards the 5500. It has
        // to be there all the same: a single line without one gives no source.
        w.view.setText("rtbManualEntry", ok + kCrLf);
        EXPECT_TRUE(w.helper.SaveValues());
        EXPECT_EQ(w.sources(), QStringList{ok});
        w.view.setText("rtbManualEntry", over + kCrLf);
        EXPECT_FALSE(w.helper.SaveValues());
        EXPECT_EQ(w.sources(), QStringList{ok});  // the earlier list is not touched
        EXPECT_EQ(w.view.errors, QStringList{tooLongReport("One or more paths are too long.", over)});
    }
    {
        // In SQL mode the limit is checked on the statement, and the connection string travels
        // separately into ConnStr.
        Wizard w(WizardNavigation::SQL);
        w.view.setText("txtCnStr", "Provider=SQLite;Data Source=/x.db");
        w.view.setText("txtSQL", ok);
        EXPECT_TRUE(w.helper.SaveValues());
        EXPECT_EQ(w.view.task_.sources.at(0)->ConnStr(), QStringLiteral("Provider=SQLite;Data Source=/x.db"));
        EXPECT_EQ(w.view.task_.sources.at(0)->SourceType(), DocSource::SQL);
        w.view.setText("txtSQL", over);
        EXPECT_FALSE(w.helper.SaveValues());
        EXPECT_EQ(w.view.errors, QStringList{tooLongReport("The SQL statement is too long.", over)});
    }
    {
        Wizard w(WizardNavigation::Excel);
        w.view.setValue("optExistingExcel", true);
        const QString book = w.dir.filePath("list.xlsx");
        // The temporary QFile creates an empty workbook and closes it at the end of the statement,
        // so the box names a file that exists.
        QFile(book).open(QIODevice::WriteOnly);
        w.view.setText("txtExcelExisting", book);
        // The book's path is short here. What gets measured and reported is the statement the
        // Excel lists supply, even though the caption speaks of the path.
        w.excel->defaultSelect = over;
        EXPECT_FALSE(w.helper.SaveValues());
        EXPECT_TRUE(w.view.task_.sources.empty());
        EXPECT_EQ(w.view.errors, QStringList{tooLongReport("The path to the Excel file is too long.", over)});
    }
    // The report is raised directly, so no oversized source has to be prepared for these modes.
    // Mode 7 shows that a mode without its own caption still reports, with an empty one.
    const struct {
        qint32 mode;
        const char* caption;
    } captions[] = {{2, "The path to the Folder is too long."}, {3, "The SQL statement is too long."}, {7, ""}};
    for (const auto& c : captions) {
        Wizard w(c.mode);
        w.helper.RaiseDocSourceIsTooLong("s");
        EXPECT_EQ(w.view.errors, QStringList{tooLongReport(QString::fromLatin1(c.caption), "s")}) << c.mode;
    }
}

TEST(CFrmAutomationHelper, ManualLinesSplitAtCrLfAndLoseOnlyBlanks)
{
    // The text needs at least one CRLF to give a source: "a" alone gives none, yet in "  a  \r\nb"
    // the unterminated last line counts. Spaces around a line are trimmed and blank lines dropped,
    // while a leading tab stays part of the source.
    const struct {
        const char* text;
        bool built;
        QStringList sources;
    } cases[] = {
        {"a\r\n\r\n   \r\nb\r\n", true, {"a", "b"}},
        {"a", false, {}},
        {"", false, {}},
        {"a\r\n", true, {"a"}},
        {"\tx\r\n", true, {"\tx"}},
        {"  a  \r\nb", true, {"a", "b"}},
    };
    for (const auto& c : cases) {
        Wizard w(WizardNavigation::Manual);
        w.view.setText("rtbManualEntry", QString::fromLatin1(c.text));
        EXPECT_EQ(w.helper.SaveValues(), c.built) << c.text;
        EXPECT_EQ(w.sources(), c.sources) << c.text;
        // Finding no address makes SaveValues return false without a message, unlike an oversized
        // line.
        EXPECT_TRUE(w.view.errors.isEmpty());
        // The group is expected in the failing cases as well, so it must be set whether or not a
        // source was built.
        EXPECT_EQ(w.view.task_.displaySrcType, PathGroup);
        for (const auto& s : w.view.task_.sources)
            EXPECT_EQ(s->SourceType(), DocSource::path);
    }
}

TEST(CFrmAutomationHelper, ARepeatedFinishNeverDuplicatesOrMixesSources)
{
    Wizard w(WizardNavigation::Manual);
    // One character over the limit, placed after two good lines so that the failure comes when
    // part of the list has already been read.
    const QString longLine(5501, u'z');
    w.view.setText("rtbManualEntry", "http://a/" + kCrLf + "http://b/" + kCrLf + longLine + kCrLf);
    EXPECT_FALSE(w.helper.SaveValues());
    // The list is all or nothing: a bad third line must not leave the first two in the task.
    EXPECT_TRUE(w.view.task_.sources.empty());  // not the first two lines
    EXPECT_EQ(w.view.errors.size(), 1);
    EXPECT_EQ(w.view.task_.displaySrcType, PathGroup);  // set by the failing Finish too
    w.view.setText("rtbManualEntry", "http://a/" + kCrLf + "http://b/" + kCrLf + "http://c/" + kCrLf);
    EXPECT_TRUE(w.helper.SaveValues());
    EXPECT_EQ(w.sources(), (QStringList{"http://a/", "http://b/", "http://c/"}));
    // A second Finish with the same text replaces the list. If it appended, six sources would be
    // found instead of three.
    EXPECT_TRUE(w.helper.SaveValues());
    EXPECT_EQ(w.sources().size(), 3);

    // A failed manual Finish, then the SQL source: only the SQL source.
    w.view.setText("rtbManualEntry", longLine + kCrLf);
    EXPECT_FALSE(w.helper.SaveValues());
    // The same helper and view go on in another mode, as when the user steps back and picks a
    // different source; nothing of the manual attempt may remain in the task.
    w.view.mode_ = WizardNavigation::SQL;
    w.view.setText("txtCnStr", "DSN=x");
    w.view.setText("txtSQL", "SELECT u FROM t");
    EXPECT_TRUE(w.helper.SaveValues());
    EXPECT_EQ(w.sources(), QStringList{"SELECT u FROM t"});
    EXPECT_EQ(w.view.task_.displaySrcType, SQLGroup);
}

// The connection string decides how names are quoted: brackets and a "$" after the sheet name for
// an Excel file, backquotes for the MySQL provider, double quotes for the local named instance and
// brackets for another SQL Server. A closing quote inside a name is doubled, so column a]b becomes
// [a]]b] and a"b becomes "a""b".
TEST(CFrmAutomationHelper, DatapageStatementsQuoteNamesByTheDatasetsStore)
{
    RulesDbFixture db;
    // %1 takes the catalog name. Shop and ExcelReports must give the same quoting, because the
    // server and not the catalog makes the difference.
    const QString own = QStringLiteral("Provider=SQLOLEDB;Initial Catalog=%1;Data Source=(local)\\TallowindStd");
    const QString jet = QStringLiteral(
        "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/srv/l.xlsx;Extended Properties=\"Excel 8.0;HDR=Yes\"");
    // Statements are compared character by character, including the space before the line breaks
    // and the one before <> that the Excel form has and the others lack.
    const struct {
        QString cnStr;
        const char* column;
        const char* table;
        const char* statement;
    } cases[] = {
        {jet, "Link", "Sheet1", "SELECT DISTINCT [Link] \r\nFROM [Sheet1$] \r\nWHERE  [Link] <> '' AND NOT [Link] IS NULL"},
        {own.arg("Shop"), "url", "Links",
         "SELECT DISTINCT \"url\" \r\nFROM \"Links\" \r\nWHERE  \"url\"<> '' AND NOT \"url\" IS NULL"},
        {own.arg("ExcelReports"), "url", "Links",
         "SELECT DISTINCT \"url\" \r\nFROM \"Links\" \r\nWHERE  \"url\"<> '' AND NOT \"url\" IS NULL"},
        {"Provider=MySQLProv;Data Source=shop;Location=db.example;User ID=u", "url", "Links",
         "SELECT DISTINCT `url` \r\nFROM `Links` \r\nWHERE  `url`<> '' AND NOT `url` IS NULL"},
        {"Provider=SQLOLEDB;Data Source=db01;Initial Catalog=Sales", "url", "Links",
         "SELECT DISTINCT [url] \r\nFROM [Links] \r\nWHERE  [url]<> '' AND NOT [url] IS NULL"},
        {jet, "a]b", "t]x", "SELECT DISTINCT [a]]b] \r\nFROM [t]]x$] \r\nWHERE  [a]]b] <> '' AND NOT [a]]b] IS NULL"},
        {own.arg("Shop"), "a\"b", "t\"x",
         "SELECT DISTINCT \"a\"\"b\" \r\nFROM \"t\"\"x\" \r\nWHERE  \"a\"\"b\"<> '' AND NOT \"a\"\"b\" IS NULL"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CFrmAutomationHelper::fieldStatement(c.cnStr, c.column, c.table), QString::fromLatin1(c.statement))
            << c.cnStr.toStdString();

    // The own-server statement, run through the source's address list.
    db.exec("CREATE TABLE Links (url TEXT)");
    // Five rows cover what the statement filters: DISTINCT merges the two 'a' rows and the WHERE
    // clause drops the empty string and the NULL, which leaves a and b.
    db.exec("INSERT INTO Links (url) VALUES ('a'), ('a'), (''), (NULL), ('b')");
    DocSource src;
    src.setSourceType(DocSource::SQL);
    src.setConnStr(RulesDbFixture::rulesCnStr());
    src.setSource(CFrmAutomationHelper::fieldStatement(src.ConnStr(), "url", "Links"));
    db::Recordset rs = src.UriList();
    QStringList listed;
    for (rs.moveFirst(); !rs.eof(); rs.moveNext())
        listed << rs.value(qint32(0)).toString();
    // The statement has no ORDER BY, so the rows are sorted here before the comparison.
    listed.sort();
    EXPECT_EQ(listed, (QStringList{"a", "b"}));
}

// A datapage of one dataset with the given fields (column types), saved in the rules database.
struct SavedPage {
    std::shared_ptr<UI_DataPage> page = UI_DataPage::create();
    std::shared_ptr<UI_Entity> set = UI_Entity::create();
    std::vector<std::shared_ptr<UI_Attrib>> fields;

    // Needs a live rules database, since SaveAll writes the page, its dataset and its fields at
    // the end. Names count from 0 while the number given to Add counts from 1, so the first type
    // yields "Field 0" with column "col0", added with 1.
    explicit SavedPage(const QStringList& types)
    {
        page->setDisplayName("Shop");
        page->setTemplateFileName("D_x.htm");
        page->setTemplatePath("/t/D_x.htm");
        page->setTemplateURL("http://example.test/shop");
        page->Entities()->Add(set, QString(), true);
        set->setEntityName("Items");
        set->setTableName("Items");
        set->setDBConnStr(RulesDbFixture::rulesCnStr());
        int n = 0;
        for (const QString& type : types) {
            auto field = UI_Attrib::create();
            set->Attributes()->Add(field, QString(), n + 1, false);
            field->setDisplayName(QStringLiteral("Field %1").arg(n));
            field->setColumnName(QStringLiteral("col%1").arg(n));
            field->setColumnType(type);
            field->setStartTag("<td>");
            field->setEndTag("</td>");
            fields.push_back(field);
            ++n;
        }
        page->SaveAll();
    }
    // Tree keys are the object's id behind a prefix, "A_" for a field and "E_" for the dataset;
    // they must match the keys LoadDPageIntoTree gives its nodes.
    QString a(int i) const { return "A_" + fields[size_t(i)]->Id(); }
    QString e() const { return "E_" + set->Id(); }
};

TEST(CFrmAutomationHelper, TheDatapageTreeMarksUrlFieldsOnceAndGivesTheFirstTickedField)
{
    Wizard w(WizardNavigation::DPage);
    // Both spellings, "URL" and "url", have to be recognised, and the RAW fields at either end
    // must stay unmarked.
    SavedPage p({"RAW", "URL", "url", "RAW"});
    w.helper.LoadDPageIntoTree(p.page);
    TreeCtrl& tree = w.view.tree_;
    w.helper.HighlightUrlFields(tree);
    // Whole captions are compared, so a second " (Url)" added by repeated marking would fail the
    // test as surely as a missing one.
    EXPECT_EQ(tree.Caption(p.a(0)), QStringLiteral("Field 0"));
    EXPECT_EQ(tree.Caption(p.a(1)), QStringLiteral("Field 1 (Url)"));
    EXPECT_EQ(tree.Caption(p.a(2)), QStringLiteral("Field 2 (Url)"));
    EXPECT_EQ(tree.item(p.a(1))->foreground(0).color(), QColor(0, 0, 255));

    // Nothing ticked: no source, no message.
    EXPECT_FALSE(w.helper.SaveValues());
    EXPECT_TRUE(w.view.errors.isEmpty());
    // With nothing ticked the task's list is not even replaced by an empty one, so earlier sources
    // would survive.
    EXPECT_EQ(w.view.task_.replacements, 0);
    // A ticked dataset node is no field; of two ticked fields the first in tree order wins.
    tree.setChecked(p.e(), true);
    // Field 3 is ticked before field 2, which shows that the place in the tree decides and not the
    // order of ticking.
    tree.setChecked(p.a(3), true);
    tree.setChecked(p.a(2), true);
    EXPECT_EQ(w.helper.GetSelectedAttrib(tree), p.fields[2]);
    EXPECT_TRUE(w.helper.SaveValues());
    ASSERT_EQ(w.view.task_.sources.size(), 1u);
    EXPECT_EQ(w.view.task_.sources[0]->ConnStr(), RulesDbFixture::rulesCnStr());
    // Names are read back from the objects, so the expected statement holds whatever form the
    // setters keep them in.
    const QString col = p.fields[2]->ColumnName();
    const QString table = p.set->TableName();
    EXPECT_EQ(w.view.task_.sources[0]->Source(), "SELECT DISTINCT \"" + col + "\" \r\nFROM \"" + table +
                                                     "\" \r\nWHERE  \"" + col + "\"<> '' AND NOT \"" + col + "\" IS NULL");
    EXPECT_EQ(w.view.task_.displaySrcType, SQLGroup);
}

TEST(CFrmAutomationHelper, RightClickRemembersAFieldAndSetColumnTypeStoresUrlOnce)
{
    Wizard w(WizardNavigation::DPage);
    SavedPage p({"RAW", "URL"});
    w.helper.LoadDPageIntoTree(p.page);
    w.helper.DPageTreeRButtonDown(p.a(0), QPoint(1, 1));
    EXPECT_EQ(w.view.menus, 1);
    EXPECT_EQ(w.view.remembered_, p.fields[0]);
    w.helper.DPageTreeRButtonDown(p.e(), QPoint(1, 1));  // a dataset: no menu, the field stays
    w.helper.DPageTreeRButtonDown(QString(), QPoint(1, 1));
    EXPECT_EQ(w.view.menus, 1);
    EXPECT_EQ(w.view.remembered_, p.fields[0]);

    // Gives the field a type parameter that the change to URL has to clear; without it the empty
    // parameter checked below would prove nothing.
    p.fields[0]->Attrib()->setColumnTypeParameter("50");
    w.helper.SetColTypeUrl();
    // A separate object loaded from the database shows what was stored, where the field in memory
    // would show the change even if it had not been saved.
    auto fresh = UI_Attrib::create();
    ASSERT_TRUE(fresh->Load(p.fields[0]->Id()));
    EXPECT_EQ(fresh->Attrib()->ColumnType(), QStringLiteral("URL"));
    EXPECT_EQ(fresh->Attrib()->ColumnTypeParameter(), QString());
    EXPECT_EQ(w.view.tree_.Caption(p.a(0)), QStringLiteral("Field 0 (Url)"));
    EXPECT_EQ(w.view.tree_.Caption(p.a(1)), QStringLiteral("Field 1 (Url)"));

    // A field already "URL" is not saved again: a change made meanwhile stays unsaved.
    w.helper.DPageTreeRButtonDown(p.a(1), QPoint(1, 1));
    const QString stored = p.fields[1]->ColumnName();
    // An unsaved change serves as a marker: had SetColTypeUrl saved the field again, the reload
    // would find "renamed" instead of the stored name.
    p.fields[1]->setColumnName("renamed");
    w.helper.SetColTypeUrl();
    ASSERT_TRUE(fresh->Load(p.fields[1]->Id()));
    EXPECT_EQ(fresh->ColumnName(), stored);
}

TEST(CFrmAutomationHelper, DefaultsOfEachStep)
{
    // The download folder may end in a slash or not; both forms must give "/d/New Microsoft Excel
    // Worksheet.xlsx" with a single slash between.
    for (const char* root : {"/d/", "/d"}) {
        Wizard w(WizardNavigation::Excel);
        w.option("DefaultDownloadPath", QString::fromLatin1(root));
        w.helper.PopulateCtrls();
        EXPECT_EQ(w.view.text("txtExcelNew"), QStringLiteral("/d/New Microsoft Excel Worksheet.xlsx"));
        EXPECT_EQ(w.view.steps, QStringList{"Excel"});
        EXPECT_TRUE(w.view.value("chkExcelFormulas") && w.view.value("chkExcelSampleData"));
        EXPECT_TRUE(w.view.value("optCreateExcel") && w.view.value("chkColumnHeaders"));
        // The step starts on creating a workbook, so the controls for an existing one are unticked
        // and disabled.
        EXPECT_FALSE(w.view.value("optExistingExcel") || w.view.value("chkOpenExcelNow") ||
                     w.view.value("chkExcelExistingHasColHdrs"));
        EXPECT_FALSE(w.view.enabled("txtExcelExisting") || w.view.enabled("cmdExcelBrowse") ||
                     w.view.enabled("chkExcelExistingHasColHdrs"));
        EXPECT_TRUE(w.view.enabled("txtExcelNew") && w.view.enabled("cmdExcelSaveAs"));
        EXPECT_EQ(w.view.focused(), QStringLiteral("cmdExcelSaveAs"));
    }
    {
        Wizard w(WizardNavigation::Manual);
        w.helper.PopulateCtrls();
        // Three sample addresses and seven empty lines to type into. The empty lines give no
        // source, so finishing with the untouched default yields three.
        EXPECT_EQ(w.view.text("rtbManualEntry"),
                  QStringLiteral("https://www.quillmoor.example/\r\nhttps://duckduckgo.com/?q=Quillmoor+Glenmarrow\r\n"
                                 "https://www.wikipedia.org/\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n"));
        EXPECT_TRUE(w.helper.SaveValues());
        EXPECT_EQ(w.sources().size(), 3);
    }
    {
        Wizard w(WizardNavigation::SQL);
        w.helper.PopulateCtrls();
        EXPECT_EQ(w.view.text("txtSQL"),
                  QStringLiteral("SELECT [Column] \r\nFROM [Table] \r\nWHERE [Column] LIKE 'http://%'"));
        // The rules database is the proposed connection, and the statement is a pattern whose
        // [Column] and [Table] the user is to replace.
        EXPECT_EQ(w.view.text("txtCnStr"), RulesDbFixture::rulesCnStr());
        EXPECT_EQ(w.view.focused(), QStringLiteral("cmdCreateCnStr"));
    }
    {
        Wizard w(WizardNavigation::DPage);
        w.helper.PopulateCtrls();
        EXPECT_EQ(w.view.steps, QStringList{"DPage"});
        EXPECT_EQ(w.view.task_.sorts, 1);
    }
    // The folder source follows "Include Subfolders" both ways.
    for (bool sub : {true, false}) {
        Wizard w(WizardNavigation::Folder);
        // The temporary folder exists, which SaveValues requires; the missing subfolder at the end
        // of the loop is refused.
        w.option("DefaultDownloadPath", w.dir.path());
        w.helper.PopulateCtrls();
        EXPECT_EQ(w.view.text("txtFolder"), w.dir.path());
        EXPECT_TRUE(w.view.value("chkSubFolders"));
        w.view.setValue("chkSubFolders", sub);
        EXPECT_TRUE(w.helper.SaveValues());
        ASSERT_EQ(w.view.task_.sources.size(), 1u);
        EXPECT_EQ(w.view.task_.sources[0]->IncludeSubFolders(), sub);
        EXPECT_EQ(w.view.task_.displaySrcType, PathGroup);
        w.view.setText("txtFolder", w.dir.filePath("missing"));
        EXPECT_FALSE(w.helper.SaveValues());
    }
}

TEST(CFrmAutomationHelper, InitFormClearsTheSourcesAndShowsWelcome)
{
    Wizard w(WizardNavigation::Manual);
    w.helper.InitForm();
    EXPECT_EQ(w.view.task_.clears, 1);
    EXPECT_EQ(w.view.steps, QStringList{"Welcome"});
}

TEST(CFrmAutomationHelper, ANewWorkbookReplacesAnExistingFileOnlyWhenAllowed)
{
    Wizard w(WizardNavigation::Excel);
    // Answers must be queued before the SaveValues call that asks, and asked() keeps every
    // question, so its size tells whether another one came up.
    ScriptedPrompter prompter;
    const QString book = w.dir.filePath("list.xlsx");
    {
        QFile f(book);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Known content tells the outcomes apart: "old bytes" must survive a No, and "new
        // workbook", written by the fake, must stand there after a Yes.
        f.write("old bytes");
    }
    w.view.setValue("optCreateExcel", true);
    w.view.setText("txtExcelNew", book);
    const QString question = QStringLiteral("message: Browser Scraping Wizard: The file '") + book +
                             QStringLiteral("' already exists.  Do you want to replace it?");
    prompter.queueAnswer(prompt::Answer::No);
    EXPECT_FALSE(w.helper.SaveValues());
    EXPECT_EQ(prompter.asked(), QStringList{question});
    QFile f(book);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("old bytes"));
    // The same QFile is opened again after the Yes, and opening one that is still open fails.
    f.close();
    EXPECT_TRUE(w.view.task_.sources.empty());

    prompter.queueAnswer(prompt::Answer::Yes);
    EXPECT_TRUE(w.helper.SaveValues());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("new workbook"));
    f.close();
    ASSERT_EQ(w.view.task_.sources.size(), 1u);
    // The fake's connection string and statement must reach the task unchanged.
    EXPECT_EQ(w.view.task_.sources[0]->ConnStr(), "cn:" + book);
    EXPECT_EQ(w.view.task_.sources[0]->Source(), w.excel->createdSelect);

    // A path the Save As dialog confirmed is not asked about again.
    w.view.confirmed_ = book;
    EXPECT_TRUE(w.helper.SaveValues());
    // Still two questions, the refused one and the accepted one.
    EXPECT_EQ(prompter.asked().size(), 2);
    // A folder that does not exist: nothing happens.
    w.view.setText("txtExcelNew", w.dir.filePath("none/list.xlsx"));
    EXPECT_FALSE(w.helper.SaveValues());
    EXPECT_EQ(prompter.asked().size(), 2);
}

TEST(CFrmAutomationHelper, AWorkbookLeftAsHtmlIsExplainedAndLaunchedByItsHtmlName)
{
    Wizard w(WizardNavigation::Excel);
    ScriptedPrompter prompter;
    prompter.queueAnswer(prompt::Answer::OK);
    const QString book = w.dir.filePath("l.xlsx");
    w.view.setValue("optCreateExcel", true);
    w.view.setValue("chkOpenExcelNow", true);
    w.view.setValue("chkExcelSampleData", true);
    w.view.setText("txtExcelNew", book);
    // Makes the fake report that the new workbook was left in HTML form. That still counts as
    // success: the user gets the steps to follow and SaveValues returns true.
    w.excel->mustSave = true;
    EXPECT_TRUE(w.helper.SaveValues());
    ASSERT_EQ(prompter.questions().size(), 1u);
    EXPECT_EQ(prompter.questions()[0].title, QStringLiteral("Partial Success Creating Excel File"));
    EXPECT_EQ(prompter.questions()[0].icon, prompt::Icon::Information);
    EXPECT_EQ(prompter.questions()[0].text,
              QStringLiteral("The excel file was created with some success, \r\n"
                             "but it was created as an excel html file. To\r\n"
                             "complete the process, you need to open the \r\n"
                             "file and save it as a normal Excel spreadsheet.\r\n"
                             "Follow the steps below: \r\n"
                             "    1. Open the .xls.htm file in Excel.\r\n"
                             "    2. Click File>Save As...\r\n"
                             "    3. Remove the .htm extension from the file name.\r\n"
                             "    4. Select 'Microsoft Office Excel Workbook (*.xls)'\r\n"
                             "        in the Save As Type list.\r\n"
                             "    5. Click Save."));
    // The launch follows from the "open now" tick and must use the name with .htm added, since
    // that is the file which exists in this case.
    EXPECT_EQ(w.excel->launched, QStringList{book + ".htm"});
    // The workbook is requested under its plain name. With sample data ticked and formulas and
    // column headers left alone, the recorded flags read 1 0 0.
    EXPECT_EQ(w.excel->calls.last(), QStringLiteral("create 1 0 0 ") + book);
}

TEST(CFrmAutomationHelper, ANewListWorkbookRoundTripsThroughTheTasksSource)
{
    RulesDbFixture db;
    QTemporaryDir dir;
    FakeWizardView view;
    view.mode_ = WizardNavigation::Excel;
    auto task = Task::create();
    TaskAdapter adapter(task, Job::create());
    // The fake view's task is replaced by the real task's adapter for this round trip.
    struct View : FakeWizardView {
        // Must be set before the helper asks for the task, because task() dereferences it.
        IWizardTask* real = nullptr;
        IWizardTask& task() override { return *real; }
    } v;
    v.real = &adapter;
    v.mode_ = WizardNavigation::Excel;
    // The real adapter writes an actual workbook into the temporary folder, so this test covers
    // the connection string and the statement as well as the calls.
    CFrmAutomationHelper helper(std::make_shared<ExcelListsAdapter>());
    helper.TheForm(&v);
    const QString book = dir.filePath("urls.xlsx");
    v.setValue("optCreateExcel", true);
    v.setValue("chkExcelSampleData", true);
    v.setValue("chkExcelFormulas", true);
    v.setValue("chkColumnHeaders", true);
    v.setText("txtExcelNew", book);
    ASSERT_TRUE(helper.SaveValues());
    ASSERT_EQ(task->DocSources()->Count(), 1);
    EXPECT_EQ(task->DisplaySrcType(), qint32(SQLGroup));
    // Items are counted from 1, so this is the task's one source.
    auto src = task->DocSources()->Item(Variant(1));
    EXPECT_EQ(src->Task(), task);
    // Opens the workbook through the stored connection string and statement, as a reader of the
    // task's source would.
    db::Recordset rs = src->UriList();
    QStringList listed;
    for (rs.moveFirst(); !rs.eof(); rs.moveNext())
        listed << rs.value(qint32(0)).toString();
    // Without this the loop below would pass on an empty list.
    ASSERT_FALSE(listed.isEmpty());
    for (const QString& address : listed)
        EXPECT_TRUE(address.startsWith("http")) << address.toStdString();
}

}  // namespace
