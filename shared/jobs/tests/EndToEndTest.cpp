#include <gtest/gtest.h>

#include <QSet>
#include <QDir>
#include <QMap>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/runtime/MaskPasswords.h"
#include "platform/data/Connection.h"
#include "platform/http/HttpSettings.h"
#include "platform/paths/Paths.h"
#include "shared/download/Crawler.h"
#include "shared/http/CookieContainer.h"
#include "shared/http/HttpClient.h"
#include "shared/jobs/DocSource.h"
#include "shared/jobs/DocSources.h"
#include "shared/jobs/Job.h"
#include "shared/jobs/Task.h"
#include "shared/jobs/TaskTemplateFactory.h"
#include "shared/jobs/TaskTypes.h"
#include "shared/rulesdb/Settings.h"
#include "tests/support/RulesDbFixture.h"
#include "tests/support/net/LoopbackSite.h"
#include "tests/support/net/NetworkTest.h"

#include "ListPages.h"
#include "ScratchSqlite.h"

namespace {

using jobs_test::listPage;
using jobs_test::savedListDataPage;

const QString kOutCn =
    QStringLiteral("Provider=SQLOLEDB;Initial Catalog=JobsEndToEnd;Data Source=(local)\\TallowindStd");

class JobsEndToEnd : public NetworkTest {
protected:
    RulesDbFixture db;
    QTemporaryDir scratch;
    ScriptedHttpServer* server = nullptr;
    QString downloadRoot;
    QString sqliteCn;
    QStringList statuses;
    QStringList completed;  // the executing task's name at each "Task Complete"
    int completes = 0;

    void SetUp() override
    {
        NetworkTest::SetUp();
        ASSERT_TRUE(scratch.isValid());
        server = &newServer(40, 60000);
        downloadRoot = scratch.filePath(QStringLiteral("download"));
        ASSERT_TRUE(QDir().mkpath(downloadRoot));
        Settings().PutOption(QStringLiteral("DefaultDownloadPath"), Variant(downloadRoot), Settings::DataType::Str);
        Settings().PutOption(QStringLiteral("StringFileCreatePath"), Variant(scratch.filePath(QStringLiteral("text"))),
                             Settings::DataType::Str);

        sqliteCn = ScratchSqlite::create(scratch.filePath(QStringLiteral("counter.db")),
                                         QStringLiteral("CREATE TABLE counter (n INT); INSERT INTO counter VALUES (0);"));

        // The form's variables may travel in the body or stay in the target.
        const ScriptedAnswer loggedIn =
            ScriptedAnswer::ok("<html>in</html>", "Content-Type: text/html\r\nSet-Cookie: sid=abc\r\n");
        server->script("/login?user=u&pass=p", {loggedIn});
        server->script("/login", {loggedIn});
        server->script("/members.html", {ScriptedAnswer::ok("<html>members</html>", "Content-Type: text/html\r\n")});
        LoopbackSite site(*server);
        site.page("/index.html", {"/list.asp?page=1", "/list.asp?page=2", "/list.asp?page=3", "loop1.html",
                                  "mailto:x@example.org",
                                  QStringLiteral("http://127.0.0.2:%1/ext.html").arg(server->port()),
                                  "/../../../../evil/x.sh"});
        site.page("/loop1.html", {"loop2.html", "index.html"});
        site.page("/loop2.html", {"loop1.html"});
        // A link above the root asks for what a browser asks for.
        server->script("/evil/x.sh", {ScriptedAnswer::ok("#!/bin/sh\n")});
        for (int p = 1; p <= 3; ++p)
            server->script("/list.asp?page=" + QByteArray::number(p),
                           {ScriptedAnswer::ok(listPage(p), "Content-Type: text/html\r\n")});
    }

    QString url(const char* target) const { return server->url(target); }

    static void addSource(Task& task, const QString& text, const QString& connStr = QString())
    {
        auto source = std::make_shared<DocSource>();
        source->setSource(text);
        if (!connStr.isEmpty()) {
            source->setSourceType(DocSource::SQL);
            source->setConnStr(connStr);
        }
        task.DocSources()->Add(source);
    }

    static void store(const std::shared_ptr<Job>& job, const std::shared_ptr<Task>& task, const QString& name,
                      qint32 step)
    {
        task->setTaskName(name);
        task->setStep(step);
        task->setJob(job);
        task->Save();
    }

    // Steps 1 and 2: the form that logs in, then the download of the members'
    // page, with or without the login's client and its cookie.
    void storeLoginThenMembers(TaskTemplateFactory& presets, const std::shared_ptr<Job>& job, bool inheritClient)
    {
        auto login = presets.GetBasicFormTask(job);
        addSource(*login, url("/login?user=u&pass=p"));
        store(job, login, QStringLiteral("login"), 1);
        auto members = presets.GetBasicDownloadTask(job);
        members->setInheritHttpClient(inheritClient);
        addSource(*members, url("/members.html"));
        store(job, members, QStringLiteral("members"), 2);
    }

    std::shared_ptr<Job> loaded(const std::shared_ptr<Job>& job)
    {
        auto run = Job::create();
        run->Load(job->JobId());
        QObject::connect(run.get(), &Job::OnStatusChange, [this, raw = run.get()](const QString& s, bool&) {
            statuses << s;
            if (s == QLatin1String("Task Complete"))
                completed << raw->ExecutingTask()->TaskName();
        });
        QObject::connect(run.get(), &Job::OnJobExecuteComplete, [this](const QString&, const Date&) {
            ++completes;
            statuses << QStringLiteral("<complete>");
        });
        return run;
    }

    // A server that stands in as every request's proxy, so each request
    // names its host.
    ScriptedHttpServer& namingProxy()
    {
        ScriptedHttpServer& proxy = newServer(200, 60000);
        http::httpSettings().proxy = QStringLiteral("127.0.0.1:%1").arg(proxy.port());
        return proxy;
    }

