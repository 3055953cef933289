// Shows a pane in the place of the datapage tree in the editor's splitter and
// puts the tree back afterwards. The tree stays owned while it is out of the
// splitter (hidden, under the splitter's parent), so it never becomes a
// parentless window; the pane leaves the splitter without a parent, and its
// owner deletes it. GUI thread only.
#pragma once

#include <QPointer>
#include <QSplitter>
#include <QWidget>

class TreePaneDock {
public:
    // Puts pane at index 0 in tree's place with width px; the handle after
    // it is locked. A pane already docked is undocked first.
    void dock(QSplitter& splitter, QWidget& tree, QWidget& pane, int width);
    // Puts the tree back with the width it had; nothing when nothing is docked.
    void undock();

    bool isDocked() const { return docked_; }
    QWidget* pane() const { return pane_; }
    int savedWidth() const { return savedWidth_; }

private:
    QPointer<QSplitter> splitter_;
    QPointer<QWidget> tree_;
    QPointer<QWidget> pane_;
    int savedWidth_ = 0;  // index 0's width before docking
    bool docked_ = false;  // also while the pane was deleted in its place
};
