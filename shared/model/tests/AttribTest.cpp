#include <gtest/gtest.h>

#include <ostream>

#include "shared/model/Attrib.h"
#include "shared/model/Attributes.h"
#include "shared/model/Entity.h"
#include "shared/model/ModelErrors.h"
#include "shared/model/tests/ModelTestSupport.h"
#include "shared/rulesdb/D_Entity.h"

using namespace model_test;

namespace {

struct PlacementCase {
    qint32 present;
    qint32 index;
    qint32 becomes;
};

void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.present << " fields, index " << c.index; }

class AttributesPlacement : public ModelDbTest, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(AttributesPlacement, NewFieldTakesItsPlace)
{
    const PlacementCase& c = GetParam();
    auto entity = Entity::create();
    auto fields = entity->Attributes();
    for (qint32 i = 0; i < c.present; ++i)
        fields->Add(Attrib::create());
    auto added = fields->Add(Attrib::create(), QStringLiteral("new"), c.index);
    EXPECT_EQ(fields->Item(Variant(c.becomes)), added);
    EXPECT_EQ(fields->Count(), c.present + 1);
}

INSTANTIATE_TEST_SUITE_P(Table, AttributesPlacement,
                         ::testing::Values(PlacementCase{0, 7, 1}, PlacementCase{2, 2, 3}, PlacementCase{3, 2, 2},
                                           PlacementCase{3, 0, 1}, PlacementCase{3, -1, 1},
                                           PlacementCase{3, 5, 4}));

class AttribPersistence : public ModelDbTest {};

TEST_F(AttribPersistence, LoadedFieldsStandInStepOrderAndAreDirty)
{
    auto page = savedPage();
    auto stored = savedEntity(page, QStringLiteral("Books"));
    savedField(stored, QStringLiteral("c"), 3);
    savedField(stored, QStringLiteral("a"), 1);
    savedField(stored, QStringLiteral("b"), 2);
    auto entity = Entity::create();
    entity->Load(stored->Id());
    auto fields = entity->Attributes();
    ASSERT_EQ(fields->Count(), 3);
    EXPECT_EQ(fields->Item(Variant(qint32(1)))->ColumnName(), QStringLiteral("a"));
    EXPECT_EQ(fields->Item(Variant(qint32(2)))->ColumnName(), QStringLiteral("b"));
    EXPECT_EQ(fields->Item(Variant(qint32(3)))->ColumnName(), QStringLiteral("c"));
    EXPECT_TRUE(fields->Item(Variant(qint32(1)))->IsDirty());
    EXPECT_EQ(fields->Item(Variant(qint32(1)))->Entity(), entity);
}

TEST_F(AttribPersistence, IsPKCascadesToDataset)
{
    auto page = savedPage();
    auto entity = savedEntity(page, QStringLiteral("Books"));
    entity->setIsPKSurrogate(true);
    entity->setPKColumn(QStringLiteral("BookId"));
    auto first = Attrib::create();
    auto second = Attrib::create();
    entity->Attributes()->Add(first);
    entity->Attributes()->Add(second, {}, 2);
    first->setColumnName(QStringLiteral("isbn"));
    second->setColumnName(QStringLiteral("title"));

    first->setIsPK(true);
    EXPECT_FALSE(entity->IsPKSurrogate());
    EXPECT_EQ(entity->PKColumn(), QStringLiteral("isbn"));

    second->setIsPK(true);
    EXPECT_FALSE(first->IsPK());
    EXPECT_EQ(entity->PKColumn(), QStringLiteral("title"));

    second->setColumnName(QStringLiteral("renamed"));
    EXPECT_EQ(entity->PKColumn(), QStringLiteral("title"));

    entity->Save();
    first->Save();
    second->Save();
    auto reloaded = Entity::create();
    reloaded->Load(entity->Id());
    ASSERT_TRUE(reloaded->PKAttribute());
    EXPECT_EQ(reloaded->PKAttribute()->Id(), second->Id());
}

TEST_F(AttribPersistence, IsPKWithoutDatasetFailsAndKeepsFlag)
{
    auto field = Attrib::create();
    EXPECT_EQ(raisedFailure([&] { field->setIsPK(true); }).number(), 91);
    EXPECT_FALSE(field->IsPK());
}

struct TypeCase {
    const char* type;
    const char* parameter;
    const char* storedText;
    const char* loadedType;
    const char* loadedParameter;
};

