// An ordered, read-only list of elements of one document (a view on a
// shared index list, so sub-collections cost nothing to hand out).
#pragma once

#include <QStringView>
#include <memory>
#include <vector>

#include "platform/runtime/Export.h"

namespace html {

class HtmlDocument;
class HtmlElement;

class GM_EXPORT HtmlCollection {
public:
    HtmlCollection() = default;

    qint32 length() const { return end_ - begin_; }
    // The element at i (from 0); a null element outside the collection.
    HtmlElement item(qint32 i) const;
    // The elements whose local name equals name, ASCII case ignored, in any
    // namespace.
    HtmlCollection tags(QStringView name) const;
    // The HTML elements among those: what a page's own anchors, links and
    // form controls hold (an svg "a" is no anchor of the page).
    HtmlCollection htmlTags(QStringView name) const;

private:
    HtmlCollection named(QStringView name, bool htmlOnly) const;
    friend class HtmlDocument;
    friend class HtmlElement;
    HtmlCollection(std::shared_ptr<const HtmlDocument> doc, std::shared_ptr<const std::vector<qint32>> items,
                   qint32 begin, qint32 end);

    std::shared_ptr<const HtmlDocument> doc_;
    std::shared_ptr<const std::vector<qint32>> items_;
    qint32 begin_ = 0;
    qint32 end_ = 0;
};

}  // namespace html
