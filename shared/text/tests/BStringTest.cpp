// BString: 1-based positions, the empty-text search rules, let versus set,
// and errors 5, 6, 28 under the members' labels.
#include <gtest/gtest.h>

#include <functional>

#include "platform/runtime/Failure.h"
#include "shared/text/BString.h"
#include "shared/text/tests/FrameCheck.h"

namespace {

using textcheck::expectFailure;

std::shared_ptr<BString> text(const QString& value)
{
    return BString::create(value);
}

TEST(BStringTest, NewObjectIsEmptyText)
{
    // Built without create and never assigned, so this covers the state before a first value; a
    // search in it gives 0, not an error.
    const auto s = std::make_shared<BString>();
    EXPECT_EQ(s->ToString(), QString());
    EXPECT_EQ(s->Length(), 0);
    EXPECT_EQ(s->IndexOf("x"), 0);
    EXPECT_TRUE(s->Value().isEmpty());
}

TEST(BStringTest, SubStringCutsByStartAndLength)
{
    struct Case {
        qint32 start;
        qint32 length;
        const char* expected;
    };
    // kToEnd asks for the rest of the text. A start past the end gives "", a length past the end
    // is cut, and start 0 passes only because the length is 0.
    const Case cases[] = {
        {3, BString::kToEnd, "cdef"}, {3, 2, "cd"}, {3, 0, ""}, {0, 0, ""},
        {10, 2, ""},                  {5, 10, "ef"}, {1, BString::kToEnd, "abcdef"},
    };
    const auto s = text("abcdef");
    for (const Case& c : cases)
        EXPECT_EQ(s->SubString(c.start, c.length)->ToString(), c.expected) << c.start << "," << c.length;
    EXPECT_EQ(s->CharAt(2)->ToString(), "b");
    // The cuts come back as new objects; the source keeps its text.
    EXPECT_EQ(s->ToString(), "abcdef");
}

// Length -1 is an error although kToEnd is accepted, so kToEnd has to be a different value.
TEST(BStringTest, SubStringRejectsStartBelowOneAndNegativeLength)
{
    const auto s = text("abcdef");
    expectFailure([&] { s->SubString(0, 2); }, 5, "BString.SubString(Start,Length)");
    expectFailure([&] { s->SubString(3, -1); }, 5, "BString.SubString(Start,Length)");
    expectFailure([&] { s->CharAt(0); }, 5, "BString.CharAt(Position)");
}

TEST(BStringTest, RemoveDropsCountUnitsFromStart)
{
    struct Case {
        qint32 startIdx;
        qint32 count;
        const char* expected;
    };
    // Removing 3 units from position 2 drops "bcd" and leaves "aef". A count past the end is cut,
    // and position 7, just behind the last unit, removes nothing.
    const Case cases[] = {{2, 3, "aef"}, {1, 2, "cdef"}, {5, 10, "abcd"}, {7, 1, "abcdef"}};
    const auto s = text("abcdef");
    for (const Case& c : cases)
        EXPECT_EQ(s->Remove(c.startIdx, c.count)->ToString(), c.expected) << c.startIdx;
}

TEST(BStringTest, RemoveOverflowingPositionRaisesOverflow)
{
    const auto s = text("abcdef");
    // The count is valid by itself, but 2 + 2147483647 does not fit 32 bits, so the call fails
    // with 6 instead of being cut like an ordinary large count.
    expectFailure([&] { s->Remove(2, 2147483647); }, 6, "BString.Remove(startIdx,Count)");
}

TEST(BStringTest, SearchesFollowEmptyTextRules)
{
    const auto s = text("abcb");
    // Searches respect case unless told otherwise: "B" is missing from "abcb", and without case it
    // is found at 2.
    EXPECT_EQ(s->IndexOf("B"), 0);
    EXPECT_EQ(s->IndexOf("B", false), 2);
    EXPECT_EQ(s->LastIndexOf("b"), 4);
    EXPECT_EQ(s->LastIndexOf("B", false), 4);
    // An empty search text is found at the first position from the front and at the last from the
    // back; an empty text has no position, so there both give 0.
    EXPECT_EQ(s->IndexOf(""), 1);
    EXPECT_EQ(s->LastIndexOf(""), 4);

    const auto empty = text("");
    EXPECT_EQ(empty->IndexOf(""), 0);
    EXPECT_EQ(empty->LastIndexOf(""), 0);
    EXPECT_EQ(empty->LastIndexOf("a"), 0);
}

TEST(BStringTest, EqualToComparesExactlyOrWithoutCase)
{
    const auto s = text("abc");
    EXPECT_FALSE(s->EqualTo("ABC"));
    EXPECT_TRUE(s->EqualTo("ABC", false));
    // The argument may also be another BString, which is compared by its text and not by identity.
    EXPECT_TRUE(s->EqualTo(text("abc")));
}

TEST(BStringTest, ReplaceStrDoesNotRescanInsertedText)
{
    // The matches at 1 and 3 each become "a". Scanning the result again would shrink it further to
    // "a".
    EXPECT_EQ(text("aaaa")->ReplaceStr("aa", "a")->ToString(), "aa");
    EXPECT_EQ(text("aAa")->ReplaceStr("A", "x", false)->ToString(), "xxx");
    EXPECT_EQ(text("aAa")->ReplaceStr("A", "x")->ToString(), "axa");
    // An empty search text changes nothing and raises no error.
    EXPECT_EQ(text("abc")->ReplaceStr("", "x")->ToString(), "abc");
    EXPECT_EQ(text("abcb")->ReplaceStr("b", "")->ToString(), "ac");

    const auto s = text("abc");
    // Both results are dropped on purpose, to show that the calls leave the object itself alone.
    s->ReplaceStr("b", "x");
    s->ToUpper();
    EXPECT_EQ(s->ToString(), "abc");
}

TEST(BStringTest, TrimRemovesBlanksOnly)
{
    EXPECT_EQ(text("  a b  ")->Trim()->ToString(), "a b");
    // A tab is not a blank: the leading one stays while the trailing space goes.
    EXPECT_EQ(text("\ta ")->Trim()->ToString(), "\ta");
}

TEST(BStringTest, CaseMappingKeepsLength)
{
    EXPECT_EQ(text("aBc")->ToUpper()->ToString(), "ABC");
    EXPECT_EQ(text("AbC")->ToLower()->ToString(), "abc");
    // Full Unicode upper-casing turns the sharp s into "SS" and would give 7 units; the mapping
    // here must keep 6.
    EXPECT_EQ(text(QStringLiteral("stra\u00DFe"))->ToUpper()->Length(), 6);
}

TEST(BStringTest, CompSubStrComparesAtPosition)
{
    const auto s = text("abcdef");
    EXPECT_TRUE(s->CompSubStr("cd", 3));
    // An empty text matches even far behind the end, whereas any other text there is just unequal
    // and raises nothing.
    EXPECT_TRUE(s->CompSubStr("", 99));
    EXPECT_FALSE(s->CompSubStr("x", 99));
    EXPECT_TRUE(s->CompSubStr("CD", 3, false));
    EXPECT_FALSE(s->CompSubStr("CD", 3));
}

TEST(BStringTest, ValueBetweenTokensTakesTextBetweenTokens)
{
    struct Case {
        const char* text;
        qint32 startPosition;
        const char* expected;
    };
    // In the second case the search starts at 3, behind the "<b>" at 2, so the token is not found.
    // A missing end token gives "" too, not the rest of the text.
    const Case cases[] = {
        {"x<b>bold</b>y", 1, "bold"},
        {"x<b>bold</b>y", 3, ""},
        {"x<b></b>", 1, ""},
        {"x<b>bold", 1, ""},
        {"x<B>bold</B>y", 1, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text(c.text)->ValueBetweenTokens("<b>", "</b>", c.startPosition)->ToString(),
                  c.expected)
            << c.text << " from " << c.startPosition;
    }
    EXPECT_EQ(text("x<B>bold</B>y")->ValueBetweenTokens("<b>", "</b>", 1, false)->ToString(), "bold");
}

TEST(BStringTest, ValueBetweenTokensAdvancedFallsBackUnlessAskedForEmpty)
{
    struct Case {
        const char* text;
        bool emptyWhenNotFound;
        const char* expected;
    };
    // Without the flag, a missing start token means "from the beginning" and a missing end token
    // "to the end", so "plain" comes back whole. With the flag, one missing token is enough for
    // "".
    const Case cases[] = {
        {"key=value", false, "value"}, {"key=value", true, ""},
        {"abc;def", false, "abc"},     {"abc;def", true, ""},
        {"k=v;w", false, "v"},         {"plain", false, "plain"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text(c.text)->ValueBetweenTokensAdvanced("=", ";", 1, true, c.emptyWhenNotFound)->ToString(),
                  c.expected)
            << c.text << " " << c.emptyWhenNotFound;
    }
}

TEST(BStringTest, LetCopiesTextAndSetFollowsTheOtherObject)
{
    const auto other = text("one");
    const auto byLet = std::make_shared<BString>();
    // Let reads the other object's text at this moment; the set reference below keeps the object
    // itself and so sees its later changes.
    byLet->setValue(Variant(other));
    const auto bySet = std::make_shared<BString>();
    bySet->setValueRef(other);

    other->setValue("two");
    EXPECT_EQ(byLet->ToString(), "one");
    EXPECT_TRUE(byLet->Value().isString());
    EXPECT_EQ(bySet->ToString(), "two");
    EXPECT_EQ(bySet->IndexOf("w"), 2);
    ASSERT_TRUE(bySet->Value().isObject());
    EXPECT_EQ(bySet->Value().toObject(), other);

    // A let through a chain of set references stores the final text.
    const auto chained = std::make_shared<BString>();
    chained->setValue(Variant(bySet));
    other->setValue("three");
    EXPECT_EQ(chained->ToString(), "two");
}

TEST(BStringTest, NonTextValuesReadAsVariantText)
{
    EXPECT_EQ(BString::create(Variant(qint32(5)))->ToString(), "5");
    EXPECT_EQ(BString::create(Variant(true))->ToString(), "True");
    EXPECT_EQ(BString::create(Variant(true))->Length(), 4);
}

TEST(BStringTest, LoopOfSetReferencesRaisesOutOfStackSpace)
{
    const auto a = std::make_shared<BString>();
    const auto b = std::make_shared<BString>();
    // Each object now takes its text from the other, so reading either one would never end without
    // the limit that raises 28.
    a->setValueRef(b);
    b->setValueRef(a);
    expectFailure([&] { a->ToString(); }, 28, "BString.ToString");
    // A let has to read the final text, so it runs into the same loop, here under the label of the
    // assignment.
    expectFailure([&] { BString::create(Variant(a)); }, 28, "BString.Value(vData)");
    a->setValue(Variant());  // breaks the cycle so both objects are freed
}

}  // namespace
