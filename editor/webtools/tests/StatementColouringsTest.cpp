#include <gtest/gtest.h>

#include "editor/webtools/StatementColourings.h"

namespace {

using Kind = StatementColourings::Kind;

struct Span {
    qint32 start, length;
    QRgb color;
    bool operator==(const Span&) const = default;
};

std::vector<Span> spansOf(const QString& text, Kind kind)
{
    std::vector<Span> out;
    for (const ColorSpan& s : StatementColourings::spans(text, kind))
        out.push_back(Span{s.start, s.length, s.color});
    return out;
}

TEST(StatementColourings, SpansByKind)
{
    const QRgb red = qRgb(255, 0, 0), blue = qRgb(0, 0, 255), green = qRgb(0, 255, 0), black = qRgb(0, 0, 0);
    EXPECT_EQ(spansOf("http://h/s?q=1&lang=en", Kind::QueryString),
              (std::vector<Span>{{0, 22, blue}, {11, 1, red}, {15, 4, red}}));
    // The first search starts at index 1: a leading "?" is passed over.
    EXPECT_EQ(spansOf("?q=1&r=2", Kind::QueryString), (std::vector<Span>{{0, 8, blue}, {5, 1, red}}));
    const std::vector<Span> xml{{0, 68, black}, {35, 1, red}, {45, 3, green}, {7, 3, blue}};
    EXPECT_EQ(spansOf("http://h/p<formvariables><ctrl id='q' value='a b' /></formvariables>", Kind::Xml), xml);
    EXPECT_EQ(spansOf("http://h/p<FORMVARIABLES><ctrl id='q' value='a b' /></FORMVARIABLES>", Kind::Xml), xml);
}

TEST(StatementColourings, NamesBeyondTheSearchWindowStayBase)
{
    const QString text = QStringLiteral("http://h/s?a=1&") + QString(8000, QLatin1Char('x')) + QStringLiteral("&late=2");
    const auto spans = spansOf(text, Kind::QueryString);
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[1], (Span{11, 1, qRgb(255, 0, 0)}));
}

}  // namespace
