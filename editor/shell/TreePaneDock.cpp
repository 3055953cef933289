#include "editor/shell/TreePaneDock.h"

#include <QSplitterHandle>

namespace {

// Index 0 gets width; the rest keep their share of what is left.
void setFirstWidth(QSplitter& splitter, int width)
{
    QList<int> sizes = splitter.sizes();
    if (sizes.isEmpty())
        return;
    int total = 0;
    for (int s : sizes)
        total += s;
    sizes[0] = width;
    if (sizes.size() > 1) {
        const int rest = total - width;
        int others = 0;
        for (int i = 1; i < sizes.size(); ++i)
            others += sizes[i];
        for (int i = 1; i < sizes.size(); ++i)
            sizes[i] = others > 0 ? qMax(0, rest * sizes[i] / others) : qMax(0, rest / int(sizes.size() - 1));
    }
    splitter.setSizes(sizes);
}

}  // namespace

void TreePaneDock::dock(QSplitter& splitter, QWidget& tree, QWidget& pane, int width)
{
    if (isDocked())
        undock();
    if (splitter.indexOf(&tree) != 0)
        return;
    splitter_ = &splitter;
    tree_ = &tree;
    pane_ = &pane;
    savedWidth_ = splitter.sizes().value(0);
    // replaceWidget hands the new widget the old one's hidden state and
    // leaves the old one without a parent.
    tree.hide();
    tree.setEnabled(false);
    splitter.replaceWidget(0, &pane);
    if (QWidget* keeper = splitter.parentWidget())
        tree.setParent(keeper);
    tree.hide();
    pane.show();
    docked_ = true;
    setFirstWidth(splitter, width);
    if (QSplitterHandle* h = splitter.handle(1))
        h->setEnabled(false);
}

void TreePaneDock::undock()
{
    if (!docked_)
        return;
    docked_ = false;
    QPointer<QWidget> pane = pane_;
    pane_ = nullptr;
    if (!splitter_)
        return;
    QSplitter& splitter = *splitter_;
    if (QSplitterHandle* h = splitter.handle(1))
        h->setEnabled(true);
    if (pane)
        pane->hide();
    if (!tree_)
        return;
    // A pane deleted while docked has already left the splitter.
    if (pane && splitter.indexOf(pane) == 0)
        splitter.replaceWidget(0, tree_);
    else if (splitter.indexOf(tree_) < 0)
        splitter.insertWidget(0, tree_);
    tree_->setEnabled(true);
    tree_->show();
    // A hidden widget counts 0 in sizes(): size once the tree is shown again.
    setFirstWidth(splitter, savedWidth_);
    // After a deleted pane the handle moved with its widget.
    if (QSplitterHandle* h = splitter.handle(1))
        h->setEnabled(true);
}
