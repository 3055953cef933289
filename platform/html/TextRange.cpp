/*
 * Keeps a stretch of a page's text as two offsets into the document's TextStream, with 0 <= start_
 * <= end_. The stream does the moving, the reading and the mapping to the serialized HTML; the
 * code here keeps the two ends in order. Without a document every operation raises error 91, even
 * those that need no stream.
 */
#include "platform/html/TextRange.h"

#include "platform/html/HtmlDocument.h"
#include "platform/html/TextStream.h"
#include "platform/runtime/Failure.h"

namespace html {

namespace {

std::shared_ptr<const TextStream> streamOf(const std::shared_ptr<const HtmlDocument>& document)
{
    if (!document)
        raiseRuntime(91);
    return TextStream::of(document);
}

int sign(qint32 v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

}  // namespace

TextRange::TextRange(std::shared_ptr<const HtmlDocument> document, qint32 start, qint32 end)
    : document_(std::move(document))
{
    // Reads document_, since the parameter has already been moved from.
    const qint32 size = streamOf(document_)->size();
    start_ = std::clamp(start, 0, size);
    end_ = std::clamp(end, 0, size);
    // With a text of 6, start 9 and end 4 clamp to 6 and 4, then swap to 4..6.
    if (end_ < start_)
        std::swap(start_, end_);
}

qint32 TextRange::move(Unit unit, qint32 count)
{
    const auto stream = streamOf(document_);
    end_ = start_;
    const qint32 moved =
        unit == Unit::Word ? stream->moveWords(start_, count) : stream->moveCharacters(start_, count);
    // The stream advanced start_ in place; end_ follows, so the range is left empty there.
    end_ = start_;
    return moved;
}

qint32 TextRange::moveStart(Unit unit, qint32 count)
{
    const auto stream = streamOf(document_);
    const qint32 moved =
        unit == Unit::Word ? stream->moveWords(start_, count) : stream->moveCharacters(start_, count);
    // A start moved past the end takes the end along: 2..5 with the start moved 4 characters
    // becomes 6..6.
    if (end_ < start_)
        end_ = start_;
    return moved;
}

qint32 TextRange::moveEnd(Unit unit, qint32 count)
{
    const auto stream = streamOf(document_);
    const qint32 moved = unit == Unit::Word ? stream->moveWords(end_, count) : stream->moveCharacters(end_, count);
    if (end_ < start_)
        start_ = end_;
    return moved;
}

qint32 TextRange::compareEndPoints(EndPoints how, const TextRange& other) const
{
    if (!document_)
        raiseRuntime(91);
    // The first word names this range's end, the second the other's: 2..5 against 5..8 gives 0 for
    // EndToStart.
    switch (how) {
    case EndPoints::StartToEnd:
        return sign(start_ - other.end_);
    case EndPoints::StartToStart:
        return sign(start_ - other.start_);
    case EndPoints::EndToEnd:
        return sign(end_ - other.end_);
    case EndPoints::EndToStart:
        return sign(end_ - other.start_);
    }
    return 0;
}

void TextRange::collapse(bool toStart)
{
    if (!document_)
        raiseRuntime(91);
    if (toStart)
        end_ = start_;
    else
        start_ = end_;
}

QString TextRange::text() const { return streamOf(document_)->text(start_, end_); }

QString TextRange::htmlText() const
{
    if (start_ == end_) {
        // Called only for its check, so an empty range without a document still raises 91.
        streamOf(document_);
        return QString();
    }
    qint32 begin = 0;
    qint32 end = 0;
    streamOf(document_)->htmlSpan(start_, end_, begin, end);
    return document_->serialization().mid(begin, end - begin);
}

qint32 TextRange::sourceBegin() const
{
    qint32 begin = 0;
    qint32 end = 0;
    streamOf(document_)->htmlSpan(start_, end_, begin, end);
    return begin;
}

qint32 TextRange::sourceEnd() const
{
    qint32 begin = 0;
    qint32 end = 0;
    streamOf(document_)->htmlSpan(start_, end_, begin, end);
    return end;
}

}  // namespace html
