#include <gtest/gtest.h>

#include "platform/runtime/StringFunctions.h"
#include "tests/support/FailureOf.h"

using rt::CompareMethod;

namespace {

QString q(const char* s) {
    return QString::fromUtf8(s);
}

}  // namespace

TEST(StringFunctions, InStrEmptyStringAndStartRules) {
    const struct {
        qsizetype start;
        const char* text;
        const char* find;
        CompareMethod compare;
        qsizetype result;
        qint32 error;
    } cases[] = {
        {1, "abcabc", "bc", CompareMethod::Binary, 2, 0},
        {3, "abcabc", "bc", CompareMethod::Binary, 5, 0},
        {1, "abc", "BC", CompareMethod::Binary, 0, 0},
        {1, "abc", "BC", CompareMethod::Text, 2, 0},
        {1, "abc", "", CompareMethod::Binary, 1, 0},
        {3, "abc", "", CompareMethod::Binary, 3, 0},
        {4, "abc", "", CompareMethod::Binary, 4, 0},   // one past the end still gives start
        {5, "abc", "", CompareMethod::Binary, 0, 0},
        {5, "abc", "c", CompareMethod::Binary, 0, 0},
        {1, "", "", CompareMethod::Binary, 0, 0},      // an empty text finds nothing
        {1, "", "a", CompareMethod::Binary, 0, 0},
        {1, "abc", "abcd", CompareMethod::Binary, 0, 0},
        {0, "abc", "a", CompareMethod::Binary, 0, 5},
        {-1, "abc", "a", CompareMethod::Binary, 0, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(&c - cases));
        qsizetype result = -99;
        EXPECT_EQ(failureNumber([&] { result = rt::InStr(c.start, q(c.text), q(c.find), c.compare); }),
                  c.error);
        if (c.error == 0) {
            EXPECT_EQ(result, c.result);
        }
    }
    EXPECT_EQ(rt::InStr(q("abc"), q("")), 1);
}

TEST(StringFunctions, InStrRevEmptyStringAndStartRules) {
    const struct {
        const char* text;
        const char* find;
        qsizetype start;
        CompareMethod compare;
        qsizetype result;
        qint32 error;
    } cases[] = {
        {"abcabc", "bc", -1, CompareMethod::Binary, 5, 0},
        {"abcabc", "bc", 5, CompareMethod::Binary, 2, 0},   // a match must end by start
        {"abcabc", "bc", 6, CompareMethod::Binary, 5, 0},
        {"abcabc", "BC", -1, CompareMethod::Text, 5, 0},
        {"abcabc", "BC", -1, CompareMethod::Binary, 0, 0},
        {"abc", "", -1, CompareMethod::Binary, 3, 0},
        {"abc", "", 2, CompareMethod::Binary, 2, 0},
        {"abc", "", 4, CompareMethod::Binary, 0, 0},
        {"abc", "a", 4, CompareMethod::Binary, 0, 0},
        {"", "", -1, CompareMethod::Binary, 0, 0},
        {"abc", "abcd", -1, CompareMethod::Binary, 0, 0},
        {"abc", "a", 0, CompareMethod::Binary, 0, 5},
        {"abc", "a", -2, CompareMethod::Binary, 0, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(&c - cases));
        qsizetype result = -99;
        EXPECT_EQ(failureNumber([&] { result = rt::InStrRev(q(c.text), q(c.find), c.start, c.compare); }),
                  c.error);
        if (c.error == 0) {
            EXPECT_EQ(result, c.result);
        }
    }
}

