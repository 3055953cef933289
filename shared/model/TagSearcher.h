// A case-insensitive search for one fixed needle (a tag or a row start),
// prepared once and used for every row of a run. It finds exactly what
// instrText() finds for the same needle, text and start, only faster: the
// needle is case-folded once, and the text is scanned for the units that fold
// like its first and last unit, eight at a time, before a candidate is
// compared. Needles holding surrogates are searched by instrText() itself.
// Value type; one thread.
#pragma once

#include <QString>
#include <QStringView>
#include <vector>

#include "platform/runtime/Export.h"

class GM_EXPORT TagSearcher {
public:
    TagSearcher() = default;
    explicit TagSearcher(const QString& needle);

    const QString& needle() const { return needle_; }
    // Searches for needle from now on; a searcher already prepared for an
    // equal needle is kept as it is (the same shared string is told without
    // comparing it), so callers may set their current tag before every search.
    void setNeedle(const QString& needle);
    // Same result as instrText(text, needle(), from).
    qsizetype indexIn(QStringView text, qsizetype from = 0) const;

private:
    // Up to this many units may fold like the first or last needle unit
    // (an ASCII letter has two, 'k' and 's' three); more use the plain scan.
    static constexpr int kMaxVariants = 4;

    qsizetype scan(const char16_t* text, qsizetype size, qsizetype from) const;
    bool matchesAt(const char16_t* at) const;

    QString needle_;
    std::vector<char16_t> folded_;  // the needle, case-folded unit by unit
    bool fast_ = false;             // false: delegate to instrText()
    char16_t firstUnits_[kMaxVariants] = {};
    char16_t lastUnits_[kMaxVariants] = {};
    int firstCount_ = 0;
    int lastCount_ = 0;
};
