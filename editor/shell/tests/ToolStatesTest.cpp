/*
 * Checks which toolbar and menu items get enabled or disabled for a given editor state. ToolStates
 * returns an ordered list of writes, and finalStates replays them into a map, so the tests can
 * judge both the end result and the single steps. The first test compares the end result with a
 * rule table for every input combination; the others look at the order of writes and at the edit
 * menu.
 */
#include <gtest/gtest.h>

#include <QMap>
#include <functional>

#include "editor/shell/ToolStates.h"

namespace {

using ToolStates::EditFocus;

// A later write to the same id overwrites an earlier one, as it would on the real items. An id
// that was never written is missing from the map, which is different from being disabled.
QMap<QString, bool> finalStates(const std::vector<ToolStates::Write>& writes)
{
    QMap<QString, bool> out;
    for (const auto& w : writes)
        out[w.id] = w.enabled;
    return out;
}

struct Inputs {
    bool field, dset, dpage, browse, wiz;
};

TEST(ToolStates, EveryCombinationEndsAsTheResultingStateTableSays)
{
    using Rule = std::function<bool(const Inputs&)>;
    const Rule fieldRule = [](const Inputs& i) { return i.field && !i.wiz; };
    const Rule dsetRule = [](const Inputs& i) { return i.dset && !i.wiz; };
    const Rule dpageRule = [](const Inputs& i) { return i.dpage && !i.wiz; };
    const Rule browseRule = [](const Inputs& i) { return !i.browse; };
    // One row for each id, with the rule for its final state. With dpage and wiz set,
    // ID_DPageClose stays enabled while ID_DpageProperties is disabled, because closing does not
    // depend on wiz.
    const QList<QPair<QString, Rule>> table = {
        {"ID_FieldDelete", fieldRule},
        {"ID_FieldProperties", fieldRule},
        {"ID_TableDelete", dsetRule},
        {"ID_TableProperties", dsetRule},
        {"ID_TableTestExtraction", dsetRule},
        {"ID_AddField", dsetRule},
        {"ID_AddAsNewField", dsetRule},
        {"ID_mnuField", dsetRule},
        {"ID_DPageClose", [](const Inputs& i) { return i.dpage; }},
        {"ID_DpageProperties", dpageRule},
        {"ID_DPageTestExtraction", dpageRule},
        {"ID_ExtractToDatabase", dpageRule},
        {"ID_DPageSave", dpageRule},
        {"ID_DPageSaveAs...", dpageRule},
        {"ID_AddTable", dpageRule},
        {"ID_AddAsNewTable", dpageRule},
        {"ID_mnuTable", dpageRule},
        {"ID_Back", browseRule},
        {"ID_Forward", browseRule},
        {"ID_Refresh", browseRule},
        {"ID_Home", browseRule},
        {"ID_Search", browseRule},
        {"ID_FileOpen", browseRule},
        {"ID_mnuGoto", browseRule},
        {"ID_Stop", browseRule},
        {"UrlCombo", browseRule},
        {"cmdGo", browseRule},
        {"ID_OpenDataPage", [](const Inputs& i) { return !i.browse && !i.wiz; }},
        // The browse lock also holds back whatever would start another datapage or run.
        {"ID_NewDatapage", [](const Inputs& i) { return !i.wiz && !i.browse; }},
        {"ID_CreateDPageWiz", [](const Inputs& i) { return !i.wiz && !i.browse; }},
        {"ID_NewDatapagefromOpenDocument", browseRule},
        {"ID_Import", browseRule},
        {"ID_AutomationWizard", browseRule},
    };
    // Five flags give 32 combinations, one bit for each flag. For example, 12 sets dpage and
    // browse: ID_DPageSave ends enabled, ID_Back and ID_NewDatapage disabled.
    for (int bits = 0; bits < 32; ++bits) {
        const Inputs in{bool(bits & 1), bool(bits & 2), bool(bits & 4), bool(bits & 8), bool(bits & 16)};
        const auto states = finalStates(ToolStates::apply(in.field, in.dset, in.dpage, in.browse, in.wiz));
        for (const auto& [id, rule] : table) {
            ASSERT_TRUE(states.contains(id)) << id.toStdString();
            EXPECT_EQ(states.value(id), rule(in)) << id.toStdString() << " combination " << bits;
        }
        // Nothing outside the table is touched.
        EXPECT_EQ(states.size(), table.size()) << bits;
    }
}

TEST(ToolStates, ControlsAreMarkedAndComeFirstInTheBrowseStep)
{
    const auto writes = ToolStates::apply(false, false, false, true, false);
    int comboAt = -1, backAt = -1;
    for (int i = 0; i < int(writes.size()); ++i) {
        if (writes[size_t(i)].id == QLatin1String("UrlCombo")) {
            comboAt = i;
            EXPECT_TRUE(writes[size_t(i)].control);
        }
        // Keeps the first write to ID_Back, so the comparison below holds against its earliest
        // position.
        if (writes[size_t(i)].id == QLatin1String("ID_Back") && backAt < 0)
            backAt = i;
    }
    EXPECT_LT(comboAt, backAt);
}

TEST(ToolStates, EditMenuNeverEnablesCutOrPasteNorDisablesSelectAllOrFind)
{
    struct Case {
        EditFocus focus;
        QString browserSel, paneText, paneSel;
        bool visible;
        QMap<QString, bool> expected;
    };
    // Expected maps list just the ids that are written. With the pane focused, text present and
    // nothing selected, ID_EditSelectAll is the sole entry, so ID_EditCopy keeps its earlier
    // state. The visible flag decides whether ID_EditFind is written; when false it is left out,
    // not disabled.
    const Case cases[] = {
        {EditFocus::Browser, "", "", "", true,
         {{"ID_EditCut", false}, {"ID_EditPaste", false}, {"ID_EditCopy", false}, {"ID_EditSelectAll", true},
          {"ID_EditFind", true}}},
        {EditFocus::Browser, "Pear", "", "", false,
         {{"ID_EditCut", false}, {"ID_EditPaste", false}, {"ID_EditCopy", true}, {"ID_EditSelectAll", true}}},
        {EditFocus::SelectionPane, "", "<td>x</td>", "x", true,
         {{"ID_EditCut", false}, {"ID_EditPaste", false}, {"ID_EditCopy", true}, {"ID_EditSelectAll", true},
          {"ID_EditFind", true}}},
        {EditFocus::SelectionPane, "", "<td>x</td>", "", false, {{"ID_EditSelectAll", true}}},
        {EditFocus::SelectionPane, "", "", "", false, {}},  // an empty pane changes nothing
        {EditFocus::Other, "", "", "", true, {{"ID_EditFind", true}}},
    };
    for (const Case& c : cases) {
        const auto writes = ToolStates::editMenu(c.focus, c.browserSel, c.paneText, c.paneSel, c.visible);
        EXPECT_EQ(finalStates(writes), c.expected) << int(c.focus) << c.browserSel.toStdString();
        // Looks at the single writes too, because the map keeps just the last one and would hide a
        // brief wrong state.
        for (const auto& w : writes) {
            if (w.id == QLatin1String("ID_EditCut") || w.id == QLatin1String("ID_EditPaste")) {
                EXPECT_FALSE(w.enabled);
            }
            if (w.id == QLatin1String("ID_EditSelectAll") || w.id == QLatin1String("ID_EditFind")) {
                EXPECT_TRUE(w.enabled);
            }
        }
    }
}

}  // namespace
