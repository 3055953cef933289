/*
 * Checks the two-level recordset that GetDatapageCategoryHierarchy returns: one parent row per
 * category, whose "Chapter1" column opens a child recordset with that category's datapages. The
 * tests insert datapages into the fixture's database, run the call and compare either a map keyed
 * by datapage id or the text that outline() makes of both levels. The call depends on the stored
 * ShapeCnStr option, so SetUp writes it before each test, and the last test removes or spoils it
 * to provoke the error.
 */
#include <gtest/gtest.h>

#include <map>

#include "platform/data/DataErrors.h"
#include "shared/rulesdb/D_DataPage.h"
#include "shared/rulesdb/Settings.h"
#include "shared/rulesdb/tests/RulesDbTestSupport.h"
#include "tests/support/RulesDbFixture.h"

using namespace rulesdb_test;

namespace {

class DatapageCategories : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GoogleTest builds a new fixture object and runs SetUp for each test, so the option is
        // stored again even after a test that deleted or replaced it.
        Settings().PutOption(QStringLiteral("ShapeCnStr"), Variant(shapeCnStr()), Settings::DataType::Str);
    }

    // The hierarchy as text: "category[child child ...] ...", a child shown
    // by the given columns joined with ':'.
    static QString outline(db::Recordset parents, const QStringList& childColumns)
    {
        QStringList items;
        for (parents.moveFirst(); !parents.eof(); parents.moveNext()) {
            QStringList children;
            // The chapter belongs to the parent's current row, so it is fetched again after every
            // move. It is read without moveFirst and therefore relies on arriving at its first
            // row.
            db::Recordset chapter = parents.chapter(QStringLiteral("Chapter1"));
            for (; !chapter.eof(); chapter.moveNext()) {
                QStringList values;
                for (const QString& c : childColumns)
                    values << text(chapter.value(c));
                children << values.join(u':');
            }
            // With the columns category and Name, a Shop row with two datapages becomes
            // "Shop[Shop:alpha Shop:Zeta]".
            items << text(parents.value(QStringLiteral("category"))) + u'[' + children.join(u' ') + u']';
        }
        return items.join(u' ');
    }

    RulesDbFixture db;
};

}  // namespace

TEST_F(DatapageCategories, CategoryAndNameFollowTheWordRule)
{
    const struct {
        const char* displayName;
        const char* category;
        const char* name;
    } cases[] = {
        {"Shop\\Books", "Shop", "Books"},        {"Books", "(Default)", "Books"},
        {"\\Books", "(Default)", "Books"},       {"Shop\\Books\\Old", "Shop", "BooksOld"},
        {"Shop \\ Books", "Shop", "Books"},      {"Shop\\Books ", "Shop", "Books"},
        {"Books  ", "(Default)", "Books"},       {"A\\B\\C", "A", "BC"},
    };
    // Ids are dp1, dp2 and so on by position in the table, so the checking loop must restart n at
    // 0 and walk the cases in the same order.
    int n = 0;
    for (const auto& c : cases)
        addDatapage(db, QStringLiteral("dp%1").arg(++n), QString::fromUtf8(c.displayName));

    // datapage id -> "parent category|child category|Name"
    std::map<QString, QString> shown;
    // Rows come back grouped by category, not in insertion order, hence the lookup by id.
    db::Recordset parents = D_DataPage().GetDatapageCategoryHierarchy();
    for (parents.moveFirst(); !parents.eof(); parents.moveNext()) {
        for (db::Recordset chapter = parents.chapter(QStringLiteral("Chapter1")); !chapter.eof(); chapter.moveNext()) {
            shown[chapter.value(QStringLiteral("datapage_id")).toString()] =
                QStringList{parents.value(QStringLiteral("category")).toString(),
                            chapter.value(QStringLiteral("category")).toString(),
                            chapter.value(QStringLiteral("Name")).toString()}
                    .join(u'|');
        }
    }
    n = 0;
    for (const auto& c : cases) {
        const QString category = QString::fromUtf8(c.category);
        // A datapage missing from the hierarchy makes operator[] yield an empty string, which
        // fails the comparison for that case instead of ending the test.
        EXPECT_EQ(shown[QStringLiteral("dp%1").arg(++n)],
                  QStringList({category, category, QString::fromUtf8(c.name)}).join(u'|'))
            << c.displayName;
    }
}

