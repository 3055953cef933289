/*
 * Checks how DataPage, Entity and Entities behave against a test database: identity and dates of
 * new and saved pages, loading, and the collections a page hands out. Several tests write SQL
 * straight to the tables behind the objects' backs, then load or save through the model to see
 * which side wins. Others compare pointers to tell whether a collection is kept or built anew.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "shared/model/DataPage.h"
#include "shared/model/Entities.h"
#include "shared/model/Entity.h"
#include "shared/model/ModelErrors.h"
#include "shared/model/tests/ModelTestSupport.h"

using namespace model_test;

namespace {

class DataPagePersistence : public ModelDbTest {};

// The pattern accepts upper-case hex digits in 8-4-4-4-12 groups, with no braces. The dates are
// compared with less-or-equal, so a creation stamp equal to the modification stamp passes.
TEST_F(DataPagePersistence, NewPageHasGuidIdAndIsClean)
{
    auto page = DataPage::create();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"))
                    .match(page->Id())
                    .hasMatch());
    EXPECT_FALSE(page->IsDirty());
    EXPECT_LE(page->DateCreated().msecs(), page->DateModified().msecs());
}

TEST_F(DataPagePersistence, NullDescriptionKeepsOldValue)
{
    auto page = savedPage();
    db.exec(QStringLiteral("UPDATE datapages SET description = NULL WHERE datapage_id = ?"), {Variant(page->Id())});
    auto loaded = DataPage::create();
    // Set before Load so there is an old value to keep. The NULL column must leave "before" in
    // place while the display name is still read from the row, and the page must end up clean
    // despite this call.
    loaded->setDescription(Variant(QStringLiteral("before")));
    loaded->Load(page->Id());
    EXPECT_EQ(loaded->Description().toString(), QStringLiteral("before"));
    EXPECT_EQ(loaded->DisplayName(), QStringLiteral("Shop"));
    EXPECT_FALSE(loaded->IsDirty());
}

TEST_F(DataPagePersistence, SaveKeepsObjectsDateModified)
{
    auto page = DataPage::create();
    page->setDisplayName(QStringLiteral("Shop"));
    const Date before = page->DateModified();
    db.exec(QStringLiteral("SELECT 1"));
    page->Save();
    EXPECT_FALSE(page->IsDirty());
    EXPECT_EQ(page->DateModified(), before);
    // The page is clean here and nothing changes it before the second Save, so replacing this
    // marker date proves that Save writes date_modified even for a clean page. The object's own
    // DateModified is checked only after the first Save.
    db.exec(QStringLiteral("UPDATE datapages SET date_modified = '2001-01-01 00:00:00'"));
    page->Save();
    EXPECT_NE(db.scalar(QStringLiteral("SELECT date_modified FROM datapages")).toString(),
              QStringLiteral("2001-01-01 00:00:00"));
}

TEST_F(DataPagePersistence, LoadOfMissingIdRaises)
{
    auto page = DataPage::create();
    EXPECT_EQ(raisedFailure([&] { page->Load(QStringLiteral("missing")); }).number(), model::err::kDataPageNotFound);
}

TEST_F(DataPagePersistence, RootEntitiesAreHeldUntilReloaded)
{
    auto page = savedPage();
    savedEntity(page, QStringLiteral("Books"));
    auto loaded = DataPage::create();
    loaded->Load(page->Id());
    auto roots = loaded->RootEntities();
    EXPECT_EQ(roots, loaded->RootEntities());
    // A numeric Variant selects by position, counted from 1; the tests below pass a string to
    // select by key.
    auto first = roots->Item(Variant(qint32(1)));
    loaded->SetRootEntitiesFromDB();
    EXPECT_NE(loaded->RootEntities(), roots);
    EXPECT_NE(loaded->RootEntities()->Item(Variant(qint32(1))), first);
    // An entity taken from the replaced collection still points back to its page after the reload.
    EXPECT_EQ(first->DataPage(), loaded);
}

TEST_F(DataPagePersistence, CollectionsHoldIndependentObjects)
{
    auto page = savedPage();
    auto stored = savedEntity(page, QStringLiteral("Books"));
    auto loaded = DataPage::create();
    loaded->Load(page->Id());
    loaded->Entities()->Item(Variant(stored->Id()))->setInitString(QStringLiteral("<changed>"));
    // Entities and RootEntities build separate objects for the same stored row, so an unsaved edit
    // made through one must not show in the other.
    EXPECT_EQ(loaded->RootEntities()->Item(Variant(stored->Id()))->InitString(), QStringLiteral("<tr>"));
}

TEST_F(DataPagePersistence, CustomKeyAddThenRemoveById)
{
    auto page = DataPage::create();
    Entities collection;
    collection.setDataPage(page);
    auto entity = Entity::create();
    // Add also ties the entity to the collection's page, which is why setDataPage comes first.
    collection.Add(entity, QStringLiteral("custom"));
    EXPECT_EQ(collection.Item(Variant(QStringLiteral("custom"))), entity);
    EXPECT_EQ(entity->DatapageId(), page->Id());
    EXPECT_EQ(entity->DataPage(), page);
    // Removing an unknown key is silent and leaves the count at 1. The entity can then be removed
    // by its id although it was added under "custom".
    collection.Remove(Variant(QStringLiteral("nothing")));
    EXPECT_EQ(collection.Count(), 1);
    collection.Remove(Variant(entity->Id()));
    EXPECT_EQ(collection.Count(), 0);
}

TEST_F(DataPagePersistence, LoadFailureLeavesPartialCollection)
{
    auto page = savedPage();
    savedEntity(page, QStringLiteral("Good"));
    auto bad = savedEntity(page, QStringLiteral("Bad"));
    // An assignment to a metadata column that has no definition makes the
    // second dataset fail to load.
    db.exec(QStringLiteral("PRAGMA foreign_keys = OFF"));
    db.exec(QStringLiteral("INSERT INTO ent_custom_cols (ent_id, custom_col_id) VALUES (?, 999999)"),
            {Variant(bad->Id())});
    auto loaded = DataPage::create();
    loaded->Load(page->Id());
    EXPECT_ANY_THROW(loaded->Entities());
    // Good was added before Bad failed, and the second call returns that held collection of one
    // instead of loading again, which would throw once more.
    EXPECT_EQ(loaded->Entities()->Count(), 1);
}

}  // namespace
