#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include "editor/webtools/StatementBox.h"
#include "editor/webtools/frmAgentProps.h"
#include "editor/webtools/frmSubmitTester.h"
#include "platform/html/HtmlDocument.h"
#include "platform/http/HttpSettings.h"
#include "platform/pump/EventPump.h"
#include "platform/shell/ShellOpen.h"
#include "shared/http/HttpClient.h"
#include "shared/rulesdb/Settings.h"
#include "shared/webpage/ResponseWebForms.h"
#include "shared/webpage/WebPage.h"
#include "tests/support/RulesDbFixture.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/editor/TopLevelRecorder.h"
#include "tests/support/editor/TopLevelWindows.h"
#include "tests/support/net/NetworkTest.h"

namespace {

class SubmitTester : public NetworkTest {
protected:
    void SetUp() override
    {
        NetworkTest::SetUp();
        db = std::make_unique<RulesDbFixture>();
        root = dir.filePath("strings");
        QDir().mkpath(root);
        option("StringFileCreatePath", root);
        shellopen::setOpener([this](const QUrl& u) {
            opened << (u.isLocalFile() ? u.toLocalFile() : u.toString());
            return true;
        });
    }
    void TearDown() override
    {
        shellopen::setOpener({});
        tester.reset();
        db.reset();
        NetworkTest::TearDown();
    }
    void option(const char* name, const QString& value)
    {
        Settings().PutOption(QString::fromLatin1(name), Variant(value), Settings::DataType::Str);
    }
    // A tester over the first form of a page served at /form.htm.
    frmSubmitTester& open(const QString& formMarkup, const QString& statement)
    {
        page = std::make_shared<WebPage>();
        page->LoadFromDOM(html::HtmlDocument::parseText(formMarkup, server().url("/form.htm")));
        tester = std::make_unique<frmSubmitTester>();
        tester->setWebForm(page->Forms()->Item(1));
        tester->setText(statement);
        tester->show();
        return *tester;
    }
    bool waitOpened(int count)
    {
        return pump::EventPump::instance().waitFor(8000, [&] { return opened.size() >= count; });
    }
    QStringList formTestFiles() const
    {
        QStringList out;
        QDirIterator it(root + "/FormTest", QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << it.next();
        return out;
    }

    QTemporaryDir dir;
    std::unique_ptr<RulesDbFixture> db;
    QString root;
    QStringList opened;
    std::shared_ptr<WebPage> page;
    std::unique_ptr<frmSubmitTester> tester;
    TopLevelRecorder recorder;
};

const char* kPostForm = "<form method=post action=/x.asp><input name=q></form>";

TEST_F(SubmitTester, APostResultIsSavedUnderItsOwnFolderAndOpenedAndOnlyTheLatestStays)
{
    server().script("/x.asp", {ScriptedAnswer::ok("first answer"), ScriptedAnswer::ok("second answer")});
    const QString statement = server().url("/x.asp") + "<formvariables><ctrl id='q' value='a b' /></formvariables>";
    frmSubmitTester& t = open(kPostForm, statement);
    EXPECT_EQ(t.windowTitle(), QStringLiteral("Form Submission Testing"));
    EXPECT_EQ(t.statementBox().text(), statement);
    t.clickTest();
    ASSERT_TRUE(waitOpened(1));
    const QString first = opened[0];
    const QString prefix = root + "/FormTest/";
    ASSERT_TRUE(first.startsWith(prefix)) << first.toStdString();
    const QStringList parts = first.mid(prefix.size()).split('/');
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0].size(), 36);
    EXPECT_EQ(parts[1], QStringLiteral("x.asp.htm"));
    QFile f(first);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("first answer"));
    f.close();
    const auto requests = server().requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].method, QByteArray("POST"));
    EXPECT_EQ(requests[0].body, QByteArray("q=a+b"));
    EXPECT_EQ(requests[0].header("Referer"), server().url("/form.htm").toUtf8());
    EXPECT_EQ(requests[0].header("User-Agent"), QByteArray("Internet Explorer 6 (MSIE 6; Windows XP)"));

    t.clickTest();
    ASSERT_TRUE(waitOpened(2));
    EXPECT_EQ(formTestFiles(), QStringList{opened[1]});
    QFile g(opened[1]);
    ASSERT_TRUE(g.open(QIODevice::ReadOnly));
    EXPECT_EQ(g.readAll(), QByteArray("second answer"));
    EXPECT_TRUE(recorder.reports().isEmpty()) << recorder.reports().join("\n").toStdString();
}

