/*
 * Checks how an HttpHeader value splits into named elements and how long the resulting list lives.
 * Each header test sets a value and then calls Elements(), which does the parsing and so is where
 * a malformed value raises. Element parameters are tested on a bare HttpHeaderElement.
 */
#include <gtest/gtest.h>

#include <QStringList>

#include "platform/runtime/Failure.h"
#include "shared/http/HttpHeader.h"
#include "shared/http/tests/ExpectRaises.h"

namespace {

constexpr qint32 kBadHeader = qint32(0x849B9052u);

QStringList elementsOf(HttpHeader& header)
{
    QStringList out;
    for (const auto& e : header.Elements())
        out << e->Name() + u'|' + e->Value();
    return out;
}

// After a value a comma ends the element, so "a=1,b=2" gives two; in a bare name it is kept, so
// "a,b" stays one.
TEST(HttpHeader, ElementsFollowTheHeaderGrammar)
{
    const struct {
        QString value;
        QStringList elements;  // "name|value"
        // One-based: in "a=1;b=2" the semicolon has index 3 and is reported as 4, which leaves 0
        // free for success.
        int errorPosition;     // 0: no error
    } cases[] = {
        {"", {}, 0},
        {"text/html", {"text/html|"}, 0},
        {"a=1, b=2", {"a|1", "b|2"}, 0},
        {"a=1,b=2", {"a|1", "b|2"}, 0},
        {"a=1 b=2", {"a|1", "b|2"}, 0},
        {"a = 1", {"a|1"}, 0},
        {"a=", {"a|"}, 0},
        {"a,b", {"a,b|"}, 0},
        {",a", {"a|"}, 0},
        {"a=1,,b", {"a|1", "b|"}, 0},
        {"a ", {"a|"}, 0},
        {" a", {" a|"}, 0},
        {"a=1;b=2", {}, 4},
        {"text/html; charset=utf-8", {}, 10},
        {"'x'", {}, 1},
        {"=x", {}, 1},
    };
    for (const auto& c : cases) {
        HttpHeader header;
        header.setValue(c.value);
        if (c.errorPosition == 0) {
            EXPECT_EQ(elementsOf(header), c.elements) << c.value.toStdString();
            continue;
        }
        SCOPED_TRACE(c.value.toStdString());
        httptest::expectRaises([&] { header.Elements(); }, kBadHeader,
                               QStringLiteral("Bad header format: ") + c.value
                                   + QStringLiteral(".  Empty element at position ")
                                   + QString::number(c.errorPosition));
    }
}

// The second value would give b and c, yet the list built from "a=1" is handed out again, at the
// same address.
TEST(HttpHeader, TheFirstListReadIsKeptWhenTheValueChanges)
{
    HttpHeader header;
    header.setValue("a=1");
    const auto* first = &header.Elements();
    header.setValue("b=2, c=3");
    EXPECT_EQ(&header.Elements(), first);
    EXPECT_EQ(elementsOf(header), QStringList{"a|1"});
}

// The second throw shows that a failure leaves no empty list behind to be returned.
TEST(HttpHeader, AFailedParseKeepsNoList)
{
    HttpHeader header;
    header.setValue("a;b");
    EXPECT_THROW(header.Elements(), Failure);
    EXPECT_THROW(header.Elements(), Failure);
    header.setValue("a b");
    EXPECT_EQ(elementsOf(header), (QStringList{"a|", "b|"}));
}

// An unknown name yields an empty string, not a failure, and lookup is case-sensitive.
TEST(HttpHeaderElement, ParametersAreExactAndReplacedByName)
{
    HttpHeaderElement e;
    EXPECT_EQ(e.GetParameter("any"), Variant(QString()));
    e.AddParameter("q", "1");
    e.AddParameter("q", "2");
    EXPECT_EQ(e.GetParameter("q"), Variant(QStringLiteral("2")));
    EXPECT_EQ(e.GetParameter("Q"), Variant(QString()));
}

}  // namespace