    // A saved job whose first task downloads firstRow, with firstBase as its
    // static base when given, and whose second task (heir, a download or
    // form task) inherits the first's client, has its own user "bob" with
    // password "Task2Pw", and the rows given.
    std::shared_ptr<Job> inheritingPair(const QString& name, const QString& firstRow, const QString& firstBase,
                                        const std::shared_ptr<Task>& heir, const QStringList& rows)
    {
        auto job = Job::create();
        job->setJobName(name);
        job->Save();
        TaskTemplateFactory presets;
        auto first = presets.GetBasicDownloadTask(job);
        if (!firstBase.isEmpty())
            first->TemplateHttpClient()->setStaticRelativeUrlString(firstBase);
        addSource(*first, firstRow);
        store(job, first, QStringLiteral("first"), 1);
        heir->setInheritHttpClient(true);
        heir->TemplateHttpClient()->setUserName(QStringLiteral("bob"));
        heir->TemplateHttpClient()->setPassword(QStringLiteral("Task2Pw"));
        for (const QString& row : rows)
            addSource(*heir, row);
        store(job, heir, QStringLiteral("second"), 2);
        return job;
    }

    QList<RecordedRequest> requestsFor(const QByteArray& target) const
    {
        QList<RecordedRequest> out;
        for (const auto& r : server->requests())
            if (r.target == target)
                out << r;
        return out;
    }

