/*
 * Pins down how a Variant converts, compares, names its type and shares its array. The conversion
 * tests are tables: each row holds an input, the expected result and the expected failure number,
 * where 0 means that nothing is raised and the result is compared. Across the tables 94 stands for
 * Null, 13 for a value of the wrong kind and 6 for a number out of range, so a row checks the sort
 * of failure as well as the fact of it. Two small object classes, one with a default value and one
 * without, cover the conversions of objects.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/runtime/Variant.h"
#include "tests/support/FailureOf.h"

namespace {

// An array is the value that the conversions must refuse with 13; its items differ in type, a Long
// and a String.
VariantArray twoItems() {
    return VariantArray{Variant(qint32(1)), Variant("b")};
}

}  // namespace

namespace testobjects {

// An object whose default value stands for it in conversions.
class Counter : public IObject, public IDefaultValue {
public:
    // Takes any Variant, so that a test can choose whether the default value is numeric ("42",
    // "7") or not ("x").
    explicit Counter(Variant value) : value_(std::move(value)) {}
    Variant defaultValue() const override { return value_; }

private:
    Variant value_;
};

// Has no default value, so converting it to text raises 438. The type name test expects the bare
// class name, without the namespace, so a rename here must be made there too.
class Plain : public IObject {};

}  // namespace testobjects

using testobjects::Counter;
using testobjects::Plain;

// Text is accepted as the words true and false, in any case and with blanks around them, or else
// as a number compared with zero: "-1e3" is -1000 and so True, "&H0" is False. Empty gives False,
// but the empty string is no number and raises 13. The zero date counts as zero.
TEST(Variant, CBoolRules) {
    const struct {
        Variant in;
        bool out;
        qint32 error;
    } cases[] = {
        {Variant(), false, 0},
        {Variant::null(), false, 94},
        {Variant::missing(), false, 13},
        {Variant(true), true, 0},
        {Variant(qint16(0)), false, 0},
        {Variant(qint32(-5)), true, 0},
        {Variant(0.0), false, 0},
        {Variant(0.5), true, 0},
        {Variant("True"), true, 0},
        {Variant("FALSE"), false, 0},
        {Variant("tRuE"), true, 0},
        {Variant(" true "), true, 0},
        {Variant("0"), false, 0},
        {Variant("2"), true, 0},
        {Variant("0.0"), false, 0},
        {Variant("-1e3"), true, 0},
        {Variant("&H0"), false, 0},
        {Variant("yes"), false, 13},
        {Variant(""), false, 13},
        {Variant(Date()), false, 0},
        {Variant(Date::fromParts(2024, 1, 2)), true, 0},
        {Variant(twoItems()), false, 13},
    };
    for (const auto& c : cases) {
        // The row's index, from the distance between its address and the table's start. The loop
        // must therefore bind by reference; a copied row would have an unrelated address.
        SCOPED_TRACE(std::to_string(&c - cases));
        // Starts as the wrong answer, so a successful row passes just when the conversion has
        // really assigned its result.
        bool out = !c.out;
        EXPECT_EQ(failureNumber([&] { out = rt::CBool(c.in); }), c.error);
        if (c.error == 0) {
            EXPECT_EQ(out, c.out);
        }
    }
}

// Halves go to the even neighbour, and the range is checked after rounding. So 32767.4 becomes
// 32767 and fits, while 32767.5 becomes 32768 and overflows; -32768.5 becomes -32768 and fits,
// while -32768.6 becomes -32769 and does not. Hexadecimal text is read as a signed 16-bit pattern
// where it fits one: "&HFFFF" is -1, but "&H10000" is 65536 and overflows. Text too large for a
// double, and NaN, count as overflow rather than as a wrong kind of value.
TEST(Variant, CIntRoundsHalfToEvenAndOverflowsOutsideInt16) {
    const struct {
        Variant in;
        qint16 out;
        qint32 error;
    } cases[] = {
        {Variant(2.5), 2, 0},
        {Variant(3.5), 4, 0},
        {Variant(-2.5), -2, 0},
        {Variant(-3.5), -4, 0},
        {Variant(0.5), 0, 0},
        {Variant(1.5), 2, 0},
        {Variant(2.6), 3, 0},
        {Variant(32767.4), 32767, 0},
        {Variant(32767.5), 0, 6},
        {Variant(-32768.5), -32768, 0},
        {Variant(-32768.6), 0, 6},
        {Variant(qint32(40000)), 0, 6},
        {Variant(true), -1, 0},
        {Variant(), 0, 0},
        {Variant::null(), 0, 94},
        {Variant("2.5"), 2, 0},
        {Variant(" 12 "), 12, 0},
        {Variant("1e3"), 1000, 0},
        {Variant("&HFFFF"), -1, 0},
        {Variant("&H7FFF"), 32767, 0},
        {Variant("&O17"), 15, 0},
        {Variant("&H10000"), 0, 6},
        {Variant("abc"), 0, 13},
        {Variant(""), 0, 13},
        {Variant("1e400"), 0, 6},
        {Variant(std::numeric_limits<double>::quiet_NaN()), 0, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(&c - cases));
        qint16 out = 0;
        EXPECT_EQ(failureNumber([&] { out = rt::CInt(c.in); }), c.error);
        if (c.error == 0) {
            EXPECT_EQ(out, c.out);
        }
    }
}

// The same rounding at the wider limits: 2147483647.5 becomes 2147483648 and overflows, while
// -2147483648.5 goes to the even minimum. The size of a hexadecimal number still decides its sign:
// "&H8000" fits 16 bits and is -32768 even here, "&H10000" needs more and is 65536, and
// "&HFFFFFFFF" fills 32 bits and is -1. Commas may stand between digits of the whole part, but not
// first, last or after the decimal point.
TEST(Variant, CLngRoundsHalfToEvenAndOverflowsOutsideInt32) {
    const struct {
        Variant in;
        qint32 out;
        qint32 error;
    } cases[] = {
        {Variant(2.5), 2, 0},
        {Variant(-2.5), -2, 0},
        {Variant(qint16(-7)), -7, 0},
        {Variant(2147483646.5), 2147483646, 0},
        {Variant(2147483647.5), 0, 6},
        {Variant(-2147483648.5), std::numeric_limits<qint32>::min(), 0},
        {Variant(1e10), 0, 6},
        {Variant("&HFFFFFFFF"), -1, 0},
        {Variant("&H10000"), 65536, 0},
        {Variant("&H8000"), -32768, 0},
        {Variant("&H100000000"), 0, 6},
        {Variant(" -40000.5 "), -40000, 0},
        {Variant(Date::fromParts(1900, 1, 1, 18)), 3, 0},  // 2.75 days
        {Variant("1,000"), 1000, 0},
        {Variant("1,000.5"), 1000, 0},
        {Variant(",1"), 0, 13},
        {Variant("1,"), 0, 13},
        {Variant("1.0,5"), 0, 13},
        {Variant::missing(), 0, 13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(&c - cases));
        qint32 out = 0;
        EXPECT_EQ(failureNumber([&] { out = rt::CLng(c.in); }), c.error);
        if (c.error == 0) {
            EXPECT_EQ(out, c.out);
        }
    }
}

// A "D" marks an exponent just as "E" does, so "1D2" is 100. Too small and too large are treated
// differently: "1e-400" quietly becomes 0, while "1e400" raises 6. A date converts to its days
// since 1899-12-30, which makes 1900-01-01 the number 2.
TEST(Variant, CDblReadsNumericTextInTheCLocale) {
    const struct {
        Variant in;
        double out;
        qint32 error;
    } cases[] = {
        {Variant("1.5"), 1.5, 0},
        {Variant(" -2.5E2 "), -250.0, 0},
        {Variant("1D2"), 100.0, 0},
        {Variant(".5"), 0.5, 0},
        {Variant("5."), 5.0, 0},
        {Variant("+7"), 7.0, 0},
        {Variant("1e-400"), 0.0, 0},
        {Variant("1e400"), 0.0, 6},
        {Variant("1,5"), 15.0, 0},  // a digit-group comma, as in "1,000"
        {Variant("1.5,0"), 0.0, 13},
        {Variant("5-"), 0.0, 13},
        {Variant(), 0.0, 0},
        {Variant(true), -1.0, 0},
        {Variant(Date::fromParts(1900, 1, 1)), 2.0, 0},
        {Variant::null(), 0.0, 94},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(&c - cases));
        // A value that no row expects, so a result that was not assigned shows up.
        double out = -1234.0;
        EXPECT_EQ(failureNumber([&] { out = rt::CDbl(c.in); }), c.error);
        if (c.error == 0) {
            EXPECT_DOUBLE_EQ(out, c.out);
        }
    }
}

// Doubles are written with at most 15 significant digits, which turns 0.1 + 0.2 into "0.3". From
// 1E+15 upwards and at 1E-05 the exponent form is used, with at least two exponent digits; 1e14
// and 0.0001 are still written out. A date at midnight loses its time part, and a time on the zero
// day, 1899-12-30, loses its date part. In failing rows the text is a filler and is not compared.
TEST(Variant, CStrWritesBooleansNumbersAndDates) {
    const struct {
        Variant in;
        const char* out;
        qint32 error;
    } cases[] = {
        {Variant(true), "True", 0},
        {Variant(false), "False", 0},
        {Variant(), "", 0},
        {Variant::null(), "", 94},
        {Variant::missing(), "", 13},
        {Variant(qint16(-7)), "-7", 0},
        {Variant(qint32(123456)), "123456", 0},
        {Variant(1.5), "1.5", 0},
        {Variant(100.0), "100", 0},
        {Variant(-0.0), "0", 0},
        {Variant(1e20), "1E+20", 0},
        {Variant(1e15), "1E+15", 0},
        {Variant(1e14), "100000000000000", 0},
        {Variant(1e-5), "1E-05", 0},
        {Variant(0.0001), "0.0001", 0},
        {Variant(0.1 + 0.2), "0.3", 0},
        {Variant(1.0 / 3.0), "0.333333333333333", 0},
        {Variant(123456789.125), "123456789.125", 0},
        {Variant(Date::fromParts(2024, 3, 5, 14, 7, 9)), "2024-03-05 14:07:09", 0},
        {Variant(Date::fromParts(2024, 3, 5)), "2024-03-05", 0},
        {Variant(Date::fromParts(1899, 12, 30, 14, 7, 9)), "14:07:09", 0},
        {Variant("text"), "text", 0},
        {Variant(twoItems()), "", 13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(&c - cases));
        QString out;
        EXPECT_EQ(failureNumber([&] { out = rt::CStr(c.in); }), c.error);
        if (c.error == 0) {
            EXPECT_EQ(out, QString::fromUtf8(c.out));
        }
    }
}

// Zero of each numeric type, False and the zero date count as empty, but of the texts just the one
// without characters does: " " and "0" do not. Null, a missing argument, Nothing and an array
// without items are not empty either. One second past the zero date is already a value.
TEST(Variant, IsEmptyLikeCoversEmptyBlankTextZeroAndZeroDate) {
    const struct {
        Variant in;
        bool out;
    } cases[] = {
        {Variant(), true},
        {Variant(""), true},
        {Variant(qint16(0)), true},
        {Variant(qint32(0)), true},
        {Variant(0.0), true},
        {Variant(-0.0), true},
        {Variant(false), true},
        {Variant(Date()), true},
        {Variant(" "), false},
        {Variant("0"), false},
        {Variant(true), false},
        {Variant(0.001), false},
        {Variant(Date::fromMsecs(1000)), false},
        {Variant::null(), false},
        {Variant::missing(), false},
        {Variant::nothing(), false},
        {Variant(VariantArray{}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(&c - cases));
        EXPECT_EQ(c.in.isEmptyLike(), c.out);
    }
}

// Asks whether a value is a number, and answers false where a conversion would raise, as for Null,
// Nothing or an object without a default value. It is narrower than CDbl for dates, which convert
// but are not numeric. Empty is numeric while "" is not. Spellings that C's own number parser
// takes, "inf", "nan" and "0x10", are refused, and so is "1e400", which no double can hold. An
// object is judged by its default value.
TEST(Variant, IsNumericRules) {
    const struct {
        Variant in;
        bool out;
    } cases[] = {
        {Variant(), true},
        {Variant(true), true},
        {Variant(qint16(3)), true},
        {Variant(2.5), true},
        {Variant::null(), false},
        {Variant::missing(), false},
        {Variant(Date::fromParts(2024, 1, 1)), false},
        {Variant::nothing(), false},
        {Variant(twoItems()), false},
        {Variant("12"), true},
        {Variant(" \t12 "), true},
        {Variant("-1.5e3"), true},
        {Variant("+.5"), true},
        {Variant("1."), true},
        {Variant("2d-3"), true},
        {Variant("&H1F"), true},
        {Variant("&hff"), true},
        {Variant(" &O17 "), true},
        {Variant(""), false},
        {Variant("   "), false},
        {Variant("."), false},
        {Variant("-"), false},
        {Variant("1e"), false},
        {Variant("e1"), false},
        {Variant("1e+"), false},
        {Variant("&O8"), false},
        {Variant("&H"), false},
        {Variant("&HG"), false},
        {Variant("1,000"), true},
        {Variant("1,,000"), false},
        {Variant("1,"), false},
        {Variant("$5"), false},
        {Variant("5-"), false},
        {Variant("1 2"), false},
        {Variant("inf"), false},
        {Variant("nan"), false},
        {Variant("0x10"), false},
        {Variant("1e400"), false},
        {Variant(std::make_shared<Counter>(Variant("7"))), true},
        {Variant(std::make_shared<Counter>(Variant("x"))), false},
        {Variant(std::make_shared<Plain>()), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(&c - cases));
        EXPECT_EQ(rt::IsNumeric(c.in), c.out);
    }
}

TEST(Variant, ObjectsConvertThroughTheirDefaultValue) {
    const Variant counter(std::make_shared<Counter>(Variant("42")));
    EXPECT_EQ(rt::CInt(counter), 42);
    EXPECT_EQ(rt::CStr(counter), QStringLiteral("42"));
    EXPECT_TRUE(rt::CBool(counter));

    // An object without a default value and no object at all are told apart: 438 for the first, 91
    // for Nothing.
    EXPECT_EQ(failureNumber([] { rt::CStr(Variant(std::make_shared<Plain>())); }), 438);
    EXPECT_EQ(failureNumber([] { rt::CLng(Variant::nothing()); }), 91);
}

// The names do not follow the C++ widths: 16 bits is "Integer" and 32 bits is "Long". A missing
// argument is named "Error", and a null pointer "Nothing".
TEST(Variant, TypeNamesFollowTheOldNames) {
    const struct {
        Variant in;
        const char* name;
    } cases[] = {
        {Variant(), "Empty"},
        {Variant::null(), "Null"},
        {Variant::missing(), "Error"},
        {Variant(true), "Boolean"},
        {Variant(qint16(1)), "Integer"},
        {Variant(qint32(1)), "Long"},
        {Variant(1.0), "Double"},
        {Variant(Date()), "Date"},
        {Variant("a"), "String"},
        {Variant(nullptr), "Nothing"},
        {Variant(std::make_shared<Plain>()), "Plain"},
        {Variant(twoItems()), "Variant()"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.in.typeName(), QString::fromUtf8(c.name));
}

TEST(Variant, ArrayCopiesShareUntilOneIsChanged) {
    Variant a(twoItems());
    Variant b = a;
    EXPECT_EQ(a, b);
    // array() gives write access and must part b from the storage it shares with a; otherwise the
    // change would show in a as well. The reads below go through toArray().
    b.array()[0] = Variant(qint32(9));
    EXPECT_EQ(a.toArray()[0], Variant(qint32(1)));
    EXPECT_EQ(b.toArray()[0], Variant(qint32(9)));
    EXPECT_NE(a, b);
    EXPECT_EQ(failureNumber([] { Variant("x").toArray(); }), 13);
}

// No conversion takes place before comparing, so a 16-bit 1 differs from a 32-bit 1, and Empty
// from Null. Objects are equal when they are the same instance; two separate Plain objects differ
// although neither holds any data.
TEST(Variant, EqualityNeedsTheSameTypeAndObjectIdentity) {
    EXPECT_EQ(Variant(qint16(1)), Variant(qint16(1)));
    EXPECT_NE(Variant(qint16(1)), Variant(qint32(1)));
    EXPECT_NE(Variant(), Variant::null());
    const auto object = std::make_shared<Plain>();
    EXPECT_EQ(Variant(object), Variant(object));
    EXPECT_NE(Variant(object), Variant(std::make_shared<Plain>()));
}