TEST_F(DatapageCategories, CategoriesAscendWithoutLetterCaseAndDatapagesFollowTheirName)
{
    // Zeta goes in before alpha and Books before Beta, so insertion order cannot produce the
    // expected text. "shop" and "Shop" must merge into one category, and Zeta is then listed under
    // the spelling "Shop" in its own category column too.
    addDatapage(db, QStringLiteral("zeta"), QStringLiteral("shop\\Zeta"));
    addDatapage(db, QStringLiteral("books"), QStringLiteral("Books"));
    addDatapage(db, QStringLiteral("alpha"), QStringLiteral("Shop\\alpha"));
    addDatapage(db, QStringLiteral("art"), QStringLiteral("Art\\Prints"));
    addDatapage(db, QStringLiteral("beta"), QStringLiteral("\\Beta"));

    EXPECT_EQ(
        outline(D_DataPage().GetDatapageCategoryHierarchy(), {QStringLiteral("category"), QStringLiteral("Name")}),
        QStringLiteral("(Default)[(Default):Beta (Default):Books] Art[Art:Prints] Shop[Shop:alpha Shop:Zeta]"));
}

TEST_F(DatapageCategories, HierarchyCarriesTheListingColumns)
{
    db.exec(QStringLiteral("INSERT INTO datapages (datapage_id, display_name, description, date_created, "
                           "date_modified) VALUES ('dp', 'Shop\\Books', 'about books', '2004-01-02 03:04:05', "
                           "'2005-06-07 08:09:10')"));
    db::Recordset parents = D_DataPage().GetDatapageCategoryHierarchy();
    // The lists are compared in order, so this pins the position of the columns as well as their
    // names.
    EXPECT_EQ(columnsOf(parents), (QStringList{QStringLiteral("category"), QStringLiteral("Chapter1")}));
    db::Recordset chapter = parents.chapter(QStringLiteral("Chapter1"));
    EXPECT_EQ(columnsOf(chapter), (QStringList{QStringLiteral("datapage_id"), QStringLiteral("category"),
                                               QStringLiteral("Name"), QStringLiteral("Description"),
                                               QStringLiteral("Create Date"), QStringLiteral("Modified_Date")}));
    // The dates contain colons like the separator, so the outline is only compared whole and
    // cannot be split back into values.
    EXPECT_EQ(outline(parents, {QStringLiteral("datapage_id"), QStringLiteral("Description"),
                                QStringLiteral("Create Date"), QStringLiteral("Modified_Date")}),
              QStringLiteral("Shop[dp:about books:2004-01-02 03:04:05:2005-06-07 08:09:10]"));
}

TEST_F(DatapageCategories, NoDatapagesGiveNoCategories)
{
    db::Recordset parents = D_DataPage().GetDatapageCategoryHierarchy();
    // No datapages must give an open recordset with zero rows, which is different from a closed
    // one.
    EXPECT_TRUE(parents.isOpen());
    EXPECT_EQ(parents.recordCount(), 0);
}

TEST_F(DatapageCategories, HierarchyWithoutAWorkingShapeOptionRaisesTheConnectionError)
{
    addDatapage(db, QStringLiteral("dp"), QStringLiteral("Shop\\Books"));
    // QString::replace changes nothing when the text is not found, so the catalog name here has to
    // match the one in shapeCnStr().
    const QString wrong = shapeCnStr().replace(QStringLiteral("TallowindDB"), QStringLiteral("NoSuchCatalog"));
    // The empty Variant stands for a missing option and deletes the row; the second pass stores
    // the wrong string after that deletion. Both must fail with the same error number.
    for (const Variant& option : {Variant(), Variant(wrong)}) {
        if (option.isEmpty())
            db.exec(QStringLiteral("DELETE FROM settings WHERE name = 'ShapeCnStr'"));
        else
            Settings().PutOption(QStringLiteral("ShapeCnStr"), option, Settings::DataType::Str);
        const Failure f = raisedFailure([] { D_DataPage().GetDatapageCategoryHierarchy(); });
        EXPECT_EQ(f.number(), db::err::kDriver) << text(option).toStdString();
        EXPECT_TRUE(f.description().contains(QStringLiteral("Call Stack: D_DataPage.GetDatapageCategoryHierarchy()")))
            << f.description().toStdString();
    }
}
