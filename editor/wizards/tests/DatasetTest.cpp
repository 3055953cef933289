/*
 * Drives the dataset properties dialog and its step-by-step wizard through their named child
 * widgets, plus the connection-string and label rules both rely on. A stored connection string is
 * classified into a kind of store, the kind picks a view, edits in that view rebuild the string,
 * and Apply, OK or the last wizard step writes it to the entity. The fixture's fakes record entity
 * writes, host calls, prompts and error reports, so a test can also check that nothing happened.
 * Prompt answers are queued before the action that asks, and a fresh window is built after each
 * change to the entity.
 */
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include "editor/testrun/ConnectionBuilderRules.h"
#include "editor/testrun/HotLink.h"
#include "editor/testrun/frmMySQLConnect.h"
#include "editor/wizards/DestinationChooser.h"
#include "editor/wizards/MetadataColumnsWidget.h"
#include "editor/wizards/StepStack.h"
#include "editor/wizards/StoreDialogs.h"
#include "editor/wizards/frmiTblProps.h"
#include "editor/wizards/frmiTblPropsWiz.h"
#include "editor/wizards/tests/ModalWatcher.h"
#include "platform/data/StoreResolver.h"
#include "platform/paths/Paths.h"
#include "shared/metabase/MetaField.h"
#include "shared/rulesdb/Settings.h"
#include "tests/support/NamedChild.h"
#include "tests/support/RulesDbFixture.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/TempDataRoot.h"
#include "tests/support/editor/FakeEditorHost.h"
#include "tests/support/editor/FakeUiDataPage.h"
#include "tests/support/editor/FakeUiEntity.h"
#include "tests/support/editor/TopLevelRecorder.h"

namespace {

using Kind = DestinationChooser::Kind;
using Mode = DestinationChooser::Mode;

// Uses the MySQL dialog's own builder, so the tests classify exactly the form it produces. The
// schema alone varies, because the cases need one schema name that resembles the local instance
// name.
QString mySqlString(const QString& schema)
{
    return frmMySQLConnect::BuildMySQLCnStr("db.test", "u", "p", schema, "3306", "MySQL ODBC 3.51 Driver");
}

// Same provider and same .mdb file as kJetAccess. The Extended Properties part is all that tells
// the two apart, so the file extension cannot decide the kind.
const QString kJetExcel =
    QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/d/a.mdb;Extended Properties=\"Excel 8.0;\"");
const QString kJetAccess = QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/d/a.mdb");
const QString kSqlite = QStringLiteral("Provider=SQLite;Data Source=/d/a.sqlite");
// Names a host, PC1, but the TallowindStd instance makes it the local store. kSqlServer has the
// same provider without that instance and stays a plain connection string.
const QString kLocal =
    QStringLiteral("Provider=SQLOLEDB;Data Source=PC1\\TallowindStd;Initial Catalog=Sales;User ID=x");
const QString kSqlServer = QStringLiteral("Provider=SQLOLEDB;Data Source=db01;Initial Catalog=Sales");

// Each test gets its own set of fakes, and the windows are locals of the test body, so they are
// gone before these members are destroyed.
struct DatasetFixture : ::testing::Test {
    RulesDbFixture rules;
    FakeEditorHost host;
    std::shared_ptr<FakeUiDataPage> dpage = std::make_shared<FakeUiDataPage>();
    std::shared_ptr<FakeUiEntity> ent = std::make_shared<FakeUiEntity>();
    // Holds scripted answers for prompts and file choices and keeps what was asked. Queue the
    // answer first, because the question is raised inside the click or call under test.
    ScriptedPrompter prompter;
    TopLevelRecorder reports;

    // The default entity is table Orders on a plain SQL Server string. Object name calculation is
    // off so that table names stay as given; the table name test turns it on, where "my table"
    // becomes "_MY_TABLE".
    DatasetFixture()
    {
        dpage->calcObjNames = false;
        ent->dataPage = dpage;
        ent->tableName = "Orders";
        ent->dbConnStr = kSqlServer;
    }
    // A test may install handlers that capture its own locals by reference. Resetting here keeps
    // them from outliving that test and being called by the next one.
    ~DatasetFixture() override { StoreDialogs::reset(); }

    // The id is that of the custom column, not the row on screen: row 0 of the metadata list holds
    // id 7, for example, and row 4 holds id 12.
    std::shared_ptr<MetaField> metaField(qint32 id)
    {
        auto f = std::make_shared<MetaField>();
        f->Load(id);
        return f;
    }
};

}  // namespace

TEST(DestinationChooserRules, ClassifyStoredByResolverKind)
{
    TempDataRoot root;
    struct Case {
        QString cn;
        Kind dialog, wizard;
    };
    // The wizard recognises just the Excel workbook, while the dialog has a view for more stores.
    // The local instance with catalog "../x" falls back to Raw because the catalog name has to be
    // acceptable too. Schema TallowindStdOut contains the instance name and must still count as
    // MySQL, so a loose text search for the instance would fail here.
    const Case cases[] = {
        {"", Kind::Raw, Kind::Raw},
        {"MySQL;x", Kind::Raw, Kind::Raw},
        {"Excel 8.0;x", Kind::Raw, Kind::Raw},
        {"DSN=x", Kind::Raw, Kind::Raw},
        {kJetExcel, Kind::Excel, Kind::Excel},
        {kJetAccess, Kind::SQLiteFile, Kind::Raw},
        {kSqlite, Kind::SQLiteFile, Kind::Raw},
        {kLocal, Kind::Local, Kind::Raw},
        {kSqlServer, Kind::Raw, Kind::Raw},
        {"Provider=SQLOLEDB;Data Source=(local)\\TallowindStd;Initial Catalog=../x", Kind::Raw, Kind::Raw},
        {mySqlString("shop"), Kind::MySql, Kind::Raw},
        {mySqlString("TallowindStdOut"), Kind::MySql, Kind::Raw},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DestinationChooser::classifyStored(c.cn, Mode::Dialog), c.dialog) << c.cn.toStdString();
        EXPECT_EQ(DestinationChooser::classifyStored(c.cn, Mode::Wizard), c.wizard) << c.cn.toStdString();
    }
}

