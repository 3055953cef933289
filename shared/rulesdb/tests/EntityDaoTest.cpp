/*
 * Checks how datasets are saved to the entities table, and how parents, datapages and steps decide
 * what the reading methods return. The column tests run on rules: a rule gives one argument and
 * the text it must leave after an insert and after an update, with the other arguments taken from
 * storedEntity. The reading tests store small sets of related rows and compare the returned ids,
 * order included. A dataset needs its datapage stored first, which the fixtures see to.
 */
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "shared/rulesdb/D_DataPage.h"
#include "shared/rulesdb/D_Entity.h"
#include "shared/rulesdb/tests/RulesDbTestSupport.h"
#include "tests/support/RulesDbFixture.h"

using namespace rulesdb_test;

namespace {

// These six share one save rule, so entityRules and the tests loop over them. A column added here
// also needs its argument in saveEntity.
const char* const kTextColumns[] = {"entity_name", "description", "table_name", "pk_column_name", "db_conn_str",
                                    "init_string"};

// The arguments of a dataset whose row is already stored.
Args storedEntity()
{
    Args a;
    // Each value names its column, so a value that lands in the wrong column shows.
    for (const char* c : kTextColumns)
        a[QString::fromLatin1(c)] = Variant(QStringLiteral("old ") + QString::fromLatin1(c));
    a[QStringLiteral("datapage_id")] = Variant(QStringLiteral("dp"));
    // No dataset with this id is needed: a parent without a row can be stored.
    a[QStringLiteral("parent_entity_id")] = Variant(QStringLiteral("old parent"));
    a[QStringLiteral("child_order_on_page")] = Variant(qint32(5));
    a[QStringLiteral("is_pk_surrogate")] = Variant(true);
    return a;
}

QString saveEntity(const QString& id, const Args& a)
{
    // Looked up by name, because Save takes the columns in another order than kTextColumns. The
    // map must hold all of them.
    auto arg = [&](const char* c) { return a.at(QString::fromLatin1(c)); };
    return D_Entity().Save(id, arg("datapage_id").toString(), arg("entity_name"), arg("description"),
                           arg("db_conn_str"), arg("table_name"), arg("pk_column_name"), arg("init_string"),
                           arg("parent_entity_id"), arg("child_order_on_page"), arg("is_pk_surrogate").toBool());
}

QString storedEntityColumn(const RulesDbFixture& db, const QString& id, const QString& column)
{
    return stored(db, QStringLiteral("entities"), QStringLiteral("entity_id"), id, column);
}

// A rule lists the column, the argument, the text after an insert and the text after an update of
// the old row. The loop gives 18 rules for the six text columns, and the lines after it add 7.
std::vector<SaveRule> entityRules()
{
    std::vector<SaveRule> rules;
    for (const char* c : kTextColumns) {
        // Empty text becomes Null in a new row but is written as empty text over an existing
        // value.
        rules.push_back({c, Variant(QString()), QStringLiteral("{Null}"), QString()});
        // The marker leaves a stored value alone, for instance old description, but a new row has
        // nothing to keep and stores the marker itself.
        rules.push_back({c, Variant(kMarker), kMarker, QStringLiteral("old ") + QString::fromLatin1(c)});
        // This spelling isn't taken as the marker: it is stored like other text.
        rules.push_back({c, Variant(QStringLiteral("**noaction**")), QStringLiteral("**noaction**"),
                         QStringLiteral("**noaction**")});
    }
    rules.push_back({"datapage_id", Variant(QStringLiteral("dp2")), QStringLiteral("dp2"), QStringLiteral("dp2")});
    rules.push_back({"parent_entity_id", Variant(QString()), QStringLiteral("{Null}"), QString()});
    // For the parent the marker has no special meaning and overwrites old parent.
    rules.push_back({"parent_entity_id", Variant(kMarker), kMarker, kMarker});
    // Of the orders tried, an insert stores 2 but turns 0 and -1 into Null, while an update writes
    // the number as given.
    rules.push_back({"child_order_on_page", Variant(qint32(0)), QStringLiteral("{Null}"), QStringLiteral("0")});
    rules.push_back({"child_order_on_page", Variant(qint32(-1)), QStringLiteral("{Null}"), QStringLiteral("-1")});
    rules.push_back({"child_order_on_page", Variant(qint32(2)), QStringLiteral("2"), QStringLiteral("2")});
    rules.push_back({"is_pk_surrogate", Variant(false), QStringLiteral("False"), QStringLiteral("False")});
    return rules;
}

class EntityDao : public ::testing::Test {
protected:
    void SetUp() override { addDatapage(db, QStringLiteral("dp")); }
    RulesDbFixture db;
};

// A second datapage "dp2" for the rules that move a dataset.
class EntitySaveRules : public EntityDao, public ::testing::WithParamInterface<SaveRule> {
protected:
    void SetUp() override
    {
        // The base must still run, as storedEntity refers to dp.
        EntityDao::SetUp();
        addDatapage(db, QStringLiteral("dp2"));
    }
};

}  // namespace

