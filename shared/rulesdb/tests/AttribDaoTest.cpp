/*
 * Checks how D_Attrib saves and reads the fields of an entity. Every test starts with the datapage
 * "dp" and the entity "e", then stores rows through D_Attrib. The parameterised suite takes one
 * rule at a time from attributeRules() and hands it to expectSaveRule() together with the table,
 * its key column, a set of old arguments and the save function. The other tests save and read back
 * directly, for the key flag and for the column names of Selectx.
 */
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "shared/rulesdb/D_Attrib.h"
#include "shared/rulesdb/tests/RulesDbTestSupport.h"
#include "tests/support/RulesDbFixture.h"

using namespace rulesdb_test;

namespace {

// These columns follow the same save rules, so attributeRules() gives each of them the same three
// cases.
const char* const kTextColumns[] = {"column_name", "start_tag", "end_tag", "column_type"};

// The arguments of a field whose row is already stored.
Args storedAttribute()
{
    Args a;
    // Each text carries its own column name, so a value that lands in the wrong column shows, and
    // a rule can name the old text that must survive.
    for (const char* c : kTextColumns)
        a[QString::fromLatin1(c)] = Variant(QStringLiteral("old ") + QString::fromLatin1(c));
    // Must be an entity that SetUp() has added.
    a[QStringLiteral("entity_id")] = Variant(QStringLiteral("e"));
    a[QStringLiteral("step")] = Variant(qint32(3));
    a[QStringLiteral("is_pk")] = Variant(false);
    a[QStringLiteral("column_size")] = Variant(qint32(40));
    a[QStringLiteral("is_optional")] = Variant(false);
    return a;
}

// entity_id and step are passed on as Variants, which lets a rule send an Empty step; flags and
// size are converted first. at() throws for a column missing from the map, so an incomplete set of
// arguments fails instead of saving a default.
QString saveAttribute(const QString& id, const Args& a)
{
    auto arg = [&](const char* c) { return a.at(QString::fromLatin1(c)); };
    return D_Attrib().Save(id, arg("entity_id"), arg("column_name"), arg("start_tag"), arg("end_tag"), arg("step"),
                           arg("is_pk").toBool(), arg("column_type"), arg("column_size").toInt32(),
                           arg("is_optional").toBool());
}

QString storedAttributeColumn(const RulesDbFixture& db, const QString& id, const QString& column)
{
    return stored(db, QStringLiteral("attributes"), QStringLiteral("attribute_id"), id, column);
}

// Each rule gives the column, the argument, the text expected after an insert and the text
// expected after an update of the row from storedAttribute(). Four text columns with three rules
// each and ten further rules make 22 cases.
std::vector<SaveRule> attributeRules()
{
    std::vector<SaveRule> rules;
    for (const char* c : kTextColumns) {
        // An empty text is inserted as Null, but on update it replaces the old text.
        rules.push_back({c, Variant(QString()), QStringLiteral("{Null}"), QString()});
        // An insert stores the marker like any text; an update takes it as "keep" and leaves the
        // old value.
        rules.push_back({c, Variant(kMarker), kMarker, QStringLiteral("old ") + QString::fromLatin1(c)});
        // This text does not act as a marker: insert and update both store it.
        rules.push_back({c, Variant(QStringLiteral("**noaction**")), QStringLiteral("**noaction**"),
                         QStringLiteral("**noaction**")});
    }
    // An empty entity leaves the field where it is on update, while "e2" moves it.
    rules.push_back({"entity_id", Variant(QString()), QStringLiteral("{Null}"), QStringLiteral("e")});
    rules.push_back({"entity_id", Variant(QStringLiteral("e2")), QStringLiteral("e2"), QStringLiteral("e2")});
    // Zero, a negative number and Empty all count as no step: Null on insert, the old 3 kept on
    // update.
    rules.push_back({"step", Variant(qint32(0)), QStringLiteral("{Null}"), QStringLiteral("3")});
    rules.push_back({"step", Variant(qint32(-1)), QStringLiteral("{Null}"), QStringLiteral("3")});
    rules.push_back({"step", Variant(), QStringLiteral("{Null}"), QStringLiteral("3")});
    rules.push_back({"step", Variant(qint32(7)), QStringLiteral("7"), QStringLiteral("7")});
    // Unlike step, a size of zero does overwrite on update: the old 40 becomes 0.
    rules.push_back({"column_size", Variant(qint32(0)), QStringLiteral("{Null}"), QStringLiteral("0")});
    rules.push_back({"column_size", Variant(qint32(25)), QStringLiteral("25"), QStringLiteral("25")});
    rules.push_back({"is_pk", Variant(true), QStringLiteral("True"), QStringLiteral("True")});
    rules.push_back({"is_optional", Variant(true), QStringLiteral("True"), QStringLiteral("True")});
    return rules;
}

class AttribDao : public ::testing::Test {
protected:
    void SetUp() override
    {
        addDatapage(db, QStringLiteral("dp"));
        addEntity(db, QStringLiteral("e"), QStringLiteral("dp"));
    }
    RulesDbFixture db;
};

// A second dataset "e2" for the rules that move a field.
class AttribSaveRules : public AttribDao, public ::testing::WithParamInterface<SaveRule> {
protected:
    void SetUp() override
    {
        // The base must run first, since "e2" is added under its datapage "dp".
        AttribDao::SetUp();
        addEntity(db, QStringLiteral("e2"), QStringLiteral("dp"));
    }
};

}  // namespace