TEST(StringFunctions, MidLeftRightRules) {
    const struct {
        const char* what;
        std::function<QString()> call;
        const char* result;
        qint32 error;
    } cases[] = {
        {"Mid from 2", [] { return rt::Mid(q("abcdef"), 2); }, "bcdef", 0},
        {"Mid 2,3", [] { return rt::Mid(q("abcdef"), 2, 3); }, "bcd", 0},
        {"Mid length beyond end", [] { return rt::Mid(q("abc"), 2, 10); }, "bc", 0},
        {"Mid start beyond end", [] { return rt::Mid(q("abc"), 4); }, "", 0},
        {"Mid length 0", [] { return rt::Mid(q("abc"), 1, 0); }, "", 0},
        {"Mid start 0", [] { return rt::Mid(q("abc"), 0); }, "", 5},
        {"Mid negative length", [] { return rt::Mid(q("abc"), 1, -1); }, "", 5},
        {"Left 2", [] { return rt::Left(q("abc"), 2); }, "ab", 0},
        {"Left beyond end", [] { return rt::Left(q("abc"), 9); }, "abc", 0},
        {"Left negative", [] { return rt::Left(q("abc"), -1); }, "", 5},
        {"Right 2", [] { return rt::Right(q("abc"), 2); }, "bc", 0},
        {"Right beyond end", [] { return rt::Right(q("abc"), 9); }, "abc", 0},
        {"Right negative", [] { return rt::Right(q("abc"), -1); }, "", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QString result;
        EXPECT_EQ(failureNumber([&] { result = c.call(); }), c.error);
        if (c.error == 0) {
            EXPECT_EQ(result, q(c.result));
        }
    }
}

TEST(StringFunctions, ReplaceRules) {
    const struct {
        const char* text;
        const char* find;
        const char* with;
        qsizetype start;
        qsizetype count;
        CompareMethod compare;
        const char* result;
        qint32 error;
    } cases[] = {
        {"abcabc", "b", "x", 1, -1, CompareMethod::Binary, "axcaxc", 0},
        {"abcabc", "", "x", 1, -1, CompareMethod::Binary, "abcabc", 0},   // empty search
        {"abcabc", "b", "x", 1, 1, CompareMethod::Binary, "axcabc", 0},
        {"abcabc", "b", "x", 1, 0, CompareMethod::Binary, "abcabc", 0},
        {"abcabc", "b", "x", 3, -1, CompareMethod::Binary, "caxc", 0},      // starts at start
        {"abcabc", "", "x", 3, -1, CompareMethod::Binary, "cabc", 0},
        {"abc", "b", "x", 4, -1, CompareMethod::Binary, "", 0},
        {"aBcAbC", "b", "_", 1, -1, CompareMethod::Text, "a_cA_C", 0},
        {"aBcAbC", "b", "_", 1, -1, CompareMethod::Binary, "aBcA_C", 0},
        {"aaa", "a", "aa", 1, -1, CompareMethod::Binary, "aaaaaa", 0},      // no rescan
        {"aaaa", "aa", "b", 1, -1, CompareMethod::Binary, "bb", 0},
        {"abc", "b", "", 1, -1, CompareMethod::Binary, "ac", 0},
        {"", "a", "b", 1, -1, CompareMethod::Binary, "", 0},
        {"abc", "b", "x", 0, -1, CompareMethod::Binary, "", 5},
        {"abc", "b", "x", 1, -2, CompareMethod::Binary, "", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(&c - cases));
        QString result;
        EXPECT_EQ(failureNumber([&] {
                      result = rt::Replace(q(c.text), q(c.find), q(c.with), c.start, c.count, c.compare);
                  }),
                  c.error);
        if (c.error == 0) {
            EXPECT_EQ(result, q(c.result));
        }
    }
}

TEST(StringFunctions, TrimRemovesBlanksOnly) {
    const QString text = QStringLiteral("  \t a b \n  ");
    EXPECT_EQ(rt::Trim(text), QStringLiteral("\t a b \n"));
    EXPECT_EQ(rt::LTrim(text), QStringLiteral("\t a b \n  "));
    EXPECT_EQ(rt::RTrim(text), QStringLiteral("  \t a b \n"));
    EXPECT_EQ(rt::Trim(QStringLiteral("   ")), QString());
    EXPECT_EQ(rt::Trim(QStringLiteral("\u00A0x\u00A0")), QStringLiteral("\u00A0x\u00A0"));
}

TEST(StringFunctions, SplitRules) {
    const struct {
        const char* text;
        const char* delimiter;
        qsizetype limit;
        CompareMethod compare;
        QStringList result;
        qint32 error;
    } cases[] = {
        {"a,b,,c", ",", -1, CompareMethod::Binary, {"a", "b", "", "c"}, 0},
        {"a,b,c", ",", 2, CompareMethod::Binary, {"a", "b,c"}, 0},
        {"a,b,c", ",", 1, CompareMethod::Binary, {"a,b,c"}, 0},
        {"a,b,c", ",", 0, CompareMethod::Binary, {}, 0},
        {"", ",", -1, CompareMethod::Binary, {}, 0},
        {"a,b", "", -1, CompareMethod::Binary, {"a,b"}, 0},
        {",a,", ",", -1, CompareMethod::Binary, {"", "a", ""}, 0},
        {"aXbxc", "x", -1, CompareMethod::Text, {"a", "b", "c"}, 0},
        {"aXbxc", "x", -1, CompareMethod::Binary, {"aXb", "c"}, 0},
        {"a b", " ", -1, CompareMethod::Binary, {"a", "b"}, 0},
        {"a", ",", -2, CompareMethod::Binary, {}, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(&c - cases));
        QStringList result;
        EXPECT_EQ(failureNumber([&] { result = rt::Split(q(c.text), q(c.delimiter), c.limit, c.compare); }),
                  c.error);
        if (c.error == 0) {
            EXPECT_EQ(result, c.result);
        }
    }
    EXPECT_EQ(rt::Split(QStringLiteral("a b")), QStringList({"a", "b"}));
    EXPECT_EQ(rt::Join({"a", "", "c"}, QStringLiteral("--")), QStringLiteral("a----c"));
    EXPECT_EQ(rt::Join({"a", "b"}), QStringLiteral("a b"));
}

TEST(StringFunctions, StrCompGivesSignOnly) {
    EXPECT_EQ(rt::StrComp(q("a"), q("b")), -1);
    EXPECT_EQ(rt::StrComp(q("b"), q("a")), 1);
    EXPECT_EQ(rt::StrComp(q("A"), q("a")), -1);
    EXPECT_EQ(rt::StrComp(q("A"), q("a"), CompareMethod::Text), 0);
    EXPECT_EQ(rt::StrComp(q(""), q("")), 0);
}

TEST(StringFunctions, RepeatsAndCase) {
    EXPECT_EQ(rt::Space(3), QStringLiteral("   "));
    EXPECT_EQ(rt::String(3, QStringLiteral("xyz")), QStringLiteral("xxx"));
    EXPECT_EQ(rt::String(0, QChar(u'x')), QString());
    EXPECT_EQ(failureNumber([] { rt::Space(-1); }), 5);
    EXPECT_EQ(failureNumber([] { rt::String(2, QString()); }), 5);
    EXPECT_EQ(rt::UCase(QStringLiteral("aßé")), QStringLiteral("AßÉ"));  // length kept
    EXPECT_EQ(rt::LCase(QStringLiteral("ÄB")), QStringLiteral("äb"));
    EXPECT_EQ(rt::Len(QStringLiteral("a€\U0001F600")), 4);  // UTF-16 units
}
