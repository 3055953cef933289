// Docking a pane in the datapage tree's place in a real splitter.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QSplitter>
#include <QSplitterHandle>
#include <QTreeWidget>

#include "editor/shell/TreePaneDock.h"

namespace {

// A shown window with the tree on the left of a splitter and a plain widget on the right. The
// window is a member and owns the splitter, which owns both widgets, so destroying Editor frees
// them. Showing it and processing events matters: without that, isVisible would be false and the
// sizes would not be settled.
struct Editor {
    Editor()
    {
        window.resize(900, 600);
        splitter = new QSplitter(Qt::Horizontal, &window);
        splitter->resize(900, 600);
        tree = new QTreeWidget;
        splitter->addWidget(tree);
        splitter->addWidget(new QWidget);
        splitter->setSizes({200, 700});
        window.show();
        QApplication::processEvents();
    }
    QWidget window;
    QSplitter* splitter;
    QTreeWidget* tree;
};

}  // namespace

TEST(TreePaneDock, DocksInPlaceAndPutsTheTreeBack)
{
    Editor e;
    // Measured after layout and not assumed to be 200, since the splitter may adjust the requested
    // sizes.
    const int before = e.splitter->sizes().value(0);
    auto* pane = new QWidget;
    TreePaneDock dock;
    dock.dock(*e.splitter, *e.tree, *pane, 337);
    EXPECT_EQ(e.splitter->widget(0), pane);
    EXPECT_TRUE(pane->isVisible());
    EXPECT_TRUE(e.tree->isHidden());
    EXPECT_FALSE(e.tree->isEnabled());
    EXPECT_EQ(e.tree->parentWidget(), &e.window);  // owned, never a window of its own
    EXPECT_NEAR(e.splitter->sizes().value(0), 337, 2);
    // Handle 1 is the one between the first two widgets; disabling it keeps the user from dragging
    // the docked pane to another width.
    EXPECT_FALSE(e.splitter->handle(1)->isEnabled());

    dock.undock();
    EXPECT_EQ(e.splitter->widget(0), e.tree);
    EXPECT_TRUE(e.tree->isVisible());
    EXPECT_TRUE(e.tree->isEnabled());
    EXPECT_NEAR(e.splitter->sizes().value(0), before, 2);
    EXPECT_TRUE(e.splitter->handle(1)->isEnabled());
    EXPECT_EQ(pane->parentWidget(), nullptr);  // its owner deletes it
    EXPECT_TRUE(pane->isHidden());
    EXPECT_FALSE(dock.isDocked());
    dock.undock();  // twice: nothing
    EXPECT_EQ(e.splitter->widget(0), e.tree);
    // After undock the pane has no parent, so no other object would delete it.
    delete pane;
}

TEST(TreePaneDock, APaneDeletedWhileDockedStillGivesTheTreeBack)
{
    Editor e;
    auto* pane = new QWidget;
    // Declared after the editor and so destroyed before it, while the tree and splitter still
    // exist.
    TreePaneDock dock;
    dock.dock(*e.splitter, *e.tree, *pane, 337);
    auto* second = new QWidget;
    dock.dock(*e.splitter, *e.tree, *second, 300);  // a second pane replaces the first
    EXPECT_EQ(e.splitter->widget(0), second);
    // Still two: the replaced pane must leave the splitter, or the tree would later return to a
    // wrong position.
    EXPECT_EQ(e.splitter->count(), 2);
    delete pane;
    delete second;
    // Docked refers to the displaced tree, not to the pane: with both panes deleted the state
    // remains until undock, which must work without touching either.
    EXPECT_TRUE(dock.isDocked());
    dock.undock();
    EXPECT_EQ(e.splitter->widget(0), e.tree);
    EXPECT_EQ(e.splitter->count(), 2);
    EXPECT_TRUE(e.tree->isVisible());
    EXPECT_TRUE(e.splitter->handle(1)->isEnabled());
}
