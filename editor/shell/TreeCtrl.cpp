/*
 * Keeps a QTreeWidget and two hashes in step, so that callers can work with string keys alone.
 * Each item carries its key in a data role, which leads from a clicked or walked item back to the
 * key, while items_ leads from key to item and objects_ holds the attached objects. Adding,
 * renaming or removing a node must therefore update all of these together. Lookups go through
 * require, which throws for an unknown key, and user actions in the widget come out as signals
 * that carry keys.
 */
#include "editor/shell/TreeCtrl.h"

#include <QMouseEvent>

#include "platform/runtime/Failure.h"

TreeCtrl::TreeCtrl(QWidget* parent)
{
    tree_ = new DataPageTree(parent);
    viewport_ = tree_->viewport();
    viewport_->installEventFilter(this);
    // The current item is null once the tree has none, for example after clearing; no signal is
    // sent then.
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
        if (current)
            emit AfterSelChange(keyOf(current));
    });
    // accept starts as true, so the edit goes ahead when nothing is connected to the signal.
    tree_->beforeEdit = [this](QTreeWidgetItem* item) {
        bool accept = true;
        const QString key = keyOf(item);
        emit BeforeLabelEdit(key, accept);
        if (accept)
            editing_ = key;
        return accept;
    };
    tree_->afterEdit = [this](QTreeWidgetItem*, const QString& text) {
        bool accept = true;
        emit AfterLabelEdit(text, accept);
        editing_.clear();
        return accept;
    };
}

// Both pointers are QPointers and turn null if a parent has already destroyed the widgets. A tree
// that still has a parent is left for that parent to delete.
TreeCtrl::~TreeCtrl()
{
    if (viewport_)
        viewport_->removeEventFilter(this);
    if (tree_ && !tree_->parent())
        delete tree_.data();
}

// A null item gives "", which is how Parent reports a top-level node and a click reports empty
// space.
QString TreeCtrl::keyOf(QTreeWidgetItem* item) const
{
    return item ? item->data(0, DataPageTree::kKeyRole).toString() : QString();
}

QTreeWidgetItem* TreeCtrl::require(const QString& key) const
{
    QTreeWidgetItem* it = items_.value(key);
    if (!it)
        throw Failure::runtime(35601, QStringLiteral("TreeCtrl"));
    return it;
}

QString TreeCtrl::Add(const QString& relativeKey, Relationship relationship, const QString& key,
                      const QString& caption, std::shared_ptr<IObject> object, qint32 value)
{
    // "" means "no node" in First, Next and Parent, so it cannot be a key. A duplicate would
    // replace the first item's entry in the index and leave that item unreachable by key.
    if (key.isEmpty() || items_.contains(key))
        throw Failure::runtime(35602, QStringLiteral("TreeCtrl"));
    // Looked up before the item is created, so an unknown parent throws with nothing added. Any
    // relationship other than LastChild appends at the top level and ignores relativeKey.
    QTreeWidgetItem* parent = relationship == LastChild ? require(relativeKey) : nullptr;
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree_);
    item->setText(0, caption);
    item->setData(0, DataPageTree::kKeyRole, key);
    item->setData(0, DataPageTree::kValueRole, value);
    if (checkable_) {
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // An item shows a check box only once it has a check state; the flag alone is not enough.
        item->setCheckState(0, Qt::Unchecked);
    }
    items_.insert(key, item);
    if (object)
        objects_.insert(key, std::move(object));
    return key;
}

QString TreeCtrl::Caption(const QString& key) const { return require(key)->text(0); }

void TreeCtrl::setCaption(const QString& key, const QString& caption) { require(key)->setText(0, caption); }

void TreeCtrl::setKey(const QString& key, const QString& newKey)
{
    if (key == newKey)
        return;
    QTreeWidgetItem* it = require(key);
    // Both checks come before the first change, so a refused rename leaves the node under its old
    // key.
    if (newKey.isEmpty() || items_.contains(newKey))
        throw Failure::runtime(35602, QStringLiteral("TreeCtrl"));
    items_.remove(key);
    items_.insert(newKey, it);
    if (objects_.contains(key))
        objects_.insert(newKey, objects_.take(key));
    it->setData(0, DataPageTree::kKeyRole, newKey);
}

std::shared_ptr<IObject> TreeCtrl::Object(const QString& key) const
{
    // Tells an unknown key, which throws, from a node without an object, which gives null.
    require(key);
    return objects_.value(key);
}

