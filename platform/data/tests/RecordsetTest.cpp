/*
 * Exercises an in-memory recordset: its cursor, edits, deletions, error numbers and shared copies.
 * Most tests start from the same three-row recordset, built without a database, then move the
 * cursor and compare what the current row yields. Expected failures run through a helper that
 * turns a thrown Failure into its number, so they can be compared with the err constants. The
 * steps within a test depend on each other, because the cursor and row changes carry over from one
 * check to the next.
 */
#include <gtest/gtest.h>

#include "platform/data/DataErrors.h"
#include "platform/data/Recordset.h"
#include "platform/runtime/Failure.h"

using namespace db;

namespace {

// Returns 0 when nothing is thrown, so an expected error that fails to occur shows up as a
// mismatch. Exceptions other than Failure pass through to the test framework.
qint32 errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Failure& e) {
        return e.number();
    }
    return 0;
}

Recordset people()
{
    Recordset rs;
    // Fields must be appended before open(); appending to an open recordset raises
    // kNotAllowedInContext.
    rs.appendField(QStringLiteral("Id"), FieldType::Integer);
    rs.appendField(QStringLiteral("Name"), FieldType::VarChar, 50);
    rs.open();
    // The lower-case names match "Id" and "Name", since field lookup ignores case.
    rs.addNew({QStringLiteral("id"), QStringLiteral("name")}, {qint32(1), QStringLiteral("Ann")});
    // Row 2 is built step by step and gets only an Id, which leaves its Name Null for a later
    // test.
    rs.addNew();
    rs.setValue(QStringLiteral("Id"), qint32(2));
    rs.update();
    rs.addNew({QStringLiteral("Id"), QStringLiteral("Name")}, {qint32(3), QStringLiteral("Cy")});
    return rs;
}

TEST(Recordset, WriteByPositionLeavesTheCursor)
{
    Recordset rs = people();
    rs.moveFirst();
    rs.moveNext();
    rs.moveNext();
    rs.movePrevious();
    rs.deleteRow();  // row 2 is gone; positions count the rows left
    rs.moveFirst();
    // With row 2 deleted, position 2 is the row whose Id is 3, so "Cy" becomes "Cyd" while the
    // cursor stays on Ann.
    rs.update(2, {QStringLiteral("Name")}, {QStringLiteral("Cyd")});
    EXPECT_EQ(rs.absolutePosition(), 1);
    EXPECT_EQ(rs.value(QStringLiteral("Name")), Variant(QStringLiteral("Ann")));
    rs.moveNext();
    EXPECT_EQ(rs.value(QStringLiteral("Name")), Variant(QStringLiteral("Cyd")));
    // Two rows remain, so position 3 does not exist. Neither failed update moves the cursor from
    // position 2.
    EXPECT_EQ(errorOf([&] { rs.update(3, {QStringLiteral("Name")}, {QStringLiteral("x")}); }), err::kNoCurrentRecord);
    EXPECT_EQ(errorOf([&] { rs.update(1, {QStringLiteral("Nope")}, {QStringLiteral("x")}); }), err::kItemNotFound);
    EXPECT_EQ(rs.absolutePosition(), 2);
}

TEST(Recordset, UnboundRecordsetCollectsRowsInMemory)
{
    Recordset rs = people();
    EXPECT_EQ(rs.recordCount(), 3);
    EXPECT_EQ(rs.fields()[1].definedSize, 50);
    rs.moveFirst();
    EXPECT_FALSE(rs.bof());
    EXPECT_EQ(rs.value(QStringLiteral("NAME")), Variant(QStringLiteral("Ann")));
    rs.moveNext();
    EXPECT_EQ(rs.value(QStringLiteral("Name")), Variant::null());  // unassigned: Null, not Empty
    rs.moveLast();
    EXPECT_EQ(rs.absolutePosition(), 3);
    rs.moveNext();
    EXPECT_TRUE(rs.eof());
    // Stepping back from EOF lands on the last row, Id 3, not the one before it.
    rs.movePrevious();
    EXPECT_EQ(rs.value(0), Variant(qint32(3)));
}

