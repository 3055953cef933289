/*
 * Checks the three classes that store design-time data for datapages, datasets and fields:
 * D_UI_DataPage, D_UI_Entity and D_UI_Attrib. The base rows come first, then a Save, then a look
 * at the stored row or at the recordset of a query. Much of it concerns what a Save does with a
 * value that was not given, and the three classes differ there: the entity keeps or nulls it, the
 * datapage has a marker text, and the attribute overwrites regardless.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "shared/rulesdb/D_UI_Attrib.h"
#include "shared/rulesdb/D_UI_DataPage.h"
#include "shared/rulesdb/D_UI_Entity.h"
#include "shared/rulesdb/tests/RulesDbTestSupport.h"
#include "tests/support/RulesDbFixture.h"

using namespace rulesdb_test;

namespace {

// A datapage with one dataset "e" and its fields; design-time rows are
// added by the tests.
class UiDao : public ::testing::Test {
protected:
    // Only base rows are added, so the ui_ tables start empty, which the test for empty ids counts
    // on. The dataset e2 is there to be filtered out by the ordering test, and dp2 to be saved for
    // the first time in the marker test.
    void SetUp() override
    {
        addDatapage(db, QStringLiteral("dp"));
        addDatapage(db, QStringLiteral("dp2"));
        addEntity(db, QStringLiteral("e"), QStringLiteral("dp"));
        addEntity(db, QStringLiteral("e2"), QStringLiteral("dp"));
    }
    RulesDbFixture db;
};

// The order matters: storedUiEntity numbers the columns from 10 in this order, and the expected
// values in the rule table below, such as 13 for SelStart, rest on it. The names are also the keys
// that saveUiEntity looks up.
const char* const kUiEntityColumns[] = {"start", "end_pos", "occur_count", "SelStart", "SelLength", "SubSelStart",
                                        "SubSelLength"};

// The arguments of a design-time dataset whose row is already stored:
// start 10, end_pos 11, ... SubSelLength 16.
Args storedUiEntity()
{
    Args a;
    qint32 v = 10;
    for (const char* c : kUiEntityColumns)
        a[QString::fromLatin1(c)] = Variant(v++);
    return a;
}

// Turns the named arguments into the positional call, so that a rule can change one argument by
// name and leave the others at their stored values. The fixed true is the one argument the rules
// cannot vary.
QString saveUiEntity(const QString& id, const Args& a)
{
    auto arg = [&](const char* c) { return a.at(QString::fromLatin1(c)); };
    return D_UI_Entity().Save(id, arg("start"), arg("end_pos"), arg("occur_count"), true, arg("SelStart"),
                              arg("SelLength"), arg("SubSelStart"), arg("SubSelLength"));
}

// Runs once for each SaveRule of the table below, with a new database fixture each time.
class UiEntitySaveRules : public ::testing::TestWithParam<SaveRule> {
protected:
    void SetUp() override
    {
        addDatapage(db, QStringLiteral("dp"));
        addEntity(db, QStringLiteral("new"), QStringLiteral("dp"));
        addEntity(db, QStringLiteral("old"), QStringLiteral("dp"));
    }
    RulesDbFixture db;
};

}  // namespace

TEST_P(UiEntitySaveRules, NotGivenValuesKeepOrBecomeNull)
{
    // The helper gets the table, its key column, the arguments of the stored row and the save
    // function, so the same check can serve other tables.
    expectSaveRule(db, GetParam(),
                   {QStringLiteral("ui_entities"), QStringLiteral("entity_id"), storedUiEntity(), saveUiEntity});
}

// Each rule gives an argument, its value, the result with nothing stored and the result over the
// stored row. For start and end_pos, 0 or a negative number means "not given": the column becomes
// Null, or keeps its 10 or 11. For SelStart, 0 is a real position and only -1 means "not given",
// leaving Null or 13. Empty counts as not given for occur_count but as 0 for SelStart. An explicit
// Null is stored in both situations, so it is the way to clear a column.
INSTANTIATE_TEST_SUITE_P(
    Arguments, UiEntitySaveRules,
    ::testing::Values(SaveRule{"start", Variant(qint32(0)), QStringLiteral("{Null}"), QStringLiteral("10")},
                      SaveRule{"end_pos", Variant(qint32(-3)), QStringLiteral("{Null}"), QStringLiteral("11")},
                      SaveRule{"occur_count", Variant(), QStringLiteral("{Null}"), QStringLiteral("12")},
                      SaveRule{"start", Variant(qint32(7)), QStringLiteral("7"), QStringLiteral("7")},
                      SaveRule{"SelStart", Variant(qint32(0)), QStringLiteral("0"), QStringLiteral("0")},
                      SaveRule{"SelStart", Variant(), QStringLiteral("0"), QStringLiteral("0")},
                      SaveRule{"SelStart", Variant(qint32(-1)), QStringLiteral("{Null}"), QStringLiteral("13")},
                      SaveRule{"SubSelLength", Variant(qint32(-1)), QStringLiteral("{Null}"), QStringLiteral("16")},
                      SaveRule{"start", Variant::null(), QStringLiteral("{Null}"), QStringLiteral("{Null}")},
                      SaveRule{"SelLength", Variant::null(), QStringLiteral("{Null}"), QStringLiteral("{Null}")}),
    saveRuleName);

TEST_F(UiDao, EmptyIdIsRefusedBeforeAnythingIsWritten)
{
    // The two method texts of a case are not interchangeable: the entity case has
    // D_UI_Entity.Update in one and D_UI_Entity.Save in the other, and the datapage case differs
    // in the case of one letter.
    const RaisedCase cases[] = {
        {[] { D_UI_DataPage().Save(QString(), Variant(QStringLiteral("f")), Variant(), Variant(), true); }, 0x998718A4u,
         QStringLiteral("D_UI_Datapage.Save"), QStringLiteral("The specified Datapage Id is not valid."),
         QStringLiteral("D_UI_DataPage.Save")},
        {[] {
             D_UI_Entity().Save(QString(), Variant(qint32(1)), Variant(qint32(2)), Variant(qint32(1)), true, Variant(),
                                Variant(), Variant(), Variant());
         },
         0x8014A3FDu, QStringLiteral("D_UI_Entity.Update"), QStringLiteral("The specified Entity Id is not valid."),
         QStringLiteral("D_UI_Entity.Save")},
        {[] {
             D_UI_Attrib().Save(QString(), QStringLiteral("Price"), QString(), 1, 2, 3, 4, 5, QStringLiteral("9.99"),
                                1, 1);
         },
         0x8014A3F9u, QStringLiteral("D_UI_Attrib.Update"), QStringLiteral("The specified Attribute Id is not valid."),
         QStringLiteral("D_UI_Attrib.Save")},
    };
    for (const RaisedCase& c : cases)
        expectRaised(c);
    // Counted after all three calls, so a row written before the id was checked would show up
    // here.
    for (const char* table : {"ui_datapages", "ui_entities", "ui_attributes"})
        EXPECT_EQ(count(db, QString::fromLatin1(table)), 0) << table;
}

TEST_F(UiDao, DataPageMarkerKeepsOnlyItsColumnOnUpdate)
{
    D_UI_DataPage().Save(QStringLiteral("dp"), Variant(QStringLiteral("page.htm")), Variant(QStringLiteral("/t")),
                         Variant(QStringLiteral("http://a/")), false);
    // The row exists now, so the marker in the path argument keeps /t, while the file name, the
    // address and the flag take their new values.
    EXPECT_EQ(D_UI_DataPage().Save(QStringLiteral("dp"), Variant(QStringLiteral("other.htm")), Variant(kMarker),
                                   Variant(QStringLiteral("http://b/")), true),
              QStringLiteral("dp"));
    EXPECT_EQ(storedRow(db, QStringLiteral("ui_datapages"), QStringLiteral("datapage_id"), QStringLiteral("dp")),
              (QStringList{QStringLiteral("datapage_id=dp"), QStringLiteral("template_filename=other.htm"),
                           QStringLiteral("template_path=/t"), QStringLiteral("template_url=http://b/"),
                           QStringLiteral("calculate_object_names=True")}));

    // dp2 has no row yet, so there is nothing to keep and the marker itself is stored as plain
    // text in all three columns.
    D_UI_DataPage().Save(QStringLiteral("dp2"), Variant(kMarker), Variant(kMarker), Variant(kMarker), false);
    EXPECT_EQ(storedRow(db, QStringLiteral("ui_datapages"), QStringLiteral("datapage_id"), QStringLiteral("dp2")),
              (QStringList{QStringLiteral("datapage_id=dp2"), QStringLiteral("template_filename=") + kMarker,
                           QStringLiteral("template_path=") + kMarker, QStringLiteral("template_url=") + kMarker,
                           QStringLiteral("calculate_object_names=False")}));
}

TEST_F(UiDao, AttribSaveOverwritesEveryColumn)
{
    addAttribute(db, QStringLiteral("a"), QStringLiteral("e"));
    D_UI_Attrib().Save(QStringLiteral("a"), QStringLiteral("Price"), QStringLiteral("<x/>"), 1, 2, 3, 4, 5,
                       QStringLiteral("9.99"), 6, 7);
    // Zeros and empty texts are real values here. Nothing is kept from the first save, unlike
    // D_UI_Entity, where a start of 0 leaves the stored number alone.
    EXPECT_EQ(D_UI_Attrib().Save(QStringLiteral("a"), QString(), QString(), 0, 0, 0, 0, 0, QString(), 0, 0),
              QStringLiteral("a"));

    db::Recordset rs = D_UI_Attrib().Selectx(QStringLiteral("a"));
    EXPECT_EQ(columnsOf(rs), (QStringList{QStringLiteral("A_Id"), QStringLiteral("DisplayName"),
                                          QStringLiteral("Description"), QStringLiteral("SelectionStart"),
                                          QStringLiteral("SelectionLength"), QStringLiteral("AttributeStart"),
                                          QStringLiteral("AttributeLength"), QStringLiteral("SubSelAttribStart"),
                                          QStringLiteral("AttributeText"), QStringLiteral("StartTagMinLength"),
                                          QStringLiteral("EndTagMinLength")}));
    QStringList values;
    // Starts at 1 to skip the id column, which leaves ten values for the eleven columns.
    for (qint32 i = 1; i < rs.fieldCount(); ++i)
        values << text(rs.value(i));
    // An empty entry stands for empty text; a Null would print as {Null}.
    EXPECT_EQ(values, (QStringList{QString(), QString(), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
                                   QStringLiteral("0"), QStringLiteral("0"), QString(), QStringLiteral("0"),
                                   QStringLiteral("0")}));
}

TEST_F(UiDao, OrderByAttribStartListsFieldsWithBothRowsNullFirst)
{
    // The start decides which rows exist: a missing one leaves the field without a row in
    // ui_attributes, while a Null one adds a row whose start is Null.
    auto field = [&](const char* id, const char* entity, const Variant& start) {
        addAttribute(db, QString::fromLatin1(id), QString::fromLatin1(entity));
        if (start.isMissing())
            return;
        db.exec(QStringLiteral("INSERT INTO ui_attributes (attribute_id, sample_attribute_start) VALUES (?, ?)"),
                {Variant(QString::fromLatin1(id)), start});
    };
    // Added out of order, so that the expected list can only come from sorting.
    field("late", "e", Variant(qint32(30)));
    field("unmeasured", "e", Variant::null());
    field("no design row", "e", Variant::missing());
    field("early", "e", Variant(qint32(10)));
    field("early too", "e", Variant(qint32(10)));
    field("other dataset", "e2", Variant(qint32(1)));

    db::Recordset rs = D_UI_Attrib().OrderIDByAttribStart(QStringLiteral("e"));
    EXPECT_EQ(columnsOf(rs), QStringList{QStringLiteral("A_ID")});
    // Null sorts first, then the two fields at 10, then the one at 30. The field without a design
    // row is left out, and so is the field of e2, although its start of 1 is the lowest number.
    EXPECT_EQ(columnValues(rs, QStringLiteral("A_ID")),
              (QStringList{QStringLiteral("unmeasured"), QStringLiteral("early"), QStringLiteral("early too"),
                           QStringLiteral("late")}));
}

TEST_F(UiDao, SelectxOfAMissingIdIsEmpty)
{
    // An unknown id is no failure for Selectx: the caller gets an open recordset with no rows and
    // has to test for that before reading a value.
    for (const db::Recordset& rs : {D_UI_DataPage().Selectx(QStringLiteral("none")),
                                    D_UI_Entity().Selectx(QStringLiteral("none")),
                                    D_UI_Attrib().Selectx(QStringLiteral("none"))}) {
        EXPECT_TRUE(rs.isOpen());
        EXPECT_EQ(rs.recordCount(), 0);
    }
}
