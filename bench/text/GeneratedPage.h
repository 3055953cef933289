// A page of generated text for the text benchmarks: words (mostly ASCII),
// line-break runs between words and typographic quotes around some words,
// together with the text NormalizeText must make of it. The expected text is
// built from the run table, not by normalising, so it can be checked at a
// size where the reference form of the replace passes is far too slow.
#pragma once

#include <QString>

class GeneratedPage {
public:
    // Exactly `length` units holding exactly `breakRuns` line-break runs;
    // the same seed gives the same page.
    GeneratedPage(int length, int breakRuns, unsigned seed);

    const QString& text() const { return text_; }
    const QString& expected() const { return expected_; }

private:
    QString text_;
    QString expected_;
};
