/*
 * Tests the text cipher through its two public functions: random texts must survive a round trip,
 * the output must have the expected form and differ from call to call, and altered or foreign
 * input must decrypt to an empty string.
 */
#include <gtest/gtest.h>

#include <QRandomGenerator>

#include "platform/crypto/TextCipher.h"

namespace {

bool isUpperHex(const QString& s)
{
    for (QChar c : s)
        if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F')))
            return false;
    // An empty string is refused, so that an encryption that returned nothing could not pass as
    // valid hex.
    return !s.isEmpty();
}

// Random well-formed UTF-16: BMP characters (U+0000 included, no lone
// surrogates) and surrogate pairs.
QString randomText(QRandomGenerator& rng, int length)
{
    QString s;
    while (s.size() < length) {
        // Of ten picks, one gives a zero character, two a surrogate pair and seven a single BMP
        // character.
        const quint32 pick = rng.bounded(10);
        if (pick == 0) {
            s += QChar(0);
        } else if (pick < 3) {
            // Covers 0x10000 to 0x10FFFF. The pair adds two units, so the text can end up one unit
            // longer than asked for.
            const char32_t cp = 0x10000 + rng.bounded(0x100000);
            s += QString::fromUcs4(&cp, 1);
        } else {
            char16_t u;
            // Surrogates are drawn again: a lone one has no UTF-8 form and would not come back
            // from the round trip.
            do
                u = char16_t(rng.bounded(0x10000));
            while (u >= 0xD800 && u <= 0xDFFF);
            s += QChar(u);
        }
    }
    return s;
}

TEST(TextCipher, RoundTripsRandomUnicode)
{
    QRandomGenerator rng(20240601);
    for (int i = 0; i < 200; ++i) {
        // The first case is the empty text and the second a long one; the rest ask for 0 to 299
        // units.
        const int length = i == 0 ? 0 : i == 1 ? 10000 : int(rng.bounded(300));
        const QString clear = randomText(rng, length);
        const QString cipher = crypto::encryptText(clear);
        ASSERT_EQ(crypto::decryptText(cipher), clear) << "case " << i;
    }
}

TEST(TextCipher, OutputIsUpperHexAndFreshEachTime)
{
    const QString clear = QStringLiteral("Provider=SQLOLEDB;Password=tundrawhisk");
    const QString a = crypto::encryptText(clear);
    const QString b = crypto::encryptText(clear);
    EXPECT_TRUE(isUpperHex(a));
    // nonce (12) + UTF-8 text + tag (16), two hex digits per byte
    EXPECT_EQ(a.size(), 2 * (12 + clear.toUtf8().size() + 16));
    EXPECT_NE(a, b);
    EXPECT_FALSE(a.contains(QStringLiteral("rovider"), Qt::CaseInsensitive));
}

TEST(TextCipher, AnythingButItsOwnOutputDecryptsToEmpty)
{
    const QString good = crypto::encryptText(QStringLiteral("secret"));
    QString flippedTag = good;
    const int last = int(flippedTag.size()) - 1;
    flippedTag[last] = flippedTag[last] == u'0' ? u'1' : u'0';  // one bit of the tag
    QString flippedBody = good;
    // The nonce takes digits 0 to 23, so digit 26 begins the second byte of the encrypted text.
    flippedBody[26] = flippedBody[26] == u'A' ? u'B' : u'A';

    // The good text has 2 * (12 + 6 + 16) = 68 digits. Cutting it to 54 leaves 27 bytes, one fewer
    // than nonce and tag need, and dropping one digit gives 67, which is not a whole number of
    // bytes.
    const std::vector<std::pair<const char*, QString>> cases = {
        {"garbage", QStringLiteral("garbage")},
        {"empty", QString()},
        {"odd length", good.left(good.size() - 1)},
        {"flipped tag bit", flippedTag},
        {"flipped cipher text", flippedBody},
        {"too short for nonce and tag", good.left(54)},
        {"lower-case hex", good.toLower()},
        {"plain connection string", QStringLiteral("DSN=MySQL;UID=x")},
    };
    for (const auto& [name, text] : cases)
        EXPECT_EQ(crypto::decryptText(text), QString()) << name;
}

}  // namespace