    QStringList column(const QString& sql, const std::vector<Variant>& params = {})
    {
        QStringList out;
        db::Recordset rs = db.connect().execute(sql, params);
        for (const auto& row : rs.rows())
            out << (row[0].isNull() ? QStringLiteral("<null>") : row[0].toString());
        return out;
    }
};

TEST_F(JobsEndToEnd, APackageLogsInCrawlsExtractsAndLoopsThroughItsTasks)
{
    QElapsedTimer timer;
    timer.start();
    auto page = savedListDataPage(kOutCn);
    auto job = Job::create();
    job->setJobName(QStringLiteral("EndToEnd"));
    job->Save();
    TaskTemplateFactory presets;

    storeLoginThenMembers(presets, job, true);

    auto crawl = presets.GetSingleSiteCrawlerTask(url("/index.html"), job);
    crawl->CrawlerAgent()->setMaxDepth(2);
    addSource(*crawl, url("/index.html"));
    store(job, crawl, QStringLiteral("crawl"), 3);

    auto extract = presets.GetBasicDatapageTask(job);
    extract->setDataPage(page);
    for (const char* p : {"/list.asp?page=1", "/list.asp?page=2", "/list.asp?page=3"})
        addSource(*extract, url(p));
    store(job, extract, QStringLiteral("extract"), 4);

    auto sql = presets.GetBasicDownloadTask(job);
    sql->setTaskType(SQLStatement);
    addSource(*sql, QStringLiteral("UPDATE counter SET n = n + 1"), sqliteCn);
    store(job, sql, QStringLiteral("sql"), 5);

    const QString log = scratch.filePath(QStringLiteral("log"));
    auto cmd = presets.GetBasicDownloadTask(job);
    cmd->setTaskType(CmdLine);
    addSource(*cmd, QStringLiteral("sh -c \"echo done >> '%1'\"").arg(log));
    store(job, cmd, QStringLiteral("cmd"), 6);

    auto jump = presets.GetBasicDownloadTask(job);
    jump->setTaskType(GotoTask);
    addSource(*jump, QStringLiteral("SELECT CASE WHEN (SELECT n FROM counter) < 2 THEN 5 ELSE 0 END"), sqliteCn);
    store(job, jump, QStringLiteral("goto"), 7);

    auto run = loaded(job);
    EXPECT_EQ(run->Execute(), "Success");

    // The order of the run, and what the SQL and command-line tasks did.
    EXPECT_EQ(completed, (QStringList{"login", "members", "crawl", "extract", "sql", "cmd", "goto", "sql", "cmd",
                                      "goto"}));
    db::Connection counter(sqliteCn);
    EXPECT_EQ(counter.execute(QStringLiteral("SELECT n FROM counter")).value(qint32(0)).toInt32(), 2);
    counter.close();
    QFile logFile(log);
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(logFile.readAll(), "done\ndone\n");

    // The login's cookie reaches the next task through the handed-over client.
    const auto memberRequests = requestsFor("/members.html");
    ASSERT_EQ(memberRequests.size(), 1);
    EXPECT_TRUE(memberRequests[0].raw.contains("\r\nCookie: sid=abc; \r\n")) << memberRequests[0].raw.toStdString();

    // The crawl: each page once, the other host never, every file under the root.
    for (const char* t : {"/index.html", "/loop1.html", "/loop2.html"})
        EXPECT_EQ(requestsFor(t).size(), 1) << t;
    const std::vector<Variant> runKey{Variant(run->JobId()), Variant(run->StartTime())};
    const QStringList uris = column(QStringLiteral("SELECT uri FROM task_instance_docs WHERE job_id = ? AND "
                                                   "job_start_time = ?"),
                                    runKey);
    EXPECT_FALSE(uris.isEmpty());
    for (const QString& u : uris)
        EXPECT_FALSE(u.contains(QStringLiteral("127.0.0.2"))) << u.toStdString();
    const QStringList tempUris = column(QStringLiteral("SELECT temp_uri FROM task_instance_docs WHERE job_id = ? "
                                                       "AND job_start_time = ? AND temp_uri IS NOT NULL"),
                                        runKey);
    EXPECT_EQ(tempUris.size(), uris.size());
    for (const QString& t : tempUris)
        EXPECT_TRUE(paths::isUnder(t, downloadRoot)) << t.toStdString();
    bool traversalSaved = false;
    for (const QString& t : tempUris)
        traversalSaved = traversalSaved || t.endsWith(QStringLiteral("/evil/x.sh"));
    EXPECT_TRUE(traversalSaved);

    // The extraction: three documents fetched once, 60 rows, each row tied
    // to its page's address and a queued document.
    db::Recordset docs = db.connect().execute(
        QStringLiteral("SELECT doc_id, uri, temp_uri, copy_completion_code, copy_try_count FROM task_instance_docs "
                       "WHERE task_id = ? AND job_id = ? AND job_start_time = ? ORDER BY rowid"),
        {Variant(extract->TaskId()), Variant(run->JobId()), Variant(run->StartTime())});
    ASSERT_EQ(docs.recordCount(), 3);
    QMap<QString, QString> uriOfDoc;
    int p = 0;
    for (const auto& row : docs.rows()) {
        ++p;
        const QString docId = row[0].toString();
        uriOfDoc[docId] = row[1].toString();
        EXPECT_EQ(row[3].toString(), "Success");
        EXPECT_EQ(row[4].toInt32(), 1);
        const QString temp = row[2].toString();
        EXPECT_EQ(QFileInfo(temp).fileName(), docId + QStringLiteral(".htm"));
        QFile saved(temp);
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << temp.toStdString();
        const QByteArray bytes = saved.readAll();
        for (int r = 1; r <= 20; ++r)
            EXPECT_TRUE(bytes.contains("<b>p" + QByteArray::number(p) + "r" + QByteArray::number(r) + "</b>"));
    }
    db::Connection out(kOutCn);
    db::Recordset rows = out.execute(QStringLiteral("SELECT name, meta_source_uri, meta_doc_id FROM Items"));
    EXPECT_EQ(rows.recordCount(), 60);
    QMap<QString, int> perUri;
    for (const auto& row : rows.rows()) {
        const QString docId = row[2].toString();
        ASSERT_TRUE(uriOfDoc.contains(docId)) << docId.toStdString();
        EXPECT_EQ(row[1].toString(), uriOfDoc[docId]);
        const QString pageNo = uriOfDoc[docId].section(QLatin1Char('='), -1);
        EXPECT_TRUE(row[0].toString().startsWith(QStringLiteral("p") + pageNo + QStringLiteral("r")));
        ++perUri[row[1].toString()];
    }
    out.close();
    EXPECT_EQ(perUri.size(), 3);
    for (int n : perUri)
        EXPECT_EQ(n, 20);

    // Run rows: one per task that ran (a repeated task keeps its one row),
    // none for the goto task, all complete and successful.
    const QStringList taskCodes = column(QStringLiteral("SELECT completion_code FROM task_instances WHERE job_id = ? "
                                                        "AND job_start_time = ? AND task_completion_time IS NOT NULL"),
                                         runKey);
    EXPECT_EQ(taskCodes, QStringList(6, QStringLiteral("4")));
    EXPECT_EQ(column(QStringLiteral("SELECT COUNT(*) FROM task_instances WHERE task_id = ?"),
                     {Variant(jump->TaskId())}),
              QStringList{"0"});
    EXPECT_EQ(column(QStringLiteral("SELECT completion_code FROM job_instances WHERE job_id = ? AND "
                                    "job_completion_time IS NOT NULL"),
                     {Variant(run->JobId())}),
              QStringList{"4"});

    // Statuses: every task validated in step order before any runs; the
    // results saved, then the code, then the end of the run.
    QStringList validating;
    for (const QString& s : statuses)
        if (s.startsWith(QStringLiteral("Validating Task ")))
            validating << s;
    EXPECT_EQ(validating, (QStringList{"Validating Task login...", "Validating Task members...",
                                       "Validating Task crawl...", "Validating Task extract...",
                                       "Validating Task sql...", "Validating Task cmd...", "Validating Task goto..."}));
    EXPECT_LT(statuses.indexOf(QStringLiteral("Validating Task goto...")),
              statuses.indexOf(QStringLiteral("Task Complete")));
    ASSERT_GE(statuses.size(), 3);
    EXPECT_EQ(statuses.mid(statuses.size() - 3),
              (QStringList{"Saving package results.  This could take a few minutes...", "Success", "<complete>"}));
    EXPECT_EQ(completes, 1);

    // A package whose download does not inherit the client sends no cookie.
    auto second = Job::create();
    second->setJobName(QStringLiteral("NoInherit"));
    second->Save();
    storeLoginThenMembers(presets, second, false);
    EXPECT_EQ(loaded(second)->Execute(), "Success");
    const auto again = requestsFor("/members.html");
    ASSERT_EQ(again.size(), 2);
    EXPECT_FALSE(again[1].hasHeader("Cookie"));
    EXPECT_LT(timer.elapsed(), 20000);
}

TEST_F(JobsEndToEnd, ATasksPasswordAndTypedCookieGoOnlyToItsOwnSite)
{
    // Two servers: the same host on another port is another site for the
    // password and the typed cookie.
    ScriptedHttpServer& other = newServer(60, 60000);
    const ScriptedAnswer challenge =
        ScriptedAnswer::ok("", "WWW-Authenticate: Basic realm=\"r\"\r\n", 401, "Unauthorized");
    const QByteArray html = "Content-Type: text/html\r\n";
    server->script("/start.html",
                   {ScriptedAnswer::ok(LoopbackSite::html({"/private.html", other.url("/x.html"), other.url("/y.html")}),
                                       html)});
    server->script("/private.html", {challenge, ScriptedAnswer::ok("<html>in</html>", html)});
    other.script("/x.html", {challenge});
    other.script("/y.html", {ScriptedAnswer::ok("<html>y</html>", html)});
    other.script("/second.html", {challenge});

    auto job = Job::create();
    job->setJobName(QStringLiteral("Sites"));
    job->Save();
    TaskTemplateFactory presets;
    auto crawl = presets.GetBasicCrawlerTask(job);
    crawl->CrawlerAgent()->setMaxDepth(1);
    crawl->TemplateHttpClient()->setUserName(QStringLiteral("alice"));
    crawl->TemplateHttpClient()->setPassword(QStringLiteral("TaskPw77"));
    crawl->TemplateHttpClient()->Cookies()->LoadFromRequestHeader(QStringLiteral("typed=SECRET_T; "));
    addSource(*crawl, url("/start.html"));
    store(job, crawl, QStringLiteral("crawl"), 1);
    auto second = presets.GetBasicDownloadTask(job);
    second->setInheritHttpClient(true);
    addSource(*second, other.url("/second.html"));
    store(job, second, QStringLiteral("second"), 2);

    auto run = loaded(job);
    run->Execute();
    EXPECT_EQ(completed, (QStringList{"crawl", "second"}));

    const QByteArray basic = "Basic " + QByteArray("alice:TaskPw77").toBase64();
    ASSERT_FALSE(other.requests().isEmpty());
    QMap<QByteArray, int> asked;
    for (const RecordedRequest& sent : other.requests()) {
        ++asked[sent.target];
        EXPECT_FALSE(sent.hasHeader("Cookie")) << sent.raw.constData();
        EXPECT_FALSE(sent.hasHeader("Authorization")) << sent.raw.constData();
        EXPECT_FALSE(sent.hasHeader("Proxy-Authorization")) << sent.raw.constData();
    }
    EXPECT_GE(asked.value("/x.html"), 1);
    EXPECT_LE(asked.value("/x.html"), 10) << "a link that answers 401 is asked a bounded few times";
    EXPECT_GE(asked.value("/second.html"), 1);
    // The run registered the task's secrets: every text written hides the
    // password, and the typed cookie's short value where it stands as the
    // cookie's.
    EXPECT_EQ(maskPasswords(QStringLiteral("sent TaskPw77 and typed=SECRET_T")),
              QStringLiteral("sent **** and typed=****"));
    EXPECT_LE(asked.value("/second.html"), 10);
    // The task's own site has both.
    const auto start = requestsFor("/start.html");
    ASSERT_FALSE(start.isEmpty());
    EXPECT_EQ(start[0].header("Cookie"), QByteArray("typed=SECRET_T;"));
    const auto inside = requestsFor("/private.html");
    ASSERT_FALSE(inside.isEmpty());
    EXPECT_EQ(inside.last().header("Authorization"), basic);
    EXPECT_EQ(inside.last().header("Cookie"), QByteArray("typed=SECRET_T;"));
}

// Through a proxy that names the host of every request and answers 401:
// a task whose start addresses are local pages names no web site, so the
// hosts its pages link to (and a next task that inherits its client) get
// neither its password nor its typed cookie, and its log says so once. An
// http seed keeps both for its own site.
TEST_F(JobsEndToEnd, ATaskStartedFromLocalPagesSendsItsSecretsNowhere)
{
    const QString kNowhere = QStringLiteral(
        "the task's password and cookies are sent to no site: none of its start addresses is a web address");
    QStringList hosts;
    for (int i = 1; i <= 12; ++i)
        hosts << QStringLiteral("http://h%1.test/").arg(i);
    const auto write = [](const QString& path, const QByteArray& bytes) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    const QString pages = scratch.filePath(QStringLiteral("pages"));
    const QString local = QStringLiteral("file://") + pages;
    write(pages + "/start.html", LoopbackSite::html(hosts));
    write(pages + "/folder/a.html", LoopbackSite::html(hosts.mid(0, 6)));
    write(pages + "/folder/b.html", LoopbackSite::html(hosts.mid(6)));
    write(pages + "/list/one.html", "<p>one</p>");
    write(pages + "/list/two.txt", "two");
    const QString tracePath = db.dataRoot() + QStringLiteral("/TraceFile.txt");
    const auto linesSaid = [&] {
        QFile f(tracePath);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).count(kNowhere) : 0;
    };
    const ScriptedAnswer challenge =
        ScriptedAnswer::ok("", "WWW-Authenticate: Basic realm=\"r\"\r\n", 401, "Unauthorized");
    const QByteArray html = "Content-Type: text/html\r\n";

