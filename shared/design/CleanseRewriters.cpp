#include "shared/design/CleanseRewriters.h"

#include <algorithm>

#include "shared/model/TextSearch.h"

namespace cleanse {

namespace {

// The removals leave the text as kept + source[rest..): kept is what stood
// before the last removal's start and holds no whole tag of either kind,
// so the next tag either crosses the seam between the two or lies wholly
// in source[rest..).
class Seamed {
public:
    explicit Seamed(const QString& source) : source_(source) {}

    // The first occurrence of needle in the text as it stands, or -1; rest
    // remembers needle's next occurrence in the source.
    qsizetype first(QStringView needle, qsizetype& rest) const
    {
        const qsizetype k = kept_.size();
        // Occurrences from lo up to the seam's own position k, read in a
        // window of the joined text one character wider on the left: case
        // folding reads the character before (a surrogate pair), which at
        // the seam is kept's last, not the source's.
        const qsizetype lo = std::max<qsizetype>(0, k - (needle.size() - 1));
        const qsizetype from = std::max<qsizetype>(0, lo - 1);
        window_.resize(0);
        window_.append(QStringView(kept_).mid(from));
        window_.append(QStringView(source_).mid(rest_, needle.size() + 1));
        const qsizetype hit = instrText(window_, needle, lo - from);
        if (hit >= 0 && from + hit <= k)
            return from + hit;
        // Past the seam's position every character and the one before it
        // are the source's.
        if (rest != kNone && rest <= rest_)
            rest = instrText(source_, needle, rest_ + 1);
        if (rest < 0) {
            rest = kNone;
            return -1;
        }
        return k + (rest - rest_);
    }

    // Removes the joined text's [begin, end), end lying past the seam.
    void remove(qsizetype begin, qsizetype end)
    {
        const qsizetype k = kept_.size();
        if (begin <= k)
            kept_.truncate(begin);
        else
            kept_.append(QStringView(source_).mid(rest_, begin - k));
        rest_ += end - k;
    }

    QString result()
    {
        kept_.append(QStringView(source_).mid(rest_));
        return std::move(kept_);
    }

    // A needle's remembered occurrence before any search, and after the
    // source is known to hold no more of it.
    static constexpr qsizetype kUnknown = -2;
    static constexpr qsizetype kNone = -3;

private:
    const QString& source_;
    QString kept_;
    qsizetype rest_ = 0;
    mutable QString window_;
};

}  // namespace

QString removeTags(const QString& text, QStringView startTag, QStringView endTag)
{
    if (startTag.isEmpty() || endTag.isEmpty())
        return text;
    Seamed joined(text);
    qsizetype nextStart = Seamed::kUnknown;
    qsizetype nextEnd = Seamed::kUnknown;
    while (true) {
        const qsizetype s = joined.first(startTag, nextStart);
        if (s < 0)
            break;
        const qsizetype e = joined.first(endTag, nextEnd);
        if (e < 0 || s >= e)
            break;
        joined.remove(s, e + endTag.size());
    }
    return joined.result();
}

}  // namespace cleanse
