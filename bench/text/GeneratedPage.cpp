#include "bench/text/GeneratedPage.h"

#include <random>

namespace {

const QChar kLeftQuote(0x201C);
const QChar kRightQuote(0x201D);

// Runs of breaks between two words; NormalizeText leaves one blank of each.
const QString kRuns[] = {
    QStringLiteral("\r\n"), QStringLiteral("\r\n\r\n"), QStringLiteral("\r\n\r\n\r\n"),
    QStringLiteral("\r\n\r\n\r\n\r\n"), QStringLiteral("\n"), QStringLiteral("\n\n"),
    QStringLiteral("\r"), QStringLiteral("\r\r"),
};

}  // namespace

GeneratedPage::GeneratedPage(int length, int breakRuns, unsigned seed)
{
    std::mt19937 rng(seed);
    const auto pick = [&rng](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(rng);
    };
    const auto addWord = [&] {
        QString word;
        const bool cyrillic = pick(0, 99) == 0;
        for (int i = pick(2, 10); i > 0; --i)
            word += cyrillic ? QChar(0x0430 + pick(0, 31)) : QChar(u'a' + pick(0, 25));
        if (pick(0, 39) == 0) {
            text_ += kLeftQuote + word + kRightQuote;
            expected_ += u'"' + word + u'"';
        } else {
            text_ += word;
            expected_ += word;
        }
    };
    const auto addSpace = [&] {
        text_ += u' ';
        expected_ += u' ';
    };

    text_.reserve(length + 64);
    expected_.reserve(length + 64);
    // About 35 units per run on average, so all runs fit well inside the
    // page and the tail is plain words.
    for (int r = 0; r < breakRuns; ++r) {
        addWord();
        for (int w = pick(1, 6); w > 0; --w) {
            addSpace();
            addWord();
        }
        text_ += kRuns[pick(0, int(std::size(kRuns)) - 1)];
        expected_ += u' ';
    }
    while (text_.size() < length) {
        addWord();
        addSpace();
    }
    // The tail maps unit for unit, so both texts lose the same number of units.
    const qsizetype excess = text_.size() - length;
    text_.chop(excess);
    expected_.chop(excess);
}
