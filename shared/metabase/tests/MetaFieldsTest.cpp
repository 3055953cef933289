#include <gtest/gtest.h>

#include "platform/data/Connection.h"
#include "shared/metabase/D_CustCols.h"
#include "shared/metabase/MetaField.h"
#include "shared/metabase/MetaFields.h"
#include "shared/metabase/tests/MetabaseTestSupport.h"

using namespace metabase_test;

namespace {

class MetaFieldsStore : public ::testing::Test {
protected:
    // The datasets the assignments belong to.
    void SetUp() override
    {
        db.exec(QStringLiteral("INSERT INTO datapages (datapage_id, display_name) VALUES ('dp-1', 'Prices')"));
        db.exec(QStringLiteral("INSERT INTO entities (entity_id, datapage_id) VALUES "
                               "('ent-1', 'dp-1'), ('ent-2', 'dp-1'), ('ent-9', 'dp-1')"));
    }

    std::shared_ptr<MetaField> loaded(qint32 id) { return std::make_shared<MetaField>()->Load(id); }

    std::shared_ptr<MetaFields> fieldsOf(std::initializer_list<qint32> ids)
    {
        auto fields = std::make_shared<MetaFields>();
        for (qint32 id : ids)
            fields->Add(loaded(id));
        return fields;
    }

    QStringList assignments(const QString& entityId) const
    {
        db::Connection conn = db.connect();
        db::Recordset rs = conn.execute(
            QStringLiteral("SELECT custom_col_id FROM ent_custom_cols WHERE ent_id = ? ORDER BY rowid"),
            {Variant(entityId)});
        QStringList ids;
        if (!(rs.bof() && rs.eof()))
            for (rs.moveFirst(); !rs.eof(); rs.moveNext())
                ids << rs.value(0).toString();
        return ids;
    }

    static QString properties(const MetaField& f)
    {
        return QStringList{QString::number(f.Id()), f.GroupName(), f.DisplayName(), f.Description(),
                           QString::number(f.ColumnLength()), f.ColumnName(), text(f.DataType()), f.DefaultValue(),
                           f.MetadataClassMember()}
            .join(QLatin1Char('|'));
    }

    RulesDbFixture db;
};

}  // namespace

TEST_F(MetaFieldsStore, EveryDialogColumnLoads)
{
    for (qint32 id : {7, 16, 14, 18, 12, 3, 4, 8, 13, 11, 20, 1, 9}) {
        SCOPED_TRACE(id);
        auto f = loaded(id);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->Id(), id);
        EXPECT_FALSE(f->ColumnName().isEmpty());
        EXPECT_GT(f->ColumnLength(), 0);
        EXPECT_TRUE(f->MetadataClassMember().startsWith(QStringLiteral("Meta")));
        EXPECT_TRUE(f->Value().isEmpty());
    }
}

TEST_F(MetaFieldsStore, LoadHoldsTheTypeAsTextAndLeavesNullsAlone)
{
    db.exec(QStringLiteral("UPDATE custom_cols SET datatype_id = 1, default_value = NULL, group_name = NULL "
                           "WHERE custom_col_id = 7"));
    auto f = loaded(7);
    EXPECT_EQ(f->DataType(), Variant(QStringLiteral("1")));
    EXPECT_EQ(f->DefaultValue(), QString());
    EXPECT_EQ(f->GroupName(), QString());
    EXPECT_EQ(f->ColumnName(), QStringLiteral("meta_job_id"));
}

TEST_F(MetaFieldsStore, LoadFailuresChangeNoProperty)
{
    auto f = loaded(16);
    const QString before = properties(*f);

    const Failure missing = failureOf([&] { f->Load(4711); });
    EXPECT_EQ(missing.number(), qint32(0xBC83FFCAu));
    EXPECT_TRUE(missing.description().startsWith(QStringLiteral("The specified Custom Column Id does not exist.")));
    EXPECT_TRUE(missing.description().contains(QStringLiteral("Metafield.Load")));
    EXPECT_TRUE(missing.description().contains(QStringLiteral("MetaField.Load")));
    EXPECT_EQ(properties(*f), before);

    // A store that holds the definition twice.
    db::Procedure twice;
    twice.name = QStringLiteral("usp_CustCol_Get");
    twice.params = {{QStringLiteral("@custom_col_id"), db::ParamType::Int}};
    twice.body = [](db::Connection& conn, const std::vector<Variant>& args, db::CursorMode mode) {
        return conn.execute(QStringLiteral("SELECT * FROM custom_cols WHERE custom_col_id = ? UNION ALL "
                                           "SELECT * FROM custom_cols WHERE custom_col_id = ?"),
                            {args.at(0), args.at(0)}, mode);
    };
    std::optional<db::Procedure> original = db::ProcedureRegistry::instance().add(twice);
    const Failure duplicated = failureOf([&] { f->Load(7); });
    db::ProcedureRegistry::instance().add(*original);
    EXPECT_EQ(duplicated.number(), qint32(0xBC83FFCBu));
    EXPECT_TRUE(duplicated.description().startsWith(
        QStringLiteral("Data consistency error within the database.  There is more than one Custom Column with "
                       "that ID.")));
    EXPECT_EQ(properties(*f), before);
}

