// data: addresses read as the browser shows them: the media type with its
// parameters (the charset reaches the decoder), ";base64" in any case, and
// an address without its comma is no page.
#include <gtest/gtest.h>

#include "platform/html/HtmlDocument.h"
#include "shared/webpage/DataAddress.h"

namespace {

// Rows with a failure text also expect an empty body and type, so a refused address must hand out
// nothing half read.
TEST(DataAddress, ReadsTypeParametersAndDataAsTheBrowserDoes)
{
    // Bodies are bytes, not text: %E0%E1 stays two bytes whatever the charset says. The first
    // comma ends the header, so "a,b;base64" is all data. In the row with %0A the escape becomes a
    // line break inside the base64 text, which must not disturb the decoding. Without a media type
    // the result is text/plain, with US-ASCII unless a charset is given.
    const struct {
        QByteArray address;
        QByteArray body;
        QString contentType;
        QString failure;
    } cases[] = {
        {"data:text/html,%3Cb%3Ehi%3C/b%3E", "<b>hi</b>", "text/html", ""},
        {"data:text/html;charset=windows-1251,%E0%E1", "\xE0\xE1", "text/html;charset=windows-1251", ""},
        {"data:text/html;base64,PGI+aGk8L2I+", "<b>hi</b>", "text/html", ""},
        {"data:text/html;BASE64,PGI+aGk8L2I+", "<b>hi</b>", "text/html", ""},
        {"DATA:text/html;charset=utf-8;Base64,4pyT", "\xE2\x9C\x93", "text/html;charset=utf-8", ""},
        {"data:text/html;base64,PGI+%0AaGk8L2I+", "<b>hi</b>", "text/html", ""},
        {"data:,plain", "plain", "text/plain;charset=US-ASCII", ""},
        {"data:;charset=utf-8,x", "x", "text/plain;charset=utf-8", ""},
        {"data:;base64,eA==", "x", "text/plain;charset=US-ASCII", ""},
        {"data:text/html,a,b;base64", "a,b;base64", "text/html", ""},
        // "base64" only as the last parameter, and only before the comma.
        {"data:text/html;base64;charset=utf-8,eA==", "eA==", "text/html;base64;charset=utf-8", ""},
        {"data:text/html<b>no comma</b>", "", "", "The data: address has no comma before its data"},
        {"data:text/html;base64", "", "", "The data: address has no comma before its data"},
        {"data:", "", "", "The data: address has no comma before its data"},
        {"http://a/,x", "", "", "The address is no data: address"},
    };
    for (const auto& c : cases) {
        const DataAddress read = DataAddress::read(c.address);
        EXPECT_EQ(read.failure, c.failure) << c.address.toStdString();
        EXPECT_EQ(read.body, c.body) << c.address.toStdString();
        EXPECT_EQ(read.contentType, c.contentType) << c.address.toStdString();
    }
}

// Carries the content type from the address into the parser, as a page load would.
TEST(DataAddress, TheCharsetReachesTheDecoder)
{
    const DataAddress read = DataAddress::read("data:text/html;charset=windows-1251,%E0%E1");
    const auto doc = html::HtmlDocument::parse(read.body, read.contentType, QStringLiteral("data:"));
    // In windows-1251 the bytes E0 and E1 are U+0430 and U+0431; read as Latin-1 they would be
    // accented a's, so a lost charset fails here.
    EXPECT_TRUE(doc->serialization().contains(QStringLiteral("\u0430\u0431"))) << doc->serialization().toStdString();
}

}  // namespace