void PrintTo(const TypeCase& c, std::ostream* os) { *os << "'" << c.type << "'"; }

class ColumnTypeStore : public ModelDbTest, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(ColumnTypeStore, TypeAndParameterRoundTrip)
{
    const TypeCase& c = GetParam();
    auto page = savedPage();
    auto entity = savedEntity(page, QStringLiteral("Books"));
    auto field = savedField(entity, QStringLiteral("title"), 1);
    field->setColumnType(QString::fromLatin1(c.type));
    field->setColumnTypeParameter(QString::fromLatin1(c.parameter));
    field->Save();
    if (c.storedText) {
        EXPECT_EQ(db.scalar(QStringLiteral("SELECT column_type FROM attributes WHERE attribute_id = ?"),
                            {Variant(field->Id())})
                      .toString(),
                  QString::fromLatin1(c.storedText));
    } else {
        db.exec(QStringLiteral("UPDATE attributes SET column_type = '' WHERE attribute_id = ?"),
                {Variant(field->Id())});
    }
    auto loaded = Attrib::create();
    loaded->setColumnType(QStringLiteral("before"));
    loaded->setColumnTypeParameter(QStringLiteral("kept"));
    loaded->Load(field->Id());
    EXPECT_EQ(loaded->ColumnType(), QString::fromLatin1(c.loadedType));
    EXPECT_EQ(loaded->ColumnTypeParameter(), QString::fromLatin1(c.loadedParameter));
    EXPECT_FALSE(loaded->IsDirty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, ColumnTypeStore,
    ::testing::Values(TypeCase{"RAW", "", "RAW , ", "RAW", ""},
                      TypeCase{"TEXTTOHTMLEXCEPT", "b,i,p", "TEXTTOHTMLEXCEPT , b,i,p", "TEXTTOHTMLEXCEPT", "b,i,p"},
                      TypeCase{" URL ", " http://x.test/ ", " URL  ,  http://x.test/ ", "URL", "http://x.test/"},
                      TypeCase{"ignored", "", nullptr, "", "kept"}));

TEST_F(AttribPersistence, LoadOfMissingIdFailsAndLeavesField)
{
    auto field = Attrib::create();
    field->setColumnName(QStringLiteral("mine"));
    const QString id = field->Id();
    const Failure f = raisedFailure([&] { field->Load(QStringLiteral("no-such-id")); });
    EXPECT_EQ(f.number(), model::err::kAttribNotFound);
    EXPECT_TRUE(f.description().startsWith(QStringLiteral("The specified Attribute Id does not exist.")));
    EXPECT_EQ(field->Id(), id);
    EXPECT_EQ(field->ColumnName(), QStringLiteral("mine"));
}

TEST_F(AttribPersistence, DeleteAfterDatasetRowIsGoneCompletesSilently)
{
    auto page = savedPage();
    auto entity = savedEntity(page, QStringLiteral("Books"));
    auto field = savedField(entity, QStringLiteral("title"), 1);
    auto loose = Attrib::create();
    loose->Load(field->Id());
    D_Entity().Delete(entity->Id());
    EXPECT_NO_THROW(loose->Delete());
}

TEST_F(AttribPersistence, DeleteRemovesFieldFromItsDataset)
{
    auto page = savedPage();
    auto entity = savedEntity(page, QStringLiteral("Books"));
    savedField(entity, QStringLiteral("title"), 1);
    auto fields = entity->Attributes();
    ASSERT_EQ(fields->Count(), 1);
    fields->Item(Variant(qint32(1)))->Delete();
    EXPECT_EQ(fields->Count(), 0);
    EXPECT_TRUE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM attributes")).toInt32() == 0);
}

TEST_F(AttribPersistence, ItemAndRemoveWithMissingKeyChangeNothing)
{
    auto entity = Entity::create();
    auto fields = entity->Attributes();
    auto field = fields->Add(Attrib::create(), QStringLiteral("k"));
    EXPECT_EQ(fields->Item(Variant(QStringLiteral("nope"))), nullptr);
    EXPECT_EQ(fields->Item(Variant(qint32(2))), nullptr);
    fields->Remove(Variant(QStringLiteral("nope")));
    fields->Remove(Variant(qint32(5)));
    EXPECT_EQ(fields->Count(), 1);
    fields->Remove(Variant(field->Id()));
    EXPECT_EQ(fields->Count(), 0);
}

}  // namespace
