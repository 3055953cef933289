#include <gtest/gtest.h>

#include "platform/runtime/KeyedCollection.h"
#include "tests/support/FailureOf.h"

namespace {

QString joined(const KeyedCollection<QString>& c) {
    QStringList parts;
    for (const QString& s : c)
        parts.append(s);
    return parts.join(u',');
}

KeyedCollection<QString> abc() {
    KeyedCollection<QString> c;
    c.add(QStringLiteral("a"), QStringLiteral("KeyA"));
    c.add(QStringLiteral("b"));
    c.add(QStringLiteral("c"), QStringLiteral("KeyC"));
    return c;
}

}  // namespace

TEST(KeyedCollection, PositionsAreOneBasedAndKeysIgnoreCase) {
    const auto c = abc();
    EXPECT_EQ(c.count(), 3);
    EXPECT_EQ(c.item(1), QStringLiteral("a"));
    EXPECT_EQ(c.item(3), QStringLiteral("c"));
    EXPECT_EQ(c.item("keyc"), QStringLiteral("c"));
    EXPECT_EQ(c.item(Variant(2.5)), QStringLiteral("b"));  // rounded half to even
    EXPECT_TRUE(c.exists(QStringLiteral("KEYA")));
    EXPECT_FALSE(c.exists(QStringLiteral("b")));
    EXPECT_EQ(joined(c), QStringLiteral("a,b,c"));
}

TEST(KeyedCollection, DuplicateKeyInAnyCaseRaises457AndAddsNothing) {
    auto c = abc();
    EXPECT_EQ(failureNumber([&] { c.add(QStringLiteral("x"), QStringLiteral("KEYA")); }), 457);
    EXPECT_EQ(c.count(), 3);
}

TEST(KeyedCollection, AddBeforeOrAfterByPositionOrKey) {
    auto c = abc();
    c.add(QStringLiteral("x"), QStringLiteral("KeyX"), Variant(qint32(1)));
    c.add(QStringLiteral("y"), {}, {}, Variant("keya"));
    c.add(QStringLiteral("z"), {}, Variant("KEYC"));
    c.add(QStringLiteral("w"), {}, {}, Variant(qint32(6)));
    EXPECT_EQ(joined(c), QStringLiteral("x,a,y,b,z,c,w"));
    // The keys still find their elements after the shifts.
    EXPECT_EQ(c.item("KeyC"), QStringLiteral("c"));
    EXPECT_EQ(c.item("KeyX"), QStringLiteral("x"));
}

TEST(KeyedCollection, RemoveShiftsPositionsAndKeepsKeys) {
    auto c = abc();
    c.remove("KEYA");
    EXPECT_EQ(joined(c), QStringLiteral("b,c"));
    EXPECT_EQ(c.item("KeyC"), QStringLiteral("c"));
    c.remove(1);
    EXPECT_EQ(c.item(1), QStringLiteral("c"));
    EXPECT_FALSE(c.exists(QStringLiteral("KeyA")));
    c.add(QStringLiteral("a2"), QStringLiteral("KeyA"));  // the key is free again
    EXPECT_EQ(c.count(), 2);
    c.clear();
    EXPECT_EQ(c.count(), 0);
}

TEST(KeyedCollection, ErrorsFollowTheOldCollection) {
    auto c = abc();
    const struct {
        const char* what;
        std::function<void()> call;
        qint32 error;
    } cases[] = {
        {"position 0", [&] { c.item(0); }, 9},
        {"position beyond count", [&] { c.item(4); }, 9},
        {"unknown key", [&] { c.item("nope"); }, 5},
        {"Null index", [&] { c.item(Variant::null()); }, 5},
        {"Empty index", [&] { c.item(Variant()); }, 5},
        {"remove position beyond count", [&] { c.remove(4); }, 9},
        {"remove unknown key", [&] { c.remove("nope"); }, 5},
        {"before and after", [&] { c.add("x", {}, Variant(qint32(1)), Variant(qint32(1))); }, 5},
        {"before beyond count", [&] { c.add("x", {}, Variant(qint32(4))); }, 9},
        {"after unknown key", [&] { c.add("x", {}, {}, Variant("nope")); }, 5},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(failureNumber(k.call), k.error);
    }
    EXPECT_EQ(c.count(), 3);
}

TEST(KeyedCollection, NumericTextIsAKeyAndANumberAPosition) {
    KeyedCollection<QString> c;
    c.add(QStringLiteral("sixteen"), QStringLiteral("16"));
    c.add(QStringLiteral("three"), QStringLiteral("3"));
    EXPECT_EQ(c.item(1), QStringLiteral("sixteen"));
    EXPECT_EQ(c.item(QStringLiteral("3")), QStringLiteral("three"));
    EXPECT_EQ(c.item("16"), QStringLiteral("sixteen"));
    EXPECT_EQ(failureNumber([&] { c.item(3); }), 9);
    EXPECT_EQ(failureNumber([&] { c.item(QStringLiteral("1")); }), 5);
}
