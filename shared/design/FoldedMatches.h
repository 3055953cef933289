// The engine's case-insensitive search (instrText) answered for every
// prefix or every suffix of one pattern at once, or for one needle in one
// pass: the row-count table, tag inference, the selection's search and its
// widening all count and place their needles here, so they agree with the
// engine on what a match is.
//
// What "found at i" means, exactly as instrText finds it:
//  - a needle of one unit is found where a unit of the haystack folds, on
//    its own, to what the needle's unit folds to (a surrogate half folds to
//    itself);
//  - a longer needle is found at i when the haystack, folded as a whole (a
//    surrogate pair as the letter it encodes), agrees over the needle's
//    length with the needle folded on its own, and i is not the low half of
//    a pair: a match of two units or more never starts inside a letter. A
//    needle that starts with the low half of a pair (a candidate cut inside
//    an emoji) is therefore found only at a low half that stands alone.
// Folding never changes a pair's high half (no case pair crosses a block of
// 1,024 letters), so a needle that ends on a high half agrees as the
// haystack's pair does. One departure, on purpose: on a haystack of at most
// 500 units the engine's search also takes a needle of 49 units or more that
// opens inside a pair, where its rolling hash (64 bits, shifted a bit per
// unit) has shifted the difference of the folded letter and its low half
// out; such a needle is never found here, as the engine never finds it in a
// longer haystack (a page), so no tag or count rests on it. Built in O(haystack + pattern) time and memory with
// Z-arrays; each answer O(1), except that a needle opening on the low half
// of a pair is checked at each low half standing alone in the haystack
// (text decoded from bytes holds none; a view cut inside a pair holds one,
// at its start). Immutable after construction; one thread.
#pragma once

#include <QString>
#include <QStringView>
#include <string>
#include <vector>

#include "platform/runtime/Export.h"

class GM_EXPORT FoldedMatches {
public:
    // The text folded as the engine's search folds a haystack: a surrogate
    // pair as its letter, any other unit on its own. Same length.
    static std::u16string fold(QStringView text);

    // For each place i of haystack: the longest L (at most the pattern's
    // length) such that the pattern's first L units are found at i. Being
    // found at i is monotone: found for L >= 1 exactly when L <= agreement.
    static std::vector<qint32> prefixAgreement(QStringView haystack, QStringView pattern);

    // The first two places, 0-based, where needle is found in haystack as
    // instrText finds it from the haystack's start and again from the place
    // after the first (the second may overlap the first); -1 where there is
    // none. One pass over the haystack that stops at the place wanted:
    // O(haystack + needle) however the page repeats itself, where the
    // engine's search compares the needle again from its end at every
    // place a long stretch of it agrees (a needle a page of repeated rows
    // nearly holds costs it the haystack times the needle). A haystack of
    // at most 500 units, or a needle of one unit, is searched by instrText
    // itself, so the departure above never shows here. With `most` 1 only
    // the first place is looked for.
    struct Places {
        qint32 first = -1;
        qint32 second = -1;
    };
    static Places firstTwo(QStringView haystack, QStringView needle, int most = 2);

    // Occurrences in a haystack of each of a pattern's suffixes: the
    // pattern's last len units, for every len.
    class GM_EXPORT Suffixes {
    public:
        // Both views must outlive the table.
        Suffixes(QStringView haystack, QStringView pattern);

        // Occurrences, overlapping ones included, of the pattern's last len
        // units (1 <= len <= the pattern's length).
        qint32 count(qint32 len) const;
        // The 0-based start of the first occurrence of the last len units, or -1.
        qint32 first(qint32 len) const;
        // Occurrences of head followed by the pattern's last len units, up
        // to 2; -1 when more than `most` places would need a look, or when
        // the needle is of a shape the table does not answer (one unit, or a
        // pair split where head and suffix meet).
        qint32 countWithHead(QStringView head, qint32 len, qint32 most) const;

    private:
        bool patternCutsPair(qint32 q) const;
        // The places of the haystack where a needle of two units or more
        // opening on the pattern's low half at q is found.
        template <typename Visit>
        void loneLowMatches(qint32 len, Visit visit) const;

        QStringView haystack_;
        QStringView pattern_;
        std::u16string folded_;  // the haystack folded
        qint32 n_ = 0;           // haystack length
        qint32 m_ = 0;           // pattern length
        // back_[e] for e in 0..n: how far the haystack's units before e agree,
        // backwards, with the pattern's end (folded).
        std::vector<qint32> back_;
        std::vector<qint32> atLeast_;   // [len]: ends e with back_[e] >= len
        std::vector<qint32> cutExact_;  // [len]: ends e with back_[e] == len whose start e - len cuts a pair
        std::vector<qint32> minEnd_;    // [len]: least e with back_[e] >= len, or n + 1
        std::vector<qint32> minEndWhole_;  // [len]: least e with back_[e] == len, not cutting a pair, or n + 1
        std::vector<qint32> ends_;      // the ends, most agreeing first
        std::vector<qint32> loneLows_;  // haystack places holding a low half that stands alone
        qint32 unitCount_ = 0;          // places matching the pattern's last unit on its own
        qint32 unitFirst_ = -1;
    };
};