TEST(DestinationChooserRules, StringBuilders)
{
    TempDataRoot root;
    EXPECT_EQ(ConnectionBuilderRules::excelString("/d/a b.xlsx"),
              "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/d/a b.xlsx;Extended Properties=\"Excel 8.0;\";Persist "
              "Security Info=False");
    // A semicolon separates the parts of a connection string, so a path that contains one needs
    // special treatment. Dropping it would point at /d/ab.xlsx, a different file; the resolver
    // must give back the whole path.
    const QString odd = ConnectionBuilderRules::excelString("/d/a;b.xlsx");
    EXPECT_NE(odd, ConnectionBuilderRules::excelString("/d/ab.xlsx"));
    const db::StoreInfo info = db::StoreResolver::resolve(odd);
    EXPECT_EQ(info.kind, db::StoreKind::ExcelWorkbook);
    EXPECT_EQ(info.filePath, "/d/a;b.xlsx");
    EXPECT_EQ(ConnectionBuilderRules::sqliteFileString("/d/a b.sqlite"), "Provider=SQLite;Data Source=/d/a b.sqlite");
}

TEST(DestinationChooserRules, DefaultDestination)
{
    TempDataRoot root;
    // The folder and "<table>_out.xlsx" are joined with one slash whether or not the folder ends
    // in one, and an empty folder falls back to the data root.
    EXPECT_EQ(DestinationChooser::defaultDestination("/data/out", "Orders"), "/data/out/Orders_out.xlsx");
    EXPECT_EQ(DestinationChooser::defaultDestination("/data/out/", "Orders"), "/data/out/Orders_out.xlsx");
    EXPECT_EQ(DestinationChooser::defaultDestination("", "Orders"), paths::dataRoot() + "/Orders_out.xlsx");
    // Characters that could leave the folder are replaced one for one: the two dots and the slash
    // of "../x" give three underscores, hence "___x". In "a/b:c" the slash and the colon each
    // become one.
    EXPECT_EQ(DestinationChooser::defaultDestination("/o", "../x"), "/o/___x_out.xlsx");
    EXPECT_EQ(DestinationChooser::defaultDestination("/o", "a/b:c"), "/o/a_b_c_out.xlsx");
}

TEST(MetadataColumnsRules, LabelTexts)
{
    EXPECT_EQ(MetadataColumnsWidget::labelText("X", 50), "X (50)");
    EXPECT_EQ(MetadataColumnsWidget::labelTip(50, "d"), "Datatype: VARCHAR/Text  Length: 50  Default Value: d");
}

TEST_F(DatasetFixture, DialogViewsForEachStoredKind)
{
    struct Case {
        QString cn;
        const char* option;
        QString lblCnStr;
        // These flags stand for txtCnStr, txtExcelFileName, cmdDBConn and cmdMySQL, in that order.
        bool cnVisible, fileVisible, buildVisible, mySqlVisible;
        QString fileText;
    };
    // The Jet string without Excel properties opens in the SQLite file view, yet its text is kept
    // as stored. Converting it merely because it was viewed would change the entity's destination.
    const Case cases[] = {
        {kJetExcel, "optExcelFile", "Destination Excel File:", false, true, false, false, "/d/a.mdb"},
        {kSqlite, "optAccessDB", "Existing SQLite database file:", false, true, false, false, "/d/a.sqlite"},
        {kJetAccess, "optAccessDB", "Existing SQLite database file:", false, true, false, false, "/d/a.mdb"},
        {mySqlString("shop"), "optMySQL", "Destination Connection String:", true, false, false, true, ""},
        {kSqlServer, "optCnStr", "Destination Connection String:", true, false, true, false, ""},
    };
    for (const Case& c : cases) {
        ent->dbConnStr = c.cn;
        frmiTblProps dlg(host, ent);
        EXPECT_TRUE(child<QRadioButton>(&dlg, c.option)->isChecked()) << c.option;
        EXPECT_EQ(child<QLabel>(&dlg, "lblCnStr")->text(), c.lblCnStr);
        // The dialog is never shown here, so isVisible would be false for all its children.
        // isHidden reports what the view itself asked for.
        EXPECT_EQ(!child<QLineEdit>(&dlg, "txtCnStr")->isHidden(), c.cnVisible) << c.option;
        EXPECT_EQ(!child<QLineEdit>(&dlg, "txtExcelFileName")->isHidden(), c.fileVisible) << c.option;
        EXPECT_EQ(!child<QPushButton>(&dlg, "cmdDBConn")->isHidden(), c.buildVisible) << c.option;
        EXPECT_EQ(!child<QPushButton>(&dlg, "cmdMySQL")->isHidden(), c.mySqlVisible) << c.option;
        EXPECT_EQ(child<QLineEdit>(&dlg, "txtExcelFileName")->text(), c.fileText) << c.option;
        // Opening a dataset leaves its string untouched for these kinds and Apply asleep, so
        // looking at the properties is not an edit.
        EXPECT_EQ(child<QLineEdit>(&dlg, "txtCnStr")->text(), c.cn) << c.option;
        EXPECT_FALSE(child<QPushButton>(&dlg, "cmdApply")->isEnabled());
    }
}

