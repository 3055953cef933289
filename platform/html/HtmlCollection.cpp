/*
 * Reads a window of a shared list of node indices, making an element only when one is asked for,
 * while name filters scan that window into a new list whose window covers it whole.
 */
#include "platform/html/HtmlCollection.h"

#include "platform/html/HtmlDocument.h"
#include "platform/html/HtmlElement.h"

namespace html {

// An end below begin is raised to begin, so length() is never negative.
HtmlCollection::HtmlCollection(std::shared_ptr<const HtmlDocument> doc,
                               std::shared_ptr<const std::vector<qint32>> items, qint32 begin, qint32 end)
    : doc_(std::move(doc)), items_(std::move(items)), begin_(begin), end_(std::max(begin, end))
{
}

HtmlElement HtmlCollection::item(qint32 i) const
{
    // The index counts from begin_: in a window 5 to 8, i = 2 reads entry 7 and i = 3 gives the
    // null element.
    if (!doc_ || !items_ || i < 0 || i >= length())
        return {};
    return HtmlElement(doc_, (*items_)[size_t(begin_ + i)]);
}

HtmlCollection HtmlCollection::tags(QStringView name) const
{
    return named(name, false);
}

HtmlCollection HtmlCollection::htmlTags(QStringView name) const
{
    return named(name, true);
}

HtmlCollection HtmlCollection::named(QStringView name, bool htmlOnly) const
{
    auto found = std::make_shared<std::vector<qint32>>();
    if (doc_ && items_) {
        const auto& nodes = doc_->nodes();
        for (qint32 k = begin_; k < end_; ++k) {
            const qint32 i = (*items_)[size_t(k)];
            const HtmlDocument::Node& n = nodes[size_t(i)];
            if ((!htmlOnly || n.ns == 0) && asciiEqualsIgnoreCase(n.name(), name))
                found->push_back(i);
        }
    }
    // Counted before the call, because the move may empty found before another argument reads it.
    const qint32 n = qint32(found->size());
    return HtmlCollection(doc_, std::move(found), 0, n);
}

}  // namespace html
