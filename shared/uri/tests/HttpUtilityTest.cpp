#include <gtest/gtest.h>

#include <QString>
#include <vector>

#include "UriTestSupport.h"
#include "shared/uri/HttpUtility.h"

namespace {

struct TextCase {
    QString input;
    QString expected;
};

const QString kAstral = QString::fromUcs4(U"\U0001F600");

void expectTable(const std::vector<TextCase>& cases, QString (*fn)(const QString&))
{
    for (const auto& c : cases)
        EXPECT_EQ(fn(c.input), c.expected) << "input: " << c.input.toStdString();
}

// Base64-like text with "+", "/" and "=", as a large form value would carry.
QString longFormValue(qsizetype length)
{
    static const QString alphabet =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
    QString value;
    value.reserve(length);
    for (qsizetype i = 0; i < length - 2; ++i)
        value.append(alphabet[(i * 7 + i / 13) % alphabet.size()]);
    return value + QStringLiteral("==");
}

}  // namespace

TEST(HttpUtility, UrlEncodeKeepsOnlyLettersDigitsAndPercent)
{
    expectTable({{QStringLiteral(" a.b "), QStringLiteral("a%2Eb")},
                 {QStringLiteral("a b-_~"), QStringLiteral("a%20b%2D%5F%7E")},
                 {QStringLiteral("\t\n"), QStringLiteral("%09%0A")},
                 {QStringLiteral("\u00e9"), QStringLiteral("%E9")},
                 {QStringLiteral("\u20ac"), QStringLiteral("%80")},
                 {QString(QChar(0x81)), QStringLiteral("%81")},
                 {QString(QChar(0x100)), QStringLiteral("%3F")},
                 {kAstral, QStringLiteral("%3F%3F")},
                 {QStringLiteral("100%"), QStringLiteral("100%")},
                 {QStringLiteral("%41"), QStringLiteral("%41")},
                 {QString(), QString()}},
                &HttpUtility::UrlEncode);
}

TEST(HttpUtility, UrlDecodeReadsWindows1252EscapesAndFailsWithEmptyText)
{
    expectTable({{QStringLiteral("a+b%2B"), QStringLiteral("a b+")},
                 {QStringLiteral("%e9%E9"), QStringLiteral("\u00e9\u00e9")},
                 {QStringLiteral("%80"), QStringLiteral("\u20ac")},
                 {QStringLiteral("%81"), QString(QChar(0x81))},
                 {QStringLiteral("%4"), QString(QChar(4))},
                 {QStringLiteral("x%G1"), QString()},
                 {QStringLiteral("x%"), QString()},
                 {QStringLiteral("%4x"), QString()},
                 {QString(), QString()}},
                &HttpUtility::UrlDecode);
}

TEST(HttpUtility, EncodeXmlValueEscapesFiveCharactersAfterTrimming)
{
    EXPECT_EQ(HttpUtility::EncodeXmlValue(QStringLiteral("  <a>\"'&% ")),
              QStringLiteral("%3Ca>%22%27%26%25"));
    EXPECT_EQ(HttpUtility::EncodeXmlValue(QStringLiteral("\ta b\t")), QStringLiteral("\ta b\t"));
}

TEST(HttpUtility, HTMLEncodeWritesEntitiesByWindows1252Code)
{
    expectTable({{QStringLiteral("a\tb'\u00e9"), QStringLiteral("a&#9;b'&#233;")},
                 {QStringLiteral("\r\n"), QStringLiteral("&#13;&#10;")},
                 {QStringLiteral("\u20ac"), QStringLiteral("&#128;")},
                 {QString(QChar(0x100)), QString(QChar(0x100))},
                 {kAstral, kAstral},
                 {QStringLiteral("<\"&>"), QStringLiteral("&lt;&quot;&amp;&gt;")},
                 {QString(QChar(127)), QString(QChar(127))},
                 {QString(), QString()}},
                &HttpUtility::HTMLEncode);
}

TEST(HttpUtility, HTMLDecodeDecodesFiveEntitiesInOrder)
{
    expectTable({{QStringLiteral("&AMP;lt;"), QStringLiteral("<")},
                 {QStringLiteral("&amp;nbsp;"), QStringLiteral("&nbsp;")},
                 {QStringLiteral("&amp;amp;"), QStringLiteral("&amp;")},
                 {QStringLiteral("a&NbSp;b&quot;"), QStringLiteral("a b\"")},
                 {QStringLiteral("&#39;"), QStringLiteral("&#39;")}},
                &HttpUtility::HTMLDecode);
}

