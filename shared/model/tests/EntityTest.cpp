/*
 * These tests run datasets through the model against the test's own rules database: values are set
 * on an Entity, written by Save and read back by a second Entity through Load, so that what is
 * compared comes from the stored row. Some tests go round the model with SQL, to see the raw
 * column or to plant a value Save did not write. Others stay in memory and check rules between a
 * dataset and its fields. Collections are asked by 1-based position when the key is a number and
 * by id when it is a string.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "shared/metabase/MetaField.h"
#include "shared/metabase/MetaFields.h"
#include "shared/model/Attrib.h"
#include "shared/model/Attributes.h"
#include "shared/model/DataPage.h"
#include "shared/model/Entities.h"
#include "shared/model/Entity.h"
#include "shared/model/ModelErrors.h"
#include "shared/model/tests/ModelTestSupport.h"

using namespace model_test;

namespace {

class EntityPersistence : public ModelDbTest {};

TEST_F(EntityPersistence, NewDatasetIsDirtyWithIdAndDefaultMetaColumns)
{
    auto entity = Entity::create();
    EXPECT_TRUE(entity->IsDirty());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(entity->Id())
                    .hasMatch());
    // Nothing was set, so both meta columns come from create() itself. Their order matters as
    // well: id 20 stands first and id 13 second.
    auto meta = entity->SelectedMetaFields();
    ASSERT_EQ(meta->Count(), 2);
    EXPECT_EQ(meta->Item(Variant(qint32(1)))->Id(), 20);
    EXPECT_EQ(meta->Item(Variant(qint32(2)))->Id(), 13);
}

TEST_F(EntityPersistence, LoadOfMissingIdRaises)
{
    auto entity = Entity::create();
    // raisedFailure runs the lambda and hands back what it threw; a Load that returned normally
    // would fail the test.
    EXPECT_EQ(raisedFailure([&] { entity->Load(QStringLiteral("missing")); }).number(), model::err::kEntityNotFound);
}

TEST_F(EntityPersistence, SavedValuesLoadBack)
{
    // The datapage is saved first because the dataset needs its id: inserting a row without one
    // raises.
    auto page = savedPage();
    auto entity = Entity::create();
    entity->setDatapageId(page->Id());
    entity->setEntityName(QStringLiteral("Books"));
    entity->setDescription(QStringLiteral("d"));
    entity->setTableName(QStringLiteral("tBooks"));
    entity->setPKColumn(QStringLiteral("BookId"));
    entity->setInitString(QStringLiteral("<tr class=\"book\">"));
    entity->setDBConnStr(QStringLiteral("Provider=SQLite;Data Source=/tmp/x.sqlite;Password=secret"));
    entity->setOnPageOrder(3);
    entity->setIsPKSurrogate(true);
    entity->Save();
    EXPECT_FALSE(entity->IsDirty());
    // The column is read with SQL because the model's getter gives the readable string back. The
    // stored text must differ from it, while the Load below must return the original, password
    // included.
    const QString stored = db.scalar(QStringLiteral("SELECT db_conn_str FROM entities WHERE entity_id = ?"),
                                     {Variant(entity->Id())})
                               .toString();
    EXPECT_NE(stored, entity->DBConnStr());

    auto loaded = Entity::create();
    loaded->Load(entity->Id());
    EXPECT_FALSE(loaded->IsDirty());
    EXPECT_EQ(loaded->DatapageId(), page->Id());
    EXPECT_EQ(loaded->EntityName(), QStringLiteral("Books"));
    EXPECT_EQ(loaded->TableName(), QStringLiteral("tBooks"));
    EXPECT_EQ(loaded->PKColumn(), QStringLiteral("BookId"));
    EXPECT_EQ(loaded->InitString(), QStringLiteral("<tr class=\"book\">"));
    EXPECT_EQ(loaded->DBConnStr(), entity->DBConnStr());
    EXPECT_EQ(loaded->OnPageOrder(), 3);
    EXPECT_TRUE(loaded->IsPKSurrogate());
    // The two default meta columns were not touched above, yet they must survive the round trip
    // too.
    EXPECT_EQ(loaded->SelectedMetaFields()->Count(), 2);
}

TEST_F(EntityPersistence, ClearTextConnectionStringLoadsUnchanged)
{
    auto page = savedPage();
    auto entity = savedEntity(page, QStringLiteral("Books"));
    // Writes a readable string straight into the column, a form Save does not produce. Load has to
    // accept it as it is and not treat it as a stored form to be converted.
    db.exec(
        QStringLiteral("UPDATE entities SET db_conn_str = 'Provider=SQLite;Data Source=a.sqlite' WHERE entity_id = ?"),
        {Variant(entity->Id())});
    auto loaded = Entity::create();
    loaded->Load(entity->Id());
    EXPECT_EQ(loaded->DBConnStr(), QStringLiteral("Provider=SQLite;Data Source=a.sqlite"));
}

TEST_F(EntityPersistence, NegativeOnPageOrderOnInsertLoadsAsZero)
{
    auto page = savedPage();
    auto entity = Entity::create();
    entity->setDatapageId(page->Id());
    // The value is accepted by the setter and the insert; only the reloaded dataset shows 0 in
    // place of -4.
    entity->setOnPageOrder(-4);
    entity->Save();
    auto loaded = Entity::create();
    loaded->Load(entity->Id());
    EXPECT_EQ(loaded->OnPageOrder(), 0);
}

TEST_F(EntityPersistence, NewRowWithoutDatapageIdRaisesAndStaysDirty)
{
    auto entity = Entity::create();
    EXPECT_EQ(raisedFailure([&] { entity->Save(); }).number(), qint32(0x058808BE));
    // A failed Save must leave the dirty flag set, or the dataset would pass for stored although
    // no row was written.
    EXPECT_TRUE(entity->IsDirty());
}

TEST_F(EntityPersistence, AllChildrenIsHeldAndChildrenOnPageIsReadAgain)
{
    auto page = savedPage();
    auto other = savedPage(QStringLiteral("Other"));
    auto parent = savedEntity(page, QStringLiteral("Parent"));
    // Saves a child of parent on the given datapage. Parent and position are set before the one
    // Save, so they go in with the insert.
    auto makeChild = [&](const std::shared_ptr<DataPage>& on, const QString& name, qint16 order) {
        auto child = Entity::create();
        child->setDatapageId(on->Id());
        child->setEntityName(name);
        child->setParentEntityID(parent->Id());
        child->setOnPageOrder(order);
        child->Save();
    };
    // Saved in the order 2, 1 so that the expected "first", "second" below can only come from
    // sorting by OnPageOrder, not from the order of insertion.
    makeChild(page, QStringLiteral("second"), 2);
    makeChild(page, QStringLiteral("first"), 1);
    makeChild(other, QStringLiteral("elsewhere"), 3);

    // Compares the collections themselves, not their contents: two calls must give the same
    // object. Its count of 3 includes the child on the other datapage.
    EXPECT_EQ(parent->AllChildren(), parent->AllChildren());
    EXPECT_EQ(parent->AllChildren()->Count(), 3);
    auto onPage = parent->ChildrenOnPage();
    // Here each call must give a new collection. The first one is still held in onPage, so the two
    // cannot share an address by chance.
    EXPECT_NE(onPage, parent->ChildrenOnPage());
    ASSERT_EQ(onPage->Count(), 2);
    EXPECT_EQ(onPage->Item(Variant(qint32(1)))->EntityName(), QStringLiteral("first"));
    EXPECT_EQ(onPage->Item(Variant(qint32(2)))->EntityName(), QStringLiteral("second"));
    // The parent's id was saved with the child, but a child read this way has no parent object
    // attached.
    EXPECT_EQ(onPage->Item(Variant(qint32(1)))->ParentEntity(), nullptr);
}

TEST_F(EntityPersistence, IsColNameUniqueComparesExactly)
{
    auto entity = Entity::create();
    entity->setTableName(QStringLiteral("Books"));
    auto field = entity->Attributes()->Add(Attrib::create());
    // The name is set after the field was added, so the uniqueness check has to read the field's
    // current name. Empty, the table's own name and an existing column are refused; "TITLE" passes
    // because case counts.
    field->setColumnName(QStringLiteral("Title"));
    EXPECT_FALSE(entity->IsColNameUnique(QString()));
    EXPECT_FALSE(entity->IsColNameUnique(QStringLiteral("Books")));
    EXPECT_FALSE(entity->IsColNameUnique(QStringLiteral("Title")));
    EXPECT_TRUE(entity->IsColNameUnique(QStringLiteral("TITLE")));
}

TEST_F(EntityPersistence, DeleteRemovesIdFromBothCollections)
{
    auto page = savedPage();
    auto stored = savedEntity(page, QStringLiteral("Books"));
    savedEntity(page, QStringLiteral("Authors"));
    // A fresh copy is loaded so that both datasets, saved after the datapage, are found through
    // it.
    auto loaded = DataPage::create();
    loaded->Load(page->Id());
    ASSERT_EQ(loaded->Entities()->Count(), 2);
    ASSERT_EQ(loaded->RootEntities()->Count(), 2);
    // The dataset is fetched by id from Entities only, yet its Delete must also take it out of
    // RootEntities: both counts go from 2 to 1, and one row is left in the table.
    loaded->Entities()->Item(Variant(stored->Id()))->Delete();
    EXPECT_EQ(loaded->Entities()->Count(), 1);
    EXPECT_EQ(loaded->RootEntities()->Count(), 1);
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM entities")).toInt32(), 1);
}

TEST_F(EntityPersistence, SurrogateKeyClearsKeyField)
{
    auto entity = Entity::create();
    auto field = entity->Attributes()->Add(Attrib::create());
    // The field is made the key first, so the setter below has something to clear. A surrogate key
    // and a key field exclude each other, which leaves PKAttribute null.
    field->setIsPK(true);
    entity->setIsPKSurrogate(true);
    EXPECT_FALSE(field->IsPK());
    EXPECT_EQ(entity->PKAttribute(), nullptr);
}

}  // namespace
