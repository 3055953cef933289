/*
 * Checks, store by store, how the name of an output table is built from the dataset's table name,
 * a prefix and the choice of temporary tables.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "shared/model/OutputTableName.h"

namespace {

struct NameCase {
    db::StoreKind store;
    bool useTmpTbls;
    const char* prefix;
    const char* expected;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.expected; }

class OutputTableNameCases : public ::testing::TestWithParam<NameCase> {};

TEST_P(OutputTableNameCases, PrefixAndHashesOnlyOnSqlServerDialects)
{
    const NameCase& c = GetParam();
    EXPECT_EQ(OutputTableName(QStringLiteral("Orders"), c.useTmpTbls, QString::fromLatin1(c.prefix), c.store),
              QString::fromLatin1(c.expected));
}

// On the two SQL Server kinds "7391" goes before "Orders", and "##" before that when temporary
// tables are asked for. MySQL, SQLite and Excel ignore both and keep "Orders".
INSTANTIATE_TEST_SUITE_P(
    Stores, OutputTableNameCases,
    ::testing::Values(NameCase{db::StoreKind::OwnServer, true, "7391", "##7391Orders"},
                      NameCase{db::StoreKind::OwnServer, false, "7391", "7391Orders"},
                      NameCase{db::StoreKind::OwnServer, false, "", "Orders"},
                      NameCase{db::StoreKind::SqlServer, true, "7391", "##7391Orders"},
                      NameCase{db::StoreKind::MySql, true, "7391", "Orders"},
                      NameCase{db::StoreKind::SqliteFile, true, "7391", "Orders"},
                      NameCase{db::StoreKind::ExcelWorkbook, true, "7391", "Orders"}));

}  // namespace