    const struct {
        const char* road;
        bool crawl;            // the first task crawls; else it downloads its list
        QStringList seeds;
        bool inheritor;        // a second task downloads h1..h12 with the first's client
        bool webSeed;
    } roads[] = {
        {"a crawl of a local page, then an inheritor", true, {local + "/start.html"}, true, false},
        {"a crawl of a folder of local pages", true, {pages + "/folder"}, false, false},
        {"a download list of local files, then an inheritor", false,
         {pages + "/list/one.html", pages + "/list/two.txt"}, true, false},
        {"a crawl of an http page", true, {"http://site.test/start.html"}, false, true},
    };
    int run = 0;
    for (const auto& road : roads) {
        SCOPED_TRACE(road.road);
        ScriptedHttpServer& proxy = newServer(400, 60000);
        http::httpSettings().proxy = QStringLiteral("127.0.0.1:%1").arg(proxy.port());
        for (const QString& host : hosts)
            proxy.script(host.toLatin1(), {challenge});
        proxy.script("http://site.test/start.html",
                     {ScriptedAnswer::ok(LoopbackSite::html(hosts + QStringList{"/private.html"}), html)});
        proxy.script("http://site.test/private.html", {challenge, ScriptedAnswer::ok("<html>in</html>", html)});

        auto job = Job::create();
        job->setJobName(QStringLiteral("Nowhere%1").arg(++run));
        job->Save();
        TaskTemplateFactory presets;
        auto first = road.crawl ? presets.GetBasicCrawlerTask(job) : presets.GetBasicDownloadTask(job);
        if (road.crawl)
            first->CrawlerAgent()->setMaxDepth(1);
        first->TemplateHttpClient()->setUserName(QStringLiteral("alice"));
        first->TemplateHttpClient()->setPassword(QStringLiteral("TaskPw77"));
        first->TemplateHttpClient()->Cookies()->LoadFromRequestHeader(QStringLiteral("typed=SECRET_T; "));
        for (const QString& seed : road.seeds)
            addSource(*first, seed);
        store(job, first, QStringLiteral("first"), 1);
        if (road.inheritor) {
            auto second = presets.GetBasicDownloadTask(job);
            second->setInheritHttpClient(true);
            for (const QString& host : hosts)
                addSource(*second, host);
            store(job, second, QStringLiteral("second"), 2);
        }
        const int saidBefore = linesSaid();
        loaded(job)->Execute();

        QMap<QByteArray, int> asked;
        QList<RecordedRequest> own;
        for (const RecordedRequest& sent : proxy.requests()) {
            if (sent.target.startsWith("http://site.test/")) {
                own << sent;
                continue;
            }
            ++asked[sent.target];
            EXPECT_FALSE(sent.raw.contains("SECRET_T")) << sent.raw.constData();
            EXPECT_FALSE(sent.hasHeader("Authorization")) << sent.raw.constData();
        }
        EXPECT_EQ(asked.size(), 12);
        EXPECT_EQ(linesSaid() - saidBefore, road.webSeed ? 0 : 1);
        if (road.webSeed) {
            ASSERT_GE(own.size(), 3);
            EXPECT_EQ(own[0].header("Cookie"), QByteArray("typed=SECRET_T;"));
            EXPECT_EQ(own.last().target, QByteArray("http://site.test/private.html"));
            EXPECT_EQ(own.last().header("Authorization"), "Basic " + QByteArray("alice:TaskPw77").toBase64());
        }
    }
}

