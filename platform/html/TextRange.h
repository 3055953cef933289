// A range of a complete document's text stream, as a browser selection is
// measured and set: word and character moves, the range's text and the HTML
// it covers in the document's serialization. A value type; a default range
// has no document, and every member but start(), end() and document() raises
// 91 then. Positions are stream positions in units (see TextStream); a range
// never holds an end before its start. One thread.
#pragma once

#include <QString>
#include <memory>

#include "platform/runtime/Export.h"

namespace html {

class HtmlDocument;

enum class Unit { Character, Word };
enum class EndPoints { StartToEnd, StartToStart, EndToEnd, EndToStart };

class GM_EXPORT TextRange {
public:
    TextRange() = default;
    // start and end are clamped to the stream and ordered.
    TextRange(std::shared_ptr<const HtmlDocument> document, qint32 start, qint32 end);

    // Collapses to the start, then moves; returns the units moved (signed).
    qint32 move(Unit unit, qint32 count);
    // Moves the start; the end follows when passed.
    qint32 moveStart(Unit unit, qint32 count);
    // Moves the end; when it passes the start the range collapses at the new end.
    qint32 moveEnd(Unit unit, qint32 count);
    // -1, 0 or 1: this range's first-named end point against other's second-named one.
    qint32 compareEndPoints(EndPoints how, const TextRange& other) const;
    void collapse(bool toStart = true);

    // The range's units.
    QString text() const;
    // The serialization slice the range covers, widened over the markup
    // around it except beyond a first or last unit that is a blank made of
    // line breaks alone, so that its page text stands at its place in the
    // page's; "" for a collapsed range.
    QString htmlText() const;

    qint32 start() const { return start_; }
    qint32 end() const { return end_; }
    // htmlText()'s place in the serialization: [sourceBegin, sourceEnd).
    qint32 sourceBegin() const;
    qint32 sourceEnd() const;
    std::shared_ptr<const HtmlDocument> document() const { return document_; }

    bool operator==(const TextRange& other) const
    {
        return document_ == other.document_ && start_ == other.start_ && end_ == other.end_;
    }

private:
    std::shared_ptr<const HtmlDocument> document_;
    qint32 start_ = 0;  // stream positions, 0 <= start_ <= end_ <= the stream's unit count
    qint32 end_ = 0;
};

}  // namespace html