TEST_F(DatasetFixture, DialogLocalViewRewritesFromTheRulesStringAndGuardsTheName)
{
    ent->dbConnStr = kLocal;
    frmiTblProps dlg(host, ent);
    dlg.show();
    auto* file = child<QLineEdit>(&dlg, "txtExcelFileName");
    auto* cn = child<QLineEdit>(&dlg, "txtCnStr");
    EXPECT_EQ(file->text(), "Sales");
    // The local view keeps nothing but the catalog name from the stored string. Host PC1 and user
    // x give way to the values of the rules database's own connection, and this rewrite on loading
    // must not count as an edit.
    EXPECT_EQ(cn->text(), "Provider=SQLOLEDB;Password=tundrawhisk;Persist Security Info=True;User ID=tallowind_sys;"
                          "Initial Catalog=Sales;Data Source=(local)\\TALLOWINDSTD;");
    EXPECT_FALSE(dlg.isDirty());

    // Keys are sent one by one so that the box can refuse a character: the semicolon of "O;u" is
    // dropped and "Ou" remains. A semicolon let through would end the Initial Catalog part early.
    file->clear();
    QTest::keyClicks(file, "O;u");
    EXPECT_EQ(file->text(), "Ou");
    QTest::keyClicks(file, "t");
    EXPECT_TRUE(cn->text().contains("Initial Catalog=Out;"));
    EXPECT_FALSE(cn->text().contains("Sales"));

    // An empty catalog and the rules database itself are both refused with the same text. The
    // wizard test uses "TallowindDB", so letter case does not get round the refusal.
    for (const char* name : {"", "tallowinddb"}) {
        file->setText(name);
        prompter.queueAnswer(prompt::Answer::OK);
        dlg.cmdOK_Click();
        EXPECT_TRUE(prompter.asked().last().contains(DestinationChooser::kRulesCatalogRefusal)) << name;
        EXPECT_TRUE(dlg.isVisible());
    }
    // Each refusal comes before the first write, so the entity is not left half updated.
    EXPECT_TRUE(ent->writes.isEmpty());
}

TEST_F(DatasetFixture, DialogFileViewsAndBrowse)
{
    ent->dbConnStr = kSqlite;
    frmiTblProps dlg(host, ent);
    auto* file = child<QLineEdit>(&dlg, "txtExcelFileName");
    auto* cn = child<QLineEdit>(&dlg, "txtCnStr");
    // Choosing another kind of file store empties the box but leaves the string alone. The string
    // changes once there is a path to build it from.
    child<QRadioButton>(&dlg, "optExcelFile")->setChecked(true);
    EXPECT_EQ(file->text(), "");
    EXPECT_EQ(cn->text(), kSqlite);
    // A first cancelled choice leaves the box empty and the string alone.
    prompter.queueFile("");
    child<QPushButton>(&dlg, "cmdOpenExcelFile")->click();
    EXPECT_EQ(file->text(), "");
    EXPECT_EQ(cn->text(), kSqlite);
    EXPECT_EQ(prompter.questions().back().filter, "Excel Files (*.xlsx *.xls)");
    prompter.queueFile("/d/out.xlsx");
    child<QPushButton>(&dlg, "cmdOpenExcelFile")->click();
    EXPECT_EQ(cn->text(), ConnectionBuilderRules::excelString("/d/out.xlsx"));
    // A later cancel takes the earlier file again.
    child<QRadioButton>(&dlg, "optAccessDB")->setChecked(true);
    EXPECT_EQ(file->text(), "");
    prompter.queueFile("");
    child<QPushButton>(&dlg, "cmdOpenExcelFile")->click();
    EXPECT_EQ(file->text(), "/d/out.xlsx");
    // The remembered path is used as it is, even with an .xlsx ending in the SQLite view. The
    // chosen option decides the form of the string, not the extension.
    EXPECT_EQ(cn->text(), ConnectionBuilderRules::sqliteFileString("/d/out.xlsx"));
    EXPECT_EQ(prompter.questions().back().filter, "SQLite Database Files (*.sqlite *.db)");
}

TEST_F(DatasetFixture, TypedFilePathsAreTakenAsTypedAndKeptAfterReopening)
{
    const struct {
        const char* option;
        QString path;
        QString expected;
    } cases[] = {
        {"optAccessDB", "/d/new/out.sqlite", ConnectionBuilderRules::sqliteFileString("/d/new/out.sqlite")},
        {"optExcelFile", "/d/new/out.xlsx", ConnectionBuilderRules::excelString("/d/new/out.xlsx")},
    };
    for (const auto& c : cases) {
        // Reset on each pass, because the Apply further down stores the result of the previous
        // case.
        ent->dbConnStr = ConnectionBuilderRules::excelString("/d/Download/New Dataset_out.xlsx");
        {
            // This wizard is dropped without finishing, so its typed path never reaches the entity
            // and the dialog below starts from the same stored workbook.
            frmiTblPropsWiz wiz(host, ent);
            child<QRadioButton>(&wiz, c.option)->setChecked(true);
            QLineEdit* file = child<QLineEdit>(&wiz, "txtExcelFileName");
            file->selectAll();  // the typed path replaces whatever the view shows
            QTest::keyClicks(file, c.path);
            EXPECT_EQ(child<QLineEdit>(&wiz, "txtCnStr")->text(), c.expected) << c.option;
        }
        {
            frmiTblProps dlg(host, ent);
            child<QRadioButton>(&dlg, c.option)->setChecked(true);
            QLineEdit* file = child<QLineEdit>(&dlg, "txtExcelFileName");
            file->selectAll();  // the typed path replaces whatever the view shows
            QTest::keyClicks(file, c.path);
            dlg.cmdApply_Click();
            EXPECT_EQ(ent->dbConnStr, c.expected) << c.option;
        }
        // A new dialog has nothing but the stored string to go by. The checked option therefore
        // proves that the string is classified back to the kind that built it.
        frmiTblProps reopened(host, ent);
        EXPECT_TRUE(child<QRadioButton>(&reopened, c.option)->isChecked()) << c.option;
        EXPECT_EQ(child<QLineEdit>(&reopened, "txtExcelFileName")->text(), c.path);
        EXPECT_EQ(child<QLineEdit>(&reopened, "txtCnStr")->text(), c.expected);
    }
    EXPECT_TRUE(reports.reports().isEmpty()) << reports.reports().join("\n").toStdString();
}