void TreeCtrl::setObject(const QString& key, std::shared_ptr<IObject> object)
{
    require(key);
    if (object)
        objects_.insert(key, std::move(object));
    else
        objects_.remove(key);
}

QString TreeCtrl::Parent(const QString& key) const { return keyOf(require(key)->parent()); }

qint32 TreeCtrl::Value(const QString& key) const { return require(key)->data(0, DataPageTree::kValueRole).toInt(); }

QString TreeCtrl::First() const { return tree_ && tree_->topLevelItemCount() ? keyOf(tree_->topLevelItem(0)) : QString(); }

// Walks in pre-order: first child, else next sibling, else the next sibling of the nearest
// ancestor that has one. With A holding B and C, followed by D, the order is A, B, C, D: C is last
// at index 1 of 2, so the loop climbs to A, at index 0 of 2, and returns D.
QString TreeCtrl::Next(const QString& key) const
{
    QTreeWidgetItem* it = require(key);
    if (it->childCount() > 0)
        return keyOf(it->child(0));
    while (it) {
        QTreeWidgetItem* parent = it->parent();
        const int count = parent ? parent->childCount() : tree_->topLevelItemCount();
        const int at = parent ? parent->indexOfChild(it) : tree_->indexOfTopLevelItem(it);
        if (at + 1 < count)
            return keyOf(parent ? parent->child(at + 1) : tree_->topLevelItem(at + 1));
        it = parent;
    }
    return QString();
}

// Drops the item and its whole subtree from both hashes but deletes no item. It reads keys from
// the items, so it must run before they are deleted.
void TreeCtrl::forget(QTreeWidgetItem* item)
{
    for (int i = 0; i < item->childCount(); ++i)
        forget(item->child(i));
    const QString key = keyOf(item);
    items_.remove(key);
    objects_.remove(key);
}

void TreeCtrl::RemoveChildren(const QString& key)
{
    if (key.isEmpty()) {
        items_.clear();
        objects_.clear();
        tree_->clear();
        return;
    }
    QTreeWidgetItem* it = require(key);
    // The children are detached first; deleting each one then deletes its own subtree with it.
    const auto children = it->takeChildren();
    for (QTreeWidgetItem* c : children) {
        forget(c);
        delete c;
    }
}

void TreeCtrl::Remove(const QString& key)
{
    QTreeWidgetItem* it = require(key);
    forget(it);
    // The item (and so its objects' last tree references) goes after the index.
    delete it;
}

// Opens the ancestors only; the node itself stays collapsed or expanded as it was.
void TreeCtrl::Reveal(const QString& key)
{
    QTreeWidgetItem* it = require(key);
    for (QTreeWidgetItem* p = it->parent(); p; p = p->parent())
        p->setExpanded(true);
    tree_->scrollToItem(it);
}

bool TreeCtrl::Checked(const QString& key) const { return require(key)->checkState(0) == Qt::Checked; }

void TreeCtrl::setChecked(const QString& key, bool on) { require(key)->setCheckState(0, on ? Qt::Checked : Qt::Unchecked); }

// QColor built from a QRgb ignores the alpha part, so the text colour is opaque.
void TreeCtrl::setForeColor(const QString& key, QRgb color) { require(key)->setForeground(0, QColor(color)); }

QStringList TreeCtrl::keys() const
{
    QStringList out;
    for (QString k = First(); !k.isEmpty(); k = Next(k))
        out << k;
    return out;
}

// Runs before the tree handles the press, so LButtonDown comes ahead of any selection change the
// press causes. A left double click is reported after the LButtonDown of its first press; a right
// one is reported as another RButtonDown.
bool TreeCtrl::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick) {
        if (tree_ && viewport_ && watched == viewport_.data()) {
            auto* m = static_cast<QMouseEvent*>(e);
            const QPoint p = m->position().toPoint();
            const QString key = keyOf(tree_->itemAt(p));
            if (e->type() == QEvent::MouseButtonDblClick && m->button() == Qt::LeftButton)
                emit LButtonDblClick(key, p.x(), p.y());
            else if (m->button() == Qt::LeftButton)
                emit LButtonDown(key, p.x(), p.y());
            else if (m->button() == Qt::RightButton)
                emit RButtonDown(key, p.x(), p.y());
        }
    }
    return ITreeCtrl::eventFilter(watched, e);
}
