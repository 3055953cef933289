/*
 * Builds the colour spans of a statement by running one HiLiter for each start and end tag rule
 * and appending its results to a base span.
 */
#include "editor/webtools/StatementColourings.h"

#include "editor/shell/HiLiter.h"

namespace {

struct Rule {
    const char* start;
    const char* end;
    QRgb color;
};

std::vector<Rule> rulesOf(StatementColourings::Kind kind)
{
    const QRgb red = qRgb(255, 0, 0);
    // In "?a=1&b=2" the first rule reaches the name a and the second the name b.
    if (kind == StatementColourings::Kind::QueryString)
        return {{"?", "=", red}, {"&", "=", red}};
    return {{"id='", "'", red}, {"value='", "'", qRgb(0, 255, 0)}, {"://", "<formvariables>", qRgb(0, 0, 255)}};
}

qint32 toColorRef(QRgb c)
{
    // Red goes into the lowest byte and blue into the third: qRgb(0, 0, 255) becomes 0xFF0000,
    // which is 16711680.
    return qint32(quint32(qRed(c)) | (quint32(qGreen(c)) << 8) | (quint32(qBlue(c)) << 16));
}

}  // namespace

QRgb StatementColourings::baseColor(Kind kind)
{
    return kind == Kind::QueryString ? qRgb(0, 0, 255) : qRgb(0, 0, 0);
}

std::vector<ColorSpan> StatementColourings::spans(const QString& text, Kind kind)
{
    std::vector<ColorSpan> out;
    out.push_back(ColorSpan{0, qint32(text.size()), baseColor(kind)});
    qint32 step = 0;
    for (const Rule& r : rulesOf(kind)) {
        HiLiter h;
        h.StartTag = QString::fromLatin1(r.start);
        h.EndTag = QString::fromLatin1(r.end);
        h.Color = toColorRef(r.color);
        // Leaves the tags uncoloured, so "?" and "=" keep the base colour.
        h.IncludeTags = false;
        h.Enabled = true;
        h.Step = ++step;
        for (const ColorSpan& s : h.spans(text))
            out.push_back(s);
    }
    return out;
}
