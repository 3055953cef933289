#include <gtest/gtest.h>

#include "platform/runtime/KnownSecrets.h"

#include "platform/http/HttpSettings.h"
#include "shared/download/DownloadMgr.h"
#include "shared/download/tests/DownloadTestSupport.h"
#include "tests/support/FailureOf.h"
#include "tests/support/net/NetworkTest.h"
#include "tests/support/net/TlsProxy.h"

using namespace dltest;

namespace {

class DownloadRoundsTest : public NetworkTest {
protected:
    std::shared_ptr<HttpClient> rounds(TestRun& run, const QString& method = QStringLiteral("GET"),
                                       bool saveErrorPages = false)
    {
        mgr = std::make_shared<DownloadMgr>(run.waiter);
        QObject::connect(mgr.get(), &DownloadMgr::OnStatusChange, [this](const QString& status, bool& cancel) {
            statuses << status;
            if (cancelFirst && statuses.size() == 1)
                cancel = true;
        });
        return mgr->DownloadDocs(run.task->jobId, run.task->taskId, run.task->jobStart, run.saver, run.client,
                                 method, saveErrorPages);
    }
    int roundsRun() const
    {
        return int(statuses.count(QStringLiteral("Waiting up to 5 minutes for all threads to complete...")));
    }

    std::shared_ptr<DownloadMgr> mgr;
    QStringList statuses;
    bool cancelFirst = false;
};

TEST_F(DownloadRoundsTest, NoRowsReturnsTheVeryClient)
{
    TestRun run;
    const auto original = run.client;
    EXPECT_EQ(rounds(run), original);
    EXPECT_EQ(run.client, original);
    EXPECT_TRUE(statuses.isEmpty());
}

TEST_F(DownloadRoundsTest, CookiesOfOneRoundReachTheNext)
{
    TestRun run;
    server().script("/c", {ScriptedAnswer::ok("no", "Set-Cookie: sid=abc\r\n", 500, "Internal Server Error"),
                           ScriptedAnswer::ok("yes")});
    const QString id = run.task->queueDoc(server().url("/c"));
    const auto original = run.client;
    const auto result = rounds(run);
    EXPECT_EQ(rowState(id).code, QStringLiteral("Success"));
    EXPECT_EQ(roundsRun(), 2);
    const auto requests = server().requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_FALSE(requests[0].hasHeader("Cookie"));
    EXPECT_TRUE(requests[1].header("Cookie").contains("sid=abc"));
    EXPECT_EQ(run.client, result);
    EXPECT_NE(result, original);
}

TEST_F(DownloadRoundsTest, MethodsOutsideGetAndPostBecomeGet)
{
    server().script("/m", {ScriptedAnswer::ok("m")});
    for (const QString& method : {QStringLiteral("HEAD"), QString(), QStringLiteral(" post")}) {
        TestRun run;
        run.task->queueDoc(server().url("/m"));
        rounds(run, method);
    }
    const auto requests = server().requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[2].method, "POST");
}

TEST_F(DownloadRoundsTest, CancelOnTheFirstStatusFetchesNothing)
{
    TestRun run;
    server().script("/x", {ScriptedAnswer::ok("x")});
    const QString id = run.task->queueDoc(server().url("/x"));
    cancelFirst = true;
    rounds(run);
    EXPECT_EQ(roundsRun(), 1);
    EXPECT_EQ(server().requests().size(), 0);
    EXPECT_EQ(rowState(id).code, QStringLiteral("Queued"));
}

TEST_F(DownloadRoundsTest, RowsThatNoRoundCanChangeEndTheRounds)
{
    TestRun run;
    server().script("/stuck", {ScriptedAnswer::ok("", {}, 404, "Not Found")});
    const QString id = run.task->queueDoc(server().url("/stuck"));
    run.db.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON task_instance_docs "
                               "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    rounds(run);
    EXPECT_EQ(roundsRun(), 1);
    EXPECT_EQ(server().requests().size(), 1);
    EXPECT_EQ(rowState(id).tries, 0);
}

TEST_F(DownloadRoundsTest, FailingRowIsTriedTenTimesAndKeepsItsErrorPage)
{
    TestRun run;
    run.waiter = nullptr;  // real waits
    server().script("/fail", {ScriptedAnswer::ok("E", {}, 500, "Internal Server Error")});
    const QString id = run.task->queueDoc(server().url("/fail"));
    auto mgrReal = std::make_shared<DownloadMgr>();
    int roundCount = 0;
    QObject::connect(mgrReal.get(), &DownloadMgr::OnStatusChange, [&](const QString& status, bool&) {
        roundCount += status.startsWith(QStringLiteral("Waiting up to 5 minutes")) ? 1 : 0;
    });
    mgrReal->DownloadDocs(run.task->jobId, run.task->taskId, run.task->jobStart, run.saver, run.client,
                          QStringLiteral("GET"), true);
    EXPECT_EQ(server().requests().size(), 10);
    EXPECT_EQ(roundCount, 10);
    const RowState s = rowState(id);
    EXPECT_EQ(s.code, QStringLiteral("Internal Server Error"));
    EXPECT_EQ(s.tries, 10);
    EXPECT_EQ(fileBytes(s.tempUri), QByteArray("E"));
}

