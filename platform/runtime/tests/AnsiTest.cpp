/*
 * Pins the single-byte text conversion in both directions: a byte must survive the trip to a
 * character and back, and a character outside the table must become 63, the code of '?'.
 */
#include <gtest/gtest.h>

#include "platform/runtime/Ansi.h"

TEST(Ansi, EveryByteRoundTrips) {
    for (int b = 0; b <= 0xFF; ++b) {
        SCOPED_TRACE(b);
        EXPECT_EQ(ansiCode(ansiChar(quint8(b))), b);
    }
    QByteArray all;
    for (int b = 0; b <= 0xFF; ++b)
        all.append(char(b));
    EXPECT_EQ(toAnsi(fromAnsi(all)), all);
}

// The code point equals the byte here, which keeps these five bytes apart from each other in the
// round trip.
TEST(Ansi, UndefinedBytesStandForTheirC1Controls) {
    for (quint8 b : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) {
        SCOPED_TRACE(b);
        EXPECT_EQ(ansiChar(b).unicode(), b);
        EXPECT_EQ(ansiCode(QChar(char16_t(b))), b);
    }
}

TEST(Ansi, MapsTheHighTableAndNothingBestFit) {
    const struct {
        char16_t unit;
        quint8 code;
    } cases[] = {
        {u'€', 0x80}, {u'‚', 0x82}, {u'Š', 0x8A}, {u'’', 0x92}, {u'—', 0x97}, {u'Ÿ', 0x9F},
        {u'é', 0xE9}, {u'ÿ', 0xFF}, {u'A', 0x41},
        {u'Ā', 63},       // no best-fit 'A'
        {0x0080, 63},     // a C1 control that 0x80 does not stand for
        {0x0141, 63},     // 'Ł'
        {0xD83D, 63},     // half of a surrogate pair
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.unit));
        EXPECT_EQ(ansiCode(QChar(c.unit)), c.code);
    }
    // One byte per character: 'a', 0x80, then '?' for the unmapped one.
    EXPECT_EQ(toAnsi(QStringLiteral("a€Ā")), QByteArray("a\x80?"));
}
