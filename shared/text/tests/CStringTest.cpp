// CString: the unit buffer with its capacity rules, substrings, the skip-table
// search with low-byte collisions, the in-place Replace with its rescan rule
// (checked against the reference), the file record, and non-ASCII text.
#include <gtest/gtest.h>

#include <QBuffer>
#include <functional>
#include <random>

#include "platform/runtime/Failure.h"
#include "shared/text/CString.h"
#include "shared/text/tests/NaiveReplace.h"
#include "shared/text/tests/FrameCheck.h"

namespace {

using textcheck::expectFailure;

// Returns a shared pointer so that tests can also wrap the object in a Variant.
std::shared_ptr<CString> make(const QString& value)
{
    auto s = std::make_shared<CString>();
    s->setValue(value);
    return s;
}

TEST(CStringTest, NewObjectIsEmptyWith257Units)
{
    CString s;
    EXPECT_EQ(s.Length(), 0);
    EXPECT_EQ(s.Value(), QString());
    // -1 stands for "no first unit", which no real unit can give.
    EXPECT_EQ(s.Asc(), -1);
    // Capacity is the highest unit index, not the number of units.
    EXPECT_EQ(s.capacity(), 256);  // units 0..256
}

TEST(CStringTest, LengthAssignPadsWithBlanksAndCuts)
{
    const auto s = make("abc");
    EXPECT_EQ(s->Length(), 3);
    EXPECT_EQ(s->Asc(), 97);
    // Growing fills with blanks and not with zero units, so the added part belongs to the text.
    s->setLength(5);
    EXPECT_EQ(s->Value(), "abc  ");
    s->setLength(2);
    EXPECT_EQ(s->Value(), "ab");
    expectFailure([&] { s->setLength(-1); }, 5, "CString.Length(NewValue)", "Invalid length");
}

TEST(CStringTest, CapacityGrowsExactlyAndSetBufferSizeCutsLength)
{
    CString s;
    // 300 units exceed the first 256, and the buffer grows to just that size; the two appended
    // units then make it 302, with no reserve.
    s.setValue(QString(300, 'x'));
    EXPECT_EQ(s.capacity(), 300);
    s.Append("yz");
    EXPECT_EQ(s.capacity(), 302);
    s.SetBufferSize(10);
    EXPECT_EQ(s.Length(), 10);
    EXPECT_EQ(s.Value(), QString(10, 'x'));
    // The shrink kept units 0..10; the units grown back after them read as zero.
    s.SetBufferSize(20);
    // Units 0 to 10 are eleven "x", so the first zero unit has index 11, although Length was cut
    // to 10.
    EXPECT_EQ(s.TrimToNull(), 11);
}

TEST(CStringTest, SubstringReadsOnAbcde)
{
    const auto s = make("abcde");
    // A count beyond the end is cut to what is there; Mid from 6, one past the last unit, gives ""
    // and no error.
    EXPECT_EQ(s->Left(10)->Value(), "abcde");
    EXPECT_EQ(s->Right(2)->Value(), "de");
    EXPECT_EQ(s->Mid(2)->Value(), "bcde");
    EXPECT_EQ(s->Mid(2, 1)->Value(), "b");
    EXPECT_EQ(s->Mid(2, 10)->Value(), "bcde");
    EXPECT_EQ(s->Mid(6)->Value(), "");
}

TEST(CStringTest, SubstringAssignsOverwriteInPlace)
{
    struct Case {
        std::function<void(CString&)> assign;
        const char* expected;
    };
    // An assign overwrites units and never changes the length. It copies the smallest of the
    // count, the new text's length and the room left: "XY" into Left 3 changes two units, "XYZW"
    // into Right 3 loses its last. The last three cases pass a CString instead of a QString.
    const Case cases[] = {
        {[](CString& s) { s.setLeft(3, "XY"); }, "XYcde"},
        {[](CString& s) { s.setRight(3, "XYZW"); }, "abXYZ"},
        {[](CString& s) { s.setMid(2, std::nullopt, "XYZW"); }, "aXYZW"},
        {[](CString& s) { s.setMid(2, 2, "XYZ"); }, "aXYde"},
        {[](CString& s) { s.setMid(6, std::nullopt, "XYZ"); }, "abcde"},
        {[](CString& s) { s.setLeft(3, *make("XY")); }, "XYcde"},
        {[](CString& s) { s.setRight(3, *make("XYZW")); }, "abXYZ"},
        {[](CString& s) { s.setMid(2, 2, *make("XYZ")); }, "aXYde"},
    };
    for (const Case& c : cases) {
        const auto s = make("abcde");
        c.assign(*s);
        EXPECT_EQ(s->Value(), c.expected);
        EXPECT_EQ(s->Length(), 5);
    }
}

TEST(CStringTest, SubstringArgumentErrorsCarryTheirDescriptions)
{
    const auto s = make("abcde");
    expectFailure([&] { s->Mid(0); }, 5, "CString.Mid(StartPos,NumChars)", "Invalid starting position",
                  "CString");
    expectFailure([&] { s->Mid(1, -1); }, 5, "CString.Mid(StartPos,NumChars)", "Invalid length");
    expectFailure([&] { s->setMid(0, 1, "x"); }, 5, "CString.Mid(StartPos,NumChars,NewValue)",
                  "Invalid starting position");
    expectFailure([&] { s->Left(-1); }, 5, "CString.Left(NumChars)", "Invalid length");
    expectFailure([&] { s->setRight(-1, "x"); }, 5, "CString.Right(NumChars,NewValue)", "Invalid length");
    // 2 + 2147483647 overflows 32 bits and raises 6, while a moderate excess such as Mid(2, 10) is
    // merely cut.
    expectFailure([&] { s->Mid(2, 2147483647); }, 6, "CString.Mid(StartPos,NumChars)");
    // The rejected assigns above must not have touched the text.
    EXPECT_EQ(s->Value(), "abcde");
}

TEST(CStringTest, CaseFoldingTouchesAsciiLettersOnly)
{
    // U+00E9 has an upper-case form, U+00C9, so a full Unicode mapping would fail here.
    const auto s = make(QStringLiteral("abc\u00E9"));
    s->UCase();
    EXPECT_EQ(s->Value(), QStringLiteral("ABC\u00E9"));
    s->LCase();
    EXPECT_EQ(s->Value(), QStringLiteral("abc\u00E9"));
}

TEST(CStringTest, ReverseAndAppendToSelf)
{
    // Even and odd lengths are both tried; with an odd one the middle unit keeps its place.
    EXPECT_EQ(make("abcd")->ReverseStr().Value(), "dcba");
    EXPECT_EQ(make("abc")->ReverseStr().Value(), "cba");
    const auto s = make("ab");
    // Source and target share one buffer, which has to grow during the call, so the source must
    // still be read correctly afterwards.
    s->Append(*s);
    EXPECT_EQ(s->Value(), "abab");
    // The same self-append, this time through a Variant that holds the object.
    s->Append(Variant(s));
    EXPECT_EQ(s->Value(), "abababab");
    s->Append(Variant(qint32(7)));
    EXPECT_EQ(s->Value(), "abababab7");
}

TEST(CStringTest, FindAndInstrOnAbcabc)
{
    const auto s = make("abcabc");
    EXPECT_EQ(s->Find("bc"), 2);
    // A start of 3 skips the match at 2, yet the result still counts from the beginning of the
    // text.
    EXPECT_EQ(s->Find("bc", 3), 5);
    EXPECT_EQ(s->Find("BC"), 0);
    // From 5 on only "bc" is left, too short for the search text.
    EXPECT_EQ(s->Find("abc", 5), 0);
    EXPECT_EQ(s->Find("c", 6), 6);
    EXPECT_EQ(s->Instr("ca"), 3);
    // An empty search text returns the start position, even 7 in a text of six units; Find raises
    // 9 for it instead.
    EXPECT_EQ(s->Instr("", 7), 7);
    EXPECT_EQ(s->Instr(*make("bc"), 3), 5);
}

TEST(CStringTest, SkipTableKeepsLastDistanceFromEnd)
{
    const auto s = make("xxabcb");
    // The table does not exist until the first search builds it.
    ASSERT_EQ(s->skipTable(), nullptr);
    EXPECT_EQ(s->Find("abcb"), 3);
    const CString::SkipTable& table = *s->skipTable();
    // Entries give the distance from the pattern's last unit, and a later occurrence overwrites an
    // earlier one. In "abcb" the "b" first gets 2 and then 0, "a" gets 3 and "c" 1; bytes that do
    // not occur hold the pattern's length, 4.
    EXPECT_EQ(table['a'], 3);
    EXPECT_EQ(table['b'], 0);
    EXPECT_EQ(table['c'], 1);
    EXPECT_EQ(table['d'], 4);
    EXPECT_EQ(table[0], 4);
    EXPECT_EQ(table[255], 4);
}

TEST(CStringTest, SearchErrorsRaiseWhereTheScanLeavesTheBuffer)
{
    const auto s = make("abcabc");
    const QString find = "CString.Find(search,StartPos)";
    expectFailure([&] { s->Find(""); }, 9, find);
    expectFailure([&] { s->Find("", 3); }, 9, find);
    expectFailure([&] { s->Find("a", 0); }, 9, find);
    expectFailure([&] { s->Instr("a", 0); }, 9, "CString.Instr(search,StartPos)");
    // A start before the first unit is harmless while the scan skips past it.
    EXPECT_EQ(s->Find("bc", 0), 2);

    // The limit for a search text is 32767 units: one more raises 6, while the longest allowed
    // still matches at its start position.
    const auto big = make(QString(40000, 'a'));
    expectFailure([&] { big->Find(QString(32768, 'a')); }, 6, find);
    EXPECT_EQ(big->Find(QString(32767, 'a'), 2), 2);
}

TEST(CStringTest, ReplaceKeepsRescanRule)
{
    struct Case {
        const char* text;
        const char* search;
        const char* replacement;
        bool caseSensitive;
        const char* expected;
    };
    // After each match the search goes on one unit behind the match's start, as long as that is
    // within the original length. "aaaa" with "a" removed: unit 1 goes, then unit 2 of "aaa", and
    // position 3 of "aa" finds nothing. "ab" with "aa" for "a": "aab", then the inserted "a" at 2
    // is replaced as well, giving "aaab"; position 3 lies beyond length 2 and ends the loop.
    const Case cases[] = {
        {"aaaa", "a", "", false, "aa"},
        {"ab", "a", "aa", false, "aaab"},
        {"AaA", "a", "b", false, "bbb"},
        {"xxxxx", "x", "y", false, "yyyyy"},
        // A search starting at or before the original length replaces what
        // it finds even beyond it.
        {"ab", "a", "cca", false, "ccccab"},
        {"AaA", "a", "b", true, "AbA"},
        {"abc", "z", "y", false, "abc"},
    };
    for (const Case& c : cases) {
        const auto s = make(c.text);
        s->Replace(c.search, c.replacement, 1, Variant(c.caseSensitive));
        EXPECT_EQ(s->Value(), c.expected) << c.text << " " << c.search << "->" << c.replacement;
    }
}

TEST(CStringTest, ReplaceLeavesCapacityAtNewLengthAndTreatsNullAsFalse)
{
    const auto s = make("aXa");
    // Null as the case flag counts as False, so "x" finds the "X".
    s->Replace("x", "yy", 1, Variant::null());
    EXPECT_EQ(s->Value(), "ayya");
    // The buffer shrinks from its first 256 to the length of the result.
    EXPECT_EQ(s->capacity(), 4);
    // The start position protects the first "a"; only the one at 4 is removed.
    s->Replace("a", "", 2);
    EXPECT_EQ(s->Value(), "ayy");
}

TEST(CStringTest, ReplaceWithEmptySearchRaisesSubscriptOutOfRange)
{
    const auto s = make("abc");
    expectFailure([&] { s->Replace("", "x"); }, 9,
                  "CString.Replace(SearchStr,ReplaceStr,StartPos,IsCaseSensitive)");
    // The error comes before any unit has changed.
    EXPECT_EQ(s->Value(), "abc");
    CString empty;
    empty.Replace("", "x");  // the loop never runs on an empty text
    EXPECT_EQ(empty.Value(), "");
}

TEST(CStringTest, GetFindCountCountsOverlapsAndUpperCasesItself)
{
    // The matches start at 1, 2 and 3 and overlap.
    EXPECT_EQ(make("aaaa")->GetFindCount("aa"), 3);
    EXPECT_EQ(make("aaaa")->GetFindCount("aa", 1), 2);
    const auto s = make("Abc");
    EXPECT_EQ(s->GetFindCount("b"), 1);
    // Counting leaves the object's own text in upper case, so a caller that needs the original
    // case must keep a copy.
    EXPECT_EQ(s->Value(), "ABC");
}

TEST(CStringTest, TrimToNullStopsAtFirstZeroUnit)
{
    CString s;
    s.setValue("ab");
    EXPECT_EQ(s.TrimToNull(), 2);
    // The text fills units 0 to 255 of the first buffer; the zero in unit 256 is what stops the
    // scan.
    s.setValue(QString(256, 'x'));
    EXPECT_EQ(s.TrimToNull(), 256);
}

TEST(CStringTest, FileRecordWritesLengthUnitsAndTerminator)
{
    CString s;
    s.setValue("abc");
    QBuffer file;
    file.open(QIODevice::ReadWrite);
    s.WriteToFile(file, true);
    // Four length bytes, lowest first, then the text and a zero byte that the length does not
    // count. The letters are spelled in hex because "\x00abc" would be read as one long hex
    // escape.
    EXPECT_EQ(file.data(), QByteArray("\x03\x00\x00\x00\x61\x62\x63\x00", 8));

    // Writing left the position at the end, so the same buffer must be rewound before it is read.
    file.seek(0);
    CString read;
    read.ReadFromFile(file, true);
    EXPECT_EQ(read.Value(), "abc");
    EXPECT_EQ(read.Length(), 3);
}

TEST(CStringTest, FileRecordUsesWindows1252Bytes)
{
    CString s;
    s.setValue(QStringLiteral("\u20AC\u0416"));
    QBuffer file;
    file.open(QIODevice::ReadWrite);
    s.WriteToFile(file);
    // Without the second argument no length is written. The euro sign is byte 80 in Windows-1252,
    // the Cyrillic letter has no byte there and becomes "?", and the zero byte ends the record.
    EXPECT_EQ(file.data(), QByteArray("\x80?\x00", 3));
}

TEST(CStringTest, BadFileRecordLeavesObjectUnchanged)
{
    struct Case {
        QByteArray record;
        qint32 number;
    };
    const Case cases[] = {
        {QByteArray("\xff\xff\xff\xff", 4), 5},       // negative length field
        {QByteArray("\x05\x00\x00\x00xy", 6), 62},    // record shorter than its length
        {QByteArray("\x01\x00", 2), 62},              // length field cut short
    };
    for (const Case& c : cases) {
        CString s;
        // Loaded beforehand so that a partly applied record would show up in the text.
        s.setValue("keep");
        QBuffer file;
        file.setData(c.record);
        file.open(QIODevice::ReadOnly);
        expectFailure([&] { s.ReadFromFile(file, true); }, c.number,
                      "CString.ReadFromFile(FileNum,PrefixLength)");
        EXPECT_EQ(s.Value(), "keep");
    }
}

TEST(CStringTest, CharOutsideTheTextReadsZeroAndIgnoresAssigns)
{
    const auto s = make("abc");
    // Positions 0 and 4 lie just outside the text's 1 to 3; such assigns are dropped without an
    // error.
    s->setChar(0, u'x');
    s->setChar(4, u'x');
    EXPECT_EQ(s->Value(), "abc");
    EXPECT_EQ(s->Char(0), 0);
    EXPECT_EQ(s->Char(4), 0);
    s->setChar(2, u'\u0416');
    EXPECT_EQ(s->Char(2), u'\u0416');
    EXPECT_EQ(s->Value(), QStringLiteral("a\u0416c"));
}

TEST(CStringTest, NonAsciiTextKeepsEveryUnit)
{
    const QString cyrillic = QStringLiteral("\u041F\u0440\u0438\u0432\u0435\u0442, \u043C\u0438\u0440");
    const QString cjk = QStringLiteral("\u4E2D\u6587\u5B57\u7B26");
    const auto s = make(cyrillic);
    EXPECT_EQ(s->Value(), cyrillic);
    // Six letters, a comma, a blank and three letters, which also puts the second word at position
    // 9.
    EXPECT_EQ(s->Length(), 11);
    EXPECT_EQ(s->Find(QStringLiteral("\u043C\u0438\u0440")), 9);
    s->UCase();
    // Case folding covers ASCII letters only, so the lower-case Cyrillic stays.
    EXPECT_EQ(s->Value(), cyrillic);
    s->Replace(QStringLiteral("\u043C\u0438\u0440"), "world");
    EXPECT_EQ(s->Value(), QStringLiteral("\u041F\u0440\u0438\u0432\u0435\u0442, world"));

    const auto c = make(cjk);
    EXPECT_EQ(c->Length(), 4);
    c->UCase();
    EXPECT_EQ(c->Value(), cjk);
}

TEST(CStringTest, SkipTableCollisionsStillFindTheRightUnit)
{
    // U+0161 and U+4E2D share their low byte with 'a' and '-'.
    EXPECT_EQ(make(QStringLiteral("\u0161xa"))->Find("a"), 3);
    EXPECT_EQ(make(QStringLiteral("\u4E2D-"))->Find("-"), 2);
    EXPECT_EQ(make(QStringLiteral("\u0161ab"))->Find(QStringLiteral("ab")), 2);
    const auto s = make(QStringLiteral("\u0161a\u0161"));
    // Only the true "a" may be replaced, not its neighbours that share its table entry.
    s->Replace("a", "b");
    EXPECT_EQ(s->Value(), QStringLiteral("\u0161b\u0161"));
}

// The units of `alphabet` spelled out by the digits of `code` in base size.
QString spell(const QString& alphabet, qint64 code, int length)
{
    // The lowest digit comes first: with the five-unit alphabet "aAb\r\n", code 7 and length 2, 7
    // % 5 = 2 gives "b", then 7 / 5 = 1 gives "A", so the text is "bA". Codes from 0 up to 5 to
    // the power of the length, exclusive, give each text once.
    QString text;
    for (int i = 0; i < length; ++i) {
        text += alphabet[int(code % alphabet.size())];
        code /= alphabet.size();
    }
    return text;
}

// Both length limits are inclusive. The generator is passed by reference so that each call goes on
// in its sequence instead of repeating it.
QString randomText(std::mt19937& rng, const QString& alphabet, int minLength, int maxLength)
{
    const int length = std::uniform_int_distribution<int>(minLength, maxLength)(rng);
    QString text;
    for (int i = 0; i < length; ++i)
        text += alphabet[std::uniform_int_distribution<int>(0, int(alphabet.size()) - 1)(rng)];
    return text;
}

TEST(CStringTest, ReplaceMatchesNaiveReference)
{
    // Few units make matches frequent; both cases of "a" exercise the case flag.
    const QString alphabet = QStringLiteral("aAb\r\n");
    // The fixed seed repeats the same run, so a failure can be reproduced; the distributions may
    // still give other values under another standard library.
    std::mt19937 rng(20240305);
    const auto check = [&](const QString& text) {
        // At least one unit, because an empty search text raises 9.
        const QString search = randomText(rng, alphabet, 1, 3);
        const QString replacement = randomText(rng, alphabet, 0, 4);
        // Up to 4, which can lie beyond the end of a short text.
        const qint32 startPos = std::uniform_int_distribution<int>(1, 4)(rng);
        const bool caseSensitive = std::uniform_int_distribution<int>(0, 1)(rng) == 1;
        const auto s = make(text);
        s->Replace(search, replacement, startPos, Variant(caseSensitive));
        const QString expected = naive::replace(text, search, replacement, startPos, caseSensitive);
        // A failed ASSERT leaves only this lambda; the loops below go on with the next text.
        ASSERT_EQ(s->Value(), expected)
            << "text '" << text.toStdString() << "' search '" << search.toStdString()
            << "' replacement '" << replacement.toStdString() << "' start " << startPos
            << " caseSensitive " << caseSensitive;
        ASSERT_EQ(s->Length(), expected.size());
    };
    // Every text of up to five units, a few random replaces each.
    for (int length = 0; length <= 5; ++length) {
        // Becomes 5 to the power of the length; length 0 leaves 1, the empty text. In all 3906
        // texts are checked four times each.
        qint64 count = 1;
        for (int i = 0; i < length; ++i)
            count *= alphabet.size();
        for (qint64 code = 0; code < count; ++code) {
            for (int round = 0; round < 4; ++round)
                check(spell(alphabet, code, length));
        }
    }
    // Longer texts, too many to try in full, are sampled at random.
    for (int round = 0; round < 3000; ++round)
        check(randomText(rng, alphabet, 6, 40));
}

}  // namespace
