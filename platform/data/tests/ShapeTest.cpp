/*
 * Checks how Shape::relate attaches child rows to parent rows as a chapter column. Each test
 * builds small in-memory recordsets, relates them on a pair of columns and then walks the parent,
 * reading the chapter of its current row. Moving the parent cursor therefore changes which
 * children are seen. With several levels, the inner pair is related before the outer one.
 */
#include <gtest/gtest.h>

#include "platform/data/DataErrors.h"
#include "platform/data/Shape.h"
#include "platform/runtime/Failure.h"

using namespace db;

namespace {

// Every column is made VarChar, which is enough for tests that compare text keys. Cells may still
// be Null, and an empty row list gives a recordset that has fields only.
Recordset table(const QStringList& names, std::vector<std::vector<Variant>> rows)
{
    std::vector<FieldInfo> fields;
    for (const QString& n : names)
        fields.push_back(FieldInfo::make(n, FieldType::VarChar));
    return Recordset::fromRows(fields, std::move(rows));
}

// Walks from the first row whatever the cursor position was, so the returned list shows the row
// order as well as the content.
QStringList column(Recordset rs, const QString& name)
{
    QStringList out;
    for (rs.moveFirst(); !rs.eof(); rs.moveNext())
        out << rs.value(name).toString();
    return out;
}

TEST(Shape, EachParentRowGetsItsChildrenInChildOrder)
{
    // The middle parent has a Null key, and the children include a Null key and a lower-case "a".
    // Neither of those two children may turn up under any parent.
    Recordset pages = table({QStringLiteral("dp"), QStringLiteral("name")},
                            {{QStringLiteral("A"), QStringLiteral("first")},
                             {Variant::null(), QStringLiteral("no id")},
                             {QStringLiteral("B"), QStringLiteral("second")}});
    const Recordset sets = table({QStringLiteral("set"), QStringLiteral("dp")},
                                 {{QStringLiteral("s3"), QStringLiteral("B")},
                                  {QStringLiteral("s1"), QStringLiteral("A")},
                                  {QStringLiteral("sn"), Variant::null()},
                                  {QStringLiteral("s2"), QStringLiteral("A")},
                                  {QStringLiteral("sa"), QStringLiteral("a")}});
    // Column names match in any case, as "DP" finds "dp", while key values do not, as "a" is no
    // child of "A". Without a name argument the new column is called Chapter1.
    Shape::relate(pages, sets, QStringLiteral("dp"), QStringLiteral("DP"));

    ASSERT_EQ(pages.fieldCount(), 3);
    EXPECT_EQ(pages.fields()[2].name, QStringLiteral("Chapter1"));
    EXPECT_EQ(pages.fields()[2].type, 136);
    EXPECT_EQ(pages.absolutePosition(), 1);
    // The chapter column itself reads as an empty value; the child rows are reached through
    // chapter().
    EXPECT_EQ(pages.value(QStringLiteral("Chapter1")), Variant());
    EXPECT_EQ(column(pages.chapter(QStringLiteral("chapter1")), QStringLiteral("set")),
              (QStringList{QStringLiteral("s1"), QStringLiteral("s2")}));
    pages.moveNext();
    EXPECT_EQ(pages.chapter(QStringLiteral("Chapter1")).recordCount(), 0);  // Null matches nothing
    pages.moveNext();
    EXPECT_EQ(column(pages.chapter(QStringLiteral("Chapter1")), QStringLiteral("set")), QStringList{QStringLiteral("s3")});
}

TEST(Shape, InnerLevelsRelatedFirstNestTheirChapters)
{
    Recordset pages = table({QStringLiteral("dp")}, {{QStringLiteral("A")}});
    Recordset sets = table({QStringLiteral("set"), QStringLiteral("dp")},
                           {{QStringLiteral("s1"), QStringLiteral("A")}, {QStringLiteral("s2"), QStringLiteral("A")}});
    const Recordset fields = table({QStringLiteral("field"), QStringLiteral("set")},
                                   {{QStringLiteral("f1"), QStringLiteral("s2")}, {QStringLiteral("f2"), QStringLiteral("s2")}});
    // Sets receive their Fields chapter first, so that the rows handed to pages in the next call
    // already carry it.
    Shape::relate(sets, fields, QStringLiteral("set"), QStringLiteral("set"), QStringLiteral("Fields"));
    Shape::relate(pages, sets, QStringLiteral("dp"), QStringLiteral("dp"), QStringLiteral("Sets"));

    Recordset inner = pages.chapter(QStringLiteral("Sets"));
    EXPECT_EQ(inner.recordCount(), 2);
    // The inner cursor starts on s1, which no field refers to; both fields belong to s2, one row
    // further on.
    EXPECT_EQ(inner.chapter(QStringLiteral("Fields")).recordCount(), 0);
    inner.moveNext();
    EXPECT_EQ(column(inner.chapter(QStringLiteral("Fields")), QStringLiteral("field")),
              (QStringList{QStringLiteral("f1"), QStringLiteral("f2")}));
}

TEST(Shape, NumbersMatchAcrossWidths)
{
    Recordset parent = Recordset::fromRows({FieldInfo::make(QStringLiteral("id"), FieldType::SmallInt)},
                                           {{Variant(qint16(5))}});
    // Against the key 5 held as a SmallInt, the Double 5.0 and the Integer 5 match by value, but
    // the text "5" does not, which leaves two of three rows.
    const Recordset child = Recordset::fromRows({FieldInfo::make(QStringLiteral("pid"), FieldType::Double)},
                                                {{Variant(5.0)}, {Variant(qint32(5))}, {Variant(QStringLiteral("5"))}});
    Shape::relate(parent, child, QStringLiteral("id"), QStringLiteral("pid"));
    EXPECT_EQ(parent.chapter(QStringLiteral("Chapter1")).recordCount(), 2);
}

TEST(Shape, MissingColumnRaisesItemNotFound)
{
    // Both tables are empty, so the failure comes from looking up the column and not from
    // comparing rows.
    Recordset parent = table({QStringLiteral("a")}, {});
    const Recordset child = table({QStringLiteral("b")}, {});
    try {
        Shape::relate(parent, child, QStringLiteral("a"), QStringLiteral("nope"));
        FAIL() << "no failure";
    } catch (const Failure& f) {
        EXPECT_EQ(f.number(), err::kItemNotFound);
    }
    // A failed relate must leave the parent as it was, without a half-added chapter column.
    EXPECT_EQ(parent.fieldCount(), 1);
}

}  // namespace
