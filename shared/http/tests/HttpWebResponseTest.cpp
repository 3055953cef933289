#include <gtest/gtest.h>

#include "FakeTransport.h"
#include "platform/runtime/Failure.h"
#include "shared/http/HttpHeader.h"
#include "shared/http/HttpWebRequest.h"
#include "shared/http/HttpWebResponse.h"
#include "shared/http/tests/ExpectRaises.h"
#include "shared/text/BString.h"
#include "shared/uri/Uri.h"

namespace {

std::shared_ptr<HttpHeader> headerOf(HttpWebResponse& r, const QString& name)
{
    return std::dynamic_pointer_cast<HttpHeader>(r.Headers()->value(name).toObject());
}

TEST(HttpWebResponse, StatusClassesCoverTheirHundreds)
{
    const struct {
        qint32 code;
        HttpStatusType type;
    } cases[] = {
        {0, HttpStatusType::None},           {99, HttpStatusType::None},
        {100, HttpStatusType::Informational}, {199, HttpStatusType::Informational},
        {200, HttpStatusType::Successful},    {299, HttpStatusType::Successful},
        {300, HttpStatusType::Redirect},      {399, HttpStatusType::Redirect},
        {400, HttpStatusType::ClientError},   {499, HttpStatusType::ClientError},
        {500, HttpStatusType::ServerError},   {599, HttpStatusType::ServerError},
        {600, HttpStatusType::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HttpWebResponse::statusTypeOf(c.code), c.type) << c.code;
    EXPECT_EQ(HttpWebResponse().StatusType(), HttpStatusType::None);
}

TEST(HttpWebResponse, HeaderLinesBecomeOneHeaderPerName)
{
    const struct {
        QString text;
        QString key;
        QString name;
        QString value;
    } cases[] = {
        {"X-Test:   value  \r\n", "x-test", "X-Test", "value"},
        {"Status 200 OK\r\n", "Status", "Status", "200 OK"},
        {"a:b:c\r\n", "a", "a", "b:c"},
        {":empty\r\n", "", "", "empty"},
        {"Tab:\tx \r\n", "Tab", "Tab", "\tx"},
    };
    HttpWebRequest request;
    for (const auto& c : cases) {
        HttpWebResponse r;
        r.Load(c.text, nullptr, request);
        ASSERT_EQ(r.Headers()->count(), 1) << c.text.toStdString();
        auto h = headerOf(r, c.key);
        ASSERT_TRUE(h) << c.text.toStdString();
        EXPECT_EQ(h->Name(), c.name);
        EXPECT_EQ(h->Value(), c.value);
    }
}

TEST(HttpWebResponse, RepeatedSetCookieLinesJoinAndKeepTheirLines)
{
    HttpWebRequest request;
    HttpWebResponse r;
    r.Load("Set-Cookie: a=1\r\nset-cookie: b=2\r\n\r\n", nullptr, request);
    ASSERT_EQ(r.Headers()->keys(), VariantArray{Variant(QStringLiteral("Set-Cookie"))});
    auto h = headerOf(r, "SET-COOKIE");
    EXPECT_EQ(h->Name(), QStringLiteral("set-cookie"));
    EXPECT_EQ(h->Value(), QStringLiteral("a=1, b=2"));
    EXPECT_EQ(h->lineValues(), (QStringList{"a=1", "b=2"}));
    EXPECT_EQ(r.Cookies()->GetRequestHeader(), QStringLiteral("a=1; b=2; "));
}

TEST(HttpWebResponse, ALoadReplacesHeadersButAccumulatesCookies)
{
    HttpWebRequest request;
    HttpWebResponse r;
    r.Load("Location: /a\r\nSet-Cookie: a=1\r\n", nullptr, request);
    r.Load("Location: /b\r\nSet-Cookie: b=2\r\n", nullptr, request);
    EXPECT_EQ(headerOf(r, "location")->Value(), QStringLiteral("/b"));
    EXPECT_EQ(r.HeadersToString(), QStringLiteral("Location : /b\r\nSet-Cookie : b=2\r\n"));
    EXPECT_EQ(r.Cookies()->GetRequestHeader(), QStringLiteral("a=1; b=2; "));
}

TEST(HttpWebResponse, AHeaderLineWithoutColonOrBlankRaises)
{
    HttpWebRequest request;
    request.setMethod("post");
    HttpWebResponse r;
    httptest::expectRaises([&] { r.Load("A: 1\r\ngarbage\r\nB: 2\r\n", nullptr, request); },
                           HttpWebResponse::kInvalidHeader,
                           QStringLiteral("Invalid header format encountered in: garbage"));
    EXPECT_EQ(r.Headers()->count(), 1);
    EXPECT_EQ(r.Method(), QStringLiteral("POST"));
}

TEST(HttpWebResponse, LoadReadsTheTransportAndSharesTheRequestUri)
{
    HttpWebRequest request;
    request.setMethod("post");
    request.RequestUri()->Parse("http://127.0.0.1/x");
    HttpWebResponse fresh;
    fresh.Load("", nullptr, request);
    EXPECT_EQ(fresh.StatusCode(), 0);
    EXPECT_EQ(fresh.BodyText()->ToString(), QString());
    EXPECT_EQ(fresh.BodyStream()->size(), 0);

    FakeTransport t;
    t.answers = {FakeAnswer{404, "", "gone"}};
    t.send();
    HttpWebResponse r;
    r.Load(t.allResponseHeaders(), &t, request);
    EXPECT_EQ(r.StatusCode(), 404);
    EXPECT_EQ(r.StatusType(), HttpStatusType::ClientError);
    EXPECT_EQ(r.BodyText()->ToString(), QStringLiteral("gone"));
    EXPECT_EQ(r.Method(), QStringLiteral("POST"));
    EXPECT_EQ(r.ResponseUri(), request.RequestUri());

    // Each read is a new stream, positioned at its end.
    auto s1 = r.BodyStream();
    auto s2 = r.BodyStream();
    EXPECT_NE(s1, s2);
    EXPECT_EQ(s1->position(), s1->size());
    s1->setPosition(0);
    EXPECT_EQ(s1->read(100), QByteArray("gone"));
}

}  // namespace

#include "tests/support/Growth.h"

namespace {

// An answer of `lines` repeated header lines, and a few others between them.
QString padLines(int lines)
{
    QString text;
    for (int i = 0; i < lines; ++i) {
        text += QStringLiteral("X-Pad: %1\r\n").arg(i);
        if (i % 1000 == 0)
            text += QStringLiteral("x-other: %1\r\n").arg(i);
    }
    return text;
}

TEST(HttpWebResponse, RepeatedHeaderLinesCostWhatTheyAre)
{
    const QString big = padLines(20000);
    HttpWebRequest request;
    HttpWebResponse response;
    const qint64 spent = testsupport::bestNanos([&] { response.Load(big, nullptr, request); }, 1);
    EXPECT_LT(spent, 500'000'000) << "20,000 repeated lines took " << spent / 1'000'000 << " ms";
    ASSERT_TRUE(headerOf(response, "x-pad"));
    EXPECT_EQ(headerOf(response, "x-pad")->lineValues().size(), 20000);
    EXPECT_EQ(response.Headers()->count(), 2);

    // Against a pass that splits the same text and joins its values.
    const QString texts[] = {big, padLines(80000)};
    const testsupport::BaselinedGrowth growth = testsupport::growthOverBaselineAt(
        20000, "lines",
        [&](int scale) {
            HttpWebResponse r;
            r.Load(texts[scale == 1 ? 0 : 1], nullptr, request);
        },
        [&](int scale) {
            QStringList values;
            for (const QString& line : texts[scale == 1 ? 0 : 1].split(QStringLiteral("\r\n")))
                values << line.mid(line.indexOf(u':') + 1).trimmed();
            const QString joined = values.join(QLatin1String(", "));
            EXPECT_FALSE(joined.isEmpty());
        });
    EXPECT_TRUE(testsupport::isLinearOverBaseline(growth));

    // What the lines make is as before: the first line's key, the last
    // line's spelling, the values joined in order.
    HttpWebResponse r;
    r.Load("X-Pad: 1\r\nOther: o\r\nx-pad: 2\r\nX-PAD: 3\r\n", nullptr, request);
    EXPECT_EQ(r.Headers()->keys(), (VariantArray{Variant(QStringLiteral("X-Pad")), Variant(QStringLiteral("Other"))}));
    const auto pad = headerOf(r, "X-Pad");
    EXPECT_EQ(pad->Name(), QStringLiteral("X-PAD"));
    EXPECT_EQ(pad->Value(), QStringLiteral("1, 2, 3"));
    EXPECT_EQ(pad->lineValues(), (QStringList{"1", "2", "3"}));
}

}  // namespace
