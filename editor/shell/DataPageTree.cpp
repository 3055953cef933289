/*
 * Puts two callbacks around in-place caption editing. edit asks beforeEdit, which can refuse, and
 * makes the item editable just before the base class opens the editor. When the editor commits,
 * the delegate passes the typed text to afterEdit, and its answer decides whether the text reaches
 * the item.
 */
#include "editor/shell/DataPageTree.h"

#include <QLineEdit>
#include <QStyledItemDelegate>

namespace {

// Hands the typed caption to the tree's callback instead of writing it.
class CaptionDelegate : public QStyledItemDelegate {
public:
    explicit CaptionDelegate(DataPageTree* tree) : QStyledItemDelegate(tree), tree_(tree) {}

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        auto* line = qobject_cast<QLineEdit*>(editor);
        const QString text = line ? line->text() : QString();
        QTreeWidgetItem* item = tree_->itemFromIndex(index);
        if (!item)
            return;
        const QString before = item->text(0);
        // Without a callback the text is accepted. If afterEdit turns "Prices" into "Prices 2" and
        // sets that caption itself, the text no longer equals before, and the base write is
        // skipped so that it cannot overwrite it.
        const bool accept = tree_->afterEdit ? tree_->afterEdit(item, text) : true;
        // The callback may have set the caption from the renamed object.
        if (accept && item->text(0) == before)
            QStyledItemDelegate::setModelData(editor, model, index);
    }

private:
    DataPageTree* tree_;
};

}  // namespace

DataPageTree::DataPageTree(QWidget* parent) : QTreeWidget(parent)
{
    setObjectName(QStringLiteral("PVTreeViewX1"));
    setHeaderHidden(true);
    setColumnCount(1);
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    setItemDelegate(new CaptionDelegate(this));
}

bool DataPageTree::startEdit(QTreeWidgetItem* item)
{
    // Uses the key trigger so that an edit started from code also passes beforeEdit.
    return item && edit(indexFromItem(item), QAbstractItemView::EditKeyPressed, nullptr);
}

bool DataPageTree::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    // Qt calls edit for other triggers too; those go straight to the base class without asking
    // beforeEdit.
    if (trigger == QAbstractItemView::EditKeyPressed || trigger == QAbstractItemView::SelectedClicked ||
        trigger == QAbstractItemView::AllEditTriggers) {
        QTreeWidgetItem* item = itemFromIndex(index);
        if (!item)
            return false;
        if (beforeEdit && !beforeEdit(item))
            return false;
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
    return QTreeWidget::edit(index, trigger, event);
}
