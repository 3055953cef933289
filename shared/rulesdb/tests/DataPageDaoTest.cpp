/*
 * Runs the data access classes for datapages, entities and attributes against a database that the
 * fixture sets up for each test. Save is checked for the value it leaves in a column on insert and
 * on update, and for refusing an empty id. Delete is checked for the rows it takes along, for
 * those it must leave, and for its refusal while packages still refer to a datapage. Rows are
 * mostly prepared with the support helpers or plain SQL, so that a test depends on little besides
 * the method it is about.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "shared/rulesdb/D_Attrib.h"
#include "shared/rulesdb/D_DataPage.h"
#include "shared/rulesdb/D_Entity.h"
#include "shared/rulesdb/tests/RulesDbTestSupport.h"
#include "tests/support/RulesDbFixture.h"

using namespace rulesdb_test;

namespace {

// The arguments of a datapage whose row is already stored.
Args storedDatapage()
{
    // The text values follow the pattern "old " plus the column name. datapageRules builds its
    // expected values from the same pattern, so the two must change together.
    return {{QStringLiteral("display_name"), Variant(QStringLiteral("old display_name"))},
            {QStringLiteral("description"), Variant(QStringLiteral("old description"))},
            {QStringLiteral("db_name"), Variant(QStringLiteral("old db_name"))},
            {QStringLiteral("date_created"), Variant(Date::fromParts(2004, 1, 2, 3, 4, 5))},
            {QStringLiteral("date_modified"), Variant(Date::fromParts(2005, 6, 7, 8, 9, 10))}};
}

QString saveDatapage(const QString& id, const Args& a)
{
    // Arguments are looked up by column name, so a rule can exchange one entry of the map and
    // leave the others as they are.
    auto arg = [&](const char* c) { return a.at(QString::fromLatin1(c)); };
    return D_DataPage().Save(id, arg("display_name"), arg("description"), arg("db_name"),
                             arg("date_created").toDate(), arg("date_modified").toDate());
}

std::vector<SaveRule> datapageRules()
{
    // A rule holds the column, the value saved, the text expected after an insert and the text
    // expected after an update.
    std::vector<SaveRule> rules;
    for (const char* c : {"display_name", "description", "db_name"}) {
        // Empty text is a real value: an update with it clears what was stored.
        rules.push_back({c, Variant(QString()), QString(), QString()});
        // The marker is written like ordinary text by an insert, but an update that gets it keeps
        // the old value, for example "old db_name".
        rules.push_back({c, Variant(kMarker), kMarker, QStringLiteral("old ") + QString::fromLatin1(c)});
        // This text has no special meaning for these columns and is stored literally in both
        // cases.
        rules.push_back({c, Variant(QStringLiteral("**noaction**")), QStringLiteral("**noaction**"),
                         QStringLiteral("**noaction**")});
    }
    // The half second is cut off, not rounded up, so 13:14:15.500 is stored as 13:14:15.
    rules.push_back({"date_modified", Variant(Date::fromParts(2010, 11, 12, 13, 14, 15, 500)),
                     QStringLiteral("2010-11-12 13:14:15"), QStringLiteral("2010-11-12 13:14:15")});
    return rules;
}

class DataPageDao : public ::testing::Test {
protected:
    RulesDbFixture db;
};

// Combines the database fixture with a rule as the test parameter. GoogleTest builds a new object
// for every parameter, so rules do not see each other's rows.
class DataPageSaveRules : public DataPageDao, public ::testing::WithParamInterface<SaveRule> {};

}  // namespace

TEST_P(DataPageSaveRules, InsertAndUpdateFollowTheColumnRule)
{
    // The braces give the shared check what is particular to datapages: the table, its id column,
    // the arguments of the stored row and the function that saves them.
    expectSaveRule(db, GetParam(),
                   {QStringLiteral("datapages"), QStringLiteral("datapage_id"), storedDatapage(), saveDatapage});
}

// This makes ten tests: three values for each of three text columns, and one for date_modified.
INSTANTIATE_TEST_SUITE_P(Columns, DataPageSaveRules, ::testing::ValuesIn(datapageRules()), saveRuleName);

TEST_F(DataPageDao, SaveReturnsTheStoredIdAndSelectxReadsItBack)
{
    // The C++ literal holds a single backslash, which must come back from Selectx unchanged.
    EXPECT_EQ(D_DataPage().Save(QStringLiteral("dp"), Variant(QStringLiteral("Shop\\Books")), Variant(QString()),
                                Variant(QStringLiteral("Books")), Date::fromParts(2004, 1, 2),
                                Date::fromParts(2004, 1, 3)),
              QStringLiteral("dp"));
    db::Recordset rs = D_DataPage().Selectx(QStringLiteral("dp"));
    EXPECT_EQ(rs.value(QStringLiteral("DisplayName")).toString(), QStringLiteral("Shop\\Books"));
    EXPECT_EQ(rs.value(QStringLiteral("DateModified")).toDate(), Date::fromParts(2004, 1, 3));
}

TEST_F(DataPageDao, EmptyIdIsRefusedBeforeAnythingIsWritten)
{
    // For the entity and the attribute the expected source ends in Update although Save is called;
    // the name of the method called comes last in each case.
    const RaisedCase cases[] = {
        {[] { D_DataPage().Save(QString(), Variant(QStringLiteral("x")), Variant(), Variant(), Date(), Date()); },
         0x99871899u, QStringLiteral("D_DataPage.Save"), QStringLiteral("The specified Datapage Id is not valid."),
         QStringLiteral("D_DataPage.Save")},
        {[] { D_Entity().Save(QString(), QStringLiteral("dp")); }, 0x9987189Bu, QStringLiteral("D_Entity.Update"),
         QStringLiteral("The specified Entity Id is not valid."), QStringLiteral("D_Entity.Save")},
        {[] {
             D_Attrib().Save(QString(), Variant(QStringLiteral("e")), Variant(QStringLiteral("c")), Variant(),
                             Variant(), Variant(qint32(1)), false, Variant(), 10, false);
         },
         0x80040442u, QStringLiteral("D_Attrib.Update"), QStringLiteral("The specified Attribute Id is not valid."),
         QStringLiteral("D_Attrib.Save")},
    };
    // The parents named in the calls exist, so the empty id is the only reason left for a refusal.
    addDatapage(db, QStringLiteral("dp"));
    addEntity(db, QStringLiteral("e"), QStringLiteral("dp"));
    // The sum is 2 at this point, one datapage and one entity. A row written before the id was
    // checked would raise it.
    const int before = count(db, QStringLiteral("datapages")) + count(db, QStringLiteral("entities"))
                       + count(db, QStringLiteral("attributes"));
    for (const RaisedCase& c : cases)
        expectRaised(c);
    EXPECT_EQ(count(db, QStringLiteral("datapages")) + count(db, QStringLiteral("entities"))
                  + count(db, QStringLiteral("attributes")),
              before);
}

TEST_F(DataPageDao, DeleteIsRefusedWhilePackagesUseTheDatapage)
{
    addDatapage(db, QStringLiteral("dp"));
    addEntity(db, QStringLiteral("e"), QStringLiteral("dp"));
    addAttribute(db, QStringLiteral("a"), QStringLiteral("e"));
    // B is added before A, but the message lists "A, B", so the names are sorted. The package that
    // uses another datapage must not be listed.
    addPackageUsing(db, QStringLiteral("B"), QStringLiteral("dp"));
    addPackageUsing(db, QStringLiteral("A"), QStringLiteral("dp"));
    addPackageUsing(db, QStringLiteral("Other"), QStringLiteral("another datapage"));

    expectRaised(raisedFailure([] { D_DataPage().Delete(QStringLiteral("dp")); }), 0xB68E1CDBu,
                 QStringLiteral("D_DataPage.Delete"),
                 QStringLiteral("The datapage could not be deleted because it is currently referenced by one or more "
                                "packages.  You must remove these references before deleting this datapage.  The "
                                "following packages reference this datapage: A, B"),
                 QStringLiteral("D_DataPage.Delete"));
    // The refusal has to come before any dependent row is removed, so the entity and the attribute
    // are counted as well.
    EXPECT_EQ(count(db, QStringLiteral("datapages")), 1);
    EXPECT_EQ(count(db, QStringLiteral("entities")), 1);
    EXPECT_EQ(count(db, QStringLiteral("attributes")), 1);
}

TEST_F(DataPageDao, DeleteTakesWhatHangsOnTheDatapageButNotChildrenElsewhere)
{
    addDatapage(db, QStringLiteral("dp"));
    db.exec(QStringLiteral("INSERT INTO ui_datapages (datapage_id) VALUES ('dp')"));
    addEntity(db, QStringLiteral("e"), QStringLiteral("dp"));
    db.exec(QStringLiteral("INSERT INTO ui_entities (entity_id) VALUES ('e')"));
    db.exec(QStringLiteral("INSERT INTO ent_custom_cols (ent_id, custom_col_id) VALUES ('e', 20)"));
    addAttribute(db, QStringLiteral("a"), QStringLiteral("e"));
    db.exec(QStringLiteral("INSERT INTO ui_attributes (attribute_id) VALUES ('a')"));
    addDatapage(db, QStringLiteral("dp2"));
    // The child belongs to dp2 but has an entity of dp as its parent, which makes it the row that
    // a delete following parent links would wrongly take.
    addEntity(db, QStringLiteral("child"), QStringLiteral("dp2"), Variant(QStringLiteral("e")));

    D_DataPage().Delete(QStringLiteral("dp"));

    // Nothing was put into these tables for dp2, so they must be completely empty after the
    // delete.
    for (const char* table : {"ui_datapages", "ui_entities", "ent_custom_cols", "attributes", "ui_attributes"})
        EXPECT_EQ(count(db, QString::fromLatin1(table)), 0) << table;
    EXPECT_EQ(columnValues(D_DataPage().GetAllDataPages(), QStringLiteral("datapage_id")),
              QStringList{QStringLiteral("dp2")});
    // The child keeps its parent id although that entity is gone.
    EXPECT_EQ(stored(db, QStringLiteral("entities"), QStringLiteral("entity_id"), QStringLiteral("child"),
                     QStringLiteral("parent_entity_id")),
              QStringLiteral("e"));
    // With its parent gone, the child is still found, listed as a root entity of its own datapage.
    EXPECT_EQ(columnValues(D_DataPage().GetRootEntities(QStringLiteral("dp2")), QStringLiteral("E_Id")),
              QStringList{QStringLiteral("child")});
}

TEST_F(DataPageDao, DatasetAndFieldDeletesTakeTheirDependants)
{
    addDatapage(db, QStringLiteral("dp"));
    addEntity(db, QStringLiteral("e"), QStringLiteral("dp"));
    db.exec(QStringLiteral("INSERT INTO ui_entities (entity_id) VALUES ('e')"));
    db.exec(QStringLiteral("INSERT INTO ent_custom_cols (ent_id, custom_col_id) VALUES ('e', 20)"));
    addAttribute(db, QStringLiteral("a1"), QStringLiteral("e"));
    addAttribute(db, QStringLiteral("a2"), QStringLiteral("e"));
    db.exec(QStringLiteral("INSERT INTO ui_attributes (attribute_id) VALUES ('a1'), ('a2')"));

    // With two attributes stored, this shows that the delete is limited to the given id: the ui
    // row of a2 stays.
    D_Attrib().Delete(QStringLiteral("a1"));
    EXPECT_EQ(columnValues(db.connect().execute(QStringLiteral("SELECT attribute_id FROM ui_attributes")),
                           QStringLiteral("attribute_id")),
              QStringList{QStringLiteral("a2")});

    // The entity takes the remaining attribute a2 and its ui row along, but leaves the datapage
    // that owns it.
    D_Entity().Delete(QStringLiteral("e"));
    for (const char* table : {"entities", "ui_entities", "ent_custom_cols", "attributes", "ui_attributes"})
        EXPECT_EQ(count(db, QString::fromLatin1(table)), 0) << table;
    EXPECT_EQ(count(db, QStringLiteral("datapages")), 1);
}

TEST_F(DataPageDao, DeletingAMissingIdOrTwiceIsHarmless)
{
    addDatapage(db, QStringLiteral("dp"));
    addEntity(db, QStringLiteral("e"), QStringLiteral("dp"));
    addAttribute(db, QStringLiteral("a"), QStringLiteral("e"));
    // The first round deletes from the attribute up to the datapage; in the second the same three
    // calls find nothing and must not raise.
    for (int round = 0; round < 2; ++round) {
        D_Attrib().Delete(QStringLiteral("a"));
        D_Entity().Delete(QStringLiteral("e"));
        D_DataPage().Delete(QStringLiteral("dp"));
    }
    D_DataPage().Delete(QStringLiteral("never stored"));
    EXPECT_EQ(count(db, QStringLiteral("datapages")), 0);
}

TEST_F(DataPageDao, ValuesWithQuotesAreBoundNotSpliced)
{
    // Pasted between quotes into a WHERE clause, this id would end the literal early and add a
    // condition that is true for every row.
    const QString dp = QStringLiteral("dp' OR '1'='1");
    const QString e = QStringLiteral("e'1");
    D_DataPage().Save(dp, Variant(QStringLiteral("O'Brien's\\Books")), Variant(QStringLiteral("it's")),
                      Variant(QStringLiteral("db'")), Date(), Date());
    addDatapage(db, QStringLiteral("other"));
    D_Entity().Save(e, dp, Variant(QStringLiteral("Ann's")));
    // This entity hangs on the other datapage, so it would turn up in the lists for dp if the id
    // were read as SQL.
    D_Entity().Save(QStringLiteral("elsewhere"), QStringLiteral("other"));

    EXPECT_EQ(text(D_DataPage().Selectx(dp).value(QStringLiteral("DisplayName"))), QStringLiteral("O'Brien's\\Books"));
    EXPECT_EQ(columnValues(D_DataPage().GetEntities(dp), QStringLiteral("E_Id")), QStringList{e});
    EXPECT_EQ(columnValues(D_DataPage().GetRootEntities(dp), QStringLiteral("E_Id")), QStringList{e});
    // No package uses this datapage, so the count is 0. The call also proves that the quotes in
    // the id do not break the statement.
    EXPECT_EQ(D_DataPage().GetJobsThatUseDpage(dp).recordCount(), 0);
    D_DataPage().Delete(dp);
    // The one row left is the datapage named other, which a condition true for every row would
    // have deleted too.
    EXPECT_EQ(count(db, QStringLiteral("datapages")), 1);
    EXPECT_EQ(columnValues(D_DataPage().GetEntities(QStringLiteral("other")), QStringLiteral("E_Id")),
              QStringList{QStringLiteral("elsewhere")});
}
