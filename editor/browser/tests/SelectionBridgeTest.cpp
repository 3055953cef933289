/*
 * Feeds hand-written JSON reports to the bridge and checks which come out as signals, then parses
 * reports directly. A report gets through only after hello, with the token hello gave and a
 * sequence number that isn't the bridge's own.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "editor/browser/SelectionBridge.h"

namespace {

// The text goes into the JSON unescaped, so it must hold no quotes or backslashes. Offsets stay 0
// to 4 whatever its length.
QString report(const QString& token, int seq, const QString& text)
{
    return QStringLiteral(R"({"token":"%1","seq":%2,"text":"%3","fragment":"<b>%3</b>",)"
                          R"("anchor":{"path":[1,0,2],"offset":0,"name":"#text","length":4},)"
                          R"("focus":{"path":[1,0,2],"offset":4,"name":"#text","length":4}})")
        .arg(token)
        .arg(seq)
        .arg(text);
}

TEST(SelectionBridge, DropsStaleTokensAndEchoesOfItsOwnSelection)
{
    SelectionBridge bridge;
    QSignalSpy reports(&bridge, &SelectionBridge::selectionReported);
    bridge.selection(report("t1", 0, "Pear"));  // before hello: dropped
    bridge.hello("t1", "http://127.0.0.1/");
    bridge.selection(report("t0", 0, "Pear"));  // an older document
    SelectionPoint p;
    p.path = {1, 0, 2};
    const int seq = bridge.applySelection(p, p);
    bridge.selection(report("t1", seq, "Pear"));  // the echo
    bridge.selection(report("t1", 0, "Fig"));
    bridge.selection(QStringLiteral("not json"));
    // Of five reports only "Fig" survives: current token, sequence 0.
    ASSERT_EQ(reports.count(), 1);
    const auto r = reports.at(0).at(0).value<SelectionReport>();
    EXPECT_EQ(r.text, QStringLiteral("Fig"));
    EXPECT_FALSE(r.empty);
    EXPECT_EQ(r.anchor.path, (std::vector<int>{1, 0, 2}));
    EXPECT_EQ(r.focus.offset, 4);
    EXPECT_EQ(r.focus.name, QStringLiteral("#text"));
}

TEST(SelectionBridge, ParsesAnEmptySelection)
{
    SelectionReport r;
    // Null end points are a valid report of no selection.
    ASSERT_TRUE(SelectionReport::fromJson(R"({"token":"t","seq":0,"text":"","fragment":"","anchor":null,"focus":null})", &r));
    EXPECT_TRUE(r.empty);
    EXPECT_FALSE(SelectionReport::fromJson(R"({"anchor":{"path":[-1]},"focus":{"path":[0]}})", &r));
}

}  // namespace