TEST(Recordset, ErrorsCarryTheDataLayerNumbers)
{
    Recordset rs = people();
    Recordset closed;
    closed.appendField(QStringLiteral("x"), FieldType::Integer);
    // Order matters: "field after EOF" leaves the shared cursor past the last row, which "move
    // past EOF" needs in order to fail.
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"duplicate field", [] {
             Recordset r;
             r.appendField(QStringLiteral("a"), FieldType::Integer);
             r.appendField(QStringLiteral("A"), FieldType::VarChar);
         }},
        {"unknown field", [&] { rs.value(QStringLiteral("nope")); }},
        {"field after EOF", [&] {
             rs.moveLast();
             rs.moveNext();
             rs.value(0);
         }},
        {"move past EOF", [&] { rs.moveNext(); }},
        {"closed", [&] { closed.recordCount(); }},
        {"append to open", [&] { rs.appendField(QStringLiteral("late"), FieldType::Integer); }},
        {"edit read-only", [] { Recordset::fromRows({FieldInfo::make(QStringLiteral("a"), FieldType::Integer)}, {}).addNew(); }},
    };
    // Matched to the cases by index, so a case added or moved above needs the same change here.
    const std::vector<qint32> expected = {err::kDuplicateName, err::kItemNotFound, err::kNoCurrentRecord,
                                          err::kNoCurrentRecord, err::kObjectClosed, err::kNotAllowedInContext,
                                          err::kNotUpdatable};
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(errorOf(cases[i].second), expected[i]) << cases[i].first;
}

TEST(Recordset, DeletedRowStaysCurrentUntilTheCursorMoves)
{
    Recordset rs = people();
    rs.moveFirst();
    rs.moveNext();
    rs.deleteRow();
    EXPECT_EQ(errorOf([&] { rs.value(0); }), err::kRowDeleted);
    // The count drops at once, though the cursor still rests on the deleted row.
    EXPECT_EQ(rs.recordCount(), 2);
    rs.moveNext();
    EXPECT_EQ(rs.value(0), Variant(qint32(3)));
    rs.movePrevious();
    EXPECT_EQ(rs.value(0), Variant(qint32(1)));
}

TEST(Recordset, CancelUpdateRestoresReadValues)
{
    Recordset rs = people();
    rs.moveFirst();
    rs.setValue(QStringLiteral("Name"), QStringLiteral("Bob"));
    EXPECT_TRUE(rs.editPending());
    rs.cancelUpdate();
    EXPECT_EQ(rs.value(QStringLiteral("Name")), Variant(QStringLiteral("Ann")));
    rs.addNew();
    rs.cancelUpdate();
    // Cancelling the new row discards it and returns the cursor to the row that was current before
    // addNew().
    EXPECT_EQ(rs.recordCount(), 3);
    EXPECT_EQ(rs.value(0), Variant(qint32(1)));
}

TEST(Recordset, CopiesShareOneRecordset)
{
    Recordset a = people();
    Recordset b = a;
    b.moveLast();
    EXPECT_EQ(a.value(0), Variant(qint32(3)));
    b.close();
    EXPECT_FALSE(a.isOpen());
    EXPECT_TRUE(a.sameAs(b));
}

TEST(Recordset, EmptyResultIsAtBothEnds)
{
    const Recordset rs = Recordset::fromRows({FieldInfo::make(QStringLiteral("a"), FieldType::Integer)}, {});
    EXPECT_TRUE(rs.bof());
    EXPECT_TRUE(rs.eof());
    EXPECT_EQ(rs.recordCount(), 0);
    EXPECT_EQ(rs.absolutePosition(), 0);
    EXPECT_EQ(rs.field(QStringLiteral("a")).type(), qint32(FieldType::Integer));  // described without a row
    // The field can be described without a row, but reading its value needs a current one.
    EXPECT_EQ(errorOf([&] { rs.field(QStringLiteral("a")).value(); }), err::kNoCurrentRecord);
}

}  // namespace