// Through a proxy that names the host of every request: the second task's
// form has a relative action and no address of its own. The first task
// started on site.test and its last answer ended on other.test; the form is
// posted to site.test, the address the ancestor's task started from. That
// host is the first task's site, not the second's: the second task's own
// password does not go there (its row says so, once, and is not asked
// again), while a password the second task inherited keeps the first
// task's sites and goes with the post.
TEST_F(JobsEndToEnd, ARelativeFormActionPostsToItsTasksOwnSiteWithItsOwnPassword)
{
    const QByteArray html = "Content-Type: text/html\r\n";
    int run = 0;
    for (const bool ownPassword : {true, false}) {
        SCOPED_TRACE(ownPassword ? "the form task has its own password" : "the form task inherits the password");
        ScriptedHttpServer& proxy = namingProxy();
        proxy.script("http://site.test/form.html",
                     {ScriptedAnswer::ok("", "Location: http://other.test/end.html\r\n", 302, "Found")});
        proxy.script("http://other.test/end.html", {ScriptedAnswer::ok("<html>end</html>", html)});
        proxy.script("http://site.test/login.php",
                     {ScriptedAnswer::ok("", "WWW-Authenticate: Basic realm=\"r\"\r\n", 401, "Unauthorized"),
                      ScriptedAnswer::ok("<html>in</html>", html)});

        auto job = Job::create();
        job->setJobName(QStringLiteral("RelativeAction%1").arg(++run));
        job->Save();
        TaskTemplateFactory presets;
        auto first = presets.GetBasicDownloadTask(job);
        first->TemplateHttpClient()->setUserName(QStringLiteral("alice"));
        first->TemplateHttpClient()->setPassword(QStringLiteral("Task1Pw"));
        addSource(*first, QStringLiteral("http://site.test/form.html"));
        store(job, first, QStringLiteral("first"), 1);
        auto form = presets.GetBasicFormTask(job);
        form->setInheritHttpClient(true);
        if (ownPassword) {
            form->TemplateHttpClient()->setUserName(QStringLiteral("bob"));
            form->TemplateHttpClient()->setPassword(QStringLiteral("Task2Pw"));
        }
        addSource(*form, QStringLiteral("login.php<FormVars><Ctrl name='user' val='u' /></FormVars>"));
        store(job, form, QStringLiteral("form"), 2);
        loaded(job)->Execute();

        QList<RecordedRequest> posts;
        for (const RecordedRequest& sent : proxy.requests()) {
            EXPECT_FALSE(sent.target.contains("login.php") && !sent.target.startsWith("http://site.test/"))
                << sent.requestLine.constData();
            EXPECT_FALSE(sent.raw.contains("Task2Pw")) << sent.raw.constData();
            EXPECT_NE(sent.header("Authorization"), "Basic " + QByteArray("bob:Task2Pw").toBase64());
            if (sent.method == "POST")
                posts << sent;
        }
        ASSERT_EQ(posts.size(), ownPassword ? 1 : 2);
        for (const RecordedRequest& post : posts) {
            EXPECT_EQ(post.target, QByteArray("http://site.test/login.php"));
            EXPECT_EQ(post.body, QByteArray("user=u"));
        }
        db::Recordset rows = db.connect().execute(
            QStringLiteral("SELECT copy_completion_code, copy_try_count FROM task_instance_docs WHERE task_id = ?"),
            {Variant(form->TaskId())});
        ASSERT_EQ(rows.recordCount(), 1);
        const QString code = rows.rows()[0][0].toString();
        if (ownPassword) {
            EXPECT_FALSE(posts[0].hasHeader("Authorization"));
            EXPECT_EQ(code.count(QStringLiteral("does not send its password there")), 1) << code.toStdString();
        } else {
            EXPECT_EQ(posts[1].header("Authorization"), "Basic " + QByteArray("alice:Task1Pw").toBase64());
            EXPECT_EQ(code, QStringLiteral("Success"));
        }
    }
}

// The statuses a package run raises (its own, its tasks', their download
// managers') are shown to the user and to the program running it: a row's
// own password is masked in each, the rest of the status kept.
TEST_F(JobsEndToEnd, TheStatusesOfARunMaskTheRowsPasswords)
{
    ScriptedHttpServer& proxy = namingProxy();
    // The row's password answers the site's challenge.
    proxy.script("http://site.test/ui2",
                 {ScriptedAnswer::ok("", "WWW-Authenticate: Basic realm=\"r\"\r\n", 401, "Unauthorized"),
                  ScriptedAnswer::ok("<html>ui2</html>", "Content-Type: text/html\r\n")});
    auto job = Job::create();
    job->setJobName(QStringLiteral("MaskedStatuses"));
    job->Save();
    auto task = TaskTemplateFactory().GetBasicDownloadTask(job);
    addSource(*task, QStringLiteral("http://bob:hunter22@site.test/ui2"));
    store(job, task, QStringLiteral("download"), 1);
    EXPECT_EQ(loaded(job)->Execute(), "Success");
    ASSERT_EQ(proxy.requests().size(), 2);
    EXPECT_FALSE(proxy.requests()[0].hasHeader("Authorization"));
    EXPECT_EQ(proxy.requests()[1].header("Authorization"), "Basic " + QByteArray("bob:hunter22").toBase64());
    bool downloading = false;
    for (const QString& status : statuses) {
        EXPECT_FALSE(status.contains(QStringLiteral("hunter22"))) << status.toStdString();
        downloading = downloading || status.startsWith(QStringLiteral("Downloading http://bob:****@site.test/ui2  Count: 1"));
    }
    EXPECT_TRUE(downloading) << statuses.join(u'\n').toStdString();
}

