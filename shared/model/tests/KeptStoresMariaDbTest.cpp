// A run over many documents into MariaDB keeps its connection between them;
// a connection the server dropped (a restart, a crash and a start, an idle
// time-out, a killed session) is opened again before the next document, a
// document whose statements failed on the dropped connection is run again
// once on the new one, and a server that stays away costs only the
// documents it misses. A server of the test's own, restarted and killed;
// the rows are counted with the server's client.
#include <gtest/gtest.h>

#include <QObject>
#include <QThread>
#include <functional>

#include "shared/model/DataPage.h"
#include "shared/model/tests/ModelTestSupport.h"
#include "tests/support/FakeDoc.h"
#include "tests/support/MariaDbServer.h"

using namespace model_test;

namespace {

class MariaDbKeptStores : public ModelDbTest {
protected:
    void SetUp() override
    {
        QString why;
        bool notInstalled = false;
        server = MariaDbServer::start(&why, &notInstalled);
        if (!server) {
            if (notInstalled && !MariaDbServer::required())
                GTEST_SKIP() << "MariaDB not available: " << why.toStdString();
            FAIL() << "No MariaDB server: " << why.toStdString();
        }
        sql(QStringLiteral("CREATE DATABASE gm_kept"), QString());
    }
    void TearDown() override
    {
        if (page)
            page->keepStoresOpen(false);
        page.reset();
        if (server)
            server->stop();
    }
    QStringList sql(const QString& text, const QString& database = QStringLiteral("gm_kept"))
    {
        QString error;
        const QStringList lines = MariaDbServer::clientQuery(server->endpoint(), database, text, &error);
        EXPECT_TRUE(error.isEmpty()) << text.toStdString() << ": " << error.toStdString();
        return lines;
    }
    // A datapage of one dataset (n, v) into gm_kept.Items, its table made,
    // keeping its stores open as a package run does.
    void makePage()
    {
        auto stored = savedPage();
        auto entity = savedEntity(stored, QStringLiteral("Items"));
        entity->setDBConnStr(MariaDbServer::mySqlProvCnStr(server->endpoint(), QStringLiteral("gm_kept")));
        entity->Save();
        savedField(entity, QStringLiteral("n"), 1, QStringLiteral("<n>"), QStringLiteral("</n>"));
        savedField(entity, QStringLiteral("v"), 2, QStringLiteral("<v>"), QStringLiteral("</v>"));
        page = DataPage::create();
        page->Load(stored->Id());
        page->CreateDB(false);
        page->keepStoresOpen(true);
    }
    // Document i: kRows rows "i-0" ... "i-19".
    void extract(int i)
    {
        page->setDoc(std::make_shared<FakeDoc>(FakeDoc::Fields{QStringLiteral("http://shop.test/%1").arg(i)}));
        QString text;
        for (int r = 0; r < kRows; ++r)
            text += QStringLiteral("<tr><n>%1-%2</n><v>x</v>").arg(i).arg(r);
        page->Extract(text, false);
        EXPECT_EQ(page->RunErrorCount(), 0) << "document " << i << ": "
                                            << page->FirstRunError().description().toStdString();
    }
    // The rows stored, and how many distinct values of n they hold.
    QString counted() { return sql(QStringLiteral("SELECT COUNT(*), COUNT(DISTINCT n) FROM Items")).value(0); }
    // Ends the sessions of the run (every session on gm_kept but the client's).
    void killRunSessions()
    {
        const QStringList ids = sql(QStringLiteral("SELECT ID FROM information_schema.PROCESSLIST WHERE DB = 'gm_kept' "
                                                   "AND ID <> CONNECTION_ID()"));
        ASSERT_FALSE(ids.isEmpty());
        for (const QString& id : ids)
            sql(QStringLiteral("KILL ") + id);
    }

    static constexpr int kRows = 20;
    std::unique_ptr<MariaDbServer> server;
    std::shared_ptr<DataPage> page;
};

// 300 documents of 20 rows, the server restarted after the 150th: all
// 6,000 rows are stored, each once.
TEST_F(MariaDbKeptStores, ARunOfThreeHundredDocumentsOutlivesARestartOfTheServer)
{
    makePage();
    for (int i = 1; i <= 300; ++i) {
        extract(i);
        if (i == 150) {
            server->halt(false);
            QString why;
            ASSERT_TRUE(server->startAgain(&why)) << why.toStdString();
        }
    }
    EXPECT_EQ(counted(), QStringLiteral("6000\t6000"));
}

// Each way the server drops a kept connection between documents: the next
// document opens it again and stores all its rows; none is lost or doubled.
TEST_F(MariaDbKeptStores, AConnectionTheServerDroppedIsOpenedAgainBeforeTheNextDocument)
{
    // Sessions opened from now on end after two idle seconds.
    sql(QStringLiteral("SET GLOBAL wait_timeout = 2"));
    makePage();
    const struct {
        const char* name;
        std::function<void()> drop;
    } cases[] = {
        {"kill -9 and a start",
         [this] {
             // What was committed reaches the disk within a second.
             QThread::msleep(1500);
             server->halt(true);
             QString why;
             ASSERT_TRUE(server->startAgain(&why)) << why.toStdString();
             sql(QStringLiteral("SET GLOBAL wait_timeout = 2"));
         }},
        {"idle past wait_timeout", [] { QThread::msleep(3500); }},
        {"its session killed", [this] { killRunSessions(); }},
    };
    int doc = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 2; ++i)
            extract(++doc);
        c.drop();
        for (int i = 0; i < 2; ++i)
            extract(++doc);
        EXPECT_EQ(counted(), QStringLiteral("%1\t%1").arg(doc * kRows));
    }
    sql(QStringLiteral("SET GLOBAL wait_timeout = DEFAULT"));
}

// A session killed while a document writes its rows: the document's
// statements after it fail, and the document is run again on a new
// connection, its rows stored once. A server that is down when a document
// starts fails that document only, said as the store's absence
// (StoreLost, which a package run goes on past); once it is back the next
// document is stored.
TEST_F(MariaDbKeptStores, ADocumentWhoseConnectionWasLostIsRunAgainAndAnAbsentServerCostsOnlyItsDocuments)
{
    makePage();
    extract(1);
    int progress = 0;
    bool killed = false;
    QObject::connect(page.get(), &DataPage::OnProgressChange, [&](qint32, qint32) {
        if (++progress == 10 && !killed) {
            killed = true;
            killRunSessions();
        }
    });
    extract(2);
    EXPECT_TRUE(killed);
    EXPECT_EQ(counted(), QStringLiteral("40\t40"));

    server->halt(false);
    page->setDoc(std::make_shared<FakeDoc>(FakeDoc::Fields{QStringLiteral("http://shop.test/3")}));
    QString text = QStringLiteral("<tr><n>3-0</n><v>x</v>");
    EXPECT_THROW(page->Extract(text, false), Failure);
    EXPECT_TRUE(page->StoreLost());
    QString why;
    ASSERT_TRUE(server->startAgain(&why)) << why.toStdString();
    extract(4);
    EXPECT_FALSE(page->StoreLost());
    EXPECT_EQ(counted(), QStringLiteral("60\t60"));
}

}  // namespace
