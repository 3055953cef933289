/*
 * Tests how ColumnInfo measures text in a column's own unit and cuts it to the defined size. Fixed
 * cases pin the expected lengths and cuts; random text is then compared with encodedLength and
 * longestHead, which reckon the same answers slowly from Qt's encoders. A last test times fitted
 * on long values to show that its cost grows in step with their length. Throughout, a surrogate
 * pair must stay whole.
 */
#include <gtest/gtest.h>

#include <QRandomGenerator>

#include "platform/data/ColumnInfo.h"
#include "tests/support/Growth.h"

using namespace db;

namespace {

ColumnInfo column(SizeUnit unit, qint32 size)
{
    ColumnInfo c;
    c.name = QStringLiteral("c");
    c.unit = unit;
    c.definedSize = size;
    return c;
}

// The emoji is one code point but two UTF-16 units, four bytes in UTF-8, and four in UTF-16 or
// UTF-32. The accented letter is one unit and two bytes in UTF-8. The expected sizes below rest on
// these widths.
const QString kEmoji = QStringLiteral("\U0001F600");
const QString kE = QStringLiteral("\u00e9");

// The length of value as the store counts it, by the encoders themselves.
qint64 encodedLength(SizeUnit unit, const QString& value)
{
    switch (unit) {
    case SizeUnit::Utf16Units: return value.size();
    case SizeUnit::CodePoints:
    // A single-byte character set spends one byte on a character, so its length is the count of
    // code points.
    case SizeUnit::SingleBytes: return value.toUcs4().size();
    case SizeUnit::Utf8Bytes: return value.toUtf8().size();
    case SizeUnit::Utf16Bytes: return 2 * value.size();
    case SizeUnit::Utf32Bytes: return 4 * value.toUcs4().size();
    case SizeUnit::Never: return 0;
    }
    return 0;
}

// The longest head of value ending between two characters whose encoded
// length is at most size: every boundary tried, the oracle of fitted().
QString longestHead(SizeUnit unit, const QString& value, qint32 size)
{
    QString best;
    for (qsizetype at = 0; at <= value.size(); ++at) {
        // A boundary is barred only between a high surrogate and the low one after it; a surrogate
        // standing alone may be cut off on either side.
        const bool inPair = at > 0 && at < value.size() && value.at(at - 1).isHighSurrogate()
                            && value.at(at).isLowSurrogate();
        // Heads are tried from short to long, so the last one that fits stays. The empty head has
        // length 0 and fits any size used here.
        if (!inPair && encodedLength(unit, value.left(at)) <= size)
            best = value.left(at);
    }
    return best;
}

// Text of every width: ASCII, two- and three-byte letters, pairs, and
// surrogates standing alone.
QString mixed(QRandomGenerator& random, qsizetype pieces)
{
    // The two lone halves can land side by side, high before low, and then form a real pair that
    // must not be split.
    const QString parts[] = {QStringLiteral("a"), kE, QStringLiteral("\u6f22"), kEmoji, QStringLiteral("\U0001D11E"),
                             QString(QChar(0xD800)), QString(QChar(0xDC00)), QStringLiteral("\u05d0")};
    QString out;
    for (qsizetype i = 0; i < pieces; ++i)
        out += parts[random.bounded(int(std::size(parts)))];
    return out;
}

}  // namespace

