// Transformations: tag cutting with its two errors, truncation, occurrence
// counts, and NormalizeText's line breaks made blanks, checked against the
// reference on random texts and on a generated page, with events pumped
// between passes.
#include <gtest/gtest.h>

#include <QObject>
#include <functional>
#include <memory>
#include <random>

#include "platform/runtime/Dictionary.h"
#include "platform/runtime/Failure.h"
#include "shared/text/Transformations.h"
#include "shared/text/tests/NaiveReplace.h"
#include "shared/text/tests/FrameCheck.h"

namespace {

using textcheck::expectFailure;

const QString kCrLf = QStringLiteral("\r\n");
const QChar kLeftQuote(0x201C);
const QChar kRightQuote(0x201D);
const QString kTagSource = QStringLiteral("GetStringBetweenTagsAndTruncate Function");

TEST(TransformationsTest, StringBetweenTagsIsCutAndTextAdvancesToEndTag)
{
    QString text = "x[B]bold[/b]rest";
    const Variant result = Transformations().GetStringBetweenTagsAndTruncate("[b]", "[/b]", text);
    const auto dict = std::dynamic_pointer_cast<Dictionary>(result.toObject());
    ASSERT_TRUE(dict);
    EXPECT_EQ(dict->keys(), (VariantArray{"StringBetweenTags", "Text"}));
    EXPECT_EQ(dict->value("StringBetweenTags").toString(), "bold");
    EXPECT_EQ(dict->value("Text").toString(), "[/b]rest");
    EXPECT_EQ(text, "[/b]rest");

    QString adjacent = "[b][/b]";
    const Variant empty = Transformations().GetStringBetweenTagsAndTruncate("[b]", "[/b]", adjacent);
    EXPECT_EQ(std::dynamic_pointer_cast<Dictionary>(empty.toObject())->value("StringBetweenTags").toString(), "");
}

TEST(TransformationsTest, MissingTagsRaiseAndLeaveTextUnchanged)
{
    const QString label = "Transformations.GetStringBetweenTagsAndTruncate(StartTag,EndTag,Text)";
    QString endFirst = "a[/b]b[b]c";
    expectFailure([&] { Transformations().GetStringBetweenTagsAndTruncate("[b]", "[/b]", endFirst); },
                  -2147220474, label, "End Tag [/b] Does not exist in text.", kTagSource);
    EXPECT_EQ(endFirst, "a[/b]b[b]c");

    QString noStart = "a[/b]";
    expectFailure([&] { Transformations().GetStringBetweenTagsAndTruncate("[b]", "[/b]", noStart); },
                  -2147220484, label, "Start Tag [b] Does not exist in text.", kTagSource);
    EXPECT_EQ(noStart, "a[/b]");
}

TEST(TransformationsTest, TruncateAfterStringKeepsTextAfterMarker)
{
    QString text = "x ID=42";
    EXPECT_EQ(Transformations().TruncateAfterString("id=", text), "42");
    EXPECT_EQ(text, "42");

    QString absent = "x y";
    EXPECT_EQ(Transformations().TruncateAfterString("id=", absent), "x y");
    EXPECT_EQ(absent, "x y");
}

TEST(TransformationsTest, GetFindCountStopsOnceCountExceedsMax)
{
    struct Case {
        const char* text;
        const char* search;
        qint32 maxCount;
        qint32 expected;
    };
    const Case cases[] = {
        {"abcABC", "abc", -1, 2}, {"abcABC", "abc", 1, 2}, {"abc", "abc", 2, 1},
        {"aaa", "aa", -1, 2},     {"", "a", -1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Transformations().GetFindCount(c.text, c.search, c.maxCount), c.expected)
            << c.text << " " << c.search << " " << c.maxCount;
    }
    EXPECT_EQ(Transformations().CountCRLF("a\r\nb\rc\nd"), 1);
}

TEST(TransformationsTest, NormalizeTextMakesEachLineBreakOneBlank)
{
    const QString cyrillic = QStringLiteral("\u0434\u043E\u043C \u0414\u041E\u041C");
    const QString cjk = QStringLiteral("\u4E2D\u6587");
    struct Case {
        QString text;
        QString expected;
    };
    const Case cases[] = {
        {"red\r\napple", "red apple"},
        {"red\rapple", "red apple"},
        {"red\napple", "red apple"},
        {"a\r\nb\rc\nd", "a b c d"},
        {"a\n\nb", "a  b"},
        {"a\r\rb", "a  b"},
        {"a" + kCrLf.repeated(2) + "b", "a  b"},
        {"a" + kCrLf.repeated(3) + "b", "a   b"},
        {"a" + kCrLf.repeated(4) + "b", "a    b"},
        {"a\n\n\n\nb", "a    b"},
        {"a\n\rb", "a  b"},
        {"a\r\r\nb", "a  b"},
        {"a\r\n\nb", "a  b"},
        {"\r\nab\n", " ab "},
        {"a \r\n b", "a   b"},
        {"<pre>x\n  y\r\n</pre>", "<pre>x   y </pre>"},
        {QString(kLeftQuote) + "x" + kRightQuote + " \"y\"", "\"x\" \"y\""},
        {"", ""},
        {cyrillic + "\r\n" + cjk, cyrillic + " " + cjk},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Transformations().NormalizeText(c.text), c.expected) << c.text.toStdString();
}

TEST(TransformationsTest, NormalizeTextMatchesNaiveReference)
{
    const QString alphabet = QStringLiteral("a\r\n\u201C\u201D\"");
    std::mt19937 rng(7031);
    for (int round = 0; round < 3000; ++round) {
        const int length = std::uniform_int_distribution<int>(0, 24)(rng);
        QString text;
        for (int i = 0; i < length; ++i)
            text += alphabet[std::uniform_int_distribution<int>(0, int(alphabet.size()) - 1)(rng)];
        ASSERT_EQ(Transformations().NormalizeText(text), naive::normalize(text))
            << "round " << round;
    }
}

TEST(TransformationsTest, NormalizeTextOfGeneratedPageMatchesNaiveReference)
{
    const QStringList breaks = {kCrLf, kCrLf.repeated(2), kCrLf.repeated(3), kCrLf.repeated(4),
                                "\n", "\n\n", "\r", "\r\r", "\n\n\n", "\r\n\r"};
    std::mt19937 rng(99);
    QString page;
    while (page.size() < 64 * 1024) {
        const int wordLength = std::uniform_int_distribution<int>(1, 9)(rng);
        for (int i = 0; i < wordLength; ++i)
            page += QChar(u'a' + std::uniform_int_distribution<int>(0, 25)(rng));
        switch (std::uniform_int_distribution<int>(0, 9)(rng)) {
        case 0:
            page += breaks[std::uniform_int_distribution<int>(0, int(breaks.size()) - 1)(rng)];
            break;
        case 1:
            page += QString(kLeftQuote) + QStringLiteral("\u0436") + kRightQuote;
            break;
        default:
            page += ' ';
        }
    }
    EXPECT_EQ(Transformations().NormalizeText(page), naive::normalize(page));
}

TEST(TransformationsTest, NormalizeTextLetsPendingEventsRun)
{
    QObject receiver;
    bool delivered = false;
    QMetaObject::invokeMethod(&receiver, [&] { delivered = true; }, Qt::QueuedConnection);
    EXPECT_FALSE(delivered);
    Transformations().NormalizeText("a\r\nb");
    EXPECT_TRUE(delivered);
}

}  // namespace
