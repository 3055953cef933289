/*
 * Checks that the model turns a recordset into fixed display texts and keeps its own copy of the
 * rows. The sample rows cover null, empty, boolean, numeric and date values, and the second test
 * closes the source to prove that the model no longer needs it.
 */
#include <gtest/gtest.h>

#include <QLocale>

#include "editor/shell/RecordsetModel.h"
#include "platform/runtime/Date.h"

namespace {

using db::FieldInfo;
using db::FieldType;

// The second row holds an integer in the Double column and an empty Variant where the first has a
// null, so both variants of a missing name and of a number are shown.
db::Recordset sample()
{
    return db::Recordset::fromRows(
        {FieldInfo::make("datapage_id", FieldType::VarChar), FieldInfo::make("Name", FieldType::VarChar),
         FieldInfo::make("Active", FieldType::Boolean), FieldInfo::make("Price", FieldType::Double),
         FieldInfo::make("Modified_Date", FieldType::Date)},
        {{Variant("A1"), Variant::null(), Variant(true), Variant(87.5), Variant(Date::fromParts(2024, 3, 5))},
         {Variant("B2"), Variant(), Variant(false), Variant(qint32(3)), Variant(Date::fromParts(2024, 3, 5, 14, 7, 9))}});
}

TEST(RecordsetModel, ShowsTheCopiedRowsByTheDisplayRules)
{
    const QLocale before;
    // German writes a decimal comma, so a model that followed the default locale while copying
    // would give 87,5 and not 87.5. The old default is put back before the first assertion,
    // because a failing ASSERT leaves the test at once.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    db::Recordset rs = sample();
    RecordsetModel model(rs);
    QLocale::setDefault(before);

    ASSERT_EQ(model.rowCount(), 2);
    ASSERT_EQ(model.columnCount(), 5);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Name"));
    EXPECT_EQ(model.column(QStringLiteral("datapage_id")), 0);
    const QStringList row0 = {"A1", "", "True", "87.5", "2024-03-05 00:00:00"};
    const QStringList row1 = {"B2", "", "False", "3", "2024-03-05 14:07:09"};
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(model.data(model.index(0, c)).toString(), row0[c]) << c;
        EXPECT_EQ(model.data(model.index(1, c)).toString(), row1[c]) << c;
        EXPECT_FALSE(model.flags(model.index(0, c)) & Qt::ItemIsEditable);
    }
}

TEST(RecordsetModel, LaterChangesToTheRecordsetDoNotShow)
{
    db::Recordset rs = db::Recordset::fromRows({FieldInfo::make("v", FieldType::VarChar)}, {{Variant("one")}});
    RecordsetModel model(rs);
    // After the close the rows can only come from the model's own copy.
    rs.close();
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.data(model.index(0, 0)).toString(), QStringLiteral("one"));
}

}  // namespace
