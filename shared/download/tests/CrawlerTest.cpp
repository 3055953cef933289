/*
 * Crawls scripted loopback web sites and checks the outcome from three sides: the requests the
 * server recorded, the rows in the task database and the files on disk. The CrawlerTest fixture
 * holds one run (task, client, saver, database, temporary folder) and the crawler belonging to
 * that task. A test first creates a server, scripts its pages and queues seed addresses through
 * FakeDocSource, then crawls and counts. Tests that need a second, independent crawl build another
 * TestRun and install the fake source on its task before seeding it. Two tests also bring in a
 * second database writer or a child process that is killed, to check what the crawl has committed
 * while it is still running.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QUrl>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <thread>

#include "platform/http/HttpSettings.h"
#include "platform/pump/EventPump.h"
#include "platform/runtime/Clock.h"
#include "shared/download/AdvancedDownloadMgr.h"
#include "shared/download/CrawlBatch.h"
#include "shared/download/Crawler.h"
#include "shared/download/DownloadMgr.h"
#include "shared/download/tests/DownloadTestSupport.h"
#include "shared/uri/UriRule.h"
#include "shared/uri/UriRuleset.h"
#include "tests/support/FailureOf.h"
#include "tests/support/FakeDocSource.h"
#include "tests/support/net/LoopbackSite.h"
#include "tests/support/net/NetworkTest.h"

using namespace dltest;

namespace {

// Shared state of the tests below. The run and its crawler are ready after SetUp, but a test must
// create its own server, because the number of requests it expects differs from test to test.
class CrawlerTest : public NetworkTest {
protected:
    // The fake source goes onto the task before the crawler is fetched from it, and the second
    // runs built inside tests keep the same order. The status handler records the text first and
    // then lets cancelWhen decide, so the status that triggers a cancel is in the list too.
    void SetUp() override
    {
        NetworkTest::SetUp();
        FakeDocSource::install(run.task);
        crawler = run.task->CrawlerAgent();
        QObject::connect(crawler.get(), &Crawler::OnStatusChange, [this](const QString& status, bool& cancel) {
            statuses << status;
            // The emptiness check comes first because calling an empty std::function throws. The
            // flag is only ever raised here, so a false answer leaves whatever value cancel came
            // in with.
            if (cancelWhen && cancelWhen(status))
                cancel = true;
        });
    }
    // Undoes SetUp in reverse order: the fake source goes before the base class tears down.
    void TearDown() override
    {
        FakeDocSource::uninstall();
        NetworkTest::TearDown();
    }
    std::shared_ptr<HttpClient> crawl() { return crawler->Crawl(run.task, run.client, run.saver); }
    // Compares the whole target, query string included, so a request for "/p1.html?q=1" does not
    // count towards "/p1.html". It counts over the server's lifetime, so after two crawls of one
    // site the figures add up. Needs server_ to be set.
    int requestsFor(const QByteArray& target) const
    {
        int n = 0;
        for (const auto& r : server_->requests())
            n += r.target == target ? 1 : 0;
        return n;
    }
    // The addresses in the task's rows, in the order the rows were inserted. A link that was
    // queued but not yet fetched is listed as well, which the server's request list cannot show.
    QStringList rowUris()
    {
        QStringList uris;
        db::Recordset rs = run.db.connect().execute(
            QStringLiteral("SELECT uri FROM task_instance_docs WHERE task_id = ? ORDER BY rowid"),
            {Variant(run.task->taskId)});
        for (const auto& row : rs.rows())
            uris << row[0].toString();
        return uris;
    }
    // newServer hands back a reference, so the fixture keeps just a pointer and does not own the
    // server. Call this before requestsFor or anything else that reads server_.
    void useServer(int budget = 32) { server_ = &newServer(budget); }

    TestRun run;
    std::shared_ptr<Crawler> crawler;
    QStringList statuses;
    // Sees each status text during a crawl and cancels by returning true. Empty means no cancel,
    // and a test may change it between two crawls.
    std::function<bool(const QString&)> cancelWhen;
    ScriptedHttpServer* server_ = nullptr;
};

// One seed covers the main cases together: plain links, a mail address, a foreign host, a path
// above the root and two pages that link to each other. The loop ends because an address already
// found is not queued again.
TEST_F(CrawlerTest, SingleSiteCrawl)
{
    useServer();
    LoopbackSite site(*server_);
    // Has the same port as the site and differs in the host alone, so the [HOST] rule has to be
    // what keeps it out.
    const QString ext = QStringLiteral("http://127.0.0.2:%1/ext.html").arg(server_->port());
    site.page("/index.html", {"a.html", "b.html", "mailto:x@example.org", ext, "/../../../../evil/x.sh", "loop1.html"});
    site.page("/a.html", {});
    site.page("/b.html", {});
    site.page("/loop1.html", {"loop2.html"});
    site.page("/loop2.html", {"loop1.html"});
    // A link above the root asks for the path a browser asks for, and its
    // file stays inside the task's folder.
    server_->script("/evil/x.sh", {ScriptedAnswer::ok("#!/bin/sh\n")});
    const auto rule = crawler->Ruleset()->Add();
    rule->setPart(QStringLiteral("[HOST]"));
    rule->setOperator(QStringLiteral("[CONTAINS]"));
    rule->setValue(QStringLiteral("127.0.0.1"));
    // In inclusive mode a link is followed when a rule matches it, so the single rule limits the
    // crawl to hosts containing 127.0.0.1.
    crawler->setAreRulesInclusive(true);
    const QString mails = run.tmp.path() + QStringLiteral("/mails.txt");
    crawler->setEmailOutputPath(mails);
    run.saver->setTaskFolder(QStringLiteral("[URLPATH]"));
    run.saver->setFileName(QStringLiteral("[FILENAME]_[QUERYSTRING]"));
    FakeDocSource::queueSeeds(*run.task, {site.url("/index.html")});

    crawl();
    for (const char* t : {"/index.html", "/a.html", "/b.html", "/loop1.html", "/loop2.html", "/evil/x.sh"})
        EXPECT_EQ(requestsFor(t), 1) << t;
    // Five pages and the script make six. The mail link and the foreign host must add nothing to
    // that total.
    EXPECT_EQ(server_->requests().size(), 6);
    EXPECT_EQ(fileBytes(run.root() + QStringLiteral("/evil/x.sh")), QByteArray("#!/bin/sh\n"));
    QStringList outside = filesUnder(run.tmp.path());
    // The trailing slash matters: without it, a sibling folder whose name merely starts with the
    // root's name would pass as being inside the root.
    outside.removeIf([&](const QString& f) { return f.startsWith(run.root() + u'/'); });
    EXPECT_EQ(outside, QStringList{mails});
    // The mail list is UTF-16 with the low byte first, after the byte order mark FF FE. The loop
    // below writes each character that way, so "x" (0x0078) becomes 78 00. Each line holds the
    // address, a comma and the page it was found on, ending in CR LF.
    QByteArray expected("\xFF\xFE", 2);
    for (QChar c : QStringLiteral("x@example.org, %1\r\n").arg(site.url("/index.html"))) {
        expected.append(char(c.unicode() & 0xFF));
        expected.append(char(c.unicode() >> 8));
    }
    EXPECT_EQ(fileBytes(mails), expected);
    // Must be an ASSERT, since first() on an empty list is undefined.
    ASSERT_FALSE(statuses.isEmpty());
    EXPECT_TRUE(statuses.first().startsWith(QStringLiteral("Downloading ")));
    EXPECT_TRUE(statuses.first().endsWith(QStringLiteral("  Crawl Depth:  0")));
}

// A site whose pages link to stylesheets that are missing: each missing
// address (404, 410, 403, a 401 the task has no password for) is asked once
// and its row ends with the server's answer; what may pass on a retry (a 503)
// keeps its ten tries. Where wget is installed, it crawls the same site and
// asks each address as often, but for the 503, which it asks once.
TEST_F(CrawlerTest, AMissingAddressIsAskedOnceAndABusyOneAgain)
{
    useServer(128);
    LoopbackSite site(*server_);
    const int pages = 6;
    QStringList index;
    for (int i = 0; i < pages; ++i) {
        const QByteArray page = "/p" + QByteArray::number(i) + ".html";
        const QByteArray sheet = "/css/missing" + QByteArray::number(i) + ".css";
        index << QString::fromLatin1(page);
        // Six pages share three of these links, so one request for each of the three also proves
        // that links are merged across pages, not just within one.
        site.page(page, {QString::fromLatin1(sheet), QStringLiteral("/css/shared.css"), QStringLiteral("/gone.html"),
                         QStringLiteral("/private.html")});
        // Despite its name, ok() takes the status and reason as its last two arguments, so it
        // builds error answers as well.
        server_->script(sheet, {ScriptedAnswer::ok("no such sheet", {}, 404, "Not Found")});
    }
    index << QStringLiteral("/busy.html");
    site.page("/index.html", index);
    server_->script("/css/shared.css", {ScriptedAnswer::ok("", {}, 403, "Forbidden")});
    server_->script("/gone.html", {ScriptedAnswer::ok("", {}, 410, "Gone")});
    server_->script("/private.html",
                    {ScriptedAnswer::ok("", "WWW-Authenticate: Basic realm=\"r\"\r\n", 401, "Unauthorized")});
    server_->script("/busy.html", {ScriptedAnswer::ok("", {}, 503, "Service Unavailable")});
    FakeDocSource::queueSeeds(*run.task, {site.url("/index.html")});

    crawl();
    // A copy taken before wget starts. The server goes on recording into the same list, and the
    // size of this copy later marks where wget's requests begin.
    const QList<RecordedRequest> ours = server_->requests();
    QMap<QByteArray, int> asked;
    for (const RecordedRequest& r : ours)
        ++asked[r.target];
    EXPECT_EQ(asked.value("/index.html"), 1);
    for (int i = 0; i < pages; ++i) {
        EXPECT_EQ(asked.value("/p" + QByteArray::number(i) + ".html"), 1) << i;
        EXPECT_EQ(asked.value("/css/missing" + QByteArray::number(i) + ".css"), 1) << i;
    }
    for (const char* once : {"/css/shared.css", "/gone.html", "/private.html"})
        EXPECT_EQ(asked.value(once), 1) << once;
    EXPECT_EQ(asked.value("/busy.html"), 10);
    // One index, six pages with six sheets, three shared addresses and ten tries for the busy
    // page: 1 + 12 + 3 + 10 = 26.
    EXPECT_EQ(ours.size(), 1 + 2 * pages + 3 + 10);
    // The leading % in each pattern stands for the scheme, host and port, which change with the
    // server. The messages are compared by their ending, so text in front of them is allowed.
    const struct {
        const char* uri;
        const char* says;
    } rows[] = {{"%/css/missing0.css", "Not Found"},
                {"%/gone.html", "Gone"},
                {"%/private.html", "requires authentication and no credentials were supplied."},
                {"%/busy.html", "Service Unavailable"}};
    for (const auto& row : rows) {
        db::Recordset rs = run.db.connect().execute(
            QStringLiteral("SELECT copy_completion_code, copy_try_count FROM task_instance_docs WHERE uri LIKE ?"),
            {Variant(QString::fromLatin1(row.uri))});
        // Also guards the [0] accesses below. For the address that six pages link to, a single row
        // shows that the duplicates were dropped before queuing.
        ASSERT_EQ(rs.rows().size(), 1u) << row.uri;
        EXPECT_TRUE(rs.rows()[0][0].toString().endsWith(QLatin1String(row.says))) << row.uri;
        // The try count ends at 10 even for addresses that were requested once, so this column
        // says that a row is finished, not how many requests were sent.
        EXPECT_EQ(rs.rows()[0][1].toInt32(), 10) << row.uri;
    }

    const QString wget = QStringLiteral("/usr/bin/wget");
    // Skipping leaves the test here, after the checks of the crawl itself have run; just the
    // comparison is lost.
    if (!QFileInfo(wget).isExecutable())
        GTEST_SKIP() << "wget is not installed: the crawl was not compared with it";
    QProcess p;
    // The options make the two crawls comparable. wget stops at depth 5 by default, hence
    // --level=inf; robots=off avoids a request for robots.txt that would upset the counts;
    // --no-proxy ignores proxy settings from the environment.
    p.start(wget, {QStringLiteral("--recursive"), QStringLiteral("--level=inf"), QStringLiteral("--no-parent"),
                   QStringLiteral("-e"), QStringLiteral("robots=off"), QStringLiteral("--no-proxy"),
                   QStringLiteral("--no-verbose"), QStringLiteral("--waitretry=0"), QStringLiteral("--timeout=20"),
                   QStringLiteral("--directory-prefix=") + run.tmp.path() + QStringLiteral("/wget"),
                   site.url("/index.html")});
    // The exit code is not looked at, because wget returns a non-zero code when a server answers
    // with an error, and this site does so on purpose.
    ASSERT_TRUE(p.waitForFinished(120000)) << p.errorString().toStdString();
    QMap<QByteArray, int> theirs;
    // Skips the crawl's own requests, leaving those of wget.
    for (const RecordedRequest& r : server_->requests().mid(ours.size()))
        ++theirs[r.target];
    // QMap iterates in key order, so the two key lists match exactly when both crawls asked for
    // the same set of addresses, whatever the order of the requests.
    EXPECT_EQ(QList<QByteArray>(theirs.keyBegin(), theirs.keyEnd()), QList<QByteArray>(asked.keyBegin(), asked.keyEnd()));
    for (auto it = theirs.cbegin(); it != theirs.cend(); ++it)
        EXPECT_EQ(asked.value(it.key()), it.key() == "/busy.html" ? 10 : it.value()) << it.key().constData();
    const qsizetype wgetAsked = server_->requests().size() - ours.size();
    // The crawl asks for the busy page ten times and wget once, so it is ahead by nine: 26 against
    // 17.
    EXPECT_EQ(ours.size(), wgetAsked + 9);
    std::printf("requests: crawl %lld, wget %lld\n", static_cast<long long>(ours.size()),
                static_cast<long long>(wgetAsked));
}

// A page's links resolve against the address it finally came from, after
// every redirect, and against its <base href> where it names one. A base
// written in a comment, a conditional comment or a script's string is no
// base: that page's 24 links are asked where a browser asks them, on the
// page's own site, none on the commented one, with or without a rule that
// keeps the crawl on one site.
class CrawlerBaseTest : public CrawlerTest, public ::testing::WithParamInterface<bool> {};

// Three seeds cover the three sources of a base address. /start redirects to /deep/landing, so its
// link next.html must become /deep/next.html. /based names /other/dir/, so rel.html goes there.
// /t17/p1.html has no real base and uses its own address. The parameter adds a host rule, which
// must not change the result.
TEST_P(CrawlerBaseTest, LinksResolveAgainstWhereThePageCameFromAndItsBase)
{
    useServer(64);
    LoopbackSite site(*server_);
    server_->script("/start", {ScriptedAnswer::ok("", "Location: /deep/landing\r\n", 302, "Found")});
    site.page("/deep/landing", {"next.html", "/abs.html"});
    site.page("/deep/next.html", {});
    site.page("/abs.html", {});
    server_->script("/based", {ScriptedAnswer::ok("<html><head><base href=\"/other/dir/\"></head><body>"
                                                  "<a href=\"rel.html\">r</a></body></html>")});
    site.page("/other/dir/rel.html", {});
    const QString here = QStringLiteral("127.0.0.1:%1").arg(server_->port());
    // A different host from the site, so a link wrongly resolved against it would not come back to
    // this server.
    const QByteArray elsewhere = "http://commented-base.test/";
    // Each link of the page and the target a browser asks for it.
    const struct {
        QString href;
        // The path and query expected on the wire. From /t17/p1.html, "more/../up.html" drops
        // "more" again and gives /t17/up.html, while "../../above.html" climbs past the root and
        // stays at /above.html. ?x=A and ?x=a are two targets, so duplicates must be compared with
        // case. A blank turns into %20, but an escape already in the link, such as %41, is sent as
        // written.
        QByteArray target;
    } links[] = {
        {QStringLiteral("Case.html"), "/t17/Case.html"},
        {QStringLiteral("more/./dotted.html"), "/t17/more/dotted.html"},
        {QStringLiteral("./dot.html"), "/t17/dot.html"},
        {QStringLiteral("more/two.html"), "/t17/more/two.html"},
        {QStringLiteral("more/../up.html"), "/t17/up.html"},
        {QStringLiteral("../root.html"), "/root.html"},
        {QStringLiteral("../../above.html"), "/above.html"},
        {QStringLiteral("/abs/x.html"), "/abs/x.html"},
        {QStringLiteral("?q=1"), "/t17/p1.html?q=1"},
        {QStringLiteral("Case.html?x=A"), "/t17/Case.html?x=A"},
        {QStringLiteral("Case.html?x=a"), "/t17/Case.html?x=a"},
        {QStringLiteral("frag.html#part"), "/t17/frag.html"},
        {QStringLiteral("//%1/net.html").arg(here), "/net.html"},
        {QStringLiteral("http://%1/full.html").arg(here), "/full.html"},
        {QStringLiteral("HTTP://%1/upper.html").arg(here), "/upper.html"},
        {QStringLiteral("a b.html"), "/t17/a%20b.html"},
        {QStringLiteral("pct%41.html"), "/t17/pct%41.html"},
        {QStringLiteral("q.html?family=Roboto|Open+Sans"), "/t17/q.html?family=Roboto|Open+Sans"},
        {QStringLiteral("q.html?q={x}"), "/t17/q.html?q={x}"},
        {QStringLiteral("q.html?a=^b"), "/t17/q.html?a=^b"},
        {QStringLiteral("sub/"), "/t17/sub/"},
        {QStringLiteral("  padded.html  "), "/t17/padded.html"},
        {QStringLiteral("amp.html?a=1&amp;b=2"), "/t17/amp.html?a=1&b=2"},
        {QStringLiteral("back\\slash.html"), "/t17/back/slash.html"},
    };
    QByteArray body = "<html><head><!-- <base href=\"" + elsewhere + "\"> -->"
                      "<!--[if IE]><base href=\"" + elsewhere + "\"><![endif]-->"
                      "<script>var b = '<base href=\"" + elsewhere + "\">';</script></head><body>\n";
    for (const auto& link : links) {
        // The href goes into the page unescaped, so "&amp;" reaches the crawler as an entity that
        // it has to decode itself.
        body += "<a href=\"" + link.href.toUtf8() + "\">l</a>\n";
        site.page(link.target, {});
    }
    server_->script("/t17/p1.html", {ScriptedAnswer::ok(body + "</body></html>", "Content-Type: text/html\r\n")});
    // The addresses wrong resolving would produce: next.html taken against /start instead of the
    // redirect's target, rel.html against /based instead of its base, and /abs.html treated as
    // relative to /deep/.
    for (const char* stray : {"/next.html", "/rel.html", "/deep/abs.html"})
        server_->script(stray, {ScriptedAnswer::ok("stray")});
    if (GetParam()) {
        const auto rule = crawler->Ruleset()->Add();
        rule->setPart(QStringLiteral("[HOST]"));
        rule->setOperator(QStringLiteral("[CONTAINS]"));
        rule->setValue(QStringLiteral("127.0.0.1"));
        crawler->setAreRulesInclusive(true);
    }
    FakeDocSource::queueSeeds(*run.task, {site.url("/start"), site.url("/based"), site.url("/t17/p1.html")});

    crawl();
    for (const char* t : {"/start", "/deep/landing", "/deep/next.html", "/abs.html", "/based", "/other/dir/rel.html",
                          "/t17/p1.html"})
        EXPECT_EQ(requestsFor(t), 1) << t;
    for (const auto& link : links)
        EXPECT_EQ(requestsFor(link.target), 1) << link.href.toStdString();
    for (const char* t : {"/next.html", "/rel.html", "/deep/abs.html"})
        EXPECT_EQ(requestsFor(t), 0) << t;
    // Seven fixed addresses and 24 links make 31. The total catches a request that none of the
    // named checks would notice.
    EXPECT_EQ(server_->requests().size(), 7 + qsizetype(std::size(links)));
    // A link to the commented host would be missing from this server's requests, but it would
    // still leave a row, so the rows are searched too.
    for (const QString& uri : rowUris())
        EXPECT_FALSE(uri.contains(QLatin1String("commented-base"))) << uri.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Rules, CrawlerBaseTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // Becomes part of the test's name, where GoogleTest permits letters,
                             // digits and underscores.
                             return std::string(info.param ? "OneSite" : "NoRule");
                         });

// The links people write, each asked for as a browser asks for it: the
// whole quoted value (never cut at a blank), an href broken across lines
// and one holding a tab read without them, "\" read as "/", dot segments
// gone (also above the root and in an address with a host of its own),
// entities decoded once. The site and www.test are reached through the
// scripted server as a proxy, which records each request's target.
TEST_F(CrawlerTest, LinksAreAskedForAsABrowserAsksForThem)
{
    useServer();
    http::httpSettings().proxy = QStringLiteral("127.0.0.1:%1").arg(server_->port());
    server_->script("http://site.test/dir/page.html",
                    {ScriptedAnswer::ok("<html><body>\n"
                                        "<a href=\"/files/my report.pdf\">report</a>\n"
                                        "<a href='/files/Annual Report 2025.pdf'>annual</a>\n"
                                        "<a href=\"/abs/./x/../y.html\">abs</a>\n"
                                        "<a href=\"http://www.test/a/./b/../c.html\">www</a>\n"
                                        "<a href=\"/n/a\nb.html\">broken</a>\n"
                                        "<a href=\"docs\\file.html\">docs</a>\n"
                                        "<a href=\"../../../up.html\">up</a>\n"
                                        "<a href=\"/t/a\tb.html\">tab</a>\n"
                                        "<a href=\"/q?x=a&amp;amp;b\">amp</a>\n"
                                        "<a class=\"x\" href = /e/%2e%2E/f.html>escaped dots</a>\n"
                                        "<a href=\"http://a b.test/\">no host</a>\n"
                                        "</body></html>")});
    // The seed comes first, then the targets in the order of the links. "&amp;amp;" decoded once
    // is "&amp;", which stays in the query; a second pass would leave a bare "&". The last link
    // has a blank in its host name, so it yields no request and has no entry here.
    const QList<QByteArray> expected = {
        "http://site.test/dir/page.html",   "http://site.test/files/my%20report.pdf",
        "http://site.test/files/Annual%20Report%202025.pdf", "http://site.test/abs/y.html",
        "http://www.test/a/c.html",         "http://site.test/n/ab.html",
        "http://site.test/dir/docs/file.html", "http://site.test/up.html",
        "http://site.test/t/ab.html",       "http://site.test/q?x=a&amp;b",
        "http://site.test/f.html"};
    // The seed is left out because its page is already scripted above; a leaf answer here would
    // replace or follow it.
    for (const QByteArray& target : expected.mid(1))
        server_->script(target, {ScriptedAnswer::ok("<html><body>leaf</body></html>")});
    FakeDocSource::queueSeeds(*run.task, {QStringLiteral("http://site.test/dir/page.html")});

    crawl();
    QList<QByteArray> targets;
    for (const RecordedRequest& r : server_->requests())
        targets << r.target;
    // Pages are fetched by several agents at once, so arrival order is not fixed. Comparing the
    // full sorted lists also catches a repeated or an extra request.
    std::sort(targets.begin(), targets.end());
    QList<QByteArray> sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(targets, sorted);
}

TEST_F(CrawlerTest, DepthAndCountLimitTheLinkReading)
{
    // The two crawls make 53 requests together (d0, d1, many.html and fifty q pages), more than
    // the default budget of 32.
    useServer(100);
    LoopbackSite site(*server_);
    site.page("/d0.html", {"d1.html"});
    site.page("/d1.html", {"d2.html"});
    site.page("/d2.html", {});
    // Seeds are at depth 0. With a limit of 1, d1.html is fetched but its links are not read, so
    // d2.html is not asked for.
    crawler->setMaxDepth(1);
    FakeDocSource::queueSeeds(*run.task, {site.url("/d0.html")});
    crawl();
    EXPECT_EQ(requestsFor("/d1.html"), 1);
    EXPECT_EQ(requestsFor("/d2.html"), 0);

    // A fresh run, so that the depth limit and the rows of the first crawl play no part. Both
    // crawls use the same server.
    TestRun counted;
    FakeDocSource::install(counted.task);
    auto limited = counted.task->CrawlerAgent();
    // The limit does not cut short the links of a page being read: all fifty from many.html are
    // queued and fetched although the limit is 10. It takes effect afterwards, when the links on
    // those fifty pages are left unread and z.html is not requested.
    limited->setMaxDocCount(10);
    QStringList fifty;
    for (int i = 0; i < 50; ++i) {
        fifty << QStringLiteral("q%1.html").arg(i);
        site.page("/q" + QByteArray::number(i) + ".html", {"z.html"});
    }
    site.page("/many.html", fifty);
    FakeDocSource::queueSeeds(*counted.task, {site.url("/many.html")});
    limited->Crawl(counted.task, counted.client, counted.saver);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(requestsFor("/q" + QByteArray::number(i) + ".html"), 1);
    EXPECT_EQ(requestsFor("/z.html"), 0);
}

// The same empty ruleset gives opposite results: by default the link is followed, in inclusive
// mode no rule can match and it is not.
TEST_F(CrawlerTest, EmptyRulesetFollowsAllUnlessInclusive)
{
    useServer();
    LoopbackSite site(*server_);
    site.page("/r.html", {"f.html"});
    site.page("/f.html", {});
    FakeDocSource::queueSeeds(*run.task, {site.url("/r.html")});
    crawl();
    EXPECT_EQ(requestsFor("/f.html"), 1);

    TestRun inclusive;
    FakeDocSource::install(inclusive.task);
    auto strict = inclusive.task->CrawlerAgent();
    strict->setAreRulesInclusive(true);
    FakeDocSource::queueSeeds(*inclusive.task, {site.url("/r.html")});
    strict->Crawl(inclusive.task, inclusive.client, inclusive.saver);
    // The server's counts cover both crawls. f.html stays at 1 from the first crawl, while r.html
    // reaches 2 because it was the seed of each.
    EXPECT_EQ(requestsFor("/f.html"), 1);
    EXPECT_EQ(requestsFor("/r.html"), 2);
}

TEST_F(CrawlerTest, DuplicateLinksAreQueuedOnce)
{
    useServer();
    LoopbackSite site(*server_);
    site.page("/s1.html", {"a.html", "b.html", "s2.html"});
    site.page("/s2.html", {});
    site.page("/a.html", {});
    site.page("/b.html", {"a.html"});
    FakeDocSource::queueSeeds(*run.task, {site.url("/s1.html"), site.url("/s2.html")});
    crawl();
    EXPECT_EQ(requestsFor("/a.html"), 1);
    // s2.html is both a seed and a link on s1.html. Its two requests show that being a seed does
    // not stop an address from being queued as a link; a.html, linked from two pages, is fetched
    // once.
    EXPECT_EQ(requestsFor("/s2.html"), 2);
}

TEST_F(CrawlerTest, FileLinksAreFollowedOnlyFromLocalDocuments)
{
    useServer();
    LoopbackSite site(*server_);
    const QString secret = run.tmp.path() + QStringLiteral("/secret.txt");
    QFile s(secret);
    ASSERT_TRUE(s.open(QIODevice::WriteOnly));
    s.write("secret");
    // Closing writes the buffered text out, so the file is complete before a crawl could read it.
    s.close();
    const QString secretUrl = QUrl::fromLocalFile(secret).toString();
    site.page("/web.html", {secretUrl});
    FakeDocSource::queueSeeds(*run.task, {site.url("/web.html")});
    crawl();
    EXPECT_FALSE(rowUris().contains(secretUrl));
    // The saved copy of web.html is the one file expected; a second would be the copied secret.
    EXPECT_EQ(filesUnder(run.root()).size(), 1);

    // The second crawl starts from a file: address, so its page counts as local. The secret still
    // lies in the first run's folder, which lasts until the test ends because run is a fixture
    // member.
    TestRun local;
    FakeDocSource::install(local.task);
    const QString page = local.tmp.path() + QStringLiteral("/local.html");
    QFile p(page);
    ASSERT_TRUE(p.open(QIODevice::WriteOnly));
    p.write(LoopbackSite::html({secretUrl}));
    p.close();
    FakeDocSource::queueSeeds(*local.task, {QUrl::fromLocalFile(page).toString()});
    local.task->CrawlerAgent()->Crawl(local.task, local.client, local.saver);
    // The copy is recognised by its content because its name is up to the saver. The original lies
    // outside local.root(), so it cannot be counted by mistake.
    QStringList copies;
    for (const QString& f : filesUnder(local.root()))
        if (fileBytes(f) == "secret")
            copies << f;
    EXPECT_EQ(copies.size(), 1);
}

// The crawl of a form's saved results: the results page is read from its
// folder, its links resolve against the form's action and are fetched from
// that site; no local path is asked of the site, and the results' file:
// links (the page came from the web) are not followed.
TEST_F(CrawlerTest, AFormsSavedResultsAreReadFromTheirFolderAndTheirLinksFetchedFromTheSite)
{
    useServer();
    http::httpSettings().proxy = QStringLiteral("127.0.0.1:%1").arg(server_->port());
    const QString secret = run.tmp.path() + QStringLiteral("/secret.txt");
    QFile s(secret);
    ASSERT_TRUE(s.open(QIODevice::WriteOnly));
    s.write("secret");
    s.close();
    QDir().mkpath(run.tmp.path() + QStringLiteral("/results"));
    const QString results = run.tmp.path() + QStringLiteral("/results/default.htm");
    QFile page(results);
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    // Three kinds of link: relative to the action's folder (r1.html becomes /app/r1.html),
    // relative to the site's root, and a file: address that must be ignored.
    page.write(LoopbackSite::html({"r1.html", "/top/r2.html", QUrl::fromLocalFile(secret).toString()}));
    page.close();
    LoopbackSite site(*server_);
    site.page("http://site.test/app/r1.html", {});
    site.page("http://site.test/top/r2.html", {});
    // Gives the client the form's address, and the task gets the same client as its template.
    // Without a web address, the relative links of a page lying on disk would have no site to
    // resolve against.
    run.client->setStaticRelativeUrlString(QStringLiteral("http://site.test/app/search.php"));
    run.task->templateClient = run.client;
    // The seed is a plain path, not a file: address.
    FakeDocSource::queueSeeds(*run.task, {results});
    crawl();

    QList<QByteArray> targets;
    for (const RecordedRequest& r : server_->requests())
        targets << r.target;
    std::sort(targets.begin(), targets.end());
    // The exact list shows both that the links reached the site and that the results page itself
    // was not requested from it.
    EXPECT_EQ(targets, (QList<QByteArray>{"http://site.test/app/r1.html", "http://site.test/top/r2.html"}));
    int copies = 0;
    for (const QString& f : filesUnder(run.root()))
        copies += fileBytes(f) == "secret" ? 1 : 0;
    EXPECT_EQ(copies, 0);
    EXPECT_FALSE(rowUris().contains(QUrl::fromLocalFile(secret).toString()));
}

// Cancels just before the links of the second seed are read. What the first seed yielded must
// survive as a queued row, and the mail list must be written despite the cancel.
TEST_F(CrawlerTest, CancelInLinkReadingQueuesWhatWasFoundAndRestartsFromDepthZero)
{
    useServer();
    LoopbackSite site(*server_);
    site.page("/c1.html", {"found.html", "mailto:y@example.org"});
    site.page("/c2.html", {"late.html"});
    site.page("/found.html", {});
    site.page("/late.html", {});
    site.page("/c3.html", {});
    const QString mails = run.tmp.path() + QStringLiteral("/m.txt");
    crawler->setEmailOutputPath(mails);
    FakeDocSource::queueSeeds(*run.task, {site.url("/c1.html"), site.url("/c2.html")});
    // Matches one exact status, sent when c1.html has been read and c2.html is next. That is why
    // found.html is queued and late.html is not.
    cancelWhen = [&](const QString& status) {
        return status == QStringLiteral("Extracting links from ") + site.url("/c2.html");
    };
    crawl();
    EXPECT_TRUE(rowUris().contains(site.url("/found.html")));
    EXPECT_FALSE(rowUris().contains(site.url("/late.html")));
    // Queued but not fetched: the cancel also keeps the next round from starting.
    EXPECT_EQ(requestsFor("/found.html"), 0);
    EXPECT_TRUE(QFile::exists(mails));

    // Must be cleared, or the second crawl would be cancelled at the same status. Emptying the
    // status list makes first() below refer to the second crawl.
    cancelWhen = nullptr;
    statuses.clear();
    // Runs on the same task with no new seeds, so what it does comes from the rows the cancelled
    // crawl left: found.html is fetched, and c2.html gets the link reading it missed.
    crawl();
    EXPECT_EQ(requestsFor("/found.html"), 1);
    EXPECT_TRUE(statuses.contains(QStringLiteral("Extracting links from ") + site.url("/c2.html")));
    ASSERT_FALSE(statuses.isEmpty());
    EXPECT_TRUE(statuses.first().endsWith(QStringLiteral("  Crawl Depth:  0")));
    EXPECT_EQ(requestsFor("/late.html"), 1);
}

// The rows of the run as a reader outside this process's handles sees them
// (only what was committed): "uri copy-code extraction-code" in row order.
QStringList committedRows(const QString& catalog, const QString& taskId)
{
    // Stays empty when the database cannot be opened or the query cannot be prepared; callers
    // notice through the size or content they expect.
    QStringList out;
    // Both pointers start as null because finalize and close run on the failure paths too, and
    // SQLite accepts null in both calls.
    sqlite3* raw = nullptr;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(catalog).constData(), &raw, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK
        && sqlite3_prepare_v2(raw,
                              "SELECT uri, copy_completion_code, extraction_completion_code FROM task_instance_docs "
                              "WHERE task_id = ? ORDER BY rowid",
                              -1, &st, nullptr) == SQLITE_OK) {
        const QByteArray id = taskId.toUtf8();
        sqlite3_bind_text(st, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
        while (sqlite3_step(st) == SQLITE_ROW)
            out << QStringLiteral("%1 %2 %3")
                       .arg(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))),
                            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1))),
                            QString::number(sqlite3_column_int(st, 2)));
    }
    // The statement goes first, since sqlite3_close refuses to close a connection that still has
    // open statements.
    sqlite3_finalize(st);
    sqlite3_close(raw);
    return out;
}

TEST_F(CrawlerTest, ACancelMidRoundCommitsTheRowsOfEveryFinishedPage)
{
    useServer();
    LoopbackSite site(*server_);
    site.page("/c1.html", {"found.html"});
    site.page("/c2.html", {"late.html"});
    site.page("/c3.html", {});
    FakeDocSource::queueSeeds(*run.task, {site.url("/c1.html"), site.url("/c2.html"), site.url("/c3.html")});
    QStringList seenAtCancel;
    cancelWhen = [&](const QString& status) {
        if (status != QStringLiteral("Extracting links from ") + site.url("/c2.html"))
            return false;
        // Read from inside the status call, while the crawl is stopped in the middle of its batch
        // and before the cancel takes effect.
        seenAtCancel = committedRows(run.db.catalogPath(), run.task->taskId);
        return true;
    };
    TestClock still;
    crawler->setClock(&still);
    crawl();
    // Below its bounds (the clock stands still) a batch is one open
    // transaction: an outside reader still sees the seeds as they were queued.
    const auto row = [&](const char* target, const char* code, int extraction) {
        return QStringLiteral("%1 %2 %3").arg(site.url(target), QString::fromLatin1(code)).arg(extraction);
    };
    EXPECT_EQ(seenAtCancel, (QStringList{row("/c1.html", "Queued", 0), row("/c2.html", "Queued", 0),
                                         row("/c3.html", "Queued", 0)}));
    // The cancel ends the round with every finished page's rows committed:
    // all three saved, the first one's links read and queued.
    const QStringList after = committedRows(run.db.catalogPath(), run.task->taskId);
    // Four rows are the three seeds and found.html. A fifth would mean that links of c2.html were
    // queued after the cancel. The ASSERT also protects the indexing below.
    ASSERT_EQ(after.size(), 4);
    EXPECT_EQ(after[0], row("/c1.html", "Success", 100));
    // The extraction code is left open for the second and third page, because their links were not
    // read; just the successful copy is required.
    EXPECT_TRUE(after[1].startsWith(site.url("/c2.html") + QStringLiteral(" Success ")));
    EXPECT_TRUE(after[2].startsWith(site.url("/c3.html") + QStringLiteral(" Success ")));
    EXPECT_EQ(after[3], row("/found.html", "Queued", 0));
}

// A clock that another thread moves.
class SharedClock : public Clock {
public:
    // Time moves only through sleepFor and advance, so the test decides when a time limit of the
    // crawl is reached.
    qint64 now() override { return ms_.load(); }
    // Returns at once and moves the time forward instead of waiting.
    void sleepFor(qint64 ms) override { ms_ += ms; }
    void advance(qint64 ms) { ms_ += ms; }

private:
    // Atomic because the writer thread advances the time while the crawl reads it on the test's
    // thread.
    std::atomic<qint64> ms_{0};
};

// One GET to the server from a thread without an event loop; the answer is
// read until the server closes (or 10 s).
void getWithoutEventLoop(quint16 port, const QByteArray& target)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return;
    // Applied to both directions below, so a server that stays silent delays the calling thread
    // but cannot block it for good.
    const timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        const QByteArray request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        // MSG_NOSIGNAL turns a connection closed by the server into an error result; otherwise
        // SIGPIPE could end the whole test process. A partial send is treated like a failed one.
        if (::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size()) {
            char buffer[256];
            // Ends on 0, when the server has closed, and on -1, when the time limit expires or the
            // connection fails. The content is thrown away.
            while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
            }
        }
    }
    ::close(fd);
}

TEST_F(CrawlerTest, AnotherWriterGetsTheRulesDatabaseWhileTheRoundWaitsOnTheNetwork)
{
    useServer();
    // Ten pages answer at once; the next ten are held until one more request
    // arrives, which the writer below sends only after its write: until
    // then the round waits on the network with ten pages' rows pending.
    constexpr int kQuick = AdvancedDownloadMgr::kAgentCount;
    ScriptedAnswer held = ScriptedAnswer::ok("<html></html>");
    // With ten agents this is 21: the twenty pages and the writer's /release request.
    held.holdUntilArrived = 2 * kQuick + 1;
    // Longer than the 10 s the writer may wait for the lock, so the pages are not let go while it
    // is still waiting.
    held.holdLimitMs = 15000;
    QStringList seeds;
    for (int i = 1; i <= 2 * kQuick; ++i) {
        const QByteArray target = "/w" + QByteArray::number(i) + ".html";
        server_->script(target, {i <= kQuick ? ScriptedAnswer::ok("<html></html>") : held});
        seeds << server_->url(target);
    }
    ScriptedAnswer go = ScriptedAnswer::ok("go");
    // Needed by getWithoutEventLoop, which reads until the connection closes. An HTTP/1.1
    // connection left open would keep it waiting for its 10 s limit.
    go.close = true;
    server_->script("/release", {go});
    FakeDocSource::queueSeeds(*run.task, seeds);
    SharedClock clock;
    crawler->setClock(&clock);

    // SQLite's result codes are not negative, so a -1 in the checks means the writer did not get
    // that far. The thread fills these variables and the test reads them after join().
    int probe = -1;
    int write = -1;
    int queuedAtWrite = -1;
    std::thread writer([&] {
        // Each of the ten agents asks again only after its page's row is
        // written, so once every page is asked for, rows are pending.
        if (server_->waitForRequests(2 * kQuick, 20000)) {
            sqlite3* h = nullptr;
            sqlite3_open_v2(QFile::encodeName(run.db.catalogPath()).constData(), &h, SQLITE_OPEN_READWRITE, nullptr);
            // BEGIN IMMEDIATE asks for the write lock at once. With no busy timeout set yet, a
            // lock held by the crawl gives SQLITE_BUSY immediately instead of a wait.
            probe = sqlite3_exec(h, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            // If the probe did get the lock, its transaction has to end, or the second BEGIN on
            // this connection would fail as nested.
            if (probe == SQLITE_OK)
                sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
            // Two seconds pass on the crawl's clock. The real-time limit
            // is only a net for a crawl that never lets go.
            clock.advance(2000);
            // Set after the probe on purpose: the first attempt must report the lock, this one
            // must wait until the crawl commits.
            sqlite3_busy_timeout(h, 10000);
            write = sqlite3_exec(h, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            if (write == SQLITE_OK) {
                const QByteArray edit =
                    "UPDATE jobs SET job_name = 'Edited' WHERE job_id = '" + run.task->jobId.toUtf8() + "'";
                // Reuses write, so SQLITE_OK at the end means that both the lock and the update
                // succeeded.
                write = sqlite3_exec(h, edit.constData(), nullptr, nullptr, nullptr);
                sqlite3_stmt* st = nullptr;
                // Counted inside the writer's own transaction, so the crawl cannot change the rows
                // meanwhile. The ten quick pages are committed as saved, and the ten held ones are
                // still Queued.
                if (sqlite3_prepare_v2(h,
                                       "SELECT count(*) FROM task_instance_docs WHERE copy_completion_code = 'Queued'",
                                       -1, &st, nullptr) == SQLITE_OK
                    && sqlite3_step(st) == SQLITE_ROW)
                    queuedAtWrite = sqlite3_column_int(st, 0);
                sqlite3_finalize(st);
                sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
            }
            sqlite3_close(h);
        }
        // Stands outside the condition, so the held pages are released even if the wait above
        // failed and the crawl can still finish.
        getWithoutEventLoop(server_->port(), "/release");
    });
    crawl();
    // Has to come before the checks and before the captured locals go out of scope.
    writer.join();

    EXPECT_EQ(probe, SQLITE_BUSY);  // the crawl held the write lock for its pending rows
    EXPECT_EQ(write, SQLITE_OK);
    // The writer got in while the held pages were still on their way.
    EXPECT_EQ(queuedAtWrite, kQuick);
    EXPECT_EQ(run.db.scalar(QStringLiteral("SELECT job_name FROM jobs WHERE job_id = ?"), {Variant(run.task->jobId)}),
              Variant(QStringLiteral("Edited")));
    // The interruption must cost nothing: after the edit, the crawl goes on and saves the held
    // pages as well.
    for (const QString& row : committedRows(run.db.catalogPath(), run.task->taskId))
        EXPECT_TRUE(row.contains(QStringLiteral(" Success "))) << row.toStdString();
}

TEST_F(CrawlerTest, AKilledCrawlKeepsTheRowOfEveryPageSavedBeforeItsLastBatch)
{
    // More pages answer than one batch holds; the rest are held, so the
    // crawl sits waiting on them, its last batch open, when it is killed.
    constexpr int kAnswered = CrawlBatch::kMaxPages + CrawlBatch::kMaxPages / 4;
    // Forty held pages are four for each agent, so all ten agents are still busy waiting when the
    // answered pages run out.
    constexpr int kPages = kAnswered + 4 * AdvancedDownloadMgr::kAgentCount;
    // Calls newServer directly, since useServer passes on the budget alone and this test also sets
    // the second argument.
    server_ = &newServer(kPages + 1, 120000);
    ScriptedAnswer held = ScriptedAnswer::ok("late");
    // One more than the number of pages, so the crawl alone cannot reach it. The held answers stay
    // back for as long as the hold limit allows, which at 100 s is longer than the 60 s wait
    // below.
    held.holdUntilArrived = kPages + 1;
    held.holdLimitMs = 100000;
    for (int i = 0; i < kPages; ++i) {
        const QByteArray target = "/k" + QByteArray::number(i) + ".html";
        server_->script(target, {i < kAnswered ? ScriptedAnswer::ok("page " + QByteArray::number(i)) : held});
    }
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    // The crawl runs in a process of its own because the point is a sudden end: a kill gives it no
    // chance to commit its batch or to close the database.
    child.start(QStringLiteral(GM_CRAWL_CHILD), {server_->url(""), QString::number(kPages), run.root()});
    ASSERT_TRUE(child.waitForStarted(10000));
    // An agent asks again only after its page is saved and its row
    // written: once the held pages are asked for, every answered page is.
    const bool reached = server_->waitForRequests(kAnswered + AdvancedDownloadMgr::kAgentCount, 60000);
    // Kills first and checks reached afterwards, so the child is gone even when the wait has
    // failed.
    child.kill();
    ASSERT_TRUE(child.waitForFinished(10000));
    ASSERT_TRUE(reached);
    // Shows that the child was ended by the kill and had not already finished by itself.
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    // Files do not depend on the database transaction, so every answered page is on disk,
    // including those whose rows were lost.
    EXPECT_EQ(filesUnder(run.root()).size(), kAnswered);
    // The child crawls under a task of its own, so leaving out the fixture's task selects the
    // child's rows.
    db::Recordset rs = run.db.connect().execute(
        QStringLiteral("SELECT uri, copy_completion_code, temp_uri FROM task_instance_docs WHERE task_id <> ?"),
        {Variant(run.task->taskId)});
    ASSERT_EQ(rs.recordCount(), kPages);
    int recorded = 0;
    for (const auto& row : rs.rows()) {
        const QString uri = row[0].toString();
        // A row that is not saved must still be Queued, as it was before the crawl; no
        // half-written state may remain.
        if (row[1].toString() != QStringLiteral("Success")) {
            EXPECT_EQ(row[1].toString(), QStringLiteral("Queued")) << uri.toStdString();
            continue;
        }
        ++recorded;
        // Cuts the page's number from its address: ".../k12.html" gives "12.html" after the last
        // "/k", then "12" before the dot. The file named in the row must then contain "page 12".
        const QString number = uri.section(QStringLiteral("/k"), -1).section(u'.', 0, 0);
        EXPECT_EQ(fileBytes(row[2].toString()), "page " + number.toUtf8()) << uri.toStdString();
    }
    // The first batch is committed whole; only the open one is lost, fewer
    // pages than a batch holds.
    EXPECT_GE(recorded, CrawlBatch::kMaxPages);
    EXPECT_LT(kAnswered - recorded, CrawlBatch::kMaxPages);
}

TEST_F(CrawlerTest, ErrorPagesAreNeverReadForLinks)
{
    useServer();
    LoopbackSite site(*server_);
    site.page("/e404.html", {"never.html"}, 404, "Not Found");
    // Makes the crawler keep the body of the 404, link included. Its file exists, as tempUri shows
    // below, so it is the error status that keeps the link from being followed.
    run.task->saveErrorPages = true;
    const QString id = run.task->queueDoc(site.url("/e404.html"), 9);
    crawl();
    const RowState s = rowState(id);
    EXPECT_EQ(s.tries, 10);
    EXPECT_FALSE(s.tempUri.isEmpty());
    EXPECT_EQ(requestsFor("/never.html"), 0);
}

TEST_F(CrawlerTest, FailedCrawlStopsItsDownloads)
{
    useServer();
    // The batch fails when its eleventh row finds no free agent; the ten
    // held answers go out only once one more request has arrived.
    ScriptedAnswer held = ScriptedAnswer::ok("late");
    // Eleven with ten agents. The failing crawl sends ten requests, so the one for /other further
    // down has to be the eleventh.
    held.holdUntilArrived = AdvancedDownloadMgr::kAgentCount + 1;
    held.holdLimitMs = 5000;
    QStringList ids;
    for (int i = 1; i <= AdvancedDownloadMgr::kAgentCount + 1; ++i) {
        const QByteArray target = "/h" + QByteArray::number(i);
        server_->script(target, {held});
        ids << run.task->queueDoc(server_->url(target));
    }
    server_->script("/other", {ScriptedAnswer::ok("other")});
    // Keeps the wait for a free agent to 300 ms, far less than the 5 s hold, so the crawl fails
    // while its ten downloads are still open.
    run.waiter->setWaitLimitMs(300);
    crawler->setWaiter(run.waiter);
    EXPECT_EQ(failureNumber([&] { crawl(); }), AdvancedDownloadMgr::kAgentTimeout);

    // A client outside the crawl sends the request that releases the held answers. A download that
    // was still running would now receive its page.
    auto other = std::make_shared<HttpClient>();
    other->GetPage(server_->url("/other"), true);
    EXPECT_TRUE(pump::EventPump::instance().waitFor(10000, [&] { return other->IsReady(); }));
    // The condition is never true, so this simply handles events for 300 ms and gives late answers
    // time to do harm before the checks.
    pump::EventPump::instance().waitFor(300, [] { return false; });
    // Ten held pages and /other: the eleventh document was not requested at all.
    EXPECT_EQ(server_->requests().size(), AdvancedDownloadMgr::kAgentCount + 1);
    // The rows must look untouched, with no failed try counted, so that a later crawl can take
    // them up again.
    for (const QString& id : ids) {
        EXPECT_EQ(rowState(id).code, QStringLiteral("Queued"));
        EXPECT_EQ(rowState(id).tries, 0);
    }
    EXPECT_TRUE(filesUnder(run.root()).isEmpty());
}

// With nothing queued no download takes place, so the client passed in must come back. The
// comparison is between shared pointers and therefore requires the same object, not an equal one.
TEST_F(CrawlerTest, CrawlDocsRelaysAndReturnsTheLastClient)
{
    TestRun empty;
    auto mgr = std::make_shared<DownloadMgr>();
    auto original = empty.client;
    EXPECT_EQ(mgr->CrawlDocs(empty.task, empty.client, empty.saver), original);
}

// Fixes the exact text of the settings, including the order of elements, the indentation and the
// markers around both blocks. Changing any of it breaks this test.
TEST_F(CrawlerTest, SettingsTextIsPinned)
{
    // The ampersand is there to test escaping: in the text it appears as %26.
    crawler->setEmailOutputPath(QStringLiteral("/m/a&b.txt"));
    crawler->setMaxDepth(3);
    crawler->setMaxDocCount(40);
    crawler->setAreRulesInclusive(true);
    const auto rule = crawler->Ruleset()->Add();
    rule->setPart(QStringLiteral("[HOST]"));
    rule->setOperator(QStringLiteral("[CONTAINS]"));
    rule->setValue(QStringLiteral("h"));
    const QString text = crawler->Serialize();
    EXPECT_EQ(text, QStringLiteral("[!CR!]<Crawler Object=\"True\">\n"
                                   "    <EmailOutputPath>/m/a%26b.txt</EmailOutputPath>\n"
                                   "    <MaxDepth>3</MaxDepth>\n"
                                   "    <MaxDocCount>40</MaxDocCount>\n"
                                   "    <AreRulesInclusive>True</AreRulesInclusive>\n"
                                   "</Crawler>[iCRi][!RS!]<UriRuleset Object=\"True\">\n"
                                   "    <IsAnd>False</IsAnd>\n"
                                   "    <UriRule Object=\"True\" Index=\"1\">\n"
                                   "        <Part>[HOST]</Part>\n"
                                   "        <Operator>[CONTAINS]</Operator>\n"
                                   "        <Value>h</Value>\n"
                                   "    </UriRule>\n"
                                   "    <Count>1</Count>\n"
                                   "</UriRuleset>[iRSi]"));
    // Starts from a crawler without a task, so the text alone has to carry the settings.
    Crawler copy;
    copy.Deserialize(text);
    // Comparing the text again covers everything Serialize writes, the nested rules included, and
    // shows that the %26 was decoded on reading and encoded once on writing.
    EXPECT_EQ(copy.Serialize(), text);
}

}  // namespace