TEST_P(EntitySaveRules, InsertAndUpdateFollowTheColumnRule)
{
    expectSaveRule(db, GetParam(),
                   {QStringLiteral("entities"), QStringLiteral("entity_id"), storedEntity(), saveEntity});
}

// gtest evaluates entityRules when it registers the tests, before a fixture exists, so it must not
// touch the database. The names from saveRuleName must be unique within the suite.
INSTANTIATE_TEST_SUITE_P(Columns, EntitySaveRules, ::testing::ValuesIn(entityRules()), saveRuleName);

// The left-out text arguments act as the marker and keep their columns, and the datapage stays
// too. The parent, the order and the surrogate flag have plain defaults, which an update writes:
// empty text, 0 and False.
TEST_F(EntityDao, SaveWithOptionalArgumentsLeftOutChangesOnlyTheUnmarkedColumns)
{
    saveEntity(QStringLiteral("old"), storedEntity());
    QStringList expected =
        storedRow(db, QStringLiteral("entities"), QStringLiteral("entity_id"), QStringLiteral("old"));
    // Entries have the form column=value; the expected row is the stored one with these three
    // replaced.
    for (QString& v : expected) {
        if (v.startsWith(QLatin1String("parent_entity_id=")))
            v = QStringLiteral("parent_entity_id=");
        else if (v.startsWith(QLatin1String("child_order_on_page=")))
            v = QStringLiteral("child_order_on_page=0");
        else if (v.startsWith(QLatin1String("is_pk_surrogate=")))
            v = QStringLiteral("is_pk_surrogate=False");
    }
    D_Entity().Save(QStringLiteral("old"));
    EXPECT_EQ(storedRow(db, QStringLiteral("entities"), QStringLiteral("entity_id"), QStringLiteral("old")), expected);

    // In a new row the same defaults show differently: the marker lands in the text columns, and
    // the parent and the order become Null.
    D_Entity().Save(QStringLiteral("new"), QStringLiteral("dp"));
    for (const char* c : kTextColumns)
        EXPECT_EQ(storedEntityColumn(db, QStringLiteral("new"), QString::fromLatin1(c)), kMarker) << c;
    EXPECT_EQ(storedEntityColumn(db, QStringLiteral("new"), QStringLiteral("parent_entity_id")),
              QStringLiteral("{Null}"));
    EXPECT_EQ(storedEntityColumn(db, QStringLiteral("new"), QStringLiteral("child_order_on_page")),
              QStringLiteral("{Null}"));
}

TEST_F(EntityDao, NewDatasetNeedsADatapageWhileAnUpdateKeepsTheStoredOne)
{
    // Insert refuses an empty datapage before a row is stored. The error names Insert as its
    // source and Save in the call that led there.
    expectRaised(raisedFailure([] { D_Entity().Save(QStringLiteral("new"), QString(), Variant(QStringLiteral("Books"))); }),
                 0x058808BEu, QStringLiteral("D_Entity.Insert"),
                 QStringLiteral("Invalid Datapage reference.  Make sure that this is assigned to a valid DatapageId."),
                 QStringLiteral("D_Entity.Save"));
    EXPECT_EQ(count(db, QStringLiteral("entities")), 0);

    addEntity(db, QStringLiteral("old"), QStringLiteral("dp"));
    // For a known id the empty datapage means keep: dp stays while the name changes.
    D_Entity().Save(QStringLiteral("old"), QString(), Variant(QStringLiteral("Books")));
    EXPECT_EQ(storedEntityColumn(db, QStringLiteral("old"), QStringLiteral("datapage_id")), QStringLiteral("dp"));
    EXPECT_EQ(storedEntityColumn(db, QStringLiteral("old"), QStringLiteral("entity_name")), QStringLiteral("Books"));
}

// An id that isn't empty passes the check for a missing datapage, and the database then rejects it
// through the foreign key.
TEST_F(EntityDao, DatapageIdWithoutRowFailsOnTheForeignKey)
{
    const Failure f = raisedFailure([] { D_Entity().Save(QStringLiteral("new"), QStringLiteral("no such datapage")); });
    EXPECT_NE(f.number(), 0);
    EXPECT_TRUE(f.description().contains(QStringLiteral("Call Stack: D_Entity.Save(")))
        << f.description().toStdString();
    EXPECT_EQ(count(db, QStringLiteral("entities")), 0);
}