TEST_F(SubmitTester, AnAddressEndingInASlashGivesDefaultHtm)
{
    server().script("/d/", {ScriptedAnswer::ok("index")});
    frmSubmitTester& t = open(kPostForm, server().url("/d/") + "<formvariables><ctrl id='q' value='1' /></formvariables>");
    t.clickTest();
    ASSERT_TRUE(waitOpened(1));
    EXPECT_TRUE(opened[0].endsWith("/default.htm")) << opened[0].toStdString();
}

TEST_F(SubmitTester, AGetStatementGoesToTheDesktopBrowserOnlyWhenItIsAWebAddress)
{
    frmSubmitTester& t = open("<form action=/s.asp><input name=q></form>", "http://127.0.0.1:9/s.asp?q=1");
    t.clickTest();
    EXPECT_EQ(opened, QStringList{"http://127.0.0.1:9/s.asp?q=1"});
    EXPECT_FALSE(QFileInfo::exists(root + "/FormTest"));

    ScriptedPrompter prompter;
    prompter.queueAnswer(prompt::Answer::OK);
    t.statementBox().setText("file:///etc/passwd");
    t.clickTest();
    EXPECT_EQ(opened.size(), 1);
    // The user is told why nothing opened.
    ASSERT_EQ(prompter.questions().size(), 1u);
    EXPECT_EQ(prompter.questions()[0].text,
              "This address cannot be opened: file:///etc/passwd\r\n\r\n"
              "Only an http or https address can be opened in the web browser.");
    EXPECT_EQ(prompter.questions()[0].icon, prompt::Icon::Exclamation);
    // Reported under the Test link's label (error 5 goes to the log only).
    const QString log = recorder.logText();
    EXPECT_TRUE(log.contains("Call Stack: frmSubmitTester.lnkTest_BeforeLink(Cancel")) << log.toStdString();
    EXPECT_TRUE(log.contains("Description: This address cannot be opened: file:///etc/passwd")) << log.toStdString();
    EXPECT_TRUE(t.isVisible());

    // An empty statement does nothing.
    t.statementBox().setText(QString());
    t.clickTest();
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(server().requests().size(), 0);
}

TEST_F(SubmitTester, NoPasswordOfAStatementReachesTheUserOrTheLog)
{
    ScriptedPrompter prompter;
    prompter.queueAnswer(prompt::Answer::OK);
    // A quoting slip in a POST statement: the statement's error is reported.
    frmSubmitTester& post = open(kPostForm, server().url("/x.asp") + "<formvars><ctrl name='user' val='alice' /><ctrl "
                                                                      "name='pass' val='hunter2' /><ctrl name='remember' "
                                                                      "val='it's on' /></formvars>");
    post.clickTest();
    ASSERT_EQ(recorder.reports().size(), 1);
    EXPECT_TRUE(recorder.reports()[0].contains("<control id='pass' value=**** />")) << recorder.reports()[0].toStdString();
    // A GET statement that is no web address: the user is told which.
    frmSubmitTester& get = open("<form action=/s.asp><input name=q></form>", "ftp://alice:hunter2@127.0.0.1:9/s?q=1");
    get.clickTest();
    ASSERT_EQ(prompter.questions().size(), 1u);
    EXPECT_TRUE(prompter.questions()[0].text.startsWith("This address cannot be opened: ftp://alice:****@127.0.0.1:9/s"))
        << prompter.questions()[0].text.toStdString();

    const QString log = recorder.logText();
    EXPECT_EQ(log.count("Call Stack: frmSubmitTester.lnkTest_BeforeLink(Cancel"), 2) << log.toStdString();
    for (const QString& text : recorder.reports() + QStringList{log, prompter.questions()[0].text})
        EXPECT_FALSE(text.contains("hunter2")) << text.toStdString();
    EXPECT_TRUE(server().requests().isEmpty());
}

