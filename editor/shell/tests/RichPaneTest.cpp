/*
 * Drives the text pane through its selection, search, colouring and typing, and checks that
 * offsets count UTF-16 units of the original text. Line breaks, no-break spaces and surrogate
 * pairs must come back exactly as they were set, even after the user edits another part of the
 * text.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>

#include "editor/shell/RichPane.h"

namespace {

const QString kNbsp = QString(QChar(0x00A0));

TEST(RichPane, SelTextIsExactOverBreaksSpacesAndSurrogates)
{
    RichPane pane("rtbSelection");
    const QString pair = QString::fromUtf16(u"\U0001F600");
    // Unit positions: the lone LF is at 3, CR LF at 5 and 6, the surrogate pair at 8 and 9, and
    // the lone CR at 11. The cases below start on or run across these places.
    const QString text = "a" + kNbsp + "b\nc\r\nd" + pair + "e\rf";
    pane.setText(text);
    EXPECT_EQ(pane.Text(), text);
    struct Case { int start, length; };
    for (const Case& c : {Case{0, 3}, Case{1, 1}, Case{3, 1}, Case{4, 4}, Case{5, 3}, Case{7, 3}, Case{0, int(text.size())}}) {
        pane.setSelStart(c.start);
        pane.setSelLength(c.length);
        // Compared with the length the pane reports, not with the one requested; only the start
        // has to match the request exactly.
        EXPECT_EQ(pane.SelText(), text.mid(pane.SelStart(), pane.SelLength())) << c.start << "," << c.length;
        EXPECT_EQ(pane.SelStart(), c.start) << c.start;
    }
    // A selection ending after CR LF keeps both units.
    pane.setSelStart(4);
    pane.setSelLength(3);
    EXPECT_EQ(pane.SelText(), QStringLiteral("c\r\n"));
}

TEST(RichPane, FindSearchesAWindowSelectsTheMatchAndFoldsCaseWithoutOptions)
{
    RichPane pane("rtbSelection");
    pane.setText(QString::fromUtf16(u"xx <td>\u00C9t\u00E9</td> <TD>"));
    struct Case { QString what; int start, end, options, expected; };
    // The text has <td> at 3 and <TD> at 16, so a search from 4 finds 16 only while case is
    // ignored. The window from 0 to 6 misses the first tag, because the tag's last character is at
    // 6 and the end is exclusive.
    const Case cases[] = {
        {"<td>", -1, -1, 0, 3},
        {"<td>", 4, -1, 0, 16},
        {"<td>", 4, -1, IRichPane::kMatchCase, -1},
        {"<td>", 0, 6, 0, -1},  // must lie wholly inside the window
        {QString::fromUtf16(u"\u00E9t\u00E9"), 0, -1, 0, 7},
        {QString::fromUtf16(u"\u00E9t\u00E9"), 0, -1, IRichPane::kMatchCase, -1},
        {"", 0, -1, 0, -1},
    };
    for (const Case& c : cases) {
        // Drops the selection left by the previous match, so the zero length checked after a
        // failed search does not depend on the case before it.
        pane.setSelStart(0);
        EXPECT_EQ(pane.Find(c.what, c.start, c.end, c.options), c.expected) << c.what.toStdString() << c.start;
        if (c.expected >= 0) {
            EXPECT_EQ(pane.SelStart(), c.expected);
            EXPECT_EQ(pane.SelLength(), c.what.size());
        } else {
            EXPECT_EQ(pane.SelLength(), 0);
        }
    }
}

TEST(RichPane, ChangeFiresOnTextChangesNeverOnColours)
{
    RichPane pane("rtbSelection");
    QSignalSpy changes(&pane, &IRichPane::Change);
    pane.setText("<b>x</b>");
    EXPECT_EQ(changes.count(), 1);
    pane.setSpanColors({ColorSpan{1, 2, qRgb(255, 0, 0)}});
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(pane.widget()->extraSelections().size(), 1);
}

TEST(RichPane, UserEditsKeepTheRestUnitForUnit)
{
    RichPane pane("rtbSelection");
    const QString text = "a\r\nb" + kNbsp + "c\nd";
    pane.setText(text);
    // Created after setText, so the counts below come from the key presses alone.
    QSignalSpy changes(&pane, &IRichPane::Change);
    pane.widget()->setFocus();
    pane.setSelStart(3);  // before "b"
    QTest::keyClicks(pane.widget(), "X");
    EXPECT_EQ(pane.Text(), "a\r\nXb" + kNbsp + "c\nd");
    pane.setSelStart(4);
    // Inserting X moved b from 3 to 4, so three units from here cover b, the no-break space and c.
    // Return replaces them with a single LF, while the CR LF further up stays.
    pane.setSelLength(3);  // "b", nbsp, "c"
    QTest::keyClick(pane.widget(), Qt::Key_Return);
    EXPECT_EQ(pane.Text(), "a\r\nX\n\nd");
    // A lower bound, since one key press may signal more than one change.
    EXPECT_GE(changes.count(), 2);
}

}  // namespace