// A dataset is a root unless its parent is a dataset on the same datapage. A parent on dp2, one
// that doesn't exist, an empty one and none at all leave it a root, so only the same page child is
// dropped.
TEST_F(EntityDao, RootEntitiesAreThoseWithoutAParentOnTheirDatapage)
{
    addDatapage(db, QStringLiteral("dp2"));
    addEntity(db, QStringLiteral("elsewhere"), QStringLiteral("dp2"));
    addEntity(db, QStringLiteral("no parent"), QStringLiteral("dp"));
    addEntity(db, QStringLiteral("same page child"), QStringLiteral("dp"), Variant(QStringLiteral("no parent")));
    addEntity(db, QStringLiteral("parent elsewhere"), QStringLiteral("dp"), Variant(QStringLiteral("elsewhere")));
    addEntity(db, QStringLiteral("dangling"), QStringLiteral("dp"), Variant(QStringLiteral("no such dataset")));
    addEntity(db, QStringLiteral("blank"), QStringLiteral("dp"), Variant(QString()));

    EXPECT_EQ(columnValues(D_DataPage().GetRootEntities(QStringLiteral("dp")), QStringLiteral("E_Id")),
              (QStringList{QStringLiteral("no parent"), QStringLiteral("parent elsewhere"), QStringLiteral("dangling"),
                           QStringLiteral("blank")}));
    EXPECT_EQ(columnValues(D_DataPage().GetEntities(QStringLiteral("dp")), QStringLiteral("E_Id")).size(), 5);
}

TEST_F(EntityDao, SavedWithoutParentTheDatasetIsARootAfterInsertAndUpdate)
{
    Args args = storedEntity();
    args[QStringLiteral("parent_entity_id")] = Variant(QString());
    args[QStringLiteral("child_order_on_page")] = Variant(qint32(0));
    saveEntity(QStringLiteral("inserted"), args);
    saveEntity(QStringLiteral("updated"), storedEntity());
    // Updates the row just stored, which leaves empty text where the insert leaves Null. Both must
    // count as no parent.
    saveEntity(QStringLiteral("updated"), args);

    EXPECT_EQ(storedEntityColumn(db, QStringLiteral("inserted"), QStringLiteral("parent_entity_id")),
              QStringLiteral("{Null}"));
    EXPECT_EQ(storedEntityColumn(db, QStringLiteral("updated"), QStringLiteral("parent_entity_id")), QString());
    EXPECT_EQ(columnValues(D_DataPage().GetRootEntities(QStringLiteral("dp")), QStringLiteral("E_Id")),
              (QStringList{QStringLiteral("inserted"), QStringLiteral("updated")}));
}

// GetChildren ignores the page and the child order and returns insertion order. GetChildrenOnPage
// drops the child on dp2 and sorts: the one without an order first, then the two with 1 as
// inserted, then the one with 2.
TEST_F(EntityDao, ChildrenSpanDatapagesAndChildrenOnAPageFollowTheirOrder)
{
    addDatapage(db, QStringLiteral("dp2"));
    addEntity(db, QStringLiteral("parent"), QStringLiteral("dp"));
    const Variant parent(QStringLiteral("parent"));
    addEntity(db, QStringLiteral("second"), QStringLiteral("dp"), parent, Variant(qint32(2)));
    addEntity(db, QStringLiteral("other page"), QStringLiteral("dp2"), parent, Variant(qint32(1)));
    addEntity(db, QStringLiteral("unordered"), QStringLiteral("dp"), parent);
    addEntity(db, QStringLiteral("first"), QStringLiteral("dp"), parent, Variant(qint32(1)));
    addEntity(db, QStringLiteral("first too"), QStringLiteral("dp"), parent, Variant(qint32(1)));
    addEntity(db, QStringLiteral("not a child"), QStringLiteral("dp"));

    EXPECT_EQ(columnValues(D_Entity().GetChildren(QStringLiteral("parent")), QStringLiteral("E_Id")),
              (QStringList{QStringLiteral("second"), QStringLiteral("other page"), QStringLiteral("unordered"),
                           QStringLiteral("first"), QStringLiteral("first too")}));
    EXPECT_EQ(columnValues(D_Entity().GetChildrenOnPage(QStringLiteral("parent"), QStringLiteral("dp")),
                           QStringLiteral("E_Id")),
              (QStringList{QStringLiteral("unordered"), QStringLiteral("first"), QStringLiteral("first too"),
                           QStringLiteral("second")}));
}

// Sorted by step: the attribute without one comes first, and the two at step 1 keep their
// insertion order. foreign belongs to another dataset and is left out.
TEST_F(EntityDao, AttributesFollowTheirStep)
{
    addEntity(db, QStringLiteral("e"), QStringLiteral("dp"));
    addEntity(db, QStringLiteral("other"), QStringLiteral("dp"));
    addAttribute(db, QStringLiteral("third"), QStringLiteral("e"), Variant(qint32(2)));
    addAttribute(db, QStringLiteral("unstepped"), QStringLiteral("e"));
    addAttribute(db, QStringLiteral("first"), QStringLiteral("e"), Variant(qint32(1)));
    addAttribute(db, QStringLiteral("second"), QStringLiteral("e"), Variant(qint32(1)));
    addAttribute(db, QStringLiteral("foreign"), QStringLiteral("other"), Variant(qint32(1)));

    db::Recordset rs = D_Entity().GetAttributes(QStringLiteral("e"));
    EXPECT_EQ(columnsOf(rs), (QStringList{QStringLiteral("A_Id"), QStringLiteral("ColumnName")}));
    EXPECT_EQ(columnValues(rs, QStringLiteral("A_Id")),
              (QStringList{QStringLiteral("unstepped"), QStringLiteral("first"), QStringLiteral("second"),
                           QStringLiteral("third")}));
}
