#include <gtest/gtest.h>

#include <QUrl>

#include "shared/download/Crawler.h"
#include "shared/download/DownloadMgr.h"
#include "shared/download/tests/DownloadTestSupport.h"
#include "shared/uri/UriRule.h"
#include "shared/uri/UriRuleset.h"
#include "tests/support/FakeDocSource.h"
#include "tests/support/net/LoopbackSite.h"
#include "tests/support/net/NetworkTest.h"

using namespace dltest;

namespace {

class CrawlerTest : public NetworkTest {
protected:
    void SetUp() override
    {
        NetworkTest::SetUp();
        FakeDocSource::install(run.task);
        crawler = run.task->CrawlerAgent();
        QObject::connect(crawler.get(), &Crawler::OnStatusChange, [this](const QString& status, bool& cancel) {
            statuses << status;
            if (cancelWhen && cancelWhen(status))
                cancel = true;
        });
    }
    void TearDown() override
    {
        FakeDocSource::uninstall();
        NetworkTest::TearDown();
    }
    std::shared_ptr<HttpClient> crawl() { return crawler->Crawl(run.task, run.client, run.saver); }
    int requestsFor(const QByteArray& target) const
    {
        int n = 0;
        for (const auto& r : server_->requests())
            n += r.target == target ? 1 : 0;
        return n;
    }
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
    void useServer(int budget = 32) { server_ = &newServer(budget); }

    TestRun run;
    std::shared_ptr<Crawler> crawler;
    QStringList statuses;
    std::function<bool(const QString&)> cancelWhen;
    ScriptedHttpServer* server_ = nullptr;
};

TEST_F(CrawlerTest, CrawlDocsRelaysAndReturnsTheLastClient)
{
    TestRun empty;
    auto mgr = std::make_shared<DownloadMgr>();
    auto original = empty.client;
    EXPECT_EQ(mgr->CrawlDocs(empty.task, empty.client, empty.saver), original);
}

TEST_F(CrawlerTest, SettingsTextIsPinned)
{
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
    Crawler copy;
    copy.Deserialize(text);
    EXPECT_EQ(copy.Serialize(), text);
}

}  // namespace