// Through a proxy that names the host of every request: the first task
// starts on a.test, with or without a static base; the second inherits its
// client and has its own password and typed cookie. Its scheme-less row
// still resolves against the inherited base, but a.test is not its site:
// neither secret reaches a.test, also through a redirect from its own
// site, and each withheld challenge fails its row saying so, once. Without the
// base the row is b.test's and gets both.
TEST_F(JobsEndToEnd, AnInheritedStaticBaseIsNoSiteOfTheTasksSecrets)
{
    const ScriptedAnswer challenge =
        ScriptedAnswer::ok("", "WWW-Authenticate: Basic realm=\"r\"\r\n", 401, "Unauthorized");
    const QByteArray html = "Content-Type: text/html\r\n";
    const QByteArray bob = "Basic " + QByteArray("bob:Task2Pw").toBase64();
    int run = 0;
    for (const bool base : {true, false}) {
        SCOPED_TRACE(base ? "the first task has a static base" : "the first task has no static base");
        ScriptedHttpServer& proxy = namingProxy();
        proxy.script("http://a.test/one", {ScriptedAnswer::ok("<html>one</html>", html)});
        proxy.script("http://a.test/base/b.test/p", {challenge});
        proxy.script("http://b.test/p", {challenge, ScriptedAnswer::ok("<html>p</html>", html)});
        proxy.script("http://b.test/r", {ScriptedAnswer::ok("", "Location: http://a.test/landing\r\n", 302, "Found")});
        proxy.script("http://a.test/landing", {challenge});

        auto second = TaskTemplateFactory().GetBasicDownloadTask(nullptr);
        second->TemplateHttpClient()->Cookies()->LoadFromRequestHeader(QStringLiteral("cb=SECRET_B; "));
        const auto job = inheritingPair(QStringLiteral("InheritedBase%1").arg(++run), QStringLiteral("http://a.test/one"),
                                        base ? QStringLiteral("http://a.test/base/") : QString(), second,
                                        {QStringLiteral("b.test/p"), QStringLiteral("http://b.test/r")});
        loaded(job)->Execute();

        QMap<QByteArray, int> asked;
        for (const RecordedRequest& sent : proxy.requests()) {
            ++asked[sent.target];
            if (sent.target.startsWith("http://a.test/")) {
                EXPECT_FALSE(sent.hasHeader("Authorization")) << sent.raw.constData();
                EXPECT_FALSE(sent.raw.contains("SECRET_B")) << sent.raw.constData();
            } else {
                EXPECT_EQ(sent.header("Cookie"), QByteArray("cb=SECRET_B;")) << sent.raw.constData();
            }
        }
        // Each withheld row is asked once: the refusal is said, not retried.
        EXPECT_EQ(asked.value("http://b.test/r"), 1);
        EXPECT_EQ(asked.value("http://a.test/landing"), 1);
        EXPECT_EQ(asked.value("http://a.test/base/b.test/p"), base ? 1 : 0);
        EXPECT_EQ(asked.contains("http://b.test/p"), !base);
        const QMap<QString, QString> expected = {
            {QStringLiteral("b.test/p"), base ? QStringLiteral("does not send its password there")
                                              : QStringLiteral("Success")},
            {QStringLiteral("http://b.test/r"), QStringLiteral("does not send its password there")},
        };
        db::Recordset rows = db.connect().execute(
            QStringLiteral("SELECT uri, copy_completion_code FROM task_instance_docs WHERE task_id = ?"),
            {Variant(second->TaskId())});
        ASSERT_EQ(rows.recordCount(), 2);
        for (const auto& row : rows.rows())
            EXPECT_TRUE(row[1].toString().contains(expected.value(row[0].toString()))) << row[1].toString().toStdString();
        if (!base) {
            const QList<RecordedRequest> own = proxy.requests();
            bool authorized = false;
            for (const RecordedRequest& sent : own)
                authorized = authorized || (sent.target == "http://b.test/p" && sent.header("Authorization") == bob);
            EXPECT_TRUE(authorized);
        }
    }
}

// Through a proxy that names the host of every request: the second task's
// relative form action resolves against its own start address, whichever
// of its rows comes first, never against the first task's host; and the
// rows of a task that posts go each to the host written in it.
TEST_F(JobsEndToEnd, FormActionsAndPostedRowsGoWhereTheirTaskWroteThem)
{
    const QByteArray html = "Content-Type: text/html\r\n";
    const QByteArray bob = "Basic " + QByteArray("bob:Task2Pw").toBase64();
    const QString action = QStringLiteral("login.php<FormVars><Ctrl name='user' val='u' /></FormVars>");
    int run = 0;
    for (const bool actionFirst : {true, false}) {
        SCOPED_TRACE(actionFirst ? "the action's row first" : "the address's row first");
        ScriptedHttpServer& proxy = namingProxy();
        proxy.script("http://a.test/one", {ScriptedAnswer::ok("<html>one</html>", html + "Set-Cookie: ca=1\r\n")});
        proxy.script("http://b.test/page", {ScriptedAnswer::ok("<html>page</html>", html)});
        proxy.script("http://b.test/login.php",
                     {ScriptedAnswer::ok("", "WWW-Authenticate: Basic realm=\"r\"\r\n", 401, "Unauthorized"),
                      ScriptedAnswer::ok("<html>in</html>", html)});
        const QStringList rows = actionFirst ? QStringList{action, QStringLiteral("http://b.test/page")}
                                             : QStringList{QStringLiteral("http://b.test/page"), action};
        const auto job = inheritingPair(QStringLiteral("ActionOrder%1").arg(++run), QStringLiteral("http://a.test/one"),
                                        QString(), TaskTemplateFactory().GetBasicDownloadTask(nullptr), rows);
        EXPECT_EQ(loaded(job)->Execute(), "Success");

        QList<RecordedRequest> posts;
        for (const RecordedRequest& sent : proxy.requests()) {
            if (sent.method == "POST")
                posts << sent;
            if (sent.target.startsWith("http://b.test/")) {
                EXPECT_FALSE(sent.raw.contains("ca=1")) << sent.raw.constData();
            }
        }
        ASSERT_EQ(posts.size(), 2);
        for (const RecordedRequest& post : posts) {
            EXPECT_EQ(post.target, QByteArray("http://b.test/login.php"));
            EXPECT_EQ(post.body, QByteArray("user=u"));
        }
        EXPECT_EQ(posts.last().header("Authorization"), bob);
    }

    // A task that posts every row: each row without a scheme is read as any
    // row is (http:// and the text), not against the first row's address.
    ScriptedHttpServer& proxy = namingProxy();
    proxy.script("http://site.test/api?key=K", {ScriptedAnswer::ok("<html>api</html>", html)});
    proxy.script("http://other.test/b?c=1", {ScriptedAnswer::ok("<html>b</html>", html)});
    auto job = Job::create();
    job->setJobName(QStringLiteral("PostedRows"));
    job->Save();
    TaskTemplateFactory presets;
    auto post = presets.GetBasicFormTask(job);
    addSource(*post, QStringLiteral("site.test/api?key=K"));
    addSource(*post, QStringLiteral("other.test/b?c=1"));
    store(job, post, QStringLiteral("post"), 1);
    EXPECT_EQ(loaded(job)->Execute(), "Success");
    QStringList sent;
    for (const RecordedRequest& r : proxy.requests())
        sent << QString::fromLatin1(r.method + ' ' + r.target + ' ' + r.body);
    sent.sort();
    EXPECT_EQ(sent, (QStringList{"POST http://other.test/b?c=1 c=1", "POST http://site.test/api?key=K key=K"}));
}