TEST_F(SubmitTester, ARefusedConnectionIsExplainedAndNothingOpens)
{
    RefusingPort refusing;
    ScriptedPrompter prompter;
    prompter.queueAnswer(prompt::Answer::OK);
    frmSubmitTester& t = open(kPostForm, QStringLiteral("http://127.0.0.1:%1/x.asp<formvariables><ctrl id='q' value='1' /></formvariables>")
                                             .arg(refusing.port()));
    t.clickTest();
    ASSERT_TRUE(pump::EventPump::instance().waitFor(8000, [&] { return !prompter.asked().isEmpty(); }));
    pump::EventPump::instance().waitFor(100);
    ASSERT_EQ(prompter.questions().size(), 1u);
    const auto& q = prompter.questions()[0];
    EXPECT_EQ(q.title, QStringLiteral("Submit Statement Error"));
    EXPECT_EQ(q.icon, prompt::Icon::Information);
    EXPECT_TRUE(q.text.startsWith("The form submit statement caused an Http error: \r\n")) << q.text.toStdString();
    EXPECT_TRUE(q.text.endsWith("\r\n\r\nClick OK to view the results, if any.")) << q.text.toStdString();
    EXPECT_GT(q.text.size(), QString("The form submit statement caused an Http error: \r\n\r\n\r\nClick OK to view the "
                                     "results, if any.").size());
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(recorder.reports().isEmpty());
}

TEST_F(SubmitTester, WithoutAnAbsoluteRootNothingIsDeletedAndNothingOpens)
{
    server().script("/x.asp", {ScriptedAnswer::ok("answer")});
    option("StringFileCreatePath", QString());
    option("DefaultDownloadPath", QString());
    const QString before = QDir::currentPath();
    QDir().mkpath(dir.filePath("cwd/FormTest"));
    QFile keep(dir.filePath("cwd/FormTest/keep.txt"));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();
    ASSERT_TRUE(QDir::setCurrent(dir.filePath("cwd")));
    frmSubmitTester& t = open(kPostForm, server().url("/x.asp") + "<formvariables><ctrl id='q' value='1' /></formvariables>");
    t.clickTest();
    ASSERT_TRUE(pump::EventPump::instance().waitFor(8000, [&] { return !server().requests().isEmpty(); }));
    pump::EventPump::instance().waitFor(500, [] { return false; });
    QDir::setCurrent(before);
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("cwd/FormTest/keep.txt")));
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(recorder.reports().isEmpty());
}

TEST_F(SubmitTester, AnAnswerArrivingAfterTheWindowClosedDoesNothing)
{
    ScriptedPrompter prompter;
    ScriptedAnswer held = ScriptedAnswer::ok("late");
    held.holdUntilArrived = 2;
    server().script("/held", {held});
    server().script("/release", {ScriptedAnswer::ok("go")});
    frmSubmitTester& t = open(kPostForm, server().url("/held") + "<formvariables><ctrl id='q' value='1' /></formvariables>");
    t.clickTest();
    ASSERT_TRUE(pump::EventPump::instance().waitFor(8000, [&] { return !server().requests().isEmpty(); }));
    t.clickCancel();
    EXPECT_FALSE(t.isVisible());
    EXPECT_EQ(t.client(), nullptr);
    EXPECT_EQ(t.OutText(), QString());
    tester.reset();
    auto other = std::make_shared<HttpClient>();
    other->GetPage(server().url("/release"));
    pump::EventPump::instance().waitFor(500, [] { return false; });
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(prompter.asked().isEmpty());
    EXPECT_TRUE(recorder.reports().isEmpty());
}

TEST_F(SubmitTester, SettingsChangedUnderAdvancedApplyToTheNextTest)
{
    server().script("/x.asp", {ScriptedAnswer::ok("answer")});
    frmSubmitTester& t = open(kPostForm, server().url("/x.asp") + "<formvariables><ctrl id='q' value='1' /></formvariables>");
    bool edited = false;
    QTimer::singleShot(0, [&] {
        for (const QPointer<frmAgentProps>& d : topLevelWindows<frmAgentProps>()) {
            if (!d || !d->isVisible())
                continue;
            EXPECT_EQ(d->findChild<QLineEdit*>("txtReferrerUrl")->text(), server().url("/form.htm"));
            d->findChild<QLineEdit*>("txtReferrerUrl")->setText("http://127.0.0.1/elsewhere.htm");
            d->findChild<QPushButton*>("cmdOK")->click();
            edited = true;
        }
    });
    t.clickAdvanced();
    ASSERT_TRUE(edited);
    t.clickTest();
    ASSERT_TRUE(waitOpened(1));
    ASSERT_EQ(server().requests().size(), 1);
    EXPECT_EQ(server().requests()[0].header("Referer"), QByteArray("http://127.0.0.1/elsewhere.htm"));
}

