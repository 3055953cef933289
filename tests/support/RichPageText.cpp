#include "tests/support/RichPageText.h"

#include <iterator>

namespace testsupport {

namespace {

// Written with escapes so that no editor or tool changes a unit.
const char16_t* const kPieces[] = {
    u"a", u"B", u"ab", u"Ab", u" ", u"  ", u"\n", u"\r\n", u"\r", u"\n\n", u"\t",
    u"<b>", u"</b>", u"<i>", u"</i>", u"<br>", u"<p>", u"</p>", u"<span>", u"</span>", u"<div>", u"</div>",
    u"<img src=x>", u"<!--c-->", u"<!-- a\nb -->", u"<pre>", u"</pre>", u"<PRE>", u"</PRE>",
    u"&amp;", u"&AMP;", u"&nbsp;", u"&lt;", u"\u00A0",
    u"\u00DF", u"SS", u"ss",                 // sharp s and what it folds to in full
    u"\u01C5", u"\u01C4", u"\u01C6",         // title-case DZ with caron and its pair
    u"\u0130", u"i", u"I",                   // capital I with dot above
    u"\uFB03", u"ffi",                       // the ffi ligature
    u"\u212A", u"k", u"K",                   // the Kelvin sign
    u"\u00E9", u"\u00C9", u"e\u0301",        // precomposed and combining
    u"\u200D", u"\u200B", u"\u00AD",         // joiner, zero-width space, soft hyphen
    u"\u201Cq\u201D",                        // typographic quotes
};
const char16_t* const kAstral[] = {
    u"\U0001F44D",             // thumbs up
    u"\U0001F44D\U0001F3FD",   // with a skin-tone modifier
    u"\U00010400",             // Deseret capital long I
    u"\U00010428",             // its small letter
    u"\U0001D400",             // mathematical bold A
    u"\U0001F600a",            // an emoji before a letter
};

}  // namespace

RichPageText::RichPageText(quint32 seed, bool astral) : random_(seed), astral_(astral) {}

QString RichPageText::piece()
{
    if (astral_ && random_.bounded(5) == 0)
        return QString::fromUtf16(kAstral[random_.bounded(int(std::size(kAstral)))]);
    return QString::fromUtf16(kPieces[random_.bounded(int(std::size(kPieces)))]);
}

QString RichPageText::pieces(int count)
{
    QString out;
    for (int i = 0; i < count; ++i)
        out += piece();
    return out;
}

QByteArray RichPageText::page()
{
    const QString body = pieces(2 + int(random_.bounded(16)));
    QString html;
    switch (random_.bounded(4)) {
    case 0:
        html = body;
        break;
    case 1:
        html = QStringLiteral("<p>x") + body + QStringLiteral("</p><p>y") + body + QStringLiteral("</p>");
        break;
    case 2:
        html = QStringLiteral("<pre>") + body + QStringLiteral("\n") + body + QStringLiteral("</pre>") + body;
        break;
    default:
        html = body + piece() + body + QStringLiteral("\r\n") + body;
        break;
    }
    return "<html><body>" + html.toUtf8() + "</body></html>";
}

std::string RichPageText::escaped(QStringView text)
{
    QString out;
    for (const QChar c : text) {
        if (c.unicode() >= 32 && c.unicode() < 127)
            out += c;
        else
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    return out.toStdString();
}

QString RichPageText::rows()
{
    // A row: a few fixed pieces, a varying name, an edge piece, the field.
    const QString lead = pieces(1 + int(random_.bounded(3)));
    const QString edge = pieces(1 + int(random_.bounded(2)));
    const QString tail = pieces(int(random_.bounded(3)));
    QString out;
    const int count = 2 + int(random_.bounded(3));
    for (int r = 0; r < count; ++r)
        out += lead + pieces(int(random_.bounded(3))) + edge + pieces(1 + int(random_.bounded(2))) + tail;
    return out;
}

}  // namespace testsupport