// Through a proxy that names the host of every request: a crawl whose
// start address has no scheme, or is relative to its own static base,
// reads its first page's links against that page's address and follows
// them.
TEST_F(JobsEndToEnd, ACrawlFromAnAddressWithoutSchemeFollowsItsLinks)
{
    const QByteArray html = "Content-Type: text/html\r\n";
    const struct {
        const char* seed;
        const char* base;
    } roads[] = {{"site.test/start", nullptr}, {"start.html", "http://site.test/"}};
    int run = 0;
    for (const auto& road : roads) {
        SCOPED_TRACE(road.seed);
        ScriptedHttpServer& proxy = namingProxy();
        const ScriptedAnswer start = ScriptedAnswer::ok(LoopbackSite::html({"/a.html", "b.html"}), html);
        proxy.script("http://site.test/start", {start});
        proxy.script("http://site.test/start.html", {start});
        proxy.script("http://site.test/a.html", {ScriptedAnswer::ok("<html>a</html>", html)});
        proxy.script("http://site.test/b.html", {ScriptedAnswer::ok("<html>b</html>", html)});
        auto job = Job::create();
        job->setJobName(QStringLiteral("SchemelessCrawl%1").arg(++run));
        job->Save();
        TaskTemplateFactory presets;
        auto crawl = presets.GetBasicCrawlerTask(job);
        crawl->CrawlerAgent()->setMaxDepth(1);
        if (road.base)
            crawl->TemplateHttpClient()->setStaticRelativeUrlString(QString::fromLatin1(road.base));
        addSource(*crawl, QString::fromLatin1(road.seed));
        store(job, crawl, QStringLiteral("crawl"), 1);
        EXPECT_EQ(loaded(job)->Execute(), "Success");
        QMap<QByteArray, int> asked;
        for (const RecordedRequest& r : proxy.requests())
            ++asked[r.target];
        EXPECT_EQ(asked.value("http://site.test/a.html"), 1);
        EXPECT_EQ(asked.value("http://site.test/b.html"), 1);
    }
}

// With the local copy off, a document's address is read as every row is:
// without a scheme it is http://, a leading blank is no part of it.
TEST_F(JobsEndToEnd, ExtractionWithoutALocalCopyReadsAddressesAsEveryRowIsRead)
{
    ScriptedHttpServer& proxy = namingProxy();
    for (int p = 1; p <= 2; ++p)
        proxy.script("http://site.test/list.asp?page=" + QByteArray::number(p),
                     {ScriptedAnswer::ok(listPage(p), "Content-Type: text/html\r\n")});
    auto page = savedListDataPage(kOutCn);
    auto job = Job::create();
    job->setJobName(QStringLiteral("NoLocalCopyRows"));
    job->Save();
    TaskTemplateFactory presets;
    auto extract = presets.GetBasicDatapageTask(job);
    extract->setDataPage(page);
    extract->setDisableLocalFileCopy(true);
    addSource(*extract, QStringLiteral("site.test/list.asp?page=1"));
    addSource(*extract, QStringLiteral(" http://site.test/list.asp?page=2"));
    store(job, extract, QStringLiteral("extract"), 1);
    EXPECT_EQ(loaded(job)->Execute(), "Success");
    EXPECT_EQ(proxy.requests().size(), 2);
    db::Connection out(kOutCn);
    EXPECT_EQ(out.execute(QStringLiteral("SELECT COUNT(*) FROM Items")).value(qint32(0)).toInt32(), 40);
    out.close();
}

// Through a proxy that names each request's host and path, every row is
// asked for as a browser reads its text: characters past ASCII as UTF-8
// escapes (never "?"), a password as UTF-8, a raw UTF-8 redirect to its IDNA
// host, the user information up to the last "@"; a port that is no number
// fails its row with the reason and nothing is sent.
TEST_F(JobsEndToEnd, EveryRowIsAskedForAsABrowserReadsIt)
{
    ScriptedHttpServer& proxy = namingProxy();
    const QByteArray html = "Content-Type: text/html\r\n";
    const QByteArray cyrillic = "http://site.test/%D0%BF%D1%83%D1%82%D1%8C?q=%D0%B4%D0%B0%D0%BD%D0%BD%D1%8B%D0%B5";
    const QByteArray japanese = "http://site.test/%E6%97%A5%E6%9C%AC?q=%E8%AA%9E";
    for (const QByteArray& target : {cyrillic, japanese, QByteArray("http://site.test/?q=%C3%BC"),
                                     QByteArray("http://xn--bcher-kva.test/xidn3")})
        proxy.script(target, {ScriptedAnswer::ok("<html>ok</html>", html)});
    // A row's password answers its site's challenge.
    for (const QByteArray& target : {QByteArray("http://site.test/pw"), QByteArray("http://bank.test/login")})
        proxy.script(target, {ScriptedAnswer::ok("", "WWW-Authenticate: Basic realm=\"r\"\r\n", 401, "Unauthorized"),
                              ScriptedAnswer::ok("<html>ok</html>", html)});
    proxy.script("http://site.test/redirect",
                 {ScriptedAnswer::ok("", "Location: http://b\xC3\xBC" "cher.test/xidn3\r\n", 302, "Found")});
    auto job = Job::create();
    job->setJobName(QStringLiteral("AsTheBrowserReads"));
    job->Save();
    auto task = TaskTemplateFactory().GetBasicDownloadTask(job);
    for (const QString& row : {QStringLiteral("http://site.test/путь?q=данные"), QStringLiteral("site.test/日本?q=語"),
                               QStringLiteral("http://site.test/?q=ü"), QStringLiteral("http://bob:пароль1@site.test/pw"),
                               QStringLiteral("http://site.test/redirect"),
                               QStringLiteral("http://bob:Pw9secret@evil.test:80@bank.test/login"),
                               QStringLiteral("http://site.test:81abc/x")})
        addSource(*task, row);
    store(job, task, QStringLiteral("download"), 1);
    loaded(job)->Execute();

    QSet<QByteArray> asked;
    int answered = 0;
    for (const RecordedRequest& sent : proxy.requests()) {
        asked.insert(sent.target);
        EXPECT_FALSE(sent.target.contains("%3F") || sent.target.contains("evil.test")) << sent.target.constData();
        EXPECT_FALSE(sent.raw.contains("??")) << sent.raw.constData();
        if (!sent.hasHeader("Authorization"))
            continue;
        ++answered;
        if (sent.target == "http://site.test/pw") {
            EXPECT_EQ(sent.header("Authorization"), "Basic " + QString::fromUtf8("bob:пароль1").toUtf8().toBase64());
        } else {
            EXPECT_EQ(sent.target, QByteArray("http://bank.test/login"));
            EXPECT_EQ(sent.header("Authorization"), "Basic " + QByteArray("bob:Pw9secret@evil.test:80").toBase64());
        }
    }
    EXPECT_EQ(answered, 2);
    EXPECT_EQ(asked, (QSet<QByteArray>{cyrillic, japanese, "http://site.test/?q=%C3%BC", "http://site.test/pw",
                                       "http://site.test/redirect", "http://xn--bcher-kva.test/xidn3",
                                       "http://bank.test/login"}));
    db::Recordset rows = db.connect().execute(
        QStringLiteral("SELECT uri, copy_completion_code FROM task_instance_docs WHERE task_id = ?"),
        {Variant(task->TaskId())});
    ASSERT_EQ(rows.recordCount(), 7);
    for (const auto& row : rows.rows()) {
        SCOPED_TRACE(row[0].toString().toStdString());
        if (row[0].toString().contains(QStringLiteral(":81abc")))
            EXPECT_TRUE(row[1].toString().contains(QStringLiteral("The port '81abc' is not a number from 0 to 65535")))
                << row[1].toString().toStdString();
        else
            EXPECT_EQ(row[1].toString(), QStringLiteral("Success"));
    }
}

