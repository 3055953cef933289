/*
 * Seeds highlight rules through plain SQL and checks which rows D_HiLiter::SelectAll returns for a
 * document type, in which order and with which columns.
 */
#include <gtest/gtest.h>

#include "shared/rulesdb/D_HiLiter.h"
#include "shared/rulesdb/tests/RulesDbTestSupport.h"
#include "tests/support/RulesDbFixture.h"

using namespace rulesdb_test;

namespace {

class HiLiterDao : public ::testing::Test {
protected:
    RulesDbFixture db;
};

}  // namespace

TEST_F(HiLiterDao, SelectAllGivesTheRulesOfTheTypeInStepOrder)
{
    // Step 0 sorts the new row ahead of the HTML rules already present, and enabled 0 shows that
    // disabled rules are returned too. The XML row must be filtered out.
    db.exec(QStringLiteral("INSERT INTO hiliters (highlight_id, doc_type, display_name, step, enabled) "
                           "VALUES (40, 'HTML', 'First', 0, 0), (41, 'XML', 'Elsewhere', 1, 1)"));
    db::Recordset rs = D_HiLiter().SelectAll(QStringLiteral("HTML"));
    EXPECT_EQ(columnsOf(rs), (QStringList{QStringLiteral("highlight_id"), QStringLiteral("doc_type"),
                                          QStringLiteral("display_name"), QStringLiteral("description"),
                                          QStringLiteral("start_tag"), QStringLiteral("end_tag"),
                                          QStringLiteral("include_tags"), QStringLiteral("color"),
                                          QStringLiteral("enabled"), QStringLiteral("step")}));
    EXPECT_EQ(columnValues(rs, QStringLiteral("display_name")),
              (QStringList{QStringLiteral("First"), QStringLiteral("Tags"), QStringLiteral("Comments"),
                           QStringLiteral("Scripts"), QStringLiteral("Styles"), QStringLiteral("Entities")}));
    EXPECT_TRUE(rs.isBound());
}

TEST_F(HiLiterDao, SelectAllOfAnUnknownTypeIsEmpty)
{
    const db::Recordset rs = D_HiLiter().SelectAll(QStringLiteral("PDF"));
    // A type without rules gives an open recordset with no rows, so callers can read the count
    // without testing for a closed result first.
    EXPECT_TRUE(rs.isOpen());
    EXPECT_EQ(rs.recordCount(), 0);
}