TEST(HttpUtility, IsWhiteSpaceAcceptsExactlyOneOfSevenCharacters)
{
    for (const char16_t c : {u'\r', u' ', u'\n', u'\t', u'\f', u'\v', u'\0'})
        EXPECT_TRUE(HttpUtility::IsWhiteSpace(QString(QChar(c)))) << int(c);
    for (const QString& text : {QString(), QStringLiteral("  "), QStringLiteral("a"),
                                QString(QChar(0xA0)), QString(QChar(0x2028))})
        EXPECT_FALSE(HttpUtility::IsWhiteSpace(text)) << text.toStdString();
}

TEST(HttpUtility, LongValuesAreEncodedWhole)
{
    const QString value = longFormValue(40000);
    const QString encoded = HttpUtility::UrlEncode(value);
    EXPECT_GT(encoded.size(), value.size());
    EXPECT_EQ(HttpUtility::UrlDecode(encoded), value);
    EXPECT_EQ(HttpUtility::EncodeXmlValue(value), value);
    EXPECT_EQ(HttpUtility::HTMLEncode(value), value);

    const QString letters(32768, QLatin1Char('a'));
    EXPECT_EQ(HttpUtility::UrlEncode(letters), letters);
    EXPECT_EQ(HttpUtility::UrlEncode(QString(32768, QLatin1Char('.'))).size(), 32768 * 3);

    const QString address = QStringLiteral("http://h/?") + QString(40000, QLatin1Char('q'));
    EXPECT_EQ(parsed(address)->ToExternalForm()->ToString(), address);
}

// ---- Header grammar ----

namespace {

struct HeaderCase {
    QString value;
    std::vector<std::pair<QString, QString>> elements;
    qint32 errorPosition;  // 0: parses
};

}  // namespace

TEST(HttpUtility, ParseHttpHeaderSplitsElementsOrRejectsEmptyOnes)
{
    const std::vector<HeaderCase> cases = {
        {QString(), {}, 0},
        {QStringLiteral("text/html"), {{QStringLiteral("text/html"), QString()}}, 0},
        {QStringLiteral("a=1, b=2"), {{"a", "1"}, {"b", "2"}}, 0},
        {QStringLiteral("a=1,b=2"), {{"a", "1"}, {"b", "2"}}, 0},
        {QStringLiteral("a=1 b=2"), {{"a", "1"}, {"b", "2"}}, 0},
        {QStringLiteral("a = 1"), {{"a", "1"}}, 0},
        {QStringLiteral("a="), {{"a", ""}}, 0},
        {QStringLiteral("a,b"), {{"a,b", ""}}, 0},
        {QStringLiteral(",a"), {{"a", ""}}, 0},
        {QStringLiteral("a=1,,b"), {{"a", "1"}, {"b", ""}}, 0},
        {QStringLiteral("a=\"x y\""), {{"a", "\"x"}, {"y\"", ""}}, 0},
        {QStringLiteral("a "), {{"a", ""}}, 0},
        {QStringLiteral(" a"), {{" a", ""}}, 0},
        {QStringLiteral("a=1;b=2"), {}, 4},
        {QStringLiteral("text/html; charset=utf-8"), {}, 10},
        {QStringLiteral("'x'"), {}, 1},
        {QStringLiteral("=x"), {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        if (c.errorPosition) {
            expectReported(failureOf([&] { HttpUtility::ParseHttpHeader(c.value); }),
                           qint32(0x849B9052u), QStringLiteral("HttpUtility.ParseHttpHeader"),
                           QStringLiteral("Bad header format: ") + c.value +
                               QStringLiteral(".  Empty element at position ") +
                               QString::number(c.errorPosition));
            continue;
        }
        const auto elements = HttpUtility::ParseHttpHeader(c.value);
        ASSERT_EQ(elements.size(), c.elements.size());
        for (size_t i = 0; i < elements.size(); ++i) {
            EXPECT_EQ(elements[i].name, c.elements[i].first);
            EXPECT_EQ(elements[i].value, c.elements[i].second);
            EXPECT_TRUE(elements[i].parameters.empty());
        }
    }
}

TEST(HttpUtility, ParseHeaderValueAndSkipSpaceMoveOverWhiteSpace)
{
    const QString header = QStringLiteral("x= \t v1;rest");
    qsizetype pos = 3;
    EXPECT_EQ(HttpUtility::ParseHeaderValue(header, pos), QStringLiteral("v1"));
    EXPECT_EQ(pos, 8);
    EXPECT_EQ(HttpUtility::ParseHeaderValue(header, pos), QString());  // ";" follows at once
    EXPECT_EQ(pos, 8);

    EXPECT_EQ(HttpUtility::SkipSpace(QStringLiteral("a \r\n"), 2), 5);
    EXPECT_EQ(HttpUtility::SkipSpace(QStringLiteral("a"), 2), 2);
    EXPECT_EQ(HttpUtility::SkipSpace(QStringLiteral("ab"), 1), 1);
}