// A challenge where the task's password may not go (a site it was not given
// for, directly or at the end of a redirect), or that the task has no
// password for at all, meets the same answer on every try: the row fails
// once, saying why, and no later round asks again.
TEST_F(DownloadRoundsTest, ARowWhosePasswordIsWithheldIsAskedOnceAndSaysSoOnce)
{
    const ScriptedAnswer challenge =
        ScriptedAnswer::ok("", "WWW-Authenticate: Basic realm=\"r\"\r\n", 401, "Unauthorized");
    server().script("/private", {challenge});
    ScriptedHttpServer& elsewhere = newServer(20, 60000);  // another port: another site
    elsewhere.script("/private", {challenge});
    server().script("/moved", {ScriptedAnswer::ok("", "Location: " + elsewhere.url("/private").toLatin1() + "\r\n",
                                                  302, "Found")});
    const QString withheld = QStringLiteral("the task does not send its password there");
    const QString none = QStringLiteral("requires authentication and no credentials were supplied.");
    const struct {
        const char* road;
        const char* target;
        bool password;
        const QString& says;
    } roads[] = {{"asked directly", "/private", true, withheld},
                 {"at the end of a redirect", "/moved", true, withheld},
                 {"with no password in the task", "/private", false, none}};
    for (const auto& road : roads) {
        SCOPED_TRACE(road.road);
        TestRun run;
        if (road.password) {
            run.client->setUserName(QStringLiteral("bob"));
            run.client->setPassword(QStringLiteral("hunter22"));
            run.client->setOwnSites({QStringLiteral("http://own.test/")});
        }
        const qsizetype before = server().requests().size() + elsewhere.requests().size();
        statuses.clear();
        const QString id = run.task->queueDoc(server().url(road.target));
        rounds(run);
        EXPECT_EQ(roundsRun(), 1);
        const qsizetype hops = road.target == QByteArray("/moved") ? 2 : 1;
        EXPECT_EQ(server().requests().size() + elsewhere.requests().size() - before, hops);
        const RowState s = rowState(id);
        EXPECT_EQ(s.code.count(road.says), 1) << s.code.toStdString();
        EXPECT_EQ(s.tries, 10);
    }
}

// A password the server refuses (the task's, or one the row's address
// carries) is sent once: a site may lock the account after a few. The row
// fails at once saying whose the refused password was.
TEST_F(DownloadRoundsTest, ARefusedPasswordIsSentOnceAndSaid)
{
    server().script("/locked", {ScriptedAnswer::ok("", "WWW-Authenticate: Basic realm=\"r\"\r\n", 401, "Unauthorized")});
    const struct {
        const char* whose;
        bool taskPassword;
        const char* userInfo;
        const char* says;
    } cases[] = {
        {"the task's", true, "", "refused the user name and password of the task"},
        {"the address's", false, "bob:Row9Pw99@", "refused the user name and password written in the address"},
        // Passwords that are ordinary words, known to the masker: the
        // refusal is still read as one, and our sentence keeps its words.
        {"password", true, "", "refused the user name and password of the task"},
        {"admin", true, "", "refused the user name and password of the task"},
    };
    KnownSecrets::global().add(QStringLiteral("password"));
    KnownSecrets::global().add(QStringLiteral("admin"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.whose);
        TestRun run;
        if (c.taskPassword) {
            run.client->setUserName(QStringLiteral("alice"));
            run.client->setPassword(QString::fromLatin1(c.whose).startsWith(u't') ? QStringLiteral("WrongPw1")
                                                                                  : QString::fromLatin1(c.whose));
        }
        QString address = server().url("/locked");
        address.insert(address.indexOf(QLatin1String("//")) + 2, QLatin1String(c.userInfo));
        run.client->setOwnSites({address});
        const qsizetype before = server().requests().size();
        statuses.clear();
        const QString id = run.task->queueDoc(address);
        rounds(run);
        EXPECT_EQ(roundsRun(), 1);
        qsizetype carried = 0;
        for (qsizetype i = before; i < server().requests().size(); ++i)
            carried += server().requests()[i].hasHeader("Authorization") ? 1 : 0;
        EXPECT_EQ(carried, 1);
        const RowState s = rowState(id);
        EXPECT_EQ(s.code.count(QLatin1String(c.says)), 1) << s.code.toStdString();
        EXPECT_FALSE(s.code.contains(QLatin1String("WrongPw1")) || s.code.contains(QLatin1String("Row9Pw99")));
        EXPECT_EQ(s.tries, 10);
    }
}