// Deleting a typed path key by key: the string follows the box down to
// empty, where no file store is left and Next or OK asks for a file.
TEST_F(DatasetFixture, EmptiedFileBoxLeavesNoStoreAndNextOrOkAsksForAFile)
{
    const struct {
        const char* option;
        QString path;
        // The matching builder is passed as a function pointer, so that the expected string can be
        // rebuilt for each shortened path.
        QString (*build)(const QString&);
    } cases[] = {
        {"optAccessDB", "/d/o.db", ConnectionBuilderRules::sqliteFileString},
        {"optExcelFile", "/d/o.xlsx", ConnectionBuilderRules::excelString},
    };
    // Checks the string after every key. For "/d/o.db", seven characters long, the first Backspace
    // leaves "/d/o.d" and its string, and the seventh leaves an empty box and an empty string. A
    // failed ASSERT leaves just this lambda, not the test.
    const auto typeThenDeleteAll = [](QWidget* window, const auto& c) {
        auto* file = child<QLineEdit>(window, "txtExcelFileName");
        auto* cn = child<QLineEdit>(window, "txtCnStr");
        file->selectAll();
        QTest::keyClicks(file, c.path);
        EXPECT_EQ(cn->text(), c.build(c.path));
        for (qsizetype left = c.path.size() - 1; left >= 0; --left) {
            QTest::keyClick(file, Qt::Key_Backspace);
            ASSERT_EQ(file->text(), c.path.left(left));
            EXPECT_EQ(cn->text(), left > 0 ? c.build(c.path.left(left)) : QString()) << c.option << " " << left;
        }
    };
    const QString stored = ConnectionBuilderRules::excelString("/d/Download/New Dataset_out.xlsx");
    for (const auto& c : cases) {
        ent->dbConnStr = stored;
        ent->writes.clear();
        {
            frmiTblPropsWiz wiz(host, ent);
            wiz.show();
            // The first step leads from the opening page to General, the second to Database.
            wiz.DoEnter();
            wiz.DoEnter();
            ASSERT_EQ(wiz.tbsWizard()->currentKey(), "Database");
            child<QRadioButton>(&wiz, c.option)->setChecked(true);
            typeThenDeleteAll(&wiz, c);
            // Next stays enabled with no file chosen. The check is made when the step is taken, so
            // the user is told what is needed instead of facing a dead link.
            EXPECT_TRUE(wiz.link("lnkNext3")->isEnabled()) << c.option;
            // The prompter keeps its questions across both windows and both cases, so the test
            // counts from here to prove that one more was asked.
            const qsizetype asked = prompter.asked().size();
            prompter.queueAnswer(prompt::Answer::OK);
            wiz.DoEnter();
            EXPECT_EQ(wiz.tbsWizard()->currentKey(), "Database") << c.option;
            ASSERT_EQ(prompter.asked().size(), asked + 1);
            EXPECT_TRUE(prompter.asked().last().contains(ConnectionBuilderRules::fileNeededText()));
            // A path typed again lets the wizard go on.
            QTest::keyClicks(child<QLineEdit>(&wiz, "txtExcelFileName"), c.path);
            wiz.DoEnter();
            EXPECT_EQ(wiz.tbsWizard()->currentKey(), "Metadata") << c.option;
        }
        // The wizard passed the Database page but was never finished, so the stored string must be
        // unchanged.
        EXPECT_EQ(ent->dbConnStr, stored);
        frmiTblProps dlg(host, ent);
        dlg.show();
        child<QRadioButton>(&dlg, c.option)->setChecked(true);
        typeThenDeleteAll(&dlg, c);
        const qsizetype asked = prompter.asked().size();
        prompter.queueAnswer(prompt::Answer::OK);
        child<QPushButton>(&dlg, "cmdOK")->click();
        ASSERT_EQ(prompter.asked().size(), asked + 1);
        EXPECT_TRUE(prompter.asked().last().contains(ConnectionBuilderRules::fileNeededText()));
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_TRUE(ent->writes.isEmpty()) << ent->writes.join('|').toStdString();
    }
    EXPECT_TRUE(reports.reports().isEmpty()) << reports.reports().join("\n").toStdString();
}

TEST_F(DatasetFixture, DialogBuilderAndMySqlDialogs)
{
    QStringList seen;
    // Replaces the real builder window. The handler notes which string it was handed, and the text
    // it returns goes into the box.
    StoreDialogs::current().builder = [&](QWidget*, const QString& cn) {
        seen << cn;
        return QStringLiteral("DSN=built");
    };
    bool cancel = true;
    // An empty optional stands for a cancelled dialog, which must leave the current string alone.
    StoreDialogs::current().mySql = [&](QWidget*, const QString& cn) -> std::optional<QString> {
        seen << cn;
        if (cancel)
            return std::nullopt;
        return mySqlString("shop");
    };
    frmiTblProps dlg(host, ent);
    auto* cn = child<QLineEdit>(&dlg, "txtCnStr");
    child<QPushButton>(&dlg, "cmdDBConn")->click();
    EXPECT_EQ(cn->text(), "DSN=built");
    child<QRadioButton>(&dlg, "optMySQL")->setChecked(true);
    child<QPushButton>(&dlg, "cmdMySQL")->click();
    EXPECT_EQ(cn->text(), "DSN=built");
    cancel = false;
    child<QPushButton>(&dlg, "cmdMySQL")->click();
    EXPECT_EQ(cn->text(), mySqlString("shop"));
    // The first call gets the stored string and the next two get "DSN=built". The third shows that
    // neither the switch to the MySQL view nor the cancel altered it.
    EXPECT_EQ(seen, QStringList({kSqlServer, "DSN=built", "DSN=built"}));
}

