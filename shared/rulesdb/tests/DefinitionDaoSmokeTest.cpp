/*
 * Runs each data-access operation once against a small sample database and compares a short text
 * summary of its result with an expected list. operations() builds the table of cases, and the
 * parameterized test calls one entry per test with the database that SetUp has just filled.
 * Recordsets are summed up as column names plus a row count, saves as the returned id, and deletes
 * as the number of rows left. The ids and counts in the table therefore depend on the rows SetUp
 * inserts, and the two must be changed together.
 */
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <vector>

#include "shared/rulesdb/D_Attrib.h"
#include "shared/rulesdb/D_DataPage.h"
#include "shared/rulesdb/D_Entity.h"
#include "shared/rulesdb/D_HiLiter.h"
#include "shared/rulesdb/D_UI_Attrib.h"
#include "shared/rulesdb/D_UI_DataPage.h"
#include "shared/rulesdb/D_UI_Entity.h"
#include "shared/rulesdb/Settings.h"
#include "shared/rulesdb/tests/RulesDbTestSupport.h"
#include "tests/support/RulesDbFixture.h"

using namespace rulesdb_test;

namespace {

// What a call gives back: a result's columns and row count, a closed
// result, or the id a save returned.
QStringList shapeOf(const db::Recordset& rs)
{
    // D_UI_Entity_GetChildren expects this marker although "e" has a child, so a closed result
    // stays distinct from an open one with "0 row(s)".
    if (!rs.isOpen())
        return {QStringLiteral("(closed)")};
    // The count is appended after the last column, for example "E_Id", "2 row(s)". The
    // GetAllDataPages entries cut the list with mid(0, 2), so they check only the first two
    // columns and neither further columns nor the count.
    return columnsOf(rs) << QStringLiteral("%1 row(s)").arg(rs.recordCount());
}

QStringList returned(const QString& id) { return {QStringLiteral("returned ") + id}; }

QStringList rowsLeft(const RulesDbFixture& db, const QString& table)
{
    // Counts the whole table, so it shows how many rows a delete removed but not which ones.
    return {QStringLiteral("%1 %2 left").arg(count(db, table)).arg(table)};
}

// The name becomes part of the GoogleTest test name, so it must be unique in the table and keep to
// letters, digits and underscores.
struct Operation {
    const char* name;
    // The fixture is passed in at call time because the table is built before any fixture object
    // exists. Entries that don't need it leave the parameter unnamed.
    std::function<QStringList(const RulesDbFixture&)> call;
    QStringList expected;
};

QStringList list(std::initializer_list<const char*> items)
{
    QStringList out;
    for (const char* i : items)
        out << QString::fromUtf8(i);
    return out;
}

// Nothing touches the database while the table is built: each entry only stores a lambda, and the
// data-access object is created when the test calls it.
std::vector<Operation> operations()
{
    // These locals are gone by the time the lambdas run, so the lambdas must capture them by value
    // with [=]; capturing by reference would leave them dangling. Their values must match the ids
    // SetUp inserts.
    const QString dp = QStringLiteral("dp");
    const QString e = QStringLiteral("e");
    const QString a = QStringLiteral("a");
    return {
        {"D_DataPage_GetRootEntities", [=](auto&) { return shapeOf(D_DataPage().GetRootEntities(dp)); },
         list({"E_Id", "1 row(s)"})},
        {"D_DataPage_GetEntities", [=](auto&) { return shapeOf(D_DataPage().GetEntities(dp)); },
         list({"E_Id", "2 row(s)"})},
        {"D_DataPage_GetEntitiesWithConnectionInfo",
         [=](auto&) { return shapeOf(D_DataPage().GetEntitiesWithConnectionInfo(dp)); },
         list({"entity_id", "entity_name", "table_name", "db_conn_str", "2 row(s)"})},
        {"D_DataPage_Delete",
         [](auto& db) {
             // SetUp adds two datapages, so deleting this one leaves 1. The other, "dp", is the
             // one that the entities and the package refer to.
             D_DataPage().Delete(QStringLiteral("unused"));
             return rowsLeft(db, QStringLiteral("datapages"));
         },
         list({"1 datapages left"})},
        {"D_DataPage_Selectx", [=](auto&) { return shapeOf(D_DataPage().Selectx(dp)); },
         list({"DP_Id", "DisplayName", "Description", "DBName", "DateCreated", "DateModified", "1 row(s)"})},
        {"D_DataPage_Save",
         [=](auto&) {
             // The id passed in already exists and must come back unchanged. The stored values are
             // not read back, so the current time can be used for both dates.
             return returned(D_DataPage().Save(dp, Variant(QStringLiteral("Shop\\Books")), Variant(QString()),
                                               Variant(QStringLiteral("Books")), Date::now(), Date::now()));
         },
         list({"returned dp"})},
        {"D_DataPage_GetAllDataPages", [](auto&) { return shapeOf(D_DataPage().GetAllDataPages()).mid(0, 2); },
         list({"datapage_id", "Name"})},
        {"D_DataPage_GetDatapageCategoryHierarchy",
         [](auto&) { return shapeOf(D_DataPage().GetDatapageCategoryHierarchy()); },
         list({"category", "Chapter1", "2 row(s)"})},
        {"D_DataPage_GetJobsThatUseDpage", [=](auto&) { return shapeOf(D_DataPage().GetJobsThatUseDpage(dp)); },
         list({"job_name", "1 row(s)"})},

        {"D_Entity_GetChildren", [=](auto&) { return shapeOf(D_Entity().GetChildren(e)); }, list({"E_Id", "1 row(s)"})},
        {"D_Entity_GetChildrenOnPage", [=](auto&) { return shapeOf(D_Entity().GetChildrenOnPage(e, dp)); },
         list({"E_Id", "1 row(s)"})},
        {"D_Entity_GetAttributes", [=](auto&) { return shapeOf(D_Entity().GetAttributes(e)); },
         list({"A_Id", "ColumnName", "1 row(s)"})},
        {"D_Entity_Delete",
         [](auto& db) {
             // "child" has no children of its own, so of the two entities exactly one, its parent
             // "e", remains.
             D_Entity().Delete(QStringLiteral("child"));
             return rowsLeft(db, QStringLiteral("entities"));
         },
         list({"1 entities left"})},
        {"D_Entity_Selectx", [=](auto&) { return shapeOf(D_Entity().Selectx(e)); },
         list({"E_Id", "DataPageId", "EntityName", "Description", "TableName", "PKColumn", "DBConnStr", "InitString",
               "ParentEntityId", "OnPageOrder", "IsPKSurrogate", "1 row(s)"})},
        {"D_Entity_Save", [=](auto&) { return returned(D_Entity().Save(e, dp, Variant(QStringLiteral("Books")))); },
         list({"returned e"})},
        {"D_Entity_RulesDBConnStr",
         [](auto&) {
             // The setter and getter must run on the same object, because the value is read back
             // from it. The other RulesDBConnStr entries work the same way.
             D_Entity entity;
             entity.setRulesDBConnStr(QStringLiteral("x"));
             return QStringList{entity.RulesDBConnStr()};
         },
         list({"x"})},

        {"D_Attrib_Selectx", [=](auto&) { return shapeOf(D_Attrib().Selectx(a)); },
         list({"A_Id", "EntityId", "ColumnName", "StartTag", "EndTag", "Step", "IsPK", "ColumnType", "ColumnSize",
               "IsOptional", "1 row(s)"})},
        {"D_Attrib_Delete",
         [=](auto& db) {
             // "a" is the only attribute SetUp inserts, which is why the expected count is 0.
             D_Attrib().Delete(a);
             return rowsLeft(db, QStringLiteral("attributes"));
         },
         list({"0 attributes left"})},
        {"D_Attrib_Save",
         [=](auto&) {
             return returned(D_Attrib().Save(a, Variant(e), Variant(QStringLiteral("Price")),
                                             Variant(QStringLiteral("<b>")), Variant(QStringLiteral("</b>")),
                                             Variant(qint32(1)), true,
                                             Variant(QStringLiteral("Text , ")), 50, false));
         },
         list({"returned a"})},
        {"D_Attrib_RulesDBConnStr",
         [](auto&) {
             D_Attrib attrib;
             attrib.setRulesDBConnStr(QStringLiteral("x"));
             return QStringList{attrib.RulesDBConnStr()};
         },
         list({"x"})},

        {"D_UI_DataPage_Selectx", [=](auto&) { return shapeOf(D_UI_DataPage().Selectx(dp)); },
         list({"DataPageId", "TemplateFileName", "TemplatePath", "TemplateURL", "CalcObjNames", "1 row(s)"})},
        {"D_UI_DataPage_Save",
         [=](auto&) {
             // SetUp has already inserted a ui_datapages row for "dp", so this saves over an
             // existing id, as the other UI saves do for "e" and "a".
             return returned(D_UI_DataPage().Save(dp, Variant(QStringLiteral("page.htm")),
                                                  Variant(QStringLiteral("/t")), Variant(QStringLiteral("http://a/")),
                                                  true));
         },
         list({"returned dp"})},
        {"D_UI_DataPage_GetEntities", [=](auto&) { return shapeOf(D_UI_DataPage().GetEntities(dp)); },
         list({"E_Id", "2 row(s)"})},
        {"D_UI_DataPage_GetRootEntities", [=](auto&) { return shapeOf(D_UI_DataPage().GetRootEntities(dp)); },
         list({"E_Id", "1 row(s)"})},
        {"D_UI_DataPage_GetAllDataPages", [](auto&) { return shapeOf(D_UI_DataPage().GetAllDataPages()).mid(0, 2); },
         list({"datapage_id", "Name"})},

        {"D_UI_Entity_Selectx", [=](auto&) { return shapeOf(D_UI_Entity().Selectx(e)); },
         list({"E_Id", "StartPos", "EndPos", "OccurCount", "AutoCalcColumnSize", "SelStart", "SelLength", "SubSelStart",
               "SubSelLength", "1 row(s)"})},
        {"D_UI_Entity_Save",
         [=](auto&) {
             return returned(D_UI_Entity().Save(e, Variant(qint32(1)), Variant(qint32(9)), Variant(qint32(2)), true,
                                                Variant(qint32(0)), Variant(qint32(3)), Variant(qint32(0)),
                                                Variant(qint32(3))));
         },
         list({"returned e"})},
        {"D_UI_Entity_GetAttributes", [=](auto&) { return shapeOf(D_UI_Entity().GetAttributes(e)); },
         list({"A_Id", "ColumnName", "1 row(s)"})},
        {"D_UI_Entity_GetChildren", [=](auto&) { return shapeOf(D_UI_Entity().GetChildren(e)); }, list({"(closed)"})},
        {"D_UI_Entity_RulesDBConnStr",
         [](auto&) {
             D_UI_Entity entity;
             entity.setRulesDBConnStr(QStringLiteral("x"));
             return QStringList{entity.RulesDBConnStr()};
         },
         list({"x"})},

        {"D_UI_Attrib_Selectx", [=](auto&) { return shapeOf(D_UI_Attrib().Selectx(a)); },
         list({"A_Id", "DisplayName", "Description", "SelectionStart", "SelectionLength", "AttributeStart",
               "AttributeLength", "SubSelAttribStart", "AttributeText", "StartTagMinLength", "EndTagMinLength",
               "1 row(s)"})},
        {"D_UI_Attrib_Save",
         [=](auto&) {
             return returned(D_UI_Attrib().Save(a, QStringLiteral("Price"), QString(), 1, 2, 3, 4, 5,
                                                QStringLiteral("9.99"), 1, 1));
         },
         list({"returned a"})},
        {"D_UI_Attrib_OrderIDByAttribStart", [=](auto&) { return shapeOf(D_UI_Attrib().OrderIDByAttribStart(e)); },
         list({"A_ID", "1 row(s)"})},
        {"D_UI_Attrib_RulesDBConnStr",
         [](auto&) {
             D_UI_Attrib attrib;
             attrib.setRulesDBConnStr(QStringLiteral("x"));
             return QStringList{attrib.RulesDBConnStr()};
         },
         list({"x"})},

        {"D_HiLiter_SelectAll", [](auto&) { return shapeOf(D_HiLiter().SelectAll(QStringLiteral("HTML"))); },
         list({"highlight_id", "doc_type", "display_name", "description", "start_tag", "end_tag", "include_tags",
               "color", "enabled", "step", "5 row(s)"})},
    };
}

// Names the case in test listings (the default prints the object's bytes).
void PrintTo(const Operation& op, std::ostream* os) { *os << op.name; }

// A fresh rules database with the smallest chain every operation needs: a
// datapage "dp" used by one package, its root dataset "e" with a child
// "child", a field "a", their design-time rows, and an unused datapage.
class DefinitionDaoSmoke : public ::testing::TestWithParam<Operation> {
protected:
    // GoogleTest runs this before every case on a new fixture object, so the delete entries don't
    // disturb the counts that other entries expect.
    void SetUp() override
    {
        // Needed by the D_DataPage_GetDatapageCategoryHierarchy entry, which fails without this
        // option.
        Settings().PutOption(QStringLiteral("ShapeCnStr"), Variant(shapeCnStr()), Settings::DataType::Str);
        // The two display names fall into different categories, "Shop" and, lacking a backslash,
        // "(Default)". That gives the "2 row(s)" the hierarchy entry expects.
        addDatapage(db, QStringLiteral("dp"), QStringLiteral("Shop\\Books"));
        addDatapage(db, QStringLiteral("unused"), QStringLiteral("Music"));
        // Rows go in from datapage to entity to attribute, and "e" before "child", so each id that
        // a row refers to already exists.
        addEntity(db, QStringLiteral("e"), QStringLiteral("dp"));
        // Both entities lie on "dp" but only "e" is a root: GetEntities gives 2 rows, while
        // GetRootEntities and GetChildren of "e" give 1 each.
        addEntity(db, QStringLiteral("child"), QStringLiteral("dp"), Variant(QStringLiteral("e")), Variant(qint32(1)));
        addAttribute(db, QStringLiteral("a"), QStringLiteral("e"), Variant(qint32(1)));
        // The Selectx entries of the UI classes expect one row each, which these three inserts
        // supply. "child" gets no design-time row.
        db.exec(QStringLiteral("INSERT INTO ui_datapages (datapage_id) VALUES ('dp')"));
        db.exec(QStringLiteral("INSERT INTO ui_entities (entity_id) VALUES ('e')"));
        db.exec(QStringLiteral("INSERT INTO ui_attributes (attribute_id) VALUES ('a')"));
        // Supplies the single job_name row that the GetJobsThatUseDpage entry expects.
        addPackageUsing(db, QStringLiteral("Pack"), QStringLiteral("dp"));
    }
    // SetUp adds no highlighting rows, so the 5 that the D_HiLiter_SelectAll entry expects do not
    // come from the inserts above.
    RulesDbFixture db;
};

}  // namespace

TEST_P(DefinitionDaoSmoke, OperationRunsAndGivesTheNamedColumns)
{
    // Both sides are QStringLists, so a changed column name, column order or row count each fails
    // the case, and the message shows both lists.
    EXPECT_EQ(GetParam().call(db), GetParam().expected);
}

// Without this name generator the cases would be numbered; with it a single one can be selected by
// a filter such as "*D_Entity_Delete".
INSTANTIATE_TEST_SUITE_P(Operations, DefinitionDaoSmoke, ::testing::ValuesIn(operations()),
                         [](const ::testing::TestParamInfo<Operation>& info) { return info.param.name; });
