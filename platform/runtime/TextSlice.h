// A window onto a shared QString: the text, a start and a length. Slices of
// one document share its buffer (the QString is only ever read, so it never
// detaches), searches stay inside the window, and toString() is the only
// operation that copies characters. Positions are 0-based UTF-16 units,
// relative to the slice unless said otherwise. Value type.
#pragma once

#include <QString>
#include <QStringView>

#include "platform/runtime/Export.h"

class GM_EXPORT TextSlice {
public:
    TextSlice() = default;
    // The whole text.
    explicit TextSlice(const QString& text);
    // begin and length are clamped to the text.
    TextSlice(const QString& text, qsizetype begin, qsizetype length);

    qsizetype begin() const { return begin_; }
    qsizetype length() const { return length_; }
    bool isEmpty() const { return length_ == 0; }
    QStringView view() const { return QStringView(text_).mid(begin_, length_); }
    const QString& buffer() const { return text_; }

    // First position at or after from (negative counts as 0) where needle
    // occurs without regard to case, entirely within the slice; -1 when
    // none. An empty needle is found at from while from <= length().
    qsizetype indexOf(QStringView needle, qsizetype from = 0) const;
    // The part from pos, n units long (n < 0: to the end), clamped to the
    // slice; it shares the buffer.
    TextSlice mid(qsizetype pos, qsizetype n = -1) const;
    // A copy of the slice's characters.
    QString toString() const { return view().toString(); }
    // Where this slice starts within base, when both share one buffer and the
    // start lies within base (its end included); -1 otherwise.
    qsizetype offsetIn(const TextSlice& base) const;

private:
    QString text_;  // shared with the document; never modified
    qsizetype begin_ = 0;
    qsizetype length_ = 0;
};