TEST_F(DatasetFixture, DialogTableNameRuleAndStoredNameKept)
{
    dpage->calcObjNames = true;
    {
        frmiTblProps dlg(host, ent);
        auto* tbl = child<QLineEdit>(&dlg, "txtTblName");
        // The rule works while the text changes: letters become capitals, the space becomes an
        // underscore and another underscore goes in front.
        tbl->setText("my table");
        EXPECT_EQ(tbl->text(), "_MY_TABLE");
    }
    // One underscore and 99 letters make a name of 100 characters. With the naming rule on,
    // loading and OK must neither shorten nor otherwise rewrite a stored name, nor mark the dialog
    // as edited.
    const QString longName = "_" + QString(99, 'T');
    ent->tableName = longName;
    ent->dbConnStr = "Provider=SQLOLEDB;Data Source=(local)\\TallowindStd;Initial Catalog=Sales";
    frmiTblProps dlg(host, ent);
    EXPECT_FALSE(dlg.isDirty());
    dlg.cmdOK_Click();
    EXPECT_EQ(ent->tableName, longName);
}

TEST_F(DatasetFixture, DialogApplyOrderInitStringAndEsc)
{
    ent->dbConnStr = kSqlServer;
    frmiTblProps dlg(host, ent);
    auto* lnk = child<HotLink>(&dlg, "lnkEditInitStr");
    auto* init = child<QPlainTextEdit>(&dlg, "txtInitStr");
    EXPECT_FALSE(init->isEnabled());
    // The link is a toggle: the first click opens the box and turns the caption to "OK", the
    // second closes it again. The text counts as an edit before it is closed.
    lnk->click();
    EXPECT_TRUE(init->isEnabled());
    EXPECT_EQ(lnk->caption(), "OK");
    init->setPlainText("<tr>");
    EXPECT_TRUE(dlg.isDirty());
    lnk->click();
    EXPECT_EQ(lnk->caption(), "Edit (Advanced)");
    EXPECT_TRUE(child<QPushButton>(&dlg, "cmdApply")->isEnabled());
    // Entity writes and host calls now go into one list, so their relative order can be compared.
    // The tree is refreshed last, after the values it may show have been written.
    ent->log = &host.calls;
    dlg.cmdApply_Click();
    EXPECT_EQ(host.calls, QStringList({"EntityName=Dataset1", "Description=", "TableName=Orders", "InitString=<tr>",
                                       "OccurCount=0", "AutoCalcColumnSize=True", "DBConnStr=" + kSqlServer,
                                       "refreshTree"}));
    host.calls.clear();
    child<QLineEdit>(&dlg, "txtName")->setText("x");
    dlg.show();
    // Escape drops the edited name. The log is still attached, so an empty list rules out both
    // writes and host calls.
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_TRUE(host.calls.isEmpty());
}

// Whatever box a person edits, Apply wakes: the initialization string typed
// after "Edit (Advanced)" and closed with the "OK" link, the file box of a
// file store, the description; Apply writes what was typed and sleeps again.
TEST_F(DatasetFixture, AnEditOfAnyBoxWakesApply)
{
    const struct {
        QString cn;
        const char* box;
        bool advanced;  // opened with "Edit (Advanced)" first, closed with "OK" after
        QString typed;
    } cases[] = {
        {kSqlServer, "txtInitStr", true, "<tr class=x>"},
        {kSqlite, "txtExcelFileName", false, "/d/b.sqlite"},
        {kSqlServer, "txtDescription", false, "rows of the table"},
    };
    for (const auto& c : cases) {
        ent->dbConnStr = c.cn;
        frmiTblProps dlg(host, ent);
        dlg.show();
        auto* apply = child<QPushButton>(&dlg, "cmdApply");
        auto* lnk = child<HotLink>(&dlg, "lnkEditInitStr");
        ASSERT_FALSE(apply->isEnabled()) << c.box;
        // Real mouse clicks are used here, so the link must react to the mouse and not just to its
        // click method.
        if (c.advanced)
            QTest::mouseClick(lnk, Qt::LeftButton, Qt::NoModifier, lnk->rect().center());
        QWidget* box = child<QWidget>(&dlg, c.box);
        ASSERT_TRUE(box->isEnabled()) << c.box;
        // A box on a tab page that is not current is not visible and cannot take the focus, so the
        // page that contains it is brought to the front first.
        auto* tabs = child<QTabWidget>(&dlg, "SSActiveTabs1");
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->widget(i)->isAncestorOf(box))
                tabs->setCurrentIndex(i);
        box->setFocus();
        // Typing goes on after any text already present: the file case ends as
        // "/d/a.sqlite/d/b.sqlite". That is why the initialization string is later checked by its
        // ending.
        QTest::keyClick(box, Qt::Key_End);
        QTest::keyClicks(box, c.typed);
        if (c.advanced) {
            QTest::mouseClick(lnk, Qt::LeftButton, Qt::NoModifier, lnk->rect().center());
            EXPECT_EQ(lnk->caption(), "Edit (Advanced)");
        }
        EXPECT_TRUE(apply->isEnabled()) << c.box;
        QTest::mouseClick(apply, Qt::LeftButton);
        EXPECT_FALSE(apply->isEnabled()) << c.box;
        if (c.advanced)
            EXPECT_TRUE(ent->initString.endsWith(c.typed)) << ent->initString.toStdString();
    }
}

