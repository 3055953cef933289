/*
 * Checks how a datapage with its datasets and fields is laid out as tree nodes, and how the tree
 * control handles keys, walking and label edits. Page builds the design objects and predicts their
 * node keys; Tree then fills, refreshes, prunes or copies a control. Tree is created anew for each
 * call, so what lasts between calls lives in the control, the plugin and the design objects.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTreeWidget>

#include "editor/shell/Tree.h"
#include "editor/shell/TreeCtrl.h"
#include "shared/design/CHTMLPlugin.h"
#include "shared/design/UI_Attrib.h"
#include "shared/design/UI_Attributes.h"
#include "shared/design/UI_DataPage.h"
#include "shared/design/UI_Entities.h"
#include "shared/design/UI_Entity.h"
#include "tests/support/FailureOf.h"
#include "tests/support/FakeTree.h"
#include "tests/support/RulesDbFixture.h"

namespace {

// Datasets and fields are kept in flat lists in the order they were created. Field numbers run on
// across datasets: Page({2, 1}) puts fields 0 and 1 in the first dataset and field 2 in the
// second, so a(2) is the key of the second dataset's field.
struct Page {
    std::shared_ptr<UI_DataPage> page = UI_DataPage::create();
    std::vector<std::shared_ptr<UI_Entity>> sets;
    std::vector<std::shared_ptr<UI_Attrib>> fields;

    // fieldsPerSet: the number of fields of each dataset, in order.
    explicit Page(std::initializer_list<int> fieldsPerSet)
    {
        page->setDisplayName("Shop");
        int n = 0;
        for (int count : fieldsPerSet) {
            auto set = UI_Entity::create();
            page->Entities()->Add(set, QString(), true);
            // Read before push_back, so the first dataset is called Set 0.
            set->setEntityName(QStringLiteral("Set %1").arg(sets.size()));
            sets.push_back(set);
            for (int f = 0; f < count; ++f) {
                auto field = UI_Attrib::create();
                // Positions are one-based and start again in each dataset, unlike the running
                // number used for the name.
                set->Attributes()->Add(field, QString(), f + 1, false);
                field->setDisplayName(QStringLiteral("Field %1").arg(n++));
                fields.push_back(field);
            }
        }
    }
    QString d() const { return "D_" + page->DatapageId(); }
    QString e(int i) const { return "E_" + sets[size_t(i)]->Id(); }
    QString a(int i) const { return "A_" + fields[size_t(i)]->Id(); }
};

TEST(Tree, LoadReplacesOnlyDatapagesAndFollowsTheScheme)
{
    RulesDbFixture db;
    TreeCtrl tree;
    auto plugin = CHTMLPlugin::create();
    // A top-level node that is no datapage; it must survive both loads, while the old page's nodes
    // go away with the second.
    tree.Add("", ITreeCtrl::LastTopLevel, "X_other", "other", nullptr, 0);
    Page old({1});
    Tree().LoadDataPage(tree, old.page, plugin, "");
    Page p({2, 0});
    Tree().LoadDataPage(tree, p.page, plugin, "");
    // Depth-first order: a dataset is followed by its Fields_ folder and then its fields. The
    // folder is there even for a dataset without fields.
    EXPECT_EQ(tree.keys(), (QStringList{"X_other", p.d(), p.e(0), "Fields_" + p.e(0), p.a(0), p.a(1), p.e(1),
                                        "Fields_" + p.e(1)}));
    EXPECT_EQ(tree.Caption("Fields_" + p.e(1)), QStringLiteral("Fields"));
    EXPECT_EQ(tree.Caption(p.e(0)), QStringLiteral("Set 0"));
    // The last dataset has no fields: the active field is the last one added.
    EXPECT_EQ(plugin->ActiveDPage(), p.page);
    EXPECT_EQ(plugin->ActiveEnt(), p.sets[1]);
    // The active field thus belongs to the first dataset while the active dataset is the second;
    // code using both cannot assume that they match.
    EXPECT_EQ(plugin->ActiveAttrib(), p.fields[1]);
}

TEST(Tree, RemoveRefreshAndCopy)
{
    RulesDbFixture db;
    TreeCtrl tree;
    auto plugin = CHTMLPlugin::create();
    Page p({2, 1});
    Tree().LoadDataPage(tree, p.page, plugin, "");
    const QStringList before = tree.keys();
    Tree().RemoveNode(tree, "E_nowhere");
    EXPECT_EQ(tree.keys(), before);

    FakeTree copy;
    copy.Add("", ITreeCtrl::LastTopLevel, "junk", "junk", nullptr, 0);
    Tree().SynchTreeData(tree, copy);
    // The junk node is gone, so the copy replaces the target's content and does not add to it.
    EXPECT_EQ(copy.keys(), before);
    // Both trees refer to the same design object; only the nodes are duplicated.
    EXPECT_EQ(copy.Object(p.e(1)), tree.Object(p.e(1)));

    Tree().RemoveNode(tree, p.e(0));
    // Removing a dataset takes its folder and fields along and leaves the sibling dataset in
    // place.
    EXPECT_EQ(tree.keys(), (QStringList{p.d(), p.e(1), "Fields_" + p.e(1), p.a(2)}));

    p.sets[1]->setEntityName("Renamed");
    p.page->setDisplayName("Shop 2");
    Tree().Refresh(tree);
    EXPECT_EQ(tree.Caption(p.e(1)), QStringLiteral("Renamed"));
    EXPECT_EQ(tree.Caption(p.d()), QStringLiteral("Shop 2"));
    // The folder caption is fixed text, so a refresh must not overwrite it with the dataset's new
    // name.
    EXPECT_EQ(tree.Caption("Fields_" + p.e(1)), QStringLiteral("Fields"));
}

TEST(Tree, AddUnderAMissingParentRaises)
{
    RulesDbFixture db;
    TreeCtrl tree;
    auto plugin = CHTMLPlugin::create();
    Page p({1});
    raisedFailure([&] { Tree().AddAttrib(tree, p.fields[0], "Fields_E_missing", plugin); });
}

TEST(TreeCtrl, KeysWalkRevealAndRefusedCaptionEdits)
{
    QTreeWidget holder;
    // The control works on a widget owned by the test; holder is declared first so that it
    // outlives the control.
    TreeCtrl tree(&holder);
    tree.Add("", ITreeCtrl::LastTopLevel, "D_1", "Page", nullptr, 0);
    tree.Add("D_1", ITreeCtrl::LastChild, "E_1", "Set", nullptr, 7);
    tree.Add("E_1", ITreeCtrl::LastChild, "Fields_E_1", "Fields", nullptr, 0);
    tree.Add("", ITreeCtrl::LastTopLevel, "D_2", "Other", nullptr, 0);
    EXPECT_EQ(tree.keys(), (QStringList{"D_1", "E_1", "Fields_E_1", "D_2"}));
    EXPECT_EQ(tree.Parent("Fields_E_1"), QStringLiteral("E_1"));
    EXPECT_EQ(tree.Value("E_1"), 7);
    // Keys are unique across the whole tree, and callers can tell a duplicate by this failure
    // number.
    EXPECT_EQ(failureNumber([&] { tree.Add("", ITreeCtrl::LastTopLevel, "D_1", "again", nullptr, 0); }), 35602);

    tree.widget()->setCurrentItem(tree.item("D_2"));
    tree.Reveal("Fields_E_1");
    EXPECT_TRUE(tree.item("E_1")->isExpanded());
    // Revealing a node opens its ancestors but must not move the current item, which was set to
    // D_2 beforehand.
    EXPECT_EQ(tree.keyOf(tree.widget()->currentItem()), QStringLiteral("D_2"));

    // The handler answers through the reference, which works because a direct connection runs it
    // before the emit returns. Refusing here must stop the editor from opening.
    QObject::connect(&tree, &ITreeCtrl::BeforeLabelEdit, [](const QString& key, bool& accept) {
        accept = !key.startsWith(QLatin1String("Fields_"));
    });
    EXPECT_FALSE(tree.widget()->startEdit(tree.item("Fields_E_1")));
    EXPECT_TRUE(tree.widget()->startEdit(tree.item("E_1")));

    tree.RemoveChildren("D_1");
    EXPECT_FALSE(tree.IsValid("E_1"));
    // An empty key stands for the root, so this empties the whole tree, and First then returns an
    // empty key.
    tree.RemoveChildren("");
    EXPECT_EQ(tree.First(), QString());
}

}  // namespace
