/*
 * Checks property tables through two small classes: Box, a collection with members of several
 * kinds, and Item, the element it holds, which has no enumerator. Each class builds its table once
 * as a function-local static, so the entries hold no instance and every call passes the object to
 * work on. The tests look entries up by name, then read, write, enumerate or invoke through them
 * and compare the outcome with the object's own state.
 */
#include <gtest/gtest.h>

#include <QStringList>
#include <memory>
#include <vector>

#include "platform/reflect/TypeInfo.h"
#include "platform/runtime/Failure.h"

namespace {

class Item : public IReflectable {
public:
    const TypeInfo& typeInfo() const override
    {
        // Built on the first call and kept until the program ends, so pointers returned by
        // property() stay valid between calls.
        static const TypeInfo info = TypeInfo::Builder<Item>(QStringLiteral("Item"))
                                         .text(QStringLiteral("Name"), &Item::name, &Item::setName)
                                         .build();
        return info;
    }
    QString name() const { return name_; }
    void setName(const QString& v) { name_ = v; }

private:
    QString name_;
};

// A scoped enumeration has no implicit conversion to an integer. The table declares it int32, so
// the builder casts the getter's result (On reads as 3), and the setter lambda has to cast the
// number back.
enum class Mode { Off = 0, On = 3 };

class Box : public IReflectable {
public:
    const TypeInfo& typeInfo() const override
    {
        // A pointer to a data member serves as a getter because std::invoke reads the field
        // through it, but it cannot take a value, so the setter is a lambda. The enumerator lambda
        // returns a copy of the vector, so the list being walked is not the box's own.
        static const TypeInfo info =
            TypeInfo::Builder<Box>(QStringLiteral("Box"))
                .boolean(QStringLiteral("IsOpen"), &Box::isOpen_, [](Box& b, bool v) { b.isOpen_ = v; })
                .enumerator([](Box& b) { return b.items_; })
                .int32(QStringLiteral("Mode"), [](const Box& b) { return b.mode_; },
                       [](Box& b, qint32 v) { b.mode_ = Mode(v); })
                .int16(QStringLiteral("Width"), [](const Box& b) { return b.width_; },
                       [](Box& b, qint16 v) { b.width_ = v; })
                .variant(QStringLiteral("Tag"), [](const Box& b) { return b.tag_; },
                         [](Box& b, const Variant& v) { b.tag_ = v; })
                .object(QStringLiteral("First"), [](Box& b) { return b.items_.empty() ? nullptr : b.items_.front(); })
                .int32(QStringLiteral("Count"), [](const Box& b) { return qint32(b.items_.size()); })
                .method(QStringLiteral("Add"), [](Box& b) {
                    b.items_.push_back(std::make_shared<Item>());
                    // The box keeps the new item and the caller shares ownership of the same
                    // object, which the identity checks below rely on.
                    return b.items_.back();
                })
                .build();
        return info;
    }

    bool isOpen_ = false;
    Mode mode_ = Mode::On;
    qint16 width_ = 0;
    Variant tag_;
    std::vector<std::shared_ptr<Item>> items_;
};

TEST(TypeInfo, ListsMembersInInterfaceOrder)
{
    Box box;
    const TypeInfo& info = box.typeInfo();
    EXPECT_EQ(info.typeName(), QStringLiteral("Box"));
    QStringList order;
    for (const Member& m : info.members())
        order << (m.isEnumerator() ? QStringLiteral("<enum>") : m.property.name);
    // The enumerator keeps its place between IsOpen and Mode, as the builder calls were made; it
    // has no name, hence the placeholder.
    EXPECT_EQ(order, QStringList({"IsOpen", "<enum>", "Mode", "Width", "Tag", "First", "Count"}));
    EXPECT_EQ(info.property(u"First")->type, PropType::Object);
    EXPECT_EQ(info.property(u"Mode")->type, PropType::Int32);
}

TEST(TypeInfo, LookupIgnoresAsciiCase)
{
    Box box;
    const TypeInfo& info = box.typeInfo();
    ASSERT_NE(info.property(u"iSoPeN"), nullptr);
    // The entry carries the name as registered, not as it was asked for.
    EXPECT_EQ(info.property(u"iSoPeN")->name, QStringLiteral("IsOpen"));
    EXPECT_EQ(info.property(u"Missing"), nullptr);
    // The call also changes the box: one item afterwards shows that the method ran exactly once.
    EXPECT_NE(info.invoke(box, u"add"), nullptr);
    EXPECT_EQ(box.items_.size(), 1u);
}

TEST(TypeInfo, ReadOnlyEntryHasNoSetter)
{
    Box box;
    // An empty std::function tests false. Calling it would throw std::bad_function_call, so code
    // that writes properties must test set first.
    EXPECT_FALSE(box.typeInfo().property(u"Count")->set);
    EXPECT_FALSE(box.typeInfo().property(u"First")->set);
    EXPECT_TRUE(box.typeInfo().property(u"Width")->set);
}

TEST(TypeInfo, ReadsAndWritesByDeclaredKind)
{
    Box box;
    const TypeInfo& info = box.typeInfo();
    info.property(u"IsOpen")->set(box, Variant(true));
    // A new Box holds On (3), so reading 0 back proves that the write reached the field.
    info.property(u"Mode")->set(box, Variant(qint32(0)));
    // A negative value shows that the sign survives the way through qint16 in both directions.
    info.property(u"Width")->set(box, Variant(qint16(-7)));
    info.property(u"Tag")->set(box, Variant(QStringLiteral("t")));
    EXPECT_EQ(info.property(u"IsOpen")->get(box), Variant(true));
    EXPECT_EQ(info.property(u"Mode")->get(box), Variant(qint32(0)));
    EXPECT_EQ(info.property(u"Width")->get(box), Variant(qint16(-7)));
    EXPECT_EQ(info.property(u"Tag")->get(box), Variant(QStringLiteral("t")));
}

TEST(TypeInfo, EnumeratesItemsAndNestedObjects)
{
    Box box;
    const TypeInfo& info = box.typeInfo();
    // An empty collection gives an empty list and a null First; neither raises.
    EXPECT_TRUE(info.enumerate(box).empty());
    EXPECT_EQ(info.property(u"First")->getObject(box), nullptr);
    auto first = info.invoke(box, u"Add");
    info.invoke(box, u"Add");
    const auto items = info.enumerate(box);
    ASSERT_EQ(items.size(), 2u);
    // Compares pointers: enumeration hands out the stored object itself, converted to the base
    // type, not a copy of it.
    EXPECT_EQ(items[0], first);
    EXPECT_EQ(info.property(u"First")->getObject(box), first);
    EXPECT_EQ(info.property(u"Count")->get(box), Variant(qint32(2)));
}

TEST(TypeInfo, UnknownMethodAndMissingEnumeratorRaise438)
{
    Box box;
    Item item;
    try {
        box.typeInfo().invoke(box, u"Remove");
        // Reached only when nothing was thrown; FAIL() records the failure and returns from the
        // test.
        FAIL();
    } catch (const Failure& f) {
        EXPECT_EQ(f.number(), 438);
    }
    try {
        // Item's builder chain never calls enumerator(), so the table's function is empty and
        // enumerate() raises before touching the object.
        item.typeInfo().enumerate(item);
        FAIL();
    } catch (const Failure& f) {
        EXPECT_EQ(f.number(), 438);
    }
}

}  // namespace