TEST_F(DatasetFixture, DialogRecalculateWritesAtOnceAndSurvivesCancel)
{
    ent->initStrAnswer = "<tr class=";
    host.selectionPos = 120;
    host.rowCountAnswer = 7;
    frmiTblProps dlg(host, ent);
    dlg.RecalcOccurCt();
    // The entity is shown first and the selection is read afterwards. That position, 120, becomes
    // the start of the scratch entity on which the row count runs.
    EXPECT_EQ(host.calls, QStringList({"ShowEntity", "newScratchEntity", "CurrSelectionPos", "runRowCountDialog"}));
    EXPECT_EQ(std::static_pointer_cast<FakeUiEntity>(host.lastScratch)->startPosition, 120);
    EXPECT_EQ(ent->occurCount, 7);
    EXPECT_EQ(ent->initString, "<tr class=");
    EXPECT_EQ(child<QLineEdit>(&dlg, "txtOccurCount")->text(), "7");
    // The count and the initialization string are already in the entity, yet the dialog counts as
    // edited because its boxes changed as well.
    EXPECT_TRUE(dlg.isDirty());
    // Cleared so that the check below sees what Cancel does by itself. Cancel writes nothing, and
    // therefore does not take the recalculated 7 back.
    ent->writes.clear();
    dlg.cmdCancel_Click();
    EXPECT_TRUE(ent->writes.isEmpty());
    EXPECT_EQ(ent->occurCount, 7);

    // With -1 as the answer the recalculation is dropped: no write, and the dialog stays unedited.
    host.rowCountAnswer = -1;
    frmiTblProps again(host, ent);
    again.RecalcOccurCt();
    EXPECT_TRUE(ent->writes.isEmpty());
    EXPECT_FALSE(again.isDirty());
}

TEST_F(DatasetFixture, DialogBadOccurCountWritesNothing)
{
    frmiTblProps dlg(host, ent);
    // Text that is not a number stops OK altogether. The name, description and table normally come
    // before the count in the writing order, so an empty list proves that the count is checked
    // before the first write.
    child<QLineEdit>(&dlg, "txtOccurCount")->setText("many");
    dlg.cmdOK_Click();
    EXPECT_TRUE(ent->writes.isEmpty());
    EXPECT_EQ(dlg.result(), 0);
}

TEST_F(DatasetFixture, MetadataRowsShowAndCollectTheSelection)
{
    // An id outside the thirteen rows.
    rules.exec("INSERT INTO custom_cols (custom_col_id, display_name, column_length, column_name, datatype_id, "
               "default_value) VALUES (2, 'Other', 10, 'meta_other', 200, '')");
    ent->metaFields.Add(metaField(3));
    ent->metaFields.Add(metaField(20));
    ent->metaFields.Add(metaField(2));
    frmiTblProps dlg(host, ent);
    auto& meta = dlg.metadata();
    // Ids 3 and 20 tick rows 5 and 10. Id 2 belongs to no row, so it ticks nothing and does not
    // make the dialog dirty.
    for (int r = 0; r < 13; ++r)
        EXPECT_EQ(meta.box(r)->isChecked(), r == 5 || r == 10) << r;
    EXPECT_FALSE(dlg.isDirty());
    meta.box(5)->setChecked(false);
    meta.box(10)->setChecked(false);
    meta.box(11)->setChecked(true);
    meta.box(0)->setChecked(true);
    EXPECT_TRUE(dlg.isDirty());
    dlg.cmdApply_Click();
    ASSERT_EQ(ent->metaFields.Count(), 2);
    // Items count from 1 and follow the rows, not the order of ticking: row 11 was ticked first,
    // but row 0 with id 7 comes before it. The selection is rebuilt from the rows, so id 2, which
    // has none, is gone after Apply.
    EXPECT_EQ(ent->metaFields.Item(Variant(1))->Id(), 7);
    EXPECT_EQ(ent->metaFields.Item(Variant(2))->Id(), 1);
    EXPECT_FALSE(meta.columnLabel(0)->text().isEmpty());
}

TEST_F(DatasetFixture, MetadataRowThatFailedToLoadIsDisabledAndNeverCollected)
{
    rules.exec("DELETE FROM custom_cols WHERE custom_col_id = 12");
    frmiTblProps dlg(host, ent);
    auto& meta = dlg.metadata();
    EXPECT_FALSE(meta.box(4)->isEnabled());
    // Id 12 sits behind row 4. In the dialog one failed row does not stop the others from loading,
    // while the wizard gives up at that point.
    for (int r = 0; r < 13; ++r)
        EXPECT_EQ(meta.box(r)->isEnabled(), r != 4) << r;
    const QString shown = reports.reports().join("\n") + reports.logText();
    EXPECT_EQ(reports.logText().count("frmiTblProps.BindMetaFldToControls(MetaFldID"), 1) << shown.toStdString();
    // A disabled check box can still be ticked from code, so this shows that collecting skips the
    // failed row by itself. What remains is row 1 with id 16.
    meta.box(4)->setChecked(true);
    meta.box(1)->setChecked(true);
    dlg.cmdApply_Click();
    ASSERT_EQ(ent->metaFields.Count(), 1);
    EXPECT_EQ(ent->metaFields.Item(Variant(1))->Id(), 16);
}