// A login form's row answered 401 or 403 is the password's refusal: posted
// once, the row says so once and no later round posts it again.
TEST_F(DownloadRoundsTest, ARefusedLoginFormIsPostedOnceAndSaid)
{
    for (const int status : {401, 403}) {
        SCOPED_TRACE(status);
        const QByteArray target = "/login" + QByteArray::number(status);
        server().script(target, {ScriptedAnswer::ok("", {}, status, "Login failed for bob")});
        TestRun run;
        const QString action = server().url(target);
        run.client->setOwnSites({action});
        const qsizetype before = server().requests().size();
        statuses.clear();
        const QString id = run.task->queueDoc(
            action + QStringLiteral("<formvariables><ctrl id='user' value='bob' /><ctrl id='txtPassword' "
                                    "value='FormEcho55x' /></formvariables>"));
        rounds(run, QStringLiteral("POST"));
        EXPECT_EQ(roundsRun(), 1);
        EXPECT_EQ(server().requests().size() - before, 1);
        const RowState s = rowState(id);
        EXPECT_TRUE(s.code.contains(QStringLiteral("refused the password the form sent"))) << s.code.toStdString();
        EXPECT_EQ(s.tries, 10);
    }
}

// A certificate that does not prove its site is refused alike on every
// try, and no secret goes over it: the row fails once with the reason and
// no later round knocks again.
TEST_F(DownloadRoundsTest, ARowWhoseCertificateIsRefusedFailsOnceWithItsReason)
{
    TlsProxy proxy(TlsProxy::Certificate::SelfSigned, {QStringLiteral("s.test")});
    ASSERT_TRUE(proxy.started());
    http::httpSettings().proxy = proxy.address();
    const struct {
        const char* secret;
        const char* address;
        bool taskPassword;
        bool typedCookie;
    } cases[] = {
        {"the task's password", "https://s.test/one", true, false},
        {"a typed cookie", "https://s.test/two", false, true},
        {"the address's password", "https://bob:Row9Pw99@s.test/three", false, false},
        {"a form's password", "https://s.test/four<formvariables><ctrl id='pwd' value='FormPw88' /></formvariables>",
         false, false},
    };
    int refusedBefore = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.secret);
        TestRun run;
        if (c.taskPassword) {
            run.client->setUserName(QStringLiteral("alice"));
            run.client->setPassword(QStringLiteral("TaskPw77"));
        }
        if (c.typedCookie)
            run.client->Cookies()->LoadFromRequestHeader(QStringLiteral("cs=COOKIE_OF_S; "));
        run.client->setOwnSites({QString::fromLatin1(c.address)});
        statuses.clear();
        const QString id = run.task->queueDoc(QString::fromLatin1(c.address));
        rounds(run, QString::fromLatin1(c.address).contains(u'<') ? QStringLiteral("POST") : QStringLiteral("GET"));
        EXPECT_EQ(roundsRun(), 1);
        EXPECT_EQ(proxy.refusedHandshakes(refusedBefore + 1) - refusedBefore, 1);
        refusedBefore += 1;
        const RowState s = rowState(id);
        EXPECT_TRUE(s.code.startsWith(QStringLiteral("A security error occurred: the server's certificate is not trusted (")))
            << s.code.toStdString();
        EXPECT_TRUE(s.code.contains(QStringLiteral("self-signed"), Qt::CaseInsensitive)
                    || s.code.contains(QStringLiteral("self signed"), Qt::CaseInsensitive))
            << s.code.toStdString();
        EXPECT_FALSE(s.code.contains(QStringLiteral("Row9Pw99")) || s.code.contains(QStringLiteral("FormPw88")));
        // The reason and the advice whole, however long.
        EXPECT_TRUE(s.code.endsWith(QStringLiteral("the system's own authorities stay trusted."))) << s.code.toStdString();
        EXPECT_TRUE(s.code.contains(QStringLiteral("SSL_CERT_FILE"))) << s.code.toStdString();
        EXPECT_EQ(s.tries, 10);
    }
    EXPECT_TRUE(proxy.requests().isEmpty());
}

TEST_F(DownloadRoundsTest, TruncatedPathIsNotFetchedAgain)
{
    TestRun run;
    server().script("/t.bin", {ScriptedAnswer::ok("t")});
    QString root = run.tmp.path() + u'/';
    root += QString(254 - 17 - int(root.size()), u'r');
    run.saver->setRootFolder(root);
    run.saver->setFileName(QStringLiteral("abcdefghijkl.bin"));
    const QString id = run.task->queueDoc(server().url("/t.bin"));
    rounds(run);
    EXPECT_EQ(rowState(id).code, QStringLiteral("File saved, but path was truncated"));
    EXPECT_EQ(roundsRun(), 1);
    EXPECT_EQ(filesUnder(root).size(), 1);
}

TEST_F(DownloadRoundsTest, DontDownloadPointsOpenRowsAtTheirSources)
{
    TestRun run;
    const QString open = run.task->queueDoc(QStringLiteral("http://h/open"), 3, QStringLiteral("Not Found"));
    const QString done = run.task->queueDoc(QStringLiteral("http://h/done"), 1, QStringLiteral("Success"));
    const QString spent = run.task->queueDoc(QStringLiteral("http://h/spent"), 10, QStringLiteral("Not Found"));
    DownloadMgr().DontDownloadDocs(run.task->jobId, run.task->taskId, run.task->jobStart);
    EXPECT_EQ(rowState(open).tempUri, QStringLiteral("http://h/open"));
    EXPECT_EQ(rowState(done).tempUri, QString());
    EXPECT_EQ(rowState(spent).tempUri, QString());
}

}  // namespace