TEST_F(MetaFieldsStore, NumbersArePositionsAndTextsAreKeys)
{
    auto fields = fieldsOf({16, 3});
    EXPECT_EQ(fields->Item(Variant(qint32(1)))->Id(), 16);
    EXPECT_EQ(fields->Item(Variant("3"))->Id(), 3);
    EXPECT_EQ(failureNumber([&] { fields->Item(Variant(qint32(3))); }), 9);
    EXPECT_EQ(failureNumber([&] { fields->Add(loaded(16)); }), 457);
    EXPECT_EQ(fields->Count(), 2);
    fields->Clear();
    EXPECT_EQ(fields->Count(), 0);
}

TEST_F(MetaFieldsStore, FieldListHasOneTextFieldPerMemberInOrder)
{
    db.exec(QStringLiteral("INSERT INTO custom_cols (custom_col_id, column_name, column_length) VALUES "
                           "(101, 'A', 512), (102, 'B', 36), (103, 'a', 10)"));
    const db::Recordset rs = fieldsOf({101, 102})->GetCustomColsRecordset();
    ASSERT_EQ(rs.fields().size(), 2u);
    EXPECT_EQ(rs.fields()[0].name, QStringLiteral("A"));
    EXPECT_EQ(rs.fields()[0].type, 200);
    EXPECT_EQ(rs.fields()[0].definedSize, 512);
    EXPECT_EQ(rs.fields()[1].name, QStringLiteral("B"));
    EXPECT_EQ(rs.fields()[1].definedSize, 36);
    EXPECT_FALSE(rs.isOpen());

    EXPECT_EQ(failureNumber([&] { fieldsOf({101, 103})->GetCustomColsRecordset(); }), 3367);
    EXPECT_EQ(MetaFields().GetCustomColsRecordset().fields().size(), 0u);
}

TEST_F(MetaFieldsStore, SaveAllDeletesThenInsertsInOrderWithBoundValues)
{
    db.exec(QStringLiteral("INSERT INTO ent_custom_cols VALUES ('ent-1', 16), ('ent-2', 3)"));
    ProcedureRecorder recorder({QStringLiteral("usp_CustCol_DelAllForEnt"), QStringLiteral("usp_CustCol_InsForEnt")});
    EXPECT_TRUE(fieldsOf({7, 20})->SaveAll(QStringLiteral("ent-1")));
    EXPECT_EQ(recorder.calls, (QStringList{QStringLiteral("usp_CustCol_DelAllForEnt(ent-1:String)"),
                                           QStringLiteral("usp_CustCol_InsForEnt(ent-1:String,7:Long)"),
                                           QStringLiteral("usp_CustCol_InsForEnt(ent-1:String,20:Long)")}));
    EXPECT_EQ(assignments(QStringLiteral("ent-1")), (QStringList{QStringLiteral("7"), QStringLiteral("20")}));
    EXPECT_EQ(assignments(QStringLiteral("ent-2")), QStringList{QStringLiteral("3")});
}

TEST_F(MetaFieldsStore, SaveAllOfNoMembersDeletesEveryAssignment)
{
    db.exec(QStringLiteral("INSERT INTO ent_custom_cols VALUES ('ent-1', 16), ('ent-1', 3)"));
    EXPECT_TRUE(MetaFields().SaveAll(QStringLiteral("ent-1")));
    EXPECT_TRUE(assignments(QStringLiteral("ent-1")).isEmpty());
}

TEST_F(MetaFieldsStore, FailedInsertKeepsTheOldAssignments)
{
    db.exec(QStringLiteral("INSERT INTO ent_custom_cols VALUES ('ent-1', 16), ('ent-1', 3)"));
    refuse(db, QStringLiteral("INSERT"), QStringLiteral("ent_custom_cols"), QStringLiteral("NEW.custom_col_id = 20"),
           QStringLiteral("column 20 refused"));
    const Failure f = failureOf([&] { fieldsOf({7, 20})->SaveAll(QStringLiteral("ent-1")); });
    EXPECT_NE(f.number(), 0);
    EXPECT_TRUE(f.description().contains(QStringLiteral("column 20 refused")));
    EXPECT_TRUE(f.description().contains(QStringLiteral("MetaFields.SaveAll")));
    EXPECT_EQ(assignments(QStringLiteral("ent-1")), (QStringList{QStringLiteral("16"), QStringLiteral("3")}));
}

TEST_F(MetaFieldsStore, NewDatasetStartsWithTheDefaultColumns)
{
    auto fields = std::make_shared<MetaFields>();
    db::Recordset rs = D_CustCols().GetDefaults();
    for (rs.moveFirst(); !rs.eof(); rs.moveNext())
        fields->Add(std::make_shared<MetaField>()->Load(rs.value(QStringLiteral("custom_col_id")).toInt32()));
    ASSERT_EQ(fields->Count(), 2);
    EXPECT_EQ(fields->Item(Variant(qint32(1)))->Id(), 20);
    EXPECT_EQ(fields->Item(Variant(qint32(2)))->Id(), 13);
}

TEST_F(MetaFieldsStore, AssignmentsReadBackInStoredOrder)
{
    fieldsOf({20, 1, 9})->SaveAll(QStringLiteral("ent-9"));
    db::Recordset rs = D_CustCols().GetCustColsForEnt(QStringLiteral("ent-9"));
    QStringList ids;
    for (rs.moveFirst(); !rs.eof(); rs.moveNext())
        ids << rs.value(0).toString();
    EXPECT_EQ(ids, (QStringList{QStringLiteral("20"), QStringLiteral("1"), QStringLiteral("9")}));
}
