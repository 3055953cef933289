/*
 * Runs the download engine against scripted local HTTP servers and a test database, and checks
 * what it writes back to each queued row: completion code, try count and file path. A test scripts
 * the answers, queues rows on a TestRun and calls download(), which gives the run's rows to a new
 * engine; then it reads the rows back with rowState() and compares the requests the server
 * recorded. Status texts gather in the fixture over all download() calls of a test, and onStatus
 * lets a test cancel from inside one.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QSet>

#include "errors/ExceptionHandler.h"
#include "platform/html/Decoded.h"
#include "platform/http/HttpSettings.h"
#include "platform/pump/EventPump.h"
#include "platform/runtime/KnownSecrets.h"
#include "shared/download/AdvancedDownloadMgr.h"
#include "shared/download/DownloadAgent.h"
#include "shared/http/WebForm.h"
#include "shared/download/tests/DownloadTestSupport.h"
#include "tests/support/FailureOf.h"
#include "tests/support/Growth.h"
#include "tests/support/net/NetworkTest.h"

using namespace dltest;

namespace {

// Holds the engine as a member so that it outlives download(): a test can still look at its
// agents, or end it while answers are outstanding.
class DownloadEngineTest : public NetworkTest {
protected:
    // Takes the run's rows anew on each call, so calling it again on the same run is a further
    // round that goes on from the codes and tries the last one left.
    std::shared_ptr<HttpClient> download(TestRun& run, const QString& method = QStringLiteral("GET"),
                                         bool saveErrorPages = false)
    {
        db::Recordset rows = run.rows();
        return engine(run)->DownloadFiles(rows, run.saver, run.client, method, saveErrorPages);
    }
    // Replaces the engine of an earlier call, so agents are not carried over from one download()
    // to the next.
    std::shared_ptr<AdvancedDownloadMgr> engine(TestRun& run)
    {
        engine_ = std::make_shared<AdvancedDownloadMgr>(run.waiter);
        // Without a receiver object the lambda runs directly inside the emitting call, so a cancel
        // set through the reference is there for the engine when the signal returns.
        QObject::connect(engine_.get(), &AdvancedDownloadMgr::OnStatusChange,
                         [this](const QString& status, bool& cancel) {
                             statuses << status;
                             if (onStatus)
                                 onStatus(status, cancel);
                         });
        return engine_;
    }

    QStringList statuses;
    // Optional; runs after the status is recorded, so statuses already ends with the text it is
    // given.
    std::function<void(const QString&, bool&)> onStatus;
    // Declared last and so destroyed first: the connected lambda uses statuses and onStatus, which
    // must still exist while the engine goes.
    std::shared_ptr<AdvancedDownloadMgr> engine_;
};

TEST_F(DownloadEngineTest, ThrottleWaitsWholeSlicesAndAnnouncesTheWait)
{
    // The slice counts are t / 250 rounded half to even: 125 gives 0.5 and so 0, 375 gives 1.5 and
    // so 2, 625 gives 2.5 and so 2. A throttle too short for a single slice is still announced.
    const struct {
        qint32 t;
        int slices;
        const char* seconds;  // nullptr: no throttle status
    } cases[] = {{0, 0, nullptr}, {100, 0, "0.1"}, {125, 0, "0.125"}, {375, 2, "0.375"}, {625, 2, "0.625"},
                 {1000, 4, "1"}};
    for (const auto& c : cases) {
        TestRun run;
        run.task->throttleWaitMSecs = c.t;
        run.task->queueDoc(QStringLiteral("ftp://h/a"));
        run.task->queueDoc(QStringLiteral("mailto:x@example.org"));
        // The list belongs to the fixture, not to the run; without this the texts of the previous
        // case would come first and the comparison would fail.
        statuses.clear();
        download(run);
        // Two rows are queued and the throttle applies to both, so 1000 ms means 2 * 4 = 8 sleeps.
        EXPECT_EQ(run.waiter->count(QStringLiteral("sleep 250")), 2 * c.slices) << c.t;
        QStringList expected{QStringLiteral("Downloading ftp://h/a  Count: 1")};
        if (c.seconds)
            expected << QStringLiteral("Politely Downloading ftp://h/a  Count: 1  (Throttling Download Requests... "
                                       "Waiting %1 seconds...)")
                            .arg(QLatin1String(c.seconds));
        expected << QStringLiteral("Downloading mailto:x@example.org  Count: 2");
        // Compares the leading statuses only; what is reported after the second row's first text
        // is not checked here.
        EXPECT_EQ(statuses.mid(0, expected.size()), expected) << c.t;
    }
}

// The closing wait is announced even when no row was taken, and the caller still gets a ready
// client of its own to start the next batch with.
TEST_F(DownloadEngineTest, EmptyBatchWaitsOnceAndReturnsACloneOfTheTemplate)
{
    TestRun run;
    const auto result = download(run);
    EXPECT_EQ(statuses, QStringList{QStringLiteral("Waiting up to 5 minutes for all threads to complete...")});
    ASSERT_TRUE(result);
    EXPECT_NE(result, run.client);
    EXPECT_TRUE(result->IsReady());
}

// Nine rows share one batch and each fails in its own way, which also shows that one row's failure
// does not stop or colour the others. The failure text goes into the completion code, and no row
// gets a file.
TEST_F(DownloadEngineTest, OutcomesAreRecordedPerRow)
{
    TestRun run;
    run.setBase(server().url("/"));
    server().script("/missing", {ScriptedAnswer::ok("gone", {}, 404, "Not Found")});
    // There is no Location header to follow, so the redirect itself is the row's answer, and a
    // final one.
    server().script("/moved", {ScriptedAnswer::ok("", {}, 302, "Found")});
    server().script("/long", {ScriptedAnswer::ok("", {}, 500, QByteArray(300, 'E'))});
    // A registered secret a failure text holds is kept as "****".
    KnownSecrets::global().add(QStringLiteral("Regd-Row-Secret-9"));
    server().script("/echo", {ScriptedAnswer::ok("", {}, 403, "Denied for Regd-Row-Secret-9 today")});
    const QString missing = run.task->queueDoc(server().url("/missing"));
    const QString moved = run.task->queueDoc(server().url("/moved"));
    const QString ftp = run.task->queueDoc(QStringLiteral("ftp://h/f"));
    const QString mail = run.task->queueDoc(QStringLiteral("mailto:x@example.org"));
    const QString js = run.task->queueDoc(QStringLiteral("javascript:x"));
    const QString unknown = run.task->queueDoc(QStringLiteral("/no/such/file.htm"));
    const QString longText = run.task->queueDoc(server().url("/long"));
    const QString echo = run.task->queueDoc(server().url("/echo"));
    const QString secretPath = run.task->queueDoc(QStringLiteral("/no/such/Regd-Row-Secret-9.htm"));
    download(run);

    const struct {
        QString id;
        QString code;
        qint32 tries;
    } expected[] = {
        // A final answer takes the row's last try at once.
        {missing, QStringLiteral("Not Found"), 10},
        {moved, QStringLiteral("Found"), 10},
        {ftp, QStringLiteral("FTP is not supported at this time.  Let us know if this is a critical feature for you."), 1},
        {mail, QStringLiteral("The uri appears to be an email address."), 1},
        {js, QStringLiteral("The uri appears to be invalid."), 1},
        // A local path is read from the disk only, never asked of the site.
        {unknown, QStringLiteral("File not found: '/no/such/file.htm'"), 1},
        // A reason phrase is kept whole.
        {longText, QString(300, u'E'), 1},
        {echo, QStringLiteral("Denied for **** today"), 10},
        {secretPath, QStringLiteral("File not found: '/no/such/****.htm'"), 1},
    };
    for (const auto& e : expected) {
        const RowState s = rowState(e.id);
        EXPECT_EQ(s.code, e.code) << s.code.toStdString();
        EXPECT_EQ(s.tries, e.tries) << e.code.toStdString();
        EXPECT_EQ(s.tempUri, QString()) << e.code.toStdString();
    }
    EXPECT_TRUE(filesUnder(run.root()).isEmpty());
    for (const RecordedRequest& r : server().requests())
        EXPECT_FALSE(r.target.contains("no/such")) << r.requestLine.constData();
}

TEST_F(DownloadEngineTest, ADownloadLargerThanThePageCapIsItsRowsFailure)
{
    // 64 * 1024 is 65536, the figure the failure text below must name.
    constexpr qint64 kCap = 64 * 1024;
    // The cap is set through a free function and not on the run, so it would outlast this test; it
    // is set to 0 again once the downloads are done.
    html::setFileSizeCap(kCap);
    TestRun run;
    server().script("/at-cap", {ScriptedAnswer::ok(QByteArray(kCap, 'a'))});
    server().script("/past-cap", {ScriptedAnswer::ok(QByteArray(kCap + 1, 'b'))});
    // A chunked body that never says its length, as an endless one.
    QByteArray chunked("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
    // 64 chunks of 0x4000 (16384) bytes make 1 MiB. The fourth chunk reaches the cap of 65536 and
    // the fifth passes it, so the limit must be noticed while the body arrives, with no length
    // header to warn of it.
    for (int i = 0; i < 64; ++i)
        chunked += "4000\r\n" + QByteArray(0x4000, 'c') + "\r\n";
    chunked += "0\r\n\r\n";
    ScriptedAnswer endless{chunked};
    endless.close = true;
    server().script("/endless", {endless});
    const QString atCap = run.task->queueDoc(server().url("/at-cap"));
    const QString pastCap = run.task->queueDoc(server().url("/past-cap"));
    const QString unbounded = run.task->queueDoc(server().url("/endless"));
    download(run);
    // A body past the limit is past it on every try: the next round asks
    // for neither row again.
    download(run);
    html::setFileSizeCap(0);

    EXPECT_EQ(rowState(atCap).code, QStringLiteral("Success"));
    // The cap is inclusive: a body of exactly 65536 bytes is stored whole, one byte more is a
    // failure.
    EXPECT_EQ(QFileInfo(rowState(atCap).tempUri).size(), kCap);
    for (const QString& id : {pastCap, unbounded}) {
        const RowState s = rowState(id);
        EXPECT_EQ(s.code, QStringLiteral("The page is larger than its size limit of 65536 bytes"));
        EXPECT_EQ(s.tempUri, QString());
        // An oversized body counts as final, so the row jumps to its last try as a 404 does.
        EXPECT_EQ(s.tries, 10);
    }
    // The single file is that of the row at the cap; the two failures leave no partial file
    // behind.
    EXPECT_EQ(filesUnder(run.root()).size(), 1);
    int asked = 0;
    for (const RecordedRequest& r : server().requests())
        asked += r.target == "/past-cap" || r.target == "/endless";
    EXPECT_EQ(asked, 2);
}

// In each case the file lies at its full path with its bytes, and the row holds that whole path;
// what changes with the length is the success text.
TEST_F(DownloadEngineTest, PathLengthDecidesTheSuccessText)
{
    server().script("/p.bin", {ScriptedAnswer::ok("body")});
    const struct {
        int length;
        const char* name;
        const char* code;
    } cases[] = {{252, "nnnnnnnnnnnnnnnnnnnn.bin", "Success"},
                 {253, "nnnnnnnnnnnnnnnnnnnn.bin", "File saved, but path was truncated"},
                 {255, "nnnnnnnnnnnnnnnnnnnn.bin", "File saved, but path was truncated"},
                 {256, "a.abcdefghijk", "Success"}};
    for (const auto& c : cases) {
        TestRun run;
        const QString name = QString::fromLatin1(c.name);
        QString root = run.tmp.path() + u'/';
        // Pads the folder so that folder, slash and name add up to the wanted length. For 256 and
        // the 13-character name the folder becomes 256 - 1 - 13 = 242 characters. The temporary
        // folder must be shorter than that, or there is nothing left to pad.
        root += QString(c.length - 1 - int(name.size()) - int(root.size()), u'r');
        run.saver->setRootFolder(root);
        run.saver->setFileName(name);
        const QString id = run.task->queueDoc(server().url("/p.bin"));
        download(run);
        const RowState s = rowState(id);
        EXPECT_EQ(s.code, QString::fromLatin1(c.code)) << c.length;
        EXPECT_EQ(s.tempUri.size(), c.length);
        EXPECT_EQ(fileBytes(s.tempUri), QByteArray("body"));
    }
}

TEST_F(DownloadEngineTest, AFinalAnswerIsAskedOnceAndWhatMayPassIsAskedAgain)
{
    const struct {
        int status;
        bool final;
    } cases[] = {{404, true},  {410, true},  {403, true},  {400, true},  {405, true},  {451, true},
                 {408, false}, {429, false}, {500, false}, {502, false}, {503, false}, {504, false}};
    // Six final answers asked once, six that may pass asked ten times each.
    ScriptedHttpServer& site = newServer(80);
    for (const auto& c : cases) {
        const QByteArray target = "/s" + QByteArray::number(c.status);
        site.script(target, {ScriptedAnswer::ok("page", {}, c.status, "Status " + QByteArray::number(c.status))});
    }
    // Gives a port where connections are refused, so the row fails without any HTTP status.
    RefusingPort refusing;
    TestRun run;
    QStringList ids;
    for (const auto& c : cases)
        ids << run.task->queueDoc(site.url("/s" + QByteArray::number(c.status)));
    // A connection refused may pass later: it keeps its tries.
    const QString dropped = run.task->queueDoc(QStringLiteral("http://127.0.0.1:%1/x").arg(refusing.port()));
    // The rounds go on while any row has tries left, as a run's do.
    for (int round = 0; round < 10; ++round)
        download(run);
    // The ids were queued in the order of cases, so the same index finds the row and its status.
    for (size_t i = 0; i < std::size(cases); ++i) {
        const RowState s = rowState(ids[qsizetype(i)]);
        const QByteArray target = "/s" + QByteArray::number(cases[i].status);
        qsizetype asked = 0;
        for (const RecordedRequest& r : site.requests())
            asked += r.target == target ? 1 : 0;
        EXPECT_EQ(s.code, QStringLiteral("Status %1").arg(cases[i].status)) << cases[i].status;
        EXPECT_EQ(s.tries, 10) << cases[i].status;
        // Both kinds end with 10 tries, the final ones by jumping there on the first answer, the
        // others by gaining one a round. The number of requests is what tells them apart.
        EXPECT_EQ(asked, cases[i].final ? 1 : 10) << cases[i].status;
    }
    EXPECT_EQ(rowState(dropped).tries, 10);
}

// An error page is worth a file only when no further try can replace it by the real document.
TEST_F(DownloadEngineTest, TenthFailureKeepsTheErrorPage)
{
    server().script("/fail", {ScriptedAnswer::ok("E", {}, 500, "Internal Server Error")});
    RefusingPort refusing;
    const QString refused = QStringLiteral("http://127.0.0.1:%1/x").arg(refusing.port());
    // The page is kept when three things hold together: the row had 9 tries before this one,
    // saving is asked for, and a server did answer. With 8 tries this is only the ninth failure,
    // and a refused connection has no page to keep.
    const struct {
        qint16 tries;
        bool savePages;
        bool refused;
        bool pageKept;
    } cases[] = {{9, true, false, true}, {8, true, false, false}, {9, false, false, false}, {9, true, true, false}};
    // Each case has its own run and so its own folder, which lets the check for no files at all
    // stand for this case alone.
    for (const auto& c : cases) {
        TestRun run;
        const QString id = run.task->queueDoc(c.refused ? refused : server().url("/fail"), c.tries);
        download(run, QStringLiteral("GET"), c.savePages);
        const RowState s = rowState(id);
        EXPECT_EQ(s.tries, c.tries + 1);
        if (c.pageKept) {
            EXPECT_EQ(s.code, QStringLiteral("Internal Server Error"));
            EXPECT_EQ(fileBytes(s.tempUri), QByteArray("E"));
        } else {
            EXPECT_EQ(s.tempUri, QString()) << c.tries << c.savePages << c.refused;
            EXPECT_TRUE(filesUnder(run.root()).isEmpty());
        }
    }
}

// An agent whose row cannot be written back must still become free for another row.
TEST_F(DownloadEngineTest, FailingCompletionsLoseNoAgent)
{
    TestRun run;
    QStringList ids;
    // Twelve rows are two more than there are agents, so the last two can be fetched only by
    // agents that already had a row whose update was refused.
    for (int i = 1; i <= 12; ++i) {
        const QByteArray target = "/r" + QByteArray::number(i);
        server().script(target, {ScriptedAnswer::ok("", {}, 404, "Not Found")});
        ids << run.task->queueDoc(server().url(target));
    }
    // Takes the number after "/r" in the address, so /r7 gives 7 and its update is refused, while
    // /r11 and /r12 are written normally.
    run.db.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON task_instance_docs "
                               "WHEN CAST(substr(OLD.uri, instr(OLD.uri, '/r') + 2) AS INTEGER) <= 10 "
                               "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    // A failure number of 0 means nothing was raised: the refused updates stay inside the engine.
    EXPECT_EQ(failureNumber([&] { download(run); }), 0);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(rowState(ids[i]).tries, i < 10 ? 0 : 10) << i;  // a 404 is final
    // One request for each row: those whose update was refused are not fetched a second time
    // within the call.
    EXPECT_EQ(server().requests().size(), 12);
}

TEST_F(DownloadEngineTest, AnAddressTheTransportRejectsEndsTheCall)
{
    TestRun run;
    // Port 99999 lies above 65535, the highest TCP port, so the request cannot even be started.
    const QString id = run.task->queueDoc(QStringLiteral("http://127.0.0.1:99999/x"));
    // This trigger has no condition, so the row cannot take the failure either; it stays at 0
    // tries and the error comes out of download() instead.
    run.db.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON task_instance_docs "
                               "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    EXPECT_NE(failureNumber([&] { download(run); }), 0);
    EXPECT_EQ(rowState(id).tries, 0);
    // The agent that failed to start must not be left marked as busy, so all of them are looked at
    // after the error.
    for (int i = 0; i < AdvancedDownloadMgr::kAgentCount; ++i)
        EXPECT_TRUE(engine_->agent(i)->Client()->IsReady());
}

TEST_F(DownloadEngineTest, AgentTimeOutEndsTheCall)
{
    TestRun run;
    // The engine asks for the full 600 seconds, as the log check below shows; the test's waiter
    // cuts that to 300 ms.
    run.waiter->setWaitLimitMs(300);
    ScriptedAnswer held = ScriptedAnswer::ok("late");
    // Eleven rows can never bring 100 requests, so no answer is released by arrivals while the
    // engine waits; the limit of 5000 ms lies well beyond the 300 ms wait.
    held.holdUntilArrived = 100;
    held.holdLimitMs = 5000;
    // Ten rows occupy the ten agents, and the eleventh has to wait for one of them.
    for (int i = 1; i <= 11; ++i) {
        const QByteArray target = "/h" + QByteArray::number(i);
        server().script(target, {held});
        run.task->queueDoc(server().url(target));
    }
    expectRaised(raisedFailure([&] { download(run); }), 0x850660C1u,
                 QStringLiteral("AdvancedDownloadMgr.GetAvailableAgent"),
                 QStringLiteral("Waited 600 seconds for an agent to become available, but timed out."),
                 QStringLiteral("AdvancedDownloadMgr.GetAvailableAgent"));
    EXPECT_TRUE(run.waiter->log().contains(QStringLiteral("wait 600000")));
    engine_.reset();  // ends the held transfers
}

// Cancelling stops the taking of rows but lets those already on their way finish and be recorded.
TEST_F(DownloadEngineTest, CancelStopsTakingRows)
{
    TestRun run;
    ScriptedAnswer held = ScriptedAnswer::ok("held");
    // The three arrivals are /1, /2 and /release, so the first two rows cannot finish before the
    // cancel has been given.
    held.holdUntilArrived = 3;
    server().script("/1", {held});
    server().script("/2", {held});
    server().script("/release", {ScriptedAnswer::ok("go")});
    QStringList ids;
    for (int i = 1; i <= 5; ++i)
        ids << run.task->queueDoc(server().url("/" + QByteArray::number(i)));
    // A client outside the engine, so its request takes no agent and belongs to no row.
    auto releaser = std::make_shared<HttpClient>();
    // Acts on the announcement of the third row. Setting cancel before sending the release makes
    // sure that both open answers arrive in an engine that is already cancelled.
    onStatus = [&](const QString& status, bool& cancel) {
        if (status.startsWith(QStringLiteral("Downloading ")) && status.endsWith(QStringLiteral("Count: 3"))) {
            cancel = true;
            // Started without waiting for the answer, because this code runs inside the engine's
            // signal and must return to it.
            releaser->GetPage(server().url("/release"), true);
        }
    };
    run.waiter->setWaitLimitMs(10000);
    EXPECT_TRUE(download(run));
    EXPECT_EQ(rowState(ids[0]).code, QStringLiteral("Success"));
    EXPECT_EQ(rowState(ids[1]).code, QStringLiteral("Success"));
    // The third row had been announced when the cancel came, yet it is not requested: like the two
    // after it, it keeps its code and its tries for a later run.
    for (int i = 2; i < 5; ++i) {
        EXPECT_EQ(rowState(ids[i]).code, QStringLiteral("Queued"));
        EXPECT_EQ(rowState(ids[i]).tries, 0);
    }
    // The release request may still be open here; its client is a local object and its answer is
    // awaited before the test ends.
    pump::EventPump::instance().waitFor(10000, [&] { return releaser->IsReady(); });
}

TEST_F(DownloadEngineTest, MethodsAndForms)
{
    TestRun run;
    server().script("/get", {ScriptedAnswer::ok("g")});
    server().script("/form", {ScriptedAnswer::ok("f")});
    server().script("/post?a=1", {ScriptedAnswer::ok("p")});
    const QString get = run.task->queueDoc(server().url("/get"));
    // A row with a form statement is posted even though the run's method is GET; its controls
    // become the body, here a=1.
    const QString form = run.task->queueDoc(server().url("/form") + QStringLiteral("<FormVars><Ctrl name='a' val='1' /></FormVars>"));
    // The blanks and the small letters are deliberate: the method is matched without regard to
    // either.
    download(run, QStringLiteral(" get "));
    EXPECT_EQ(rowState(get).code, QStringLiteral("Success"));
    EXPECT_EQ(rowState(form).code, QStringLiteral("Success"));

    TestRun post;
    const QString posted = post.task->queueDoc(server().url("/post?a=1"));
    download(post, QStringLiteral(" post "));
    EXPECT_EQ(rowState(posted).code, QStringLiteral("Success"));

    TestRun put;
    const QString untouched = put.task->queueDoc(server().url("/get"));
    // Neither GET nor POST: the row is passed over without a request, a failure or a spent try.
    download(put, QStringLiteral("PUT"));
    EXPECT_EQ(rowState(untouched).code, QStringLiteral("Queued"));
    EXPECT_EQ(rowState(untouched).tries, 0);

    const auto requests = server().requests();
    // One request each for /get, /form and /post; the PUT run added none. The assertion guards the
    // indexing below.
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].body, "a=1");
    EXPECT_EQ(requests[2].method, "POST");
    // The posted address keeps its query, although the same query also supplies the form's
    // variables.
    EXPECT_EQ(requests[2].target, "/post?a=1");
}

TEST_F(DownloadEngineTest, BuildWebFormTakesStatementOrQuery)
{
    AdvancedDownloadMgr mgr;
    HttpClient client;
    // Without a statement the query is read as the form's variables, and the action still carries
    // it.
    auto query = mgr.BuildWebForm(QStringLiteral("http://h/p?a=1&b=2"), client);
    EXPECT_EQ(query->Method(), QStringLiteral("POST"));
    EXPECT_EQ(query->GetFormVariables(), QStringLiteral("a=1&b=2"));
    EXPECT_EQ(query->Action(), QStringLiteral("http://h/p?a=1&b=2"));

    // With a statement the variables come from its controls alone: the query a=1 stays in the
    // action but is not among them. The tag names are in small letters here and in mixed case in
    // the test above; both are read.
    auto statement = mgr.BuildWebForm(QStringLiteral("http://h/p?a=1<formvars><ctrl name='s' val='v' /></formvars>"), client);
    EXPECT_EQ(statement->GetFormVariables(), QStringLiteral("s=v"));
    EXPECT_EQ(statement->Action(), QStringLiteral("http://h/p?a=1"));

    // A statement's relative action resolves against the task's own
    // address: its static base, else where it starts (its own or its
    // ancestor's), never where the client's last answer ended; without
    // either it names no host. A row without a statement is read as every
    // row is: http:// and the text, or against the static base.
    const QString relativeAction = QStringLiteral("x.asp<formvars></formvars>");
    auto current = std::make_shared<Uri>();
    current->Parse(QStringLiteral("http://cur/dir/page"));
    client.setCurrentUrl(current);
    EXPECT_EQ(failureOf([&] { mgr.BuildWebForm(relativeAction, client); }).number(), HttpClient::kUnreadableAddress);
    HttpClient ancestor;
    // The first site cannot be read and is passed over, so the second one counts. Resolving x.asp
    // replaces its last segment: /dir/page becomes /dir/x.asp.
    ancestor.setOwnSites({QStringLiteral("http://[unreadable"), QStringLiteral("http://start.test/dir/page")});
    client.InheritFrom(ancestor);
    EXPECT_EQ(mgr.BuildWebForm(relativeAction, client)->Action(), QStringLiteral("http://start.test/dir/x.asp"));
    // A site of the client's own goes before the one it inherited.
    client.setOwnSites({QStringLiteral("http://own.test/a/b")});
    EXPECT_EQ(mgr.BuildWebForm(relativeAction, client)->Action(), QStringLiteral("http://own.test/a/x.asp"));
    EXPECT_EQ(mgr.BuildWebForm(QStringLiteral("other.test/b?c=1"), client)->Action(),
              QStringLiteral("http://other.test/b?c=1"));
    // The static base goes before both, and it also changes how a row without a statement is read:
    // x.asp is now a page below the base and no longer a host name.
    client.setStaticRelativeUrlString(QStringLiteral("http://static/base/"));
    EXPECT_EQ(mgr.BuildWebForm(relativeAction, client)->Action(), QStringLiteral("http://static/base/x.asp"));
    EXPECT_EQ(mgr.BuildWebForm(QStringLiteral("x.asp"), client)->Action(), QStringLiteral("http://static/base/x.asp"));
    // The bracket opens an IPv6 host that is never closed. The failure text names the address
    // without the statement that followed it.
    const Failure unreadable =
        failureOf([&] { mgr.BuildWebForm(QStringLiteral("http://[bad<formvars></formvars>"), client); });
    EXPECT_EQ(unreadable.number(), HttpClient::kUnreadableAddress);
    EXPECT_TRUE(errors::raisedDescription(unreadable).startsWith(QStringLiteral("The address http://[bad cannot be read: ")));
}

TEST_F(DownloadEngineTest, TenAgentsRunAtOnce)
{
    TestRun run;
    // This test makes its engine directly and without a waiter, so the engine does its own
    // waiting.
    run.waiter = nullptr;
    ScriptedAnswer held = ScriptedAnswer::ok("page");
    // No answer is given before ten requests have arrived, so an engine that ran fewer agents at
    // once would hold itself up.
    held.holdUntilArrived = 10;
    QStringList ids;
    // Twice as many rows as agents, so the second ten need agents that have finished a row.
    for (int i = 1; i <= 20; ++i) {
        const QByteArray target = "/p" + QByteArray::number(i);
        server().script(target, {held});
        ids << run.task->queueDoc(server().url(target));
    }
    db::Recordset rows = run.rows();
    auto mgr = std::make_shared<AdvancedDownloadMgr>();
    mgr->DownloadFiles(rows, run.saver, run.client);
    // Checks both sides: the hold already demands ten at once, and an eleventh open request would
    // raise the maximum.
    EXPECT_EQ(server().maxInFlight(), 10);
    for (const QString& id : ids)
        EXPECT_EQ(rowState(id).code, QStringLiteral("Success"));
}

// Through a proxy that names the host of every request and answers 401
// for the hosts a task never named: the ten agents, each starting on
// another host, give none of them the template's password or typed cookie.
TEST_F(DownloadEngineTest, EveryAgentKeepsItsTemplatesSitesAndTakesNoneOfItsOwn)
{
    ScriptedHttpServer& proxy = newServer(80);
    // Requests to a proxy carry the absolute address as their target, which lets one server play
    // all the hosts and tell them apart.
    http::httpSettings().proxy = QStringLiteral("127.0.0.1:%1").arg(proxy.port());
    // Asks for a password on purpose: an agent that took the host for one of its task's sites
    // would answer with the Authorization header.
    const ScriptedAnswer challenge =
        ScriptedAnswer::ok("", "WWW-Authenticate: Basic realm=\"r\"\r\n", 401, "Unauthorized");
    for (int i = 1; i <= 12; ++i)
        proxy.script("http://h" + QByteArray::number(i) + ".test/", {challenge});
    // The own site refuses the first request and accepts the second, so the password has to be
    // sent there.
    proxy.script("http://site.test/private", {challenge, ScriptedAnswer::ok("in")});
    const QByteArray basic = "Basic " + QByteArray("alice:TaskPw77").toBase64();

    // The run without any named site matters as much: an agent must not adopt the first host it
    // visits as its own.
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "the template names site.test" : "the template names no site");
        TestRun run;
        run.client->setUserName("alice");
        run.client->setPassword("TaskPw77");
        run.client->Cookies()->LoadFromRequestHeader("typed=SECRET_T; ");
        if (named)
            run.client->setOwnSites({"http://site.test/"});
        // The proxy keeps its list over both passes of the loop, so this pass looks only at what
        // comes after this point.
        const qsizetype before = proxy.requests().size();
        for (int i = 1; i <= 12; ++i)
            run.task->queueDoc(QStringLiteral("http://h%1.test/").arg(i));
        if (named)
            run.task->queueDoc(QStringLiteral("http://site.test/private"));
        const auto next = download(run);

        const QList<RecordedRequest> sent = proxy.requests().mid(before);
        QList<RecordedRequest> own;
        int others = 0;
        for (const RecordedRequest& r : sent) {
            if (r.target.startsWith("http://site.test/")) {
                own << r;
                continue;
            }
            ++others;
            EXPECT_FALSE(r.hasHeader("Cookie")) << r.raw.constData();
            EXPECT_FALSE(r.hasHeader("Authorization")) << r.raw.constData();
        }
        // Exactly one request for each foreign host: a second one to the same host would mean that
        // its challenge was taken up.
        EXPECT_EQ(others, 12);
        if (named) {
            // The refused request and its repetition. The cookie is looked for on the first, the
            // password on the second, after the challenge.
            ASSERT_EQ(own.size(), 2);
            EXPECT_EQ(own[0].header("Cookie"), QByteArray("typed=SECRET_T;"));
            EXPECT_EQ(own[1].header("Authorization"), basic);
        }
        // The client handed on to the next batch has the template's sites.
        EXPECT_EQ(next->OwnSites(), run.client->OwnSites());
    }
}

// Through a proxy that names the host of every request: a row without a
// scheme is http:// and its text on whichever agent takes it, wherever that
// agent's last answer ended (ten rows redirect to evil.test first), and a
// row that does not read is its own failure, naming it.
TEST_F(DownloadEngineTest, ARowIsFetchedFromTheHostItNamesWhereverTheAgentLastWas)
{
    ScriptedHttpServer& proxy = newServer(80);
    http::httpSettings().proxy = QStringLiteral("127.0.0.1:%1").arg(proxy.port());
    TestRun run;
    // One redirecting row for each of the ten agents, queued first, so that the rows without a
    // scheme meet agents whose last answer came from evil.test.
    for (int i = 1; i <= 10; ++i) {
        const QByteArray n = QByteArray::number(i);
        proxy.script("http://site.test/r" + n,
                     {ScriptedAnswer::ok("", "Location: http://evil.test/landing" + n + "\r\n", 302, "Found")});
        proxy.script("http://evil.test/landing" + n, {ScriptedAnswer::ok("evil")});
        run.task->queueDoc(QStringLiteral("http://site.test/r%1").arg(i));
    }
    proxy.script("http://site.test/api?key=APIKEY123", {ScriptedAnswer::ok("the key's page")});
    proxy.script("http://site.test/p11", {ScriptedAnswer::ok("p11")});
    proxy.script("http://site.test/p12", {ScriptedAnswer::ok("p12")});
    const QString key = run.task->queueDoc(QStringLiteral("site.test/api?key=APIKEY123"));
    const QString p11 = run.task->queueDoc(QStringLiteral("site.test/p11"));
    const QString p12 = run.task->queueDoc(QStringLiteral("site.test/p12"));
    // An opening bracket that is never closed makes the host unreadable. The row fails alone; the
    // rows before it still succeed.
    const QString bad = run.task->queueDoc(QStringLiteral("http://[site.test/x"));
    download(run);

    int keyFetches = 0;
    for (const RecordedRequest& r : proxy.requests()) {
        // No request's path holds a host name.
        const QByteArray path = r.target.mid(r.target.indexOf('/', 7));
        EXPECT_FALSE(path.contains(".test")) << r.requestLine.constData();
        if (r.target.contains("APIKEY123")) {
            ++keyFetches;
            EXPECT_EQ(r.target, QByteArray("http://site.test/api?key=APIKEY123"));
        }
    }
    // Counted over all hosts, so the query with the key went out once and to the host it names.
    EXPECT_EQ(keyFetches, 1);
    for (const QString& id : {key, p11, p12})
        EXPECT_EQ(rowState(id).code, QStringLiteral("Success"));
    EXPECT_EQ(fileBytes(rowState(key).tempUri), QByteArray("the key's page"));
    EXPECT_EQ(fileBytes(rowState(p12).tempUri), QByteArray("p12"));
    const RowState unreadable = rowState(bad);
    EXPECT_TRUE(unreadable.code.startsWith(QStringLiteral("The address http://[site.test/x cannot be read: ")))
        << unreadable.code.toStdString();
}

// The client handed to the next batch holds the jar every agent left: a
// cookie one answer ended stays ended, and the cookies each agent was given
// are all kept, so the next batch's twelve requests carry them all and not
// the ended one.
TEST_F(DownloadEngineTest, TheNextBatchStartsFromTheJarEveryAgentLeft)
{
    // Gives the template two cookies before the batch: s, which one answer will end, and keep,
    // which must survive.
    server().script("/login", {ScriptedAnswer::ok("in", "Set-Cookie: s=S1; Path=/\r\nSet-Cookie: keep=K; Path=/\r\n")});
    TestRun run;
    run.client->GetPage(server().url("/login"));
    for (int i = 1; i <= 12; ++i) {
        const QByteArray n = QByteArray::number(i);
        QByteArray cookies = "Set-Cookie: n" + n + "=" + n + "; Path=/\r\n";
        // Max-Age=0 ends s on the agent that fetched /p5 only. The other agents still hold the
        // copy they started with, so simply uniting the jars would bring it back.
        if (i == 5)
            cookies += "Set-Cookie: s=; Max-Age=0; Path=/\r\n";
        server().script("/p" + n, {ScriptedAnswer::ok("p" + n, cookies)});
        server().script("/q" + n, {ScriptedAnswer::ok("q" + n)});
        run.task->queueDoc(server().url("/p" + n));
    }
    const auto next = download(run);
    // Marks where the second batch begins, since the login and the first batch went to the same
    // server.
    const qsizetype before = server().requests().size();

    // A new run with its own rows that takes the returned client as its template, as a following
    // batch does.
    TestRun round3;
    round3.client = next;
    for (int i = 1; i <= 12; ++i)
        round3.task->queueDoc(server().url("/q" + QByteArray::number(i)));
    const auto after = download(round3);
    const QList<RecordedRequest> sent = server().requests().mid(before);
    ASSERT_EQ(sent.size(), 12);
    for (const RecordedRequest& r : sent) {
        const QList<QByteArray> pairs = r.header("Cookie").split(';');
        QSet<QByteArray> names;
        // Only the names are compared, so the order of the cookies in the header does not matter;
        // empty pieces, as after a closing semicolon, are dropped.
        for (const QByteArray& pair : pairs)
            if (!pair.trimmed().isEmpty())
                names.insert(pair.trimmed().split('=').value(0));
        QSet<QByteArray> expected{"keep"};
        for (int i = 1; i <= 12; ++i)
            expected.insert("n" + QByteArray::number(i));
        EXPECT_EQ(names, expected) << r.raw.constData();
    }
    // The cookie keep and n1 to n12 make 13; the second batch set none, and s has not come back.
    EXPECT_EQ(after->Cookies()->Count(), 13);
}

// An answer that comes after the engine gave up waiting must not touch its row or leave a file,
// even though the fixture still holds the engine.
TEST_F(DownloadEngineTest, AbandonedRequestReachesNobody)
{
    TestRun run;
    ScriptedAnswer slow = ScriptedAnswer::ok("slow");
    // The second arrival is /other, sent after download() has returned, so the slow answer cannot
    // come while the engine is waiting.
    slow.holdUntilArrived = 2;
    server().script("/slow", {slow});
    server().script("/other", {ScriptedAnswer::ok("other")});
    const QString id = run.task->queueDoc(server().url("/slow"));
    run.waiter->setWaitLimitMs(100);
    download(run);
    // Makes sure the abandoned request really reached the server; otherwise /other would be the
    // first arrival and the test would prove nothing.
    EXPECT_TRUE(server().waitForRequests(1, 10000));

    // Its request releases the slow answer, and waiting for it runs the event loop, in which a
    // late delivery would show itself.
    auto plain = std::make_shared<HttpClient>();
    plain->GetPage(server().url("/other"), true);
    EXPECT_TRUE(pump::EventPump::instance().waitFor(10000, [&] { return plain->IsReady(); }));
    EXPECT_EQ(rowState(id).code, QStringLiteral("Queued"));
    EXPECT_EQ(rowState(id).tries, 0);
    EXPECT_TRUE(filesUnder(run.root()).isEmpty());
}

TEST_F(DownloadEngineTest, BatchCostPerRowDoesNotGrowWithTheBatch)
{
    // Every row is written back by its position; finding positions by
    // walking the rows made a row of a 40,000-row batch cost several times
    // what it costs in a 5,000-row batch. Measured at 5,000 and 20,000.
    // A batch of n rows, as the engine reads them.
    const auto batch = [](TestRun& run, int n) {
        // One row queued the normal way serves as the pattern for the others. Its ftp address
        // fails without any network traffic, so the cost measured is that of handling rows.
        const QString first = run.task->queueDoc(QStringLiteral("ftp://h/0"));
        // The recursive query counts from 1 to n - 1 and copies the pattern's task, job and state
        // for each number, which with the pattern makes n rows. The padded number keeps each
        // doc_id distinct.
        run.db.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                                   "INSERT INTO task_instance_docs (doc_id, task_id, job_id, job_start_time, uri, "
                                   "copy_completion_code, copy_try_count) SELECT printf('%036d', i), task_id, "
                                   "job_id, job_start_time, 'ftp://h/' || i, copy_completion_code, copy_try_count "
                                   "FROM n, task_instance_docs WHERE doc_id = ?"),
                    {Variant(n - 1), Variant(first)});
    };
    // This thread's processor time: the engine writes on it, and a busy
    // machine's clock would count the waits for the disk and the processor
    // as the rows'. The baseline walks the same batch's rows, reading what
    // the engine reads of each, back to back with the engine; one walk takes
    // a few milliseconds, too little to time on a busy machine, so it walks
    // them several times.
    constexpr int kBaselinePasses = 16;
    // Setting the engine's growth against that of a plain walk over equally large batches takes
    // out what the recordset itself costs as it grows.
    const testsupport::BaselinedGrowth growth = testsupport::growthOverBaselineAt(
        5000, "rows",
        [&](int scale) {
            TestRun run;
            batch(run, 5000 * scale);
            const qint64 start = testsupport::threadCpuNanos();
            download(run);
            const qint64 spent = testsupport::threadCpuNanos() - start;
            // Runs after the clock was read, so it is not part of the measurement. It proves that
            // the engine wrote every row once and did not look fast by skipping some.
            db::Recordset done = run.db.connect().execute(
                QStringLiteral("SELECT COUNT(*) FROM task_instance_docs WHERE copy_try_count = 1"));
            EXPECT_EQ(done.value(0).toInt32(), 5000 * scale);
            return spent;
        },
        [&](int scale) {
            TestRun run;
            batch(run, 5000 * scale);
            db::Recordset rows = run.rows();
            const qint64 start = testsupport::threadCpuNanos();
            qint32 walked = 0;
            // The rows are fetched before the clock starts, so only the walking and reading is
            // timed, not the query.
            for (int pass = 0; pass < kBaselinePasses; ++pass) {
                for (rows.moveFirst(); !rows.eof(); rows.moveNext()) {
                    const QString id = rows.value(QStringLiteral("doc_id")).toString();
                    const QString uri = rows.value(QStringLiteral("uri")).toString();
                    // Counting the rows whose three values are filled puts the reads to use, and
                    // lets the check below confirm that none was missed.
                    walked += id.isEmpty() || uri.isEmpty() || rows.value(QStringLiteral("copy_try_count")).isNull() ? 0 : 1;
                }
            }
            const qint64 spent = testsupport::threadCpuNanos() - start;
            // With 16 passes this is 80,000 for the batch of 5,000 rows.
            EXPECT_EQ(walked, kBaselinePasses * 5000 * scale);
            return spent;
        },
        2);
    EXPECT_TRUE(testsupport::isLinearOverBaseline(growth));
}

}  // namespace
