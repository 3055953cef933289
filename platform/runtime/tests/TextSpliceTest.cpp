/*
 * Checks that a list of edits is applied to a text as a whole or refused as a whole. Each edit is
 * a start, an end just past the replaced span, and the new text; both positions refer to the
 * original text, so an edit need not allow for the growth or shrinkage of another. One table
 * drives apply and applyUtf8 together, which must agree on what they accept and on the result. A
 * second test measures that the cost grows in line with the text.
 */
#include <gtest/gtest.h>

#include "platform/runtime/TextSplice.h"
#include "tests/support/Growth.h"

namespace {

using Edits = std::vector<TextSplice::Edit>;

}  // namespace

TEST(TextSplice, EditsInAnyOrderAreMadeTogetherAndOverlapsAreRefused)
{
    struct Case {
        const char* name;
        Edits edits;
        const char* result;  // nullptr: refused
    };
    // "<a>one</a><b>two</b>"
    const Case cases[] = {
        {"none", {}, "<a>one</a><b>two</b>"},
        {"out of order", {{13, 16, "TWO"}, {3, 6, "ONE"}}, "<a>ONE</a><b>TWO</b>"},
        {"growing and shrinking", {{3, 6, "a much longer text"}, {13, 16, ""}},
         "<a>a much longer text</a><b></b>"},
        {"insertions at one place keep their order", {{0, 0, "1"}, {0, 0, "2"}}, "12<a>one</a><b>two</b>"},
        {"an insertion where a replacement starts comes first", {{3, 6, "X"}, {3, 3, "+"}}, "<a>+X</a><b>two</b>"},
        {"an insertion where a replacement ends comes after it", {{3, 6, "X"}, {6, 6, "+"}}, "<a>X+</a><b>two</b>"},
        {"at the very end", {{20, 20, "!"}}, "<a>one</a><b>two</b>!"},
        {"overlapping", {{3, 8, "X"}, {6, 10, "Y"}}, nullptr},
        {"the same span twice", {{3, 6, "X"}, {3, 6, "Y"}}, nullptr},
        {"nested", {{0, 10, "X"}, {3, 6, "Y"}}, nullptr},
        {"past the end", {{18, 21, "X"}}, nullptr},
        {"ends before it starts", {{6, 3, "X"}}, nullptr},
    };
    const QString text = QStringLiteral("<a>one</a><b>two</b>");
    for (const Case& c : cases) {
        // Both outputs start with a marker, so a refused row also proves that nothing was written
        // to them. A row with no edits must still replace the marker by the unchanged text.
        QString out = QStringLiteral("untouched");
        QByteArray utf8 = "untouched";
        const bool made = TextSplice::apply(text, c.edits, &out);
        const bool madeUtf8 = TextSplice::applyUtf8(text, c.edits, &utf8);
        EXPECT_EQ(made, c.result != nullptr) << c.name;
        EXPECT_EQ(madeUtf8, made) << c.name;
        EXPECT_EQ(out, c.result ? QString::fromUtf8(c.result) : QStringLiteral("untouched")) << c.name;
        EXPECT_EQ(utf8, c.result ? QByteArray(c.result) : QByteArray("untouched")) << c.name;
    }
    // Text beyond Latin-1 goes to UTF-8 whole, edits and all.
    QByteArray utf8;
    // Positions count UTF-16 units, not characters or UTF-8 bytes: the emoji is a surrogate pair
    // at 6 and 7, so the span 6 to 8 replaces it whole.
    ASSERT_TRUE(TextSplice::applyUtf8(u"Grüße 😀 zoë", {{6, 8, QStringLiteral("ü")}}, &utf8));
    EXPECT_EQ(QString::fromUtf8(utf8), QStringLiteral("Grüße ü zoë"));
}

TEST(TextSplice, ManyEditsCostOnePassOverTheText)
{
    // One edit every 20 characters (a stored result taken out of each cell
    // of a sheet): against a plain pass over the same text.
    const testsupport::BaselinedGrowth growth = testsupport::timedGrowthOverBaseline(
        20000, "edits",
        [](qint64 size) {
            QString text;
            Edits edits;
            for (qint64 i = 0; i < size; ++i) {
                // Added before the text grows, so the span lies inside the piece appended next:
                // the second edit covers 28 to 38 of the piece at 20 to 40. Added afterwards, the
                // last edit would reach 18 past the end and the whole list would be refused.
                edits.push_back({text.size() + 8, text.size() + 18, QString()});
                text += QStringLiteral("<c><f>A1</f><v>1.5</v></c>").left(20);
            }
            // The step and the baseline hold copies, because text and edits are gone once this
            // lambda returns. Building them stays outside both steps.
            return testsupport::StepAndBaseline{[text, edits] {
                                                    QString out;
                                                    EXPECT_TRUE(TextSplice::apply(text, edits, &out));
                                                },
                                                [text] { testsupport::passOver(text); }};
        },
        {.mostSize = 16 * 20000});
    EXPECT_TRUE(testsupport::isLinearOverBaseline(growth));
}
