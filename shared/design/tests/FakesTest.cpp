// The scriptable stand-ins of the editor's controls honour the contracts the
// plug-in relies on.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "tests/support/FailureOf.h"
#include "tests/support/FakePane.h"
#include "tests/support/FakeTree.h"

// Each case gets a new pane with one character selected at 1, so a hit has to move the selection
// onto the match and a miss has to leave it where it was.
TEST(FakePaneTest, FindFollowsThePaneContract)
{
    struct Case {
        QString text;
        QString needle;
        qint32 start, end, options;
        qint32 expected;
    };
    // With -1 for both bounds the search covers the whole text and ignores the selection: the
    // first row finds 0, although the caret stands at 1. The end is exclusive: in 1 to 7 the match
    // at 4 just fits, while 5 to 10 cuts off the one at 8, which needs 11.
    const Case cases[] = {
        {"abc ABC abc", "ABC", -1, -1, 0, 0},
        {"abc ABC abc", "ABC", -1, -1, IRichPane::kMatchCase, 4},
        {"abc ABC abc", "abc", 1, -1, 0, 4},
        {"abc ABC abc", "abc", 1, 7, 0, 4},
        {"abc ABC abc", "abc", 5, 10, 0, -1},  // [start, end) holds no whole match
        {"abc", "", -1, -1, 0, -1},
        {"xÉmile", "émile", -1, -1, 0, 1},
        {"xÉmile", "émile", -1, -1, IRichPane::kMatchCase, -1},
    };
    for (const Case& c : cases) {
        FakePane pane;
        pane.setText(c.text);
        pane.userSelects(1, 1);
        EXPECT_EQ(pane.Find(c.needle, c.start, c.end, c.options), c.expected) << c.text.toStdString();
        if (c.expected >= 0) {
            EXPECT_EQ(pane.SelStart(), c.expected);
            // The length matters where a match begins at 1, as in the row expecting 1: there the
            // start alone looks the same as before the search.
            EXPECT_EQ(pane.SelText().size(), c.needle.size());
        } else {
            EXPECT_EQ(pane.SelStart(), 1);  // a miss leaves the selection
        }
    }
}

TEST(FakePaneTest, ChangeOnlyFromSetTextAndSelectionClamps)
{
    FakePane pane;
    // The spy is connected before the text is set, so the single change counted at the end is that
    // of setText; selecting, colouring and searching add none.
    QSignalSpy changes(&pane, &IRichPane::Change);
    pane.setText("hello");
    pane.setSelStart(9);
    EXPECT_EQ(pane.SelStart(), 5);
    pane.setSelStart(1);
    // From 1 only four of the five characters remain, so 99 is cut to 4.
    pane.setSelLength(99);
    EXPECT_EQ(pane.SelLength(), 4);
    EXPECT_EQ(pane.SelText(), "ello");
    pane.setSpanColors({{0, 2, 0xff0000}});
    pane.Find("LL");
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(pane.log()->first(), "pane.setText");
}

TEST(FakeTreeTest, WalksInPreOrderAndRemovesSubtrees)
{
    FakeTree tree;
    tree.Add("", ITreeCtrl::LastTopLevel, "D_1", "Page", nullptr, 0);
    tree.Add("D_1", ITreeCtrl::LastChild, "E_1", "Set", nullptr, 0);
    tree.Add("E_1", ITreeCtrl::LastChild, "Fields_E_1", "Fields", nullptr, 0);
    tree.Add("Fields_E_1", ITreeCtrl::LastChild, "A_1", "Price", nullptr, 7);
    tree.Add("D_1", ITreeCtrl::LastChild, "E_2", "Other", nullptr, 0);
    tree.Add("", ITreeCtrl::LastTopLevel, "D_2", "Second", nullptr, 0);
    EXPECT_EQ(tree.keys(), QStringList({"D_1", "E_1", "Fields_E_1", "A_1", "E_2", "D_2"}));
    EXPECT_EQ(tree.Parent("A_1"), "Fields_E_1");
    EXPECT_EQ(tree.Value("A_1"), 7);
    // A key already in the tree is refused with a failure, even for a top-level node.
    EXPECT_NE(failureNumber([&] { tree.Add("", ITreeCtrl::LastTopLevel, "D_2", "x", nullptr, 0); }), 0);

    // Renaming a node keeps its subtree: the child reports the new key as its parent.
    tree.setKey("E_1", "E_9");
    EXPECT_EQ(tree.Parent("Fields_E_1"), "E_9");
    // Removal reaches every depth, so A_1, two levels below, goes too.
    tree.Remove("E_9");
    EXPECT_FALSE(tree.IsValid("A_1"));
    EXPECT_EQ(tree.keys(), QStringList({"D_1", "E_2", "D_2"}));
    // Only the descendants go; D_1 itself stays.
    tree.RemoveChildren("D_1");
    EXPECT_EQ(tree.keys(), QStringList({"D_1", "D_2"}));
    tree.RemoveChildren("");
    EXPECT_EQ(tree.First(), "");
}