// With the local copy off, a document is its own row: one that cannot be
// read (an error status, a refused password, a host that does not answer)
// fails its row with the reason and the run reads the next; an error page is
// never extracted as data.
TEST_F(JobsEndToEnd, ExtractionWithoutALocalCopyFailsOnlyTheRowThatCannotBeRead)
{
    ScriptedHttpServer& proxy = namingProxy();
    const QByteArray html = "Content-Type: text/html\r\n";
    proxy.script("http://site.test/gone", {ScriptedAnswer::ok(listPage(1), html, 404, "Not Found")});
    proxy.script("http://site.test/locked",
                 {ScriptedAnswer::ok("", "WWW-Authenticate: Basic realm=\"r\"\r\n", 401, "Unauthorized")});
    proxy.script("http://site.test/list.asp?page=2", {ScriptedAnswer::ok(listPage(2), html)});
    auto page = savedListDataPage(kOutCn);
    auto job = Job::create();
    job->setJobName(QStringLiteral("NoLocalCopyFailingRows"));
    job->Save();
    auto extract = TaskTemplateFactory().GetBasicDatapageTask(job);
    extract->setDataPage(page);
    extract->setDisableLocalFileCopy(true);
    for (const char* row : {"http://site.test/gone", "http://site.test/locked", "http://site.test:81abc/x",
                            "http://site.test/list.asp?page=2"})
        addSource(*extract, QString::fromLatin1(row));
    store(job, extract, QStringLiteral("extract"), 1);
    loaded(job)->Execute();

    QStringList asked;
    for (const RecordedRequest& sent : proxy.requests())
        asked << QString::fromLatin1(sent.target);
    EXPECT_EQ(asked, (QStringList{"http://site.test/gone", "http://site.test/locked",
                                  "http://site.test/list.asp?page=2"}));
    db::Connection out(kOutCn);
    EXPECT_EQ(out.execute(QStringLiteral("SELECT COUNT(*) FROM Items")).value(qint32(0)).toInt32(), 20);
    out.close();
    const QMap<QString, QString> expected = {
        {QStringLiteral("http://site.test/gone"), QStringLiteral("the server answered with the status 404")},
        {QStringLiteral("http://site.test/locked"), QStringLiteral("requires authentication")},
        {QStringLiteral("http://site.test:81abc/x"), QStringLiteral("The port '81abc' is not a number from 0 to 65535")},
    };
    db::Recordset rows = db.connect().execute(
        QStringLiteral("SELECT uri, copy_completion_code, temp_uri FROM task_instance_docs WHERE task_id = ?"),
        {Variant(extract->TaskId())});
    ASSERT_EQ(rows.recordCount(), 4);
    for (const auto& row : rows.rows()) {
        const QString uri = row[0].toString();
        SCOPED_TRACE(uri.toStdString());
        // A failed row has no document left to read, in this run or a later one.
        if (expected.contains(uri)) {
            EXPECT_TRUE(row[1].toString().contains(expected.value(uri))) << row[1].toString().toStdString();
            EXPECT_TRUE(row[2].isNull());
        } else {
            EXPECT_EQ(row[2].toString(), uri);
        }
    }
}

// With the local copy off, extraction reads each document from its address
// through the task's own client: its password reaches the task's site.
TEST_F(JobsEndToEnd, ExtractionWithoutALocalCopyReadsThroughTheTasksClient)
{
    ScriptedHttpServer& proxy = newServer(60, 60000);
    http::httpSettings().proxy = QStringLiteral("127.0.0.1:%1").arg(proxy.port());
    proxy.script("http://site.test/list.asp?page=1",
                 {ScriptedAnswer::ok("", "WWW-Authenticate: Basic realm=\"r\"\r\n", 401, "Unauthorized"),
                  ScriptedAnswer::ok(listPage(1), "Content-Type: text/html\r\n")});
    auto page = savedListDataPage(kOutCn);
    auto job = Job::create();
    job->setJobName(QStringLiteral("NoLocalCopy"));
    job->Save();
    TaskTemplateFactory presets;
    auto extract = presets.GetBasicDatapageTask(job);
    extract->setDataPage(page);
    extract->setDisableLocalFileCopy(true);
    extract->TemplateHttpClient()->setUserName(QStringLiteral("alice"));
    extract->TemplateHttpClient()->setPassword(QStringLiteral("TaskPw77"));
    addSource(*extract, QStringLiteral("http://site.test/list.asp?page=1"));
    store(job, extract, QStringLiteral("extract"), 1);
    EXPECT_EQ(loaded(job)->Execute(), "Success");

    const QList<RecordedRequest> sent = proxy.requests();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_FALSE(sent[0].hasHeader("Authorization"));
    EXPECT_EQ(sent[1].header("Authorization"), "Basic " + QByteArray("alice:TaskPw77").toBase64());
}

}  // namespace