TEST(ColumnInfo, LongValuesAreCutToWhatTheColumnHoldsInItsOwnUnits)
{
    // The kept texts follow from whole characters: 65535 bytes hold 16383 emoji of 4 bytes, with 3
    // bytes left over, or 32767 accents of 2 bytes, with 1 left over. In TINYTEXT 254 + 2 = 256
    // exceeds 255, so the accent goes entirely. Five UTF-16 units would end inside the emoji after
    // abcd, so four are kept.
    struct Case {
        const char* name;
        SizeUnit unit;
        qint32 size;
        QString value;
        QString kept;
        qint64 length;  // of the value, as counted
    } cases[] = {
        {"TEXT, emoji", SizeUnit::Utf8Bytes, 65535, kEmoji.repeated(20000), kEmoji.repeated(16383), 80000},
        {"TEXT, accents", SizeUnit::Utf8Bytes, 65535, kE.repeated(40000), kE.repeated(32767), 80000},
        {"TEXT, ASCII", SizeUnit::Utf8Bytes, 65535, QString(70000, u'a'), QString(65535, u'a'), 70000},
        {"TINYTEXT, accent across the end", SizeUnit::Utf8Bytes, 255, QString(254, u'a') + kE, QString(254, u'a'),
         256},
        {"VARCHAR, astral letters count one", SizeUnit::CodePoints, 10, kEmoji.repeated(12), kEmoji.repeated(10), 12},
        {"cell, a pair is not split", SizeUnit::Utf16Units, 5, QStringLiteral("abcd") + kEmoji,
         QStringLiteral("abcd"), 6},
        {"latin1 TEXT", SizeUnit::SingleBytes, 3, kE.repeated(4), kE.repeated(3), 4},
        {"utf16 TEXT", SizeUnit::Utf16Bytes, 6, QStringLiteral("ab") + kEmoji, QStringLiteral("ab"), 8},
        {"utf32 TEXT", SizeUnit::Utf32Bytes, 8, QStringLiteral("ab") + kEmoji, QStringLiteral("ab"), 12},
        {"exactly full", SizeUnit::Utf8Bytes, 8, kEmoji.repeated(2), kEmoji.repeated(2), 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ColumnInfo col = column(c.unit, c.size);
        EXPECT_TRUE(col.cutsText());
        EXPECT_EQ(col.lengthOf(c.value), c.length);
        const QString kept = col.fitted(c.value);
        EXPECT_EQ(kept.size(), c.kept.size());
        EXPECT_EQ(kept, c.kept);
        // The kept text is measured again by the encoders, so lengthOf is checked on cut values as
        // well as on whole ones.
        EXPECT_EQ(col.lengthOf(kept), encodedLength(c.unit, kept));
    }
}

TEST(ColumnInfo, NumbersDatesAndUnlimitedTextAreNeverCut)
{
    const QString value = QStringLiteral("2024-01-15 10:30:00") + kEmoji.repeated(100);
    // Two ways to be without a limit: the unit Never, whatever the size, and a text unit whose
    // size is kUnlimited or 0. A size of 0 thus means no limit, not room for nothing.
    const ColumnInfo never[] = {column(SizeUnit::Never, 4), column(SizeUnit::Never, 8),
                                column(SizeUnit::Utf8Bytes, ColumnInfo::kUnlimited),
                                column(SizeUnit::CodePoints, 0)};
    for (const ColumnInfo& c : never) {
        EXPECT_FALSE(c.cutsText());
        EXPECT_EQ(c.fitted(value), value);
        EXPECT_EQ(c.fitted(QStringLiteral("123456")), QStringLiteral("123456"));
    }
    EXPECT_EQ(column(SizeUnit::Utf8Bytes, 5).unitName(), QStringLiteral("bytes"));
    EXPECT_EQ(column(SizeUnit::CodePoints, 5).unitName(), QStringLiteral("characters"));
}

TEST(ColumnInfo, CutMatchesTheEncodersOnMixedText)
{
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    QRandomGenerator random(20261214);
    const SizeUnit units[] = {SizeUnit::Utf16Units, SizeUnit::CodePoints, SizeUnit::Utf8Bytes,
                              SizeUnit::Utf16Bytes, SizeUnit::Utf32Bytes, SizeUnit::SingleBytes};
    for (int round = 0; round < 60; ++round) {
        // bounded(24) gives 0 to 23, so a value has 1 to 24 pieces and is never empty.
        const QString value = mixed(random, 1 + random.bounded(24));
        for (SizeUnit unit : units) {
            EXPECT_EQ(column(unit, 1).lengthOf(value), encodedLength(unit, value)) << int(unit);
            // The range covers sizes too small for a single character as well as sizes that hold a
            // short text whole: a lone emoji in UTF-8 gives an empty text at 1 to 3 and is kept
            // from 4 on.
            for (qint32 size = 1; size <= 40; ++size) {
                const QString kept = column(unit, size).fitted(value);
                // ASSERT ends the test at the first mismatch, so one wrong rule does not report
                // thousands of sizes.
                ASSERT_EQ(kept, longestHead(unit, value, size)) << "unit " << int(unit) << " size " << size;
            }
        }
    }
}

TEST(ColumnInfo, CutIsLinearInTheValue)
{
    // Values of a megabyte and four, each shape cut near its end so the
    // walk covers all of it.
    const struct {
        const char* name;
        QString unit;
    } shapes[] = {{"emoji", kEmoji}, {"accents", kE}, {"lone surrogates", QString(QChar(0xD800))},
                  {"mixed", QStringLiteral("a\u00e9\u6f22") + kEmoji}};
    const qsizetype n = 1024 * 1024;
    for (const auto& shape : shapes) {
        // Megabytes at either size: against a pass over the same value, back
        // to back, which meets the same caches.
        const testsupport::BaselinedGrowth growth = testsupport::timedGrowthOverBaseline(
            n, "units",
            [&](qint64 size) {
                // size counts UTF-16 units, so it is divided by the units in one shape: 2 for the
                // emoji, 5 for the mixed one. The division rounds down, which leaves a mixed value
                // a few units short at most.
                const QString value = shape.unit.repeated(size / shape.unit.size());
                return testsupport::StepAndBaseline{
                    [value, c = column(SizeUnit::Utf8Bytes, qint32(value.toUtf8().size() - 1))] {
                        // The limit is one byte below the full UTF-8 length, so something must be
                        // dropped; the check also confirms that the timed call really cut.
                        EXPECT_LT(c.fitted(value).size(), value.size());
                    },
                    [value] { testsupport::passOver(value); }};
            },
            {.mostSize = 4 * n});
        EXPECT_TRUE(testsupport::isLinearOverBaseline(growth)) << shape.name;
    }
}
