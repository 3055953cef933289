// Design time's fast paths against the searches they replaced: tag
// inference (one table per tag) against the search per growth step, the
// selection's search (one pass for its first two places) against the
// engine's search per shortening, and the selection's widening (the widest
// try's text made once) against the search per try (reference::tags,
// reference::findSelection, reference::widen). The first eight bytes choose
// the field, the window, the minimum tag lengths and the selection; the rest
// is the window's text and, parsed, the page. A difference aborts. Inputs
// over 2 KB are skipped: the references are quadratic by design.
#include <cstdlib>

#include "platform/html/HtmlDocument.h"
#include "platform/html/TextRange.h"
#include "platform/runtime/Failure.h"
#include "shared/design/CHTMLPlugin.h"
#include "shared/design/TagCalculator.h"
#include "shared/text/Transformations.h"
#include "tests/fuzz/FuzzEnvironment.h"
#include "tests/support/ReferenceTagSearch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 9 || size > 2048)
        return 0;
    const uint8_t* p = data;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 8), qsizetype(size - 8));
    const QString text = FuzzEnvironment::text(data + 8, size - 8);
    const qint32 n = qint32(text.size());
    if (n > 0) {
        const qint32 pos = 1 + (p[0] | p[1] << 8) % n;
        const qint32 len = 1 + p[2] % (n - pos + 2);
        const qint32 prev = p[3] % pos;
        const qint32 next = p[4] & 0x80 ? -1 : pos + (p[4] & 0x7F) % (n - pos + 3);
        const qint32 minStart = p[5] & 7;
        const qint32 minEnd = (p[5] >> 3) & 7;
        const bool allowSpaces = p[5] & 0x40;
        const QString now = reference::tagsNow(text, pos, len, allowSpaces, prev, next, minStart, minEnd);
        const QString expected = reference::tags(text, pos, len, allowSpaces, prev, next, minStart, minEnd);
        if (now != expected && !reference::departsOnPurpose(expected, now))
            std::abort();
        // The window's text as a source, the field's stretch as a selection,
        // or with a tag the source may lack at either end, or in capitals.
        QString selection = text.mid(pos - 1, len);
        if (p[6] >> 6 == 1)
            selection += QStringLiteral("</b>");
        else if (p[6] >> 6 == 2)
            selection.prepend(QStringLiteral("<i>"));
        else if (p[6] >> 6 == 3)
            selection = selection.toUpper();
        QString expectedSelection = selection;
        TagCalculator::Place place;
        TagCalculator::Place expectedPlace;
        if (TagCalculator::findSelectionCore(text, selection, prev, place) !=
                reference::findSelection(text, expectedSelection, prev, expectedPlace) ||
            selection != expectedSelection || place.OuterSelPos != expectedPlace.OuterSelPos ||
            place.OuterSelLen != expectedPlace.OuterSelLen || place.InnerSelPos != expectedPlace.InnerSelPos)
            std::abort();
    }
    try {
        const std::shared_ptr<const html::HtmlDocument> document =
            html::HtmlDocument::parse(bytes, QString(), QStringLiteral("http://fuzz.test/"));
        html::TextRange all(document, 0, 0);
        const qint32 units = all.moveEnd(html::Unit::Character, 999999999);
        if (units == 0)
            return 0;
        const QString source = Transformations().NormalizeText(document->serialization());
        const qint32 start = p[6] % units;
        const qint32 end = start + 1 + p[7] % (units - start);
        const qint32 most = p[5] & 0x80 ? 5000 : p[7] & 15;
        html::TextRange expected(document, start, end);
        const bool expectedResult = reference::widen(source, expected, most);
        html::TextRange range(document, start, end);
        if (CHTMLPlugin::validSelectionIn(source, range, most) != expectedResult || range.start() != expected.start() ||
            range.end() != expected.end())
            std::abort();
    } catch (const Failure&) {
    }
    return 0;
}