TEST_F(DatasetFixture, WizardDefaultDestination)
{
    ent->dbConnStr = "";
    Settings().PutOption("DefaultDownloadPath", Variant(QStringLiteral("/data/out")), Settings::DataType::Str);
    {
        frmiTblPropsWiz wiz(host, ent);
        const QString expected = ConnectionBuilderRules::excelString("/data/out/Dataset1_out.xlsx");
        // An empty destination is filled in and written while the wizard is being built. The file
        // is named after the entity, Dataset1, and not after its table Orders.
        EXPECT_EQ(ent->dbConnStr, expected);
        EXPECT_EQ(ent->writes, QStringList({"DBConnStr=" + expected}));
        EXPECT_TRUE(child<QRadioButton>(&wiz, "optExcelFile")->isChecked());
        EXPECT_EQ(child<QLineEdit>(&wiz, "txtExcelFileName")->text(), "/data/out/Dataset1_out.xlsx");
        // Beside the table box of a workbook: how to write into a sheet of one's own.
        const QLabel* ownSheet = child<QLabel>(&wiz, "lblOwnSheetNote");
        EXPECT_FALSE(ownSheet->isHidden());
        EXPECT_EQ(ownSheet->text(), DestinationChooser::kOwnSheetNote);
        EXPECT_TRUE(ownSheet->text().contains("turn off Auto-Check Data Object Names in the Datapage Properties"));
        EXPECT_TRUE(wiz.link("lnkNext3")->isEnabled());
        wiz.link("lnkCancel")->click();
        // Cancel adds no write and does not undo the default either: the single entry is the one
        // made on opening.
        EXPECT_EQ(ent->writes.size(), 1);
    }
    rules.exec("DELETE FROM settings WHERE name = 'DefaultDownloadPath'");
    // The first wizard stored its default, so the string has to be emptied again for the missing
    // setting to take effect. The data root then serves as the folder.
    ent->dbConnStr = "";
    frmiTblPropsWiz wiz(host, ent);
    EXPECT_EQ(ent->dbConnStr, ConnectionBuilderRules::excelString(paths::dataRoot() + "/Dataset1_out.xlsx"));
}

TEST_F(DatasetFixture, WizardOpensOtherStoresInTheRawView)
{
    // The raw view shows each string exactly as stored, including the local one that the dialog
    // would rewrite. No default is written, since there already is a destination.
    for (const QString& cn : {kJetAccess, kSqlServer, mySqlString("shop"), kLocal}) {
        ent->dbConnStr = cn;
        frmiTblPropsWiz wiz(host, ent);
        EXPECT_TRUE(child<QRadioButton>(&wiz, "optCnStr")->isChecked()) << cn.toStdString();
        EXPECT_EQ(child<QLineEdit>(&wiz, "txtCnStr")->text(), cn);
        EXPECT_TRUE(child<QLabel>(&wiz, "lblOwnSheetNote")->isHidden());
        EXPECT_EQ(child<QLabel>(&wiz, "lblTblNameInstruction")->text(),
                  "Specify the name of the Table from the datastore above that you wish to extract this Dataset to.  "
                  "Automatic creation supported for MS SQL, SQLite, Excel, and MySQL.");
    }
    EXPECT_TRUE(ent->writes.isEmpty());
}

TEST_F(DatasetFixture, WizardLocalAndSqliteViews)
{
    ent->dbConnStr = ConnectionBuilderRules::excelString("/d/x.xlsx");
    frmiTblPropsWiz wiz(host, ent);
    auto* file = child<QLineEdit>(&wiz, "txtExcelFileName");
    auto* cn = child<QLineEdit>(&wiz, "txtCnStr");
    child<QRadioButton>(&wiz, "optTallowindDB")->setChecked(true);
    EXPECT_EQ(file->text(), "Temp");
    EXPECT_TRUE(cn->text().contains("Data Source=(local)\\TallowindStd"));
    file->setText("Shop");
    EXPECT_TRUE(cn->text().contains("Initial Catalog=Shop"));
    // The local name survives a detour through the raw view. The file view further down still
    // starts empty, because a catalog name is not a file path.
    child<QRadioButton>(&wiz, "optCnStr")->setChecked(true);
    child<QRadioButton>(&wiz, "optTallowindDB")->setChecked(true);
    EXPECT_EQ(file->text(), "Shop");

    child<QRadioButton>(&wiz, "optAccessDB")->setChecked(true);
    EXPECT_EQ(file->text(), "");
    prompter.queueFile("/d/new store.sqlite");
    child<QPushButton>(&wiz, "cmdOpenExcelFile")->click();
    EXPECT_EQ(cn->text(), "Provider=SQLite;Data Source=/d/new store.sqlite");
    EXPECT_EQ(prompter.questions().back().filter, "SQLite Files (*.sqlite *.db)");
}

TEST_F(DatasetFixture, WizardEnterAndFinishOrder)
{
    ent->metaFields.Add(metaField(1));
    frmiTblPropsWiz wiz(host, ent);
    wiz.show();
    // Three steps pass the opening, General and Database pages. The stored string names a usable
    // store, so no question is asked on the way.
    for (int i = 0; i < 3; ++i)
        wiz.DoEnter();
    ASSERT_EQ(wiz.tbsWizard()->currentKey(), "Metadata");
    wiz.metadata().box(0)->setChecked(true);
    wiz.DoEnter();
    EXPECT_EQ(wiz.tbsWizard()->currentKey(), "Finish");
    // Attached just before the last step, so the list holds the writes of finishing and nothing
    // earlier. Unlike the dialog, the wizard writes neither the initialization string nor the
    // count.
    ent->log = &host.calls;
    wiz.DoEnter();
    EXPECT_EQ(host.calls, QStringList({"EntityName=Dataset1", "Description=", "TableName=Orders",
                                       "AutoCalcColumnSize=True", "DBConnStr=" + kSqlServer, "refreshTree"}));
    ASSERT_EQ(ent->metaFields.Count(), 2);
    // The ticked row 0 gives id 7 and the field set beforehand gives id 1, again in row order.
    EXPECT_EQ(ent->metaFields.Item(Variant(1))->Id(), 7);
    EXPECT_EQ(ent->metaFields.Item(Variant(2))->Id(), 1);
    EXPECT_FALSE(wiz.isVisible());
}

