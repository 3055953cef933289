// Maps selections between the live page and the document built from the
// page's bytes: a page point (child-index path from documentElement over
// element and text children, offset, node name and length) to a position of
// the document's text stream and back. A point whose node, name or length
// does not match the document (page scripts changed the tree) maps to
// nothing, and the caller falls back to the selection's text. Pure; one thread.
#pragma once

#include <memory>

#include "editor/browser/SelectionBridge.h"

namespace html {
class HtmlDocument;
}

class SelectionMapper {
public:
    explicit SelectionMapper(std::shared_ptr<const html::HtmlDocument> document);

    // The stream range [start, end) between two page points; false when
    // either point does not match the document.
    bool toStream(const SelectionPoint& anchor, const SelectionPoint& focus, qint32* start, qint32* end) const;
    // The page points of the stream range [start, end); false when the
    // document has no text.
    bool toPoints(qint32 start, qint32 end, SelectionPoint* anchor, SelectionPoint* focus) const;

private:
    // The serialization offset a page point stands for.
    bool serialOf(const SelectionPoint& p, qint32* serial) const;
    // Stream units that begin before a serialization offset.
    qint32 streamAt(qint32 serial) const;
    // The text node holding serialization offset serial: from its start
    // (serial in [start, end)) or at its end (serial in (start, end]).
    bool textPointAt(qint32 serial, bool atEnd, SelectionPoint* out) const;
    std::vector<int> pathOf(qint32 node) const;

    std::shared_ptr<const html::HtmlDocument> doc_;
};