TEST_P(AttribSaveRules, InsertAndUpdateFollowTheColumnRule)
{
    expectSaveRule(db, GetParam(),
                   {QStringLiteral("attributes"), QStringLiteral("attribute_id"), storedAttribute(), saveAttribute});
}

INSTANTIATE_TEST_SUITE_P(Columns, AttribSaveRules, ::testing::ValuesIn(attributeRules()), saveRuleName);

// The first save inserts True, the next two update the same id. An update that ignored the flag or
// could only set it would fail the first check; one that could only clear it would fail the
// second.
TEST_F(AttribDao, UpdateWritesTheKeyFlagBothWays)
{
    Args args = storedAttribute();
    args[QStringLiteral("is_pk")] = Variant(true);
    saveAttribute(QStringLiteral("a"), args);
    args[QStringLiteral("is_pk")] = Variant(false);
    saveAttribute(QStringLiteral("a"), args);
    EXPECT_EQ(storedAttributeColumn(db, QStringLiteral("a"), QStringLiteral("is_pk")), QStringLiteral("False"));
    args[QStringLiteral("is_pk")] = Variant(true);
    saveAttribute(QStringLiteral("a"), args);
    EXPECT_EQ(storedAttributeColumn(db, QStringLiteral("a"), QStringLiteral("is_pk")), QStringLiteral("True"));
}

TEST_F(AttribDao, SelectxReadsTheRowUnderTheModelsNames)
{
    saveAttribute(QStringLiteral("a"), storedAttribute());
    db::Recordset rs = D_Attrib().Selectx(QStringLiteral("a"));
    // The whole list is compared, so a renamed, added or reordered column fails the test.
    EXPECT_EQ(columnsOf(rs),
              (QStringList{QStringLiteral("A_Id"), QStringLiteral("EntityId"), QStringLiteral("ColumnName"),
                           QStringLiteral("StartTag"), QStringLiteral("EndTag"), QStringLiteral("Step"),
                           QStringLiteral("IsPK"), QStringLiteral("ColumnType"), QStringLiteral("ColumnSize"),
                           QStringLiteral("IsOptional")}));
    EXPECT_EQ(text(rs.value(QStringLiteral("StartTag"))), QStringLiteral("old start_tag"));
    EXPECT_EQ(text(rs.value(QStringLiteral("ColumnSize"))), QStringLiteral("40"));
}
