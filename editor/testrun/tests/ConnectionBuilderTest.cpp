/*
 * Exercises the connection builder dialog, the DLink functions that open it, and the data link
 * dialog, against a rules database supplied by a fixture. The tests find controls by object name,
 * change them or call the click handlers directly, and compare the resulting connection string,
 * the questions asked and the saved slots. Message boxes, file pickers and name prompts are
 * answered by a scripted prompter, so an answer has to be queued before the step that asks for it.
 * Real modal dialogs are closed by a timer set beforehand. Errors that reach the top level are
 * collected by a recorder, which several tests expect to be empty at the end.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "editor/testrun/ConnectionBuilderRules.h"
#include "editor/testrun/ConnectionString.h"
#include "editor/testrun/DLink.h"
#include "editor/testrun/DataLinkDialog.h"
#include "editor/testrun/SavedConnections.h"
#include "editor/testrun/frmConnectionStringEditor.h"
#include "errors/ExceptionHandler.h"
#include "platform/data/Connection.h"
#include "platform/data/ConnectionString.h"
#include "platform/data/OwnServer.h"
#include "platform/data/StoreResolver.h"
#include "shared/rulesdb/Settings.h"
#include "tests/support/NamedChild.h"
#include "tests/support/RulesDbFixture.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/editor/TopLevelRecorder.h"
#include "tests/support/net/ScriptedHttpServer.h"

namespace {

// Reads the value through the parser, so the comparisons do not depend on key order or quoting.
QString catalogOf(const QString& cn)
{
    return db::ConnectionString::parse(cn).get(QStringLiteral("Initial Catalog"));
}

// The rules string as the local view builds it, before a database is typed.
QString localRules()
{
    // The expected value is derived from the fixture's own string with the server replaced, so it
    // keeps whatever catalog the fixture uses. The doubled backslash is a single character in the
    // string.
    return testrun::ConnectionString::SetParameter(QStringLiteral("Data Source"), RulesDbFixture::rulesCnStr(),
                                                   QStringLiteral(";"), QStringLiteral("(local)\\TALLOWINDSTD"));
}

// Rejects or accepts the next modal dialog once it is up.
void answerNextModal(bool accept)
{
    // The zero timer fires once an event loop runs, which here is the one inside the dialog's
    // exec(). It must therefore be set before the blocking call. The dialog is ended through
    // accept() or reject(), so the handlers of its own buttons do not run. If no modal dialog is
    // up when the timer fires, nothing is answered.
    QTimer::singleShot(0, [accept] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            accept ? d->accept() : d->reject();
    });
}

// Shared ground of the tests: the rules database, the scripted answers and the error recorder are
// built anew for each test, so slots and questions do not carry over.
class ConnectionBuilder : public ::testing::Test {
protected:
    // Writes a slot straight into the settings, past the dialog. The text has the stored form,
    // name and connection string joined by a bar, as in First|DSN=one.
    void putSlot(int i, const QString& text)
    {
        Settings s;
        s.PutOption(QStringLiteral("SavedConnection%1").arg(i), Variant(text), Settings::DataType::Str);
    }
    // Reads the stored setting rather than the dialog's list, so it shows what was really saved. A
    // slot without a value comes back as empty text, the same as a blanked one.
    QString slot(int i)
    {
        Settings s;
        const Variant v = s.GetOption(QStringLiteral("SavedConnection%1").arg(i));
        return v.isEmpty() ? QString() : v.toString();
    }

    RulesDbFixture db;
    ScriptedPrompter prompter;
    TopLevelRecorder top;
};

}  // namespace

TEST_F(ConnectionBuilder, ViewsShowTheirControls)
{
    frmConnectionStringEditor dlg;
    dlg.setConnectionString(QString());
    // The dialog has to be shown first: Qt reports a child as not visible while its window is
    // hidden, and the visibility checks below would fail.
    dlg.show();
    // With no starting string the dialog opens on the plain connection string view.
    EXPECT_TRUE(child<QRadioButton>(dlg, "optCnStr")->isChecked());
    EXPECT_EQ(child<QLabel>(dlg, "lblCnStr")->text(), "Connection String:");
    child<QRadioButton>(dlg, "optMySQL")->setChecked(true);
    EXPECT_TRUE(child<QPushButton>(dlg, "cmdMySQL")->isVisible());
    EXPECT_FALSE(child<QPushButton>(dlg, "cmdDBConn")->isVisible());
    EXPECT_TRUE(child<QLineEdit>(dlg, "txtCnStr")->isVisible());
    EXPECT_EQ(child<QLabel>(dlg, "lblCnStrNote")->text(),
              "Tip: If the destination data store requires user credentials, you must include them in the connection "
              "string.");
    // The file view swaps the connection string box for the file picker button, and the label
    // changes with it. The object name says Access, but the view is for SQLite files.
    child<QRadioButton>(dlg, "optAccessDB")->setChecked(true);
    EXPECT_EQ(child<QRadioButton>(dlg, "optAccessDB")->text(), "SQLite Database File");
    EXPECT_EQ(child<QLabel>(dlg, "lblCnStr")->text(), "Existing SQLite database file:");
    EXPECT_TRUE(child<QPushButton>(dlg, "cmdOpenExcelFile")->isVisible());
    EXPECT_FALSE(child<QLineEdit>(dlg, "txtCnStr")->isVisible());
    EXPECT_TRUE(top.reports().isEmpty());
}

TEST_F(ConnectionBuilder, TheLocalViewWritesEachKeystrokeAndTakesIdentifiersOnly)
{
    frmConnectionStringEditor dlg;
    dlg.setConnectionString(QString());
    dlg.show();
    child<QRadioButton>(dlg, "optTallowindDB")->setChecked(true);
    QLineEdit* box = child<QLineEdit>(dlg, "txtExcelFileName");
    QLineEdit* cn = child<QLineEdit>(dlg, "txtCnStr");
    EXPECT_EQ(cn->text(), localRules());  // untouched: the rules string
    QStringList seen;
    // The catalog is sampled after each key, which shows that the string is rewritten while typing
    // and not just at OK.
    for (const char* key : {"O", "u", "t"}) {
        QTest::keyClicks(box, QLatin1String(key));
        seen << catalogOf(cn->text());
    }
    EXPECT_EQ(seen, (QStringList{"O", "Ou", "Out"}));
    // The semicolon is dropped and the x is taken, so Out becomes Outx. A semicolon let through
    // would end the catalog value and start a new key.
    QTest::keyClicks(box, ";x");
    EXPECT_EQ(box->text(), "Outx");
    EXPECT_FALSE(cn->text().contains(";x"));
    // A stored name that breaks the rule is never written, and OK refuses it.
    box->setText("a;Data Source=elsewhere");
    // The string still holds the last acceptable name, although the box now shows the bad one.
    EXPECT_EQ(catalogOf(cn->text()), "Outx");
    prompter.queueAnswer(prompt::Answer::OK);
    dlg.cmdOK_Click();
    EXPECT_TRUE(dlg.isVisible());
    // The count is asserted before the first question is indexed; without a question the next line
    // would read past the end.
    ASSERT_EQ(prompter.questions().size(), 1u);
    EXPECT_EQ(prompter.questions()[0].text, "A database name may contain only letters, digits and underscores.");
    EXPECT_EQ(prompter.questions()[0].title, "Connection Builder");
}

TEST_F(ConnectionBuilder, OutputStoresRefuseTheRulesDatabaseAndAnEmptyName)
{
    const QString rulesCatalog = catalogOf(RulesDbFixture::rulesCnStr());
    // Without a catalog in the fixture's string both rounds below would type the same empty name,
    // and the second refusal would go untested.
    ASSERT_FALSE(rulesCatalog.isEmpty());
    // The rules name is typed in lower case, so if the fixture's name has capitals, it is refused
    // only when the comparison ignores case.
    for (const QString& typed : {QString(), rulesCatalog.toLower()}) {
        SCOPED_TRACE(typed.toStdString());
        // A prompter per round keeps the expected number of questions at one.
        ScriptedPrompter p;
        frmConnectionStringEditor dlg(nullptr, StorePurpose::OutputStore);
        dlg.setConnectionString(QString());
        dlg.show();
        child<QRadioButton>(dlg, "optTallowindDB")->setChecked(true);
        // A QLineEdit signals no change when it is given the text it already holds. Setting x
        // first makes the empty name a real edit; otherwise the view would count as untouched and
        // keep the rules catalog.
        child<QLineEdit>(dlg, "txtExcelFileName")->setText("x");
        child<QLineEdit>(dlg, "txtExcelFileName")->setText(typed);
        // The refused name does reach the string; the refusal comes at OK, which leaves the dialog
        // open.
        EXPECT_EQ(catalogOf(child<QLineEdit>(dlg, "txtCnStr")->text()), typed);
        p.queueAnswer(prompt::Answer::OK);
        dlg.cmdOK_Click();
        EXPECT_TRUE(dlg.isVisible());
        ASSERT_EQ(p.questions().size(), 1u);
        EXPECT_EQ(p.questions()[0].text, "Choose another database name.  The rules database cannot hold output tables.");
    }
    // With Any, the untouched view gives the rules string back.
    frmConnectionStringEditor any(nullptr, StorePurpose::Any);
    any.setConnectionString(QString());
    any.show();
    child<QRadioButton>(any, "optTallowindDB")->setChecked(true);
    any.cmdOK_Click();
    EXPECT_EQ(any.result(), QDialog::Accepted);
    EXPECT_EQ(any.ConnectionString(), localRules());
}

TEST_F(ConnectionBuilder, StartingStringsOpenTheirViewAndComeBack)
{
    const QString mysql = QStringLiteral(
        "Provider=MSDASQL.1;Password=TallowindStd1;Persist Security Info=True;User ID=u;Extended Properties=\"Driver={MySQL "
        "ODBC 3.51 Driver};Server=h;Database=s;Port=3306;Option=18475;\";Initial Catalog=;");
    {
        frmConnectionStringEditor dlg;
        dlg.setConnectionString(mysql);
        EXPECT_TRUE(child<QRadioButton>(dlg, "optMySQL")->isChecked());
        dlg.cmdOK_Click();
        EXPECT_EQ(dlg.ConnectionString(), mysql);  // not rewritten from the rules string
    }
    {
        frmConnectionStringEditor dlg;
        // The server name differs from the local one and the string carries a user, yet it opens
        // the local view. After OK the result is the local rules string with the catalog Sales, so
        // neither PC1 nor the user ID is left.
        dlg.setConnectionString("Provider=SQLOLEDB;Data Source=PC1\\TallowindStd;Initial Catalog=Sales;User ID=x");
        EXPECT_TRUE(child<QRadioButton>(dlg, "optTallowindDB")->isChecked());
        EXPECT_EQ(child<QLineEdit>(dlg, "txtExcelFileName")->text(), "Sales");
        dlg.cmdOK_Click();
        EXPECT_EQ(dlg.ConnectionString(), testrun::ConnectionString::SetParameter("Initial Catalog", localRules(), ";", "Sales"));
    }
    // An Excel string without ';' after its path: the whole path, and the saved match still runs.
    const QString excel = "Provider=Microsoft.Jet.OLEDB.4.0;Extended Properties=\"Excel 8.0;\";Data Source=/d/book.xlsx";
    putSlot(0, "Book|" + excel);
    // The second slot differs from the first in letter case alone. Picking Book shows that the
    // exact text was matched, and that a saved match wins over the Excel view the string would
    // otherwise open.
    putSlot(1, "Other|" + excel.toUpper());
    {
        frmConnectionStringEditor dlg;
        dlg.setConnectionString(excel);
        EXPECT_EQ(child<QLineEdit>(dlg, "txtExcelFileName")->text(), "/d/book.xlsx");
        EXPECT_TRUE(child<QRadioButton>(dlg, "optSavedConnection")->isChecked());
        EXPECT_EQ(child<QComboBox>(dlg, "cmbSavedConnections")->currentText(), "Book");
    }
    {
        frmConnectionStringEditor dlg;
        // The lower-case form equals neither the mixed-case slot nor the upper-case one, so the
        // dialog falls back to the Excel view.
        dlg.setConnectionString(excel.toLower());  // letter case counts
        EXPECT_TRUE(child<QRadioButton>(dlg, "optExcelFile")->isChecked());
    }
    // Cancel, Esc and the close box give the entry string back.
    for (int way = 0; way < 3; ++way) {
        frmConnectionStringEditor dlg;
        dlg.setConnectionString("DSN=x");
        dlg.show();
        // The box is changed first, so getting DSN=x back proves that the edit was discarded.
        child<QLineEdit>(dlg, "txtCnStr")->setText("changed");
        if (way == 0)
            dlg.cmdCancel_Click();
        else if (way == 1)
            QTest::keyClick(&dlg, Qt::Key_Escape);
        else
            dlg.close();
        EXPECT_EQ(dlg.ConnectionString(), "DSN=x") << way;
        EXPECT_FALSE(dlg.isVisible()) << way;
    }
    EXPECT_TRUE(top.reports().isEmpty()) << top.reports().join("\n").toStdString();
}

TEST_F(ConnectionBuilder, PickersBuildTheFileStrings)
{
    frmConnectionStringEditor dlg;
    dlg.setConnectionString("DSN=start");
    dlg.show();
    QLineEdit* cn = child<QLineEdit>(dlg, "txtCnStr");
    QLineEdit* box = child<QLineEdit>(dlg, "txtExcelFileName");
    child<QRadioButton>(dlg, "optAccessDB")->setChecked(true);
    prompter.queueFile(QString());  // a first cancel empties the box and keeps the string
    // Text is put in the box so that the cancelled picker has something to clear.
    box->setText("typed.sqlite");
    dlg.cmdOpenExcelFile_Click();
    EXPECT_EQ(box->text(), "");
    EXPECT_EQ(cn->text(), "DSN=start");
    // From here the box holds a picked name, which is what the later cancel must keep.
    prompter.queueFile("/tmp/x/out.sqlite");
    dlg.cmdOpenExcelFile_Click();
    EXPECT_EQ(cn->text(), "Provider=SQLite;Data Source=/tmp/x/out.sqlite");
    EXPECT_EQ(prompter.questions().back().filter, "SQLite Database Files (*.sqlite *.db)");
    prompter.queueFile(QString());  // a later cancel keeps the earlier name
    dlg.cmdOpenExcelFile_Click();
    EXPECT_EQ(box->text(), "/tmp/x/out.sqlite");

    child<QRadioButton>(dlg, "optExcelFile")->setChecked(true);
    prompter.queueFile("/tmp/x/book.xls");
    dlg.cmdOpenExcelFile_Click();
    EXPECT_EQ(cn->text(), "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/tmp/x/book.xls;Extended Properties=\"Excel "
                          "8.0;\";Persist Security Info=False");
    EXPECT_EQ(prompter.questions().back().filter, "Excel Files (*.xlsx *.xls)");
    // The path contains the separator of connection strings. Written bare, its value would end at
    // /tmp/a, so both the parser and the store resolver must return the whole path.
    prompter.queueFile("/tmp/a;b/book.xlsx");
    dlg.cmdOpenExcelFile_Click();
    EXPECT_EQ(db::ConnectionString::parse(cn->text()).get("Data Source"), "/tmp/a;b/book.xlsx");
    EXPECT_EQ(db::StoreResolver::resolve(cn->text()).filePath, "/tmp/a;b/book.xlsx");
}

TEST_F(ConnectionBuilder, TypedFilePathsAreTakenAsTypedAndAnOutputSqliteFileMayBeNew)
{
    // Each row names the radio button that opens a view, a path to type there and the string that
    // path must give.
    const struct {
        const char* option;
        QString path;
        QString expected;
    } cases[] = {
        {"optAccessDB", "/tmp/x/typed.sqlite", "Provider=SQLite;Data Source=/tmp/x/typed.sqlite"},
        {"optExcelFile", "/tmp/x/typed.xlsx", ConnectionBuilderRules::excelString("/tmp/x/typed.xlsx")},
    };
    for (const auto& c : cases) {
        frmConnectionStringEditor dlg;
        dlg.setConnectionString("DSN=start");
        dlg.show();
        child<QRadioButton>(dlg, c.option)->setChecked(true);
        // The path goes in as keystrokes, with no picker involved, and the string has to match
        // before OK as well as after it.
        QTest::keyClicks(child<QLineEdit>(dlg, "txtExcelFileName"), c.path);
        EXPECT_EQ(child<QLineEdit>(dlg, "txtCnStr")->text(), c.expected) << c.option;
        dlg.cmdOK_Click();
        EXPECT_EQ(dlg.ConnectionString(), c.expected) << c.option;
    }
    // The string follows the box down to empty, where OK asks for a file.
    for (const auto& c : cases) {
        frmConnectionStringEditor dlg;
        dlg.setConnectionString("DSN=start");
        dlg.show();
        child<QRadioButton>(dlg, c.option)->setChecked(true);
        QLineEdit* box = child<QLineEdit>(dlg, "txtExcelFileName");
        QTest::keyClicks(box, "/t");
        QTest::keyClick(box, Qt::Key_Backspace);
        // Typing /t and deleting one character leaves a slash, so the expected string is the full
        // one with its path cut to that slash, for SQLite Provider=SQLite;Data Source=/.
        EXPECT_EQ(child<QLineEdit>(dlg, "txtCnStr")->text(), QString(c.expected).replace(c.path, "/")) << c.option;
        QTest::keyClick(box, Qt::Key_Backspace);
        // An emptied box clears the whole string instead of leaving a provider with no file behind
        // it.
        EXPECT_EQ(child<QLineEdit>(dlg, "txtCnStr")->text(), "") << c.option;
        // This prompter serves both rounds and keeps its earlier questions, so the check is for
        // one more than before.
        const size_t asked = prompter.questions().size();
        prompter.queueAnswer(prompt::Answer::OK);
        dlg.cmdOK_Click();
        EXPECT_TRUE(dlg.isVisible()) << c.option;
        ASSERT_EQ(prompter.questions().size(), asked + 1);
        EXPECT_EQ(prompter.questions().back().text, ConnectionBuilderRules::fileNeededText());
    }
    // Loading a stored string fills the box without rewriting the string.
    frmConnectionStringEditor loaded;
    // The Mode key is the telltale: a string rebuilt from the path alone would lose it.
    loaded.setConnectionString("Provider=SQLite;Data Source=/tmp/x/a.sqlite;Mode=ro");
    EXPECT_EQ(child<QLineEdit>(loaded, "txtCnStr")->text(), "Provider=SQLite;Data Source=/tmp/x/a.sqlite;Mode=ro");

    for (StorePurpose purpose : {StorePurpose::Any, StorePurpose::OutputStore}) {
        frmConnectionStringEditor dlg(nullptr, purpose);
        dlg.setConnectionString("DSN=start");
        child<QRadioButton>(dlg, "optAccessDB")->setChecked(true);
        prompter.queueFile("/tmp/x/new.sqlite");
        dlg.cmdOpenExcelFile_Click();
        // An output store asks with the kind that can name a file yet to be made, while the
        // general purpose asks to open one.
        EXPECT_EQ(prompter.questions().back().kind, purpose == StorePurpose::OutputStore ? "choose" : "open");
    }
    EXPECT_TRUE(top.reports().isEmpty()) << top.reports().join("\n").toStdString();
}

TEST_F(ConnectionBuilder, SavingAndDeletingConnections)
{
    frmConnectionStringEditor dlg;
    dlg.setConnectionString("DSN=one");
    dlg.show();
    QLineEdit* cn = child<QLineEdit>(dlg, "txtCnStr");
    QComboBox* list = child<QComboBox>(dlg, "cmbSavedConnections");

    prompter.queueInput(QString());  // cancelled: nothing
    dlg.cmdSaveConnection_Click();
    // The bar separates name and string within a slot, so a name containing it could not be split
    // again. The first slot must stay blank after the refusal.
    prompter.queueInput("a|b");
    prompter.queueAnswer(prompt::Answer::OK);
    dlg.cmdSaveConnection_Click();
    EXPECT_EQ(prompter.questions().back().text, "A connection name cannot contain the character |.");
    EXPECT_EQ(prompter.questions().back().title, "Save Connection");
    EXPECT_EQ(slot(0), "");

    prompter.queueInput("First");
    dlg.cmdSaveConnection_Click();
    EXPECT_EQ(slot(0), "First|DSN=one");
    // Saving also moves the dialog to the saved view with the new entry selected.
    EXPECT_TRUE(child<QRadioButton>(dlg, "optSavedConnection")->isChecked());
    EXPECT_EQ(list->currentText(), "First");

    cn->setText("DSN=two");
    prompter.queueInput("Second");
    dlg.cmdSaveConnection_Click();
    cn->setText("DSN=three");
    prompter.queueInput("First");
    // The name is taken already, so the dialog asks before replacing. After No the slot still
    // holds DSN=one, although the box says DSN=three.
    prompter.queueAnswer(prompt::Answer::No);
    dlg.cmdSaveConnection_Click();
    EXPECT_EQ(slot(0), "First|DSN=one");
    prompter.queueInput("First");
    prompter.queueAnswer(prompt::Answer::Yes);
    dlg.cmdSaveConnection_Click();
    EXPECT_EQ(prompter.questions().back().text, "A saved connection named First already exists.  Replace it?");
    EXPECT_EQ(slot(0), "First|DSN=three");  // in place
    EXPECT_EQ(slot(1), "Second|DSN=two");

    // Delete: No keeps, Yes closes the slots up.
    list->setCurrentIndex(0);
    prompter.queueAnswer(prompt::Answer::No);
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(slot(0), "First|DSN=three");
    prompter.queueAnswer(prompt::Answer::Yes);
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(prompter.questions().back().title, "Delete Saved Connection");
    // Second moves from slot 1 to slot 0 and slot 1 is blanked, so no gap is left between saved
    // entries.
    EXPECT_EQ(slot(0), "Second|DSN=two");
    EXPECT_EQ(slot(1), "");
    // Deleting left the list's text empty, and the count is taken here to show that a further
    // Delete raises no question.
    const size_t asked = prompter.questions().size();
    QTest::keyClick(list, Qt::Key_Delete);  // empty text: no question
    EXPECT_EQ(prompter.questions().size(), asked);
    EXPECT_TRUE(top.reports().isEmpty()) << top.reports().join("\n").toStdString();
}

TEST_F(ConnectionBuilder, TheHundredFirstNameAndAFailingWriteChangeNoSlot)
{
    // Fills slots 0 to 99; a single arg replaces both markers, so slot 7 holds c7|DSN=7. The name
    // c100 entered below is then the one too many.
    for (int i = 0; i < 100; ++i)
        putSlot(i, QStringLiteral("c%1|DSN=%1").arg(i));
    frmConnectionStringEditor dlg;
    dlg.setConnectionString("DSN=new");
    dlg.show();
    prompter.queueInput("c100");
    prompter.queueAnswer(prompt::Answer::OK);
    dlg.cmdSaveConnection_Click();
    EXPECT_EQ(prompter.questions().back().text,
              "You can save at most 100 connections.  Delete one before saving another.");
    EXPECT_EQ(slot(99), "c99|DSN=99");

    // The trigger makes the database refuse a change to slot 50 alone. Deleting the first entry
    // shifts the later ones down, so the deletion runs into this refusal partway through the
    // slots.
    db.exec("CREATE TRIGGER refuse50 BEFORE UPDATE ON settings WHEN NEW.name = 'SavedConnection50' "
            "BEGIN SELECT RAISE(ABORT, 'slot 50 refused'); END");
    QComboBox* list = child<QComboBox>(dlg, "cmbSavedConnections");
    list->setCurrentIndex(0);
    prompter.queueAnswer(prompt::Answer::Yes);
    QTest::keyClick(list, Qt::Key_Delete);
    // The failure is reported once, under the name of the key handler.
    EXPECT_EQ(top.count("frmConnectionStringEditor.cmbSavedConnections_KeyDown"), 1);
    // Slot 0 would read c1|DSN=1 had the shift been kept. Slots 49 and 50 lie on either side of
    // the refusal and 99 is the end of the list; all must hold their old text.
    for (int i : {0, 49, 50, 99})
        EXPECT_EQ(slot(i), QStringLiteral("c%1|DSN=%1").arg(i)) << i;
    EXPECT_EQ(list->count(), 100);
}

TEST_F(ConnectionBuilder, BuildButtonsGoThroughTheirDialogs)
{
    frmConnectionStringEditor dlg;
    dlg.setConnectionString("DSN=a");
    QStringList seen;
    // The hooks stand in for the real dialogs and record the string they are handed. This one
    // returns the new string; the MySQL one changes its argument and returns whether it was
    // accepted.
    dlg.setEditHook([&](const QString& cn, QWidget*) {
        seen << cn;
        return QStringLiteral("DSN=edited");
    });
    // Captured by reference, so setting it to true later changes the answer of the hook already
    // installed.
    bool mySqlOk = false;
    dlg.setMySqlHook([&](QString& cn, QWidget*) {
        seen << cn;
        cn = QStringLiteral("built");
        return mySqlOk;
    });
    dlg.cmdDBConn_Click();
    QLineEdit* cn = child<QLineEdit>(dlg, "txtCnStr");
    EXPECT_EQ(cn->text(), "DSN=edited");
    // The hook writes its text even when it reports a cancel, so the dialog has to discard the
    // changed argument.
    dlg.cmdMySQL_Click();  // cancelled: the box stays
    EXPECT_EQ(cn->text(), "DSN=edited");
    mySqlOk = true;
    dlg.cmdMySQL_Click();
    EXPECT_EQ(cn->text(), "built");
    // The third entry is still DSN=edited, which shows that the cancelled text was not carried
    // into the next call.
    EXPECT_EQ(seen, (QStringList{"DSN=a", "DSN=edited", "DSN=edited"}));
}

TEST_F(ConnectionBuilder, ShowConnectionBuilderReturnsTheEntryStringOnCancel)
{
    // The answer is arranged first because the call after it blocks until the dialog closes.
    answerNextModal(false);
    EXPECT_EQ(DLink::ShowConnectionBuilder(nullptr, "DSN=keep", StorePurpose::OutputStore), "DSN=keep");
    answerNextModal(true);  // accept() without OK's checks still reads the dialog's string
    EXPECT_EQ(DLink::ShowConnectionBuilder(nullptr, "DSN=keep"), "DSN=keep");
}

TEST_F(ConnectionBuilder, EditCnStrShowsProblemConnectingThenTheNewPrompt)
{
    // The identity holds settings shared beyond this test, among them word wrapping. It is kept
    // here and put back once the wrapped messages have been compared.
    const errors::DeliverableIdentity saved = errors::identity();
    errors::DeliverableIdentity wrapping = saved;
    wrapping.wordWrap = true;
    errors::setIdentity(wrapping);
    const QString joined = QStringLiteral(
        "Unable to connect to the specified datasource.  \r\nThere are quite a few possible reasons for this.  \r\nThe "
        "most common is a malformed connection \r\nstring.  Connection strings have to be just right \r\nor you are out "
        "of luck.  Try creating one using \r\nthe datalink graphical utility.");
    const QString expected = errors::ExceptionHandler::WrapText(joined, 80);
    // The first string has a quote that is not closed. The second is well formed but names an .mdb
    // file through Jet. Both must give the same message, followed by a new prompt whose cancel
    // returns the original string.
    for (const QString& bad : {QStringLiteral("Provider=\"x"),
                               QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/d/a.mdb")}) {
        SCOPED_TRACE(bad.toStdString());
        ScriptedPrompter p;
        p.queueAnswer(prompt::Answer::OK);
        answerNextModal(false);
        EXPECT_EQ(DLink::EditCnStr(bad, nullptr), bad);
        ASSERT_EQ(p.questions().size(), 1u);
        EXPECT_EQ(p.questions()[0].title, "Problem Connecting");
        EXPECT_EQ(p.questions()[0].text, expected);
    }
    errors::setIdentity(saved);
    // A fresh prompter shows that an empty string goes straight to the prompt without the problem
    // message.
    ScriptedPrompter p;
    answerNextModal(false);
    EXPECT_EQ(DLink::EditCnStr(QString(), nullptr), "");
    EXPECT_TRUE(p.questions().empty());
    // A readable string opens the edit prompt; OK gives the string back rendered.
    answerNextModal(true);
    EXPECT_EQ(DLink::EditCnStr("Provider=SQLite;Data Source=/d/x.db", nullptr), "Provider=SQLite;Data Source=/d/x.db");
}

TEST_F(ConnectionBuilder, DataLinkDialogBuildsEditsAndTests)
{
    // The database has to exist before the connection test below can succeed.
    db::OwnServer::create(QStringLiteral("Out"));
    // The braces matter: with parentheses C++ would read this line as the declaration of a
    // function.
    DataLinkDialog dlg{QString()};
    EXPECT_EQ(dlg.provider(), DataLinkDialog::Provider::Local);
    QTest::keyClicks(child<QLineEdit>(dlg, "txtDatabase"), "Out");
    const db::StoreInfo info = db::StoreResolver::resolve(dlg.connectionString());
    EXPECT_EQ(info.kind, db::StoreKind::OwnServer);
    EXPECT_EQ(info.catalog, "Out");

    prompter.queueAnswer(prompt::Answer::OK);
    dlg.cmdTestConnection_Click();
    EXPECT_EQ(prompter.questions().back().text, "Test connection succeeded.");

    // An edit in the All table reaches the result and the fields.
    QTableWidget* all = child<QTableWidget>(dlg, "tblAll");
    // The row is looked up by its key, so the test does not depend on the table's order. The
    // assertion after the loop stops a missing key from becoming a null item that is then
    // dereferenced.
    int catalogRow = -1;
    for (int r = 0; r < all->rowCount(); ++r)
        if (all->item(r, 0)->text().compare("Initial Catalog", Qt::CaseInsensitive) == 0)
            catalogRow = r;
    ASSERT_GE(catalogRow, 0);
    // Editing the cell replaces the typed Out, and both the string and the database box must
    // follow.
    all->item(catalogRow, 1)->setText("Other");
    EXPECT_EQ(catalogOf(dlg.connectionString()), "Other");
    EXPECT_EQ(child<QLineEdit>(dlg, "txtDatabase")->text(), "Other");

    // Switching providers keeps the shared fields; MySQL on a refusing port fails the test.
    RefusingPort refusing;
    dlg.setProvider(DataLinkDialog::Provider::MySql);
    // The loopback address and a port that refuses connections make the test fail without any
    // outside server.
    child<QLineEdit>(dlg, "txtServer")->setText("127.0.0.1");
    child<QLineEdit>(dlg, "txtPort")->setText(QString::number(refusing.port()));
    child<QLineEdit>(dlg, "txtUser")->setText("u");
    // The semicolon in the password checks the quoting: written bare, the value would be read back
    // as p.
    child<QLineEdit>(dlg, "txtPassword")->setText("p;w");
    EXPECT_EQ(child<QLineEdit>(dlg, "txtDatabase")->text(), "Other");
    EXPECT_EQ(child<QLineEdit>(dlg, "txtPassword")->echoMode(), QLineEdit::Password);
    const db::StoreInfo my = db::StoreResolver::resolve(dlg.connectionString());
    EXPECT_EQ(my.kind, db::StoreKind::MySql);
    EXPECT_EQ(my.password, "p;w");
    prompter.queueAnswer(prompt::Answer::OK);
    dlg.cmdTestConnection_Click();
    const QString text = prompter.questions().back().text;
    EXPECT_TRUE(text.startsWith("Test connection failed.  ")) << text.toStdString();
    // The error text of the driver must be joined into one line for the message.
    EXPECT_FALSE(text.contains('\n'));

    // The edit prompt reads a string back into its fields.
    DataLinkDialog edit("Provider=SQLOLEDB;Data Source=db01;Initial Catalog=Shop;User ID=sa;Password=pw");
    EXPECT_EQ(edit.provider(), DataLinkDialog::Provider::SqlServer);
    EXPECT_EQ(child<QLineEdit>(edit, "txtServer")->text(), "db01");
    EXPECT_EQ(child<QLineEdit>(edit, "txtDatabase")->text(), "Shop");
    // Nothing was edited, so the string must come back unchanged, down to the order of its keys.
    EXPECT_EQ(edit.connectionString(), "Provider=SQLOLEDB;Data Source=db01;Initial Catalog=Shop;User ID=sa;Password=pw");
}