TEST_F(SubmitTester, ASecondTestReplacesTheOutstandingOne)
{
    ScriptedAnswer held = ScriptedAnswer::ok("first");
    held.holdUntilArrived = 2;
    server().script("/held", {held});
    server().script("/x.asp", {ScriptedAnswer::ok("second")});
    frmSubmitTester& t = open(kPostForm, server().url("/held") + "<formvariables><ctrl id='q' value='1' /></formvariables>");
    t.clickTest();
    ASSERT_TRUE(pump::EventPump::instance().waitFor(8000, [&] { return !server().requests().isEmpty(); }));
    t.statementBox().setText(server().url("/x.asp") + "<formvariables><ctrl id='q' value='2' /></formvariables>");
    t.clickTest();
    ASSERT_TRUE(waitOpened(1));
    pump::EventPump::instance().waitFor(500, [] { return false; });
    ASSERT_EQ(opened.size(), 1);
    QFile f(opened[0]);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("second"));
    EXPECT_TRUE(opened[0].endsWith("/x.asp.htm")) << opened[0].toStdString();
}

TEST_F(SubmitTester, SaveReturnsTheEditedStatementAndTheLinkShowsOnlyWhenAsked)
{
    frmSubmitTester& t = open(kPostForm, "http://h/x.asp?q=1");
    EXPECT_FALSE(t.findChild<QWidget*>("lnkSave")->isVisibleTo(&t));
    t.statementBox().setText("http://h/x.asp?q=2");
    t.clickSave();
    EXPECT_FALSE(t.isVisible());
    EXPECT_EQ(t.OutText(), QStringLiteral("http://h/x.asp?q=2"));

    frmSubmitTester shown;
    shown.setWebForm(page->Forms()->Item(1));
    shown.setShowSave(true);
    shown.show();
    EXPECT_TRUE(shown.findChild<QWidget*>("lnkSave")->isVisibleTo(&shown));
    EXPECT_EQ(shown.client()->StaticRefererUrl(), server().url("/form.htm"));
    shown.reject();  // the close box: like Cancel
    EXPECT_EQ(shown.OutText(), QString());
}

// The form page's own address may carry "user:pass@": the Referer the test
// sends, to the form's host and to where it redirects, carries neither it
// nor the fragment; what the user types under Advanced belongs to the
// form's site alone.
TEST_F(SubmitTester, TheRefererLeavesOutThePagesUserInformationAndTheClientBelongsToTheFormsSite)
{
    http::httpSettings().proxy = QStringLiteral("127.0.0.1:%1").arg(server().port());
    server().script("http://other.test/x.asp",
                    {ScriptedAnswer::ok("", "Location: http://third.test/done\r\n", 302, "Found")});
    server().script("http://third.test/done", {ScriptedAnswer::ok("done")});
    page = std::make_shared<WebPage>();
    page->LoadFromDOM(html::HtmlDocument::parseText(kPostForm, QStringLiteral("http://alice:Pw77@site.test/form.htm#top")));
    tester = std::make_unique<frmSubmitTester>();
    tester->setWebForm(page->Forms()->Item(1));
    tester->setText(QStringLiteral("http://other.test/x.asp<formvariables><ctrl id='q' value='1' /></formvariables>"));
    tester->show();
    tester->clickTest();
    ASSERT_TRUE(waitOpened(1));
    const auto requests = server().requests();
    ASSERT_EQ(requests.size(), 2);
    for (const RecordedRequest& sent : requests) {
        EXPECT_EQ(sent.header("Referer"), QByteArray("http://site.test/form.htm")) << sent.raw.constData();
        EXPECT_FALSE(sent.raw.contains("Pw77")) << sent.raw.constData();
    }
    EXPECT_EQ(tester->client()->OwnSites(), QStringList{"http://other.test:80"});
}

}  // namespace
