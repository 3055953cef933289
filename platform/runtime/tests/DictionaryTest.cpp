#include <gtest/gtest.h>

#include "platform/runtime/Dictionary.h"
#include "tests/support/FailureOf.h"

namespace {

QString keysText(const Dictionary& d) {
    QStringList parts;
    for (const Variant& k : d.keys())
        parts.append(rt::CStr(k));
    return parts.join(u',');
}

}  // namespace

TEST(Dictionary, KeepsInsertionOrder) {
    Dictionary d;
    d.add("b", qint32(1));
    d.add("a", qint32(2));
    d.add(qint32(3), "three");
    EXPECT_EQ(d.count(), 3);
    EXPECT_EQ(keysText(d), QStringLiteral("b,a,3"));
    EXPECT_EQ(d.items()[2], Variant("three"));
}

TEST(Dictionary, KeysCompareByValueAndCaseByMode) {
    const struct {
        rt::CompareMethod mode;
        Variant first;
        Variant second;
        bool same;
    } cases[] = {
        {rt::CompareMethod::Binary, Variant("Key"), Variant("KEY"), false},
        {rt::CompareMethod::Text, Variant("Key"), Variant("KEY"), true},
        {rt::CompareMethod::Binary, Variant(qint16(1)), Variant(qint32(1)), true},
        {rt::CompareMethod::Binary, Variant(qint32(1)), Variant(1.0), true},
        {rt::CompareMethod::Text, Variant(qint32(1)), Variant("1"), false},
        {rt::CompareMethod::Binary, Variant(Date::fromParts(2024, 1, 1)),
         Variant(Date::fromParts(2024, 1, 1)), true},
        {rt::CompareMethod::Binary, Variant(), Variant(), true},
        {rt::CompareMethod::Binary, Variant(), Variant(""), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(&c - cases));
        Dictionary d;
        d.setCompareMode(c.mode);
        d.add(c.first, "first");
        EXPECT_EQ(d.exists(c.second), c.same);
        EXPECT_EQ(failureNumber([&] { d.add(c.second, "second"); }), c.same ? 457 : 0);
    }
}

TEST(Dictionary, ObjectKeysCompareByIdentity) {
    const auto a = std::make_shared<Dictionary>();
    const auto b = std::make_shared<Dictionary>();
    Dictionary d;
    d.add(Variant(a), "a");
    EXPECT_TRUE(d.exists(Variant(a)));
    EXPECT_FALSE(d.exists(Variant(b)));
}

TEST(Dictionary, ReadingAMissingKeyAddsItWithEmpty) {
    Dictionary d;
    d.add("a", qint32(1));
    EXPECT_TRUE(d.item("b").isEmpty());
    EXPECT_EQ(d.count(), 2);
    EXPECT_EQ(keysText(d), QStringLiteral("a,b"));
    // value() reads without adding.
    EXPECT_TRUE(d.value("c").isEmpty());
    EXPECT_EQ(d.count(), 2);
    EXPECT_EQ(d.value("a"), Variant(qint32(1)));
}

TEST(Dictionary, SetItemReplacesInPlaceKeepingTheFirstKey) {
    Dictionary d;
    d.setCompareMode(rt::CompareMethod::Text);
    d.add("One", qint32(1));
    d.add("Two", qint32(2));
    d.setItem("ONE", qint32(10));
    d.setItem("three", qint32(3));
    EXPECT_EQ(keysText(d), QStringLiteral("One,Two,three"));
    EXPECT_EQ(d.item("one"), Variant(qint32(10)));
}

TEST(Dictionary, RemoveKeepsOrderAndRaisesElementNotFound) {
    Dictionary d;
    for (const char* k : {"a", "b", "c", "d"})
        d.add(k, k);
    d.remove("b");
    EXPECT_EQ(keysText(d), QStringLiteral("a,c,d"));
    EXPECT_EQ(d.item("d"), Variant("d"));
    try {
        d.remove("b");
        FAIL() << "no failure raised";
    } catch (const Failure& f) {
        EXPECT_EQ(f.number(), 32811);
        EXPECT_EQ(f.description(), QStringLiteral("Element not found"));
    }
    d.removeAll();
    EXPECT_EQ(d.count(), 0);
    EXPECT_FALSE(d.exists("a"));
}

TEST(Dictionary, RejectsBadKeysAndModeChangesWhenFilled) {
    Dictionary d;
    EXPECT_EQ(failureNumber([&] { d.add(Variant(VariantArray{}), 1); }), 5);
    EXPECT_EQ(failureNumber([&] { d.add(Variant::missing(), 1); }), 5);
    d.add("a", 1);
    EXPECT_EQ(failureNumber([&] { d.setCompareMode(rt::CompareMethod::Text); }), 5);
    EXPECT_EQ(d.compareMode(), rt::CompareMethod::Binary);
}

TEST(Dictionary, TravelsInAVariant) {
    const Variant v(std::make_shared<Dictionary>());
    EXPECT_EQ(v.typeName(), QStringLiteral("Dictionary"));
}

TEST(Dictionary, PositionalAccessFollowsInsertionOrderAndRemovals)
{
    Dictionary d;
    d.add(Variant("a"), Variant(1));
    d.add(Variant("b"), Variant(2));
    d.add(Variant("c"), Variant(3));
    d.remove(Variant("a"));
    EXPECT_EQ(d.keyAt(0).toString(), "b");
    EXPECT_EQ(d.itemAt(1).toInt32(), 3);
    EXPECT_EQ(failureNumber([&] { d.itemAt(2); }), 9);
    EXPECT_EQ(failureNumber([&] { d.keyAt(-1); }), 9);
}
