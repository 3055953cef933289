/*
 * Clamps a requested window to its text on construction, so that searches and sub-slices can rely
 * on begin_ + length_ staying inside the buffer.
 */
#include "platform/runtime/TextSlice.h"

#include <algorithm>

TextSlice::TextSlice(const QString& text) : text_(text), begin_(0), length_(text.size()) {}

TextSlice::TextSlice(const QString& text, qsizetype begin, qsizetype length) : text_(text)
{
    begin_ = std::clamp<qsizetype>(begin, 0, text.size());
    // Needs begin_ already clamped: in a 10-unit text, begin 8 and length 5 leave length_ 2.
    length_ = std::clamp<qsizetype>(length, 0, text.size() - begin_);
}

qsizetype TextSlice::indexOf(QStringView needle, qsizetype from) const
{
    from = std::max<qsizetype>(from, 0);
    if (from > length_)
        return -1;
    return view().indexOf(needle, from, Qt::CaseInsensitive);
}

TextSlice TextSlice::mid(qsizetype pos, qsizetype n) const
{
    pos = std::clamp<qsizetype>(pos, 0, length_);
    const qsizetype rest = length_ - pos;
    TextSlice out;
    out.text_ = text_;
    out.begin_ = begin_ + pos;
    out.length_ = n < 0 ? rest : std::min(n, rest);
    return out;
}

qsizetype TextSlice::offsetIn(const TextSlice& base) const
{
    // Compares buffer addresses, not characters, so equal texts in separate buffers give -1.
    if (text_.constData() != base.text_.constData())
        return -1;
    const qsizetype offset = begin_ - base.begin_;
    return offset >= 0 && offset <= base.length_ ? offset : -1;
}
