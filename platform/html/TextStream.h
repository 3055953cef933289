// The text of a complete document as text ranges see it: the units (one per
// character; a white-space run, an escape or a surrogate pair is one unit)
// of the text under body in document order, each with its place in the
// document's serialization R, and the sorted word stops. Built once per
// document by iterative, linear walks and shared by every range over that
// document. Immutable; one thread.
#pragma once

#include <QString>
#include <array>
#include <memory>
#include <vector>

#include "platform/html/InlineElements.h"
#include "platform/runtime/Export.h"

namespace html {

class HtmlDocument;

class GM_EXPORT TextStream {
public:
    struct Unit {
        qint32 rBegin;     // [rBegin, rEnd) in the serialization
        qint32 rEnd;
        qint32 textBegin;  // offset of the unit's text in text()
        bool blank;        // a white-space run shown as one blank
        bool lineBreaks;   // a blank whose run in R is line breaks alone
    };

    // The stream of a complete document, built on first use and cached.
    static std::shared_ptr<const TextStream> of(const std::shared_ptr<const HtmlDocument>& document);
    explicit TextStream(const HtmlDocument& document);

    qint32 size() const { return qint32(units_.size()); }
    const Unit& unit(qint32 i) const { return units_[size_t(i)]; }
    // The units' texts in order.
    const QString& text() const { return text_; }
    QString text(qint32 from, qint32 to) const;
    // Sorted, unique, from 0 to size().
    const std::vector<qint32>& wordStops() const { return stops_; }
    // The word boundaries of text after its start, its end included, in
    // order: those of one word-boundary finder over the whole text, which
    // the stream reads in pieces of bounded length (see the source for the
    // bound and its one exception).
    static std::vector<qsizetype> wordBoundaries(const QString& text);

    // Point moves, clamped to the stream; each returns the units moved (signed).
    qint32 moveCharacters(qint32& point, qint32 count) const;
    qint32 moveWords(qint32& point, qint32 count) const;

    // The serialization slice of the units [from, to), widened over the
    // markup around it (see TextRange::htmlText), but not beyond an edge
    // unit that is a blank made of line breaks alone; an empty slice when
    // from == to. Linear in the markup it widens over.
    void htmlSpan(qint32 from, qint32 to, qint32& begin, qint32& end) const;

private:
    // Bits of markupClass_: what a serialization character may be absorbed
    // into a range's HTML from the left or from the right.
    enum : quint8 { kLeft = 1, kRight = 2 };

    std::vector<Unit> units_;
    QString text_;
    std::vector<qint32> stops_;
    QString serialization_;                   // the document's R (shared, not copied)
    std::vector<quint8> markupClass_;         // one per character of the serialization
    // Each element's serialization span, and the elements sorted by the end
    // of their start tag: a range's HTML takes a start tag on its left only
    // when the element ends inside the range.
    std::vector<std::pair<qint32, qint32>> byStartTagEnd_;  // (startTagEnd, index into spans_)
    std::vector<std::array<qint32, 4>> spans_;              // start, startTagEnd, endTagStart, end
    // The serialization's runs of two line breaks or more, [start, end), in order.
    std::vector<std::pair<qint32, qint32>> breakRuns_;
    // The run that holds i after its first character, or null.
    const std::pair<qint32, qint32>* runAround(qint32 i) const;
};

}  // namespace html