TEST_F(DatasetFixture, WizardDescriptionIgnoresEnterAndLocalNameIsRefused)
{
    ent->dbConnStr = ConnectionBuilderRules::excelString("/d/x.xlsx");
    frmiTblPropsWiz wiz(host, ent);
    wiz.show();
    wiz.DoEnter();
    // Return typed in the description box must not move the wizard on, whereas DoEnter called
    // directly does.
    QTest::keyClick(child<QLineEdit>(&wiz, "txtDescription"), Qt::Key_Return);
    EXPECT_EQ(wiz.tbsWizard()->currentKey(), "General");
    wiz.DoEnter();
    ASSERT_EQ(wiz.tbsWizard()->currentKey(), "Database");
    child<QRadioButton>(&wiz, "optTallowindDB")->setChecked(true);
    child<QLineEdit>(&wiz, "txtExcelFileName")->setText("TallowindDB");
    prompter.queueAnswer(prompt::Answer::OK);
    // The name is checked on leaving the page, so the wizard stays on Database after the refusal.
    wiz.DoEnter();
    EXPECT_EQ(wiz.tbsWizard()->currentKey(), "Database");
    EXPECT_TRUE(prompter.asked().last().contains(DestinationChooser::kRulesCatalogRefusal));
}

TEST_F(DatasetFixture, WizardSwitchOffShowsTheDialogAndAppliesNothing)
{
    frmiTblPropsWiz wiz(host, ent, host.editorWindow());
    ModalWatcher watcher;
    // The dialog that replaces the wizard is modal and would wait for a user. Cancelling it from
    // the watcher lets exec return.
    watcher.on("frmiTblProps", [&](QWidget* w) { w->findChild<QPushButton*>("cmdCancel")->click(); });
    // exec blocks, so these steps are put on a timer and run inside its event loop. The name is
    // typed before the switch to prove that it is not carried into the entity.
    QTimer::singleShot(0, &wiz, [&] {
        child<QLineEdit>(&wiz, "txtName")->setText("typed in wizard");
        wiz.chkDontShow()->setChecked(true);
        wiz.link("lnkNext1")->click();
    });
    wiz.exec();
    EXPECT_TRUE(watcher.seen.contains("frmiTblProps"));
    EXPECT_FALSE(Settings().GetOption("ShowDSetPropsWiz").toBool());
    EXPECT_TRUE(ent->writes.isEmpty());
}

TEST_F(DatasetFixture, DialogLoadedLocalNameBreakingTheRuleStaysUnwrittenAndIsRefused)
{
    ent->dbConnStr = "Provider=SQLOLEDB;Data Source=(local)\\TallowindStd;Initial Catalog=a-b";
    frmiTblProps dlg(host, ent);
    dlg.show();
    EXPECT_EQ(child<QLineEdit>(&dlg, "txtExcelFileName")->text(), "a-b");
    // The box shows the stored name so that the user can correct it, but a name that breaks the
    // rule is kept out of the string.
    EXPECT_FALSE(child<QLineEdit>(&dlg, "txtCnStr")->text().contains("a-b"));
    // One answer is queued although two actions follow. Enter in the name box should ask nothing,
    // which leaves the answer for Apply.
    prompter.queueAnswer(prompt::Answer::OK);
    QTest::keyClick(child<QLineEdit>(&dlg, "txtName"), Qt::Key_Return);  // Enter closes nothing
    dlg.cmdApply_Click();
    ASSERT_FALSE(prompter.asked().isEmpty());
    EXPECT_TRUE(prompter.asked().last().contains(DestinationChooser::kBadLocalName));
    EXPECT_TRUE(ent->writes.isEmpty());
    EXPECT_TRUE(dlg.isVisible());
}

TEST_F(DatasetFixture, WizardPreparationStopsAtTheFirstMetadataFailure)
{
    rules.exec("DELETE FROM custom_cols WHERE custom_col_id = 12");
    ent->dbConnStr = "";
    frmiTblPropsWiz wiz(host, ent);
    auto& meta = wiz.metadata();
    // Rows are loaded in order and id 12 belongs to row 4, so rows 0 to 3 are usable and the rest
    // stay disabled.
    for (int r = 0; r < 13; ++r)
        EXPECT_EQ(meta.box(r)->isEnabled(), r < 4) << r;
    // No default destination and no view after the failure.
    EXPECT_TRUE(ent->writes.isEmpty());
    EXPECT_FALSE(child<QRadioButton>(&wiz, "optExcelFile")->isChecked());
    EXPECT_FALSE(child<QRadioButton>(&wiz, "optCnStr")->isChecked());
    const QString log = reports.logText();
    // A single report is made for the whole preparation, naming both the form's loading and the
    // column that failed.
    EXPECT_EQ(log.count("Method: "), 1) << log.toStdString();
    EXPECT_TRUE(log.contains("Call Stack: frmiTblPropsWiz.Form_Load"));
    EXPECT_TRUE(log.contains("CfrmiTblPropsWizHelper.BindMetaFldToControls(MetaFldID=12")) << log.toStdString();
}
