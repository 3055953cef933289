/*
 * Checks how the document sources of a task are saved, listed and deleted in task_doc_locations.
 * Save inserts an unknown id and updates a known one, and returns the id either way. Results are
 * read back two ways: Selectx gives one whole row, while DTask lists the sources of one task.
 */
#include <gtest/gtest.h>

#include "shared/rulesdb/CCrypto.h"
#include "shared/rulesdb/DDocSource.h"
#include "shared/rulesdb/DTask.h"
#include "shared/rulesdb/tests/RulesDbTestSupport.h"

using rulesdb_test::rowText;

namespace {

class DocSourceDao : public ::testing::Test {
protected:
    QString storedRow(const QString& id) const
    {
        return rowText(DDocSource().Selectx(id, true));
    }

    RulesDbFixture db;
};

}  // namespace

TEST_F(DocSourceDao, SaveInsertsThenUpdatesThroughTheProcedureResult)
{
    // Save must pass this text through unchanged: the expected rows hold the same cipher text, not
    // the plain connection string.
    const QString cipher = CCrypto().EncryptText(QStringLiteral("Provider=SQLite;Data Source=/tmp/out.db"));
    struct Case {
        const char* name;
        QString connStr;
    } cases[] = {
        {"enciphered", cipher},
        {"empty", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db.exec(QStringLiteral("DELETE FROM task_doc_locations"));
        EXPECT_EQ(DDocSource().Save(QStringLiteral("s1"), QStringLiteral("Out"), c.connStr, QStringLiteral("t1"),
                                    QStringLiteral("SELECT url FROM pages"), 1),
                  QStringLiteral("s1"));
        // With the empty connection string the row reads s1|t1|1|SELECT url FROM pages||Out.
        EXPECT_EQ(storedRow(QStringLiteral("s1")),
                  QStringLiteral("s1|t1|1|SELECT url FROM pages|") + c.connStr + QStringLiteral("|Out"));

        // The known id takes the update path. The empty name replaces Out instead of keeping it.
        EXPECT_EQ(DDocSource().Save(QStringLiteral("s1"), QString(), c.connStr, QStringLiteral("t2"),
                                    QStringLiteral("http://x/"), 0),
                  QStringLiteral("s1"));
        EXPECT_EQ(storedRow(QStringLiteral("s1")), QStringLiteral("s1|t2|0|http://x/|") + c.connStr + u'|');
        // One row after two saves shows that the second changed the first instead of adding to it.
        EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM task_doc_locations")).toInt32(), 1);
        // An empty connection string is stored as empty text, not as Null.
        EXPECT_EQ(db.scalar(QStringLiteral("SELECT conn_str IS NULL FROM task_doc_locations")).toInt32(), 0);
    }
}

TEST_F(DocSourceDao, SourcesListInInsertionOrderAndDeleteAllRemovesTheTasksOnly)
{
    // s2 goes in before s1 so that insertion order and id order differ.
    DDocSource().Save(QStringLiteral("s2"), QString(), QString(), QStringLiteral("t1"), QStringLiteral("http://a"), 0);
    DDocSource().Save(QStringLiteral("s1"), QString(), QString(), QStringLiteral("t1"), QStringLiteral("http://b"), 0);
    DDocSource().Save(QStringLiteral("s3"), QString(), QString(), QStringLiteral("t2"), QStringLiteral("http://c"), 0);
    EXPECT_EQ(rulesdb_test::columnValues(DTask().GetDocSources(QStringLiteral("t1")), QStringLiteral("DocSrcId")),
              QStringList({QStringLiteral("s2"), QStringLiteral("s1")}));

    DDocSource().DeleteAll(QStringLiteral("t1"));

    EXPECT_TRUE(rulesdb_test::columnValues(DTask().GetDocSources(QStringLiteral("t1")), QStringLiteral("DocSrcId"))
                    .isEmpty());
    EXPECT_EQ(rulesdb_test::columnValues(DTask().GetDocSources(QStringLiteral("t2")), QStringLiteral("DocSrcId")),
              QStringList({QStringLiteral("s3")}));
}
