// The datapage tree as ITreeCtrl, over an owned DataPageTree: nodes by key
// (a hash from key to item), captions, attached objects and numbers. Keep no
// item pointer across calls that change the tree. Remove a node before
// deleting the object it holds.
#pragma once

#include <QHash>
#include <QPointer>
#include <QRgb>

#include "editor/shell/DataPageTree.h"
#include "shared/design/ITreeCtrl.h"

class TreeCtrl : public ITreeCtrl {
    Q_OBJECT
public:
    explicit TreeCtrl(QWidget* parent = nullptr);
    ~TreeCtrl() override;

    DataPageTree* widget() const { return tree_; }
    // The key of the widget's item; "" for none.
    QString keyOf(QTreeWidgetItem* item) const;
    QTreeWidgetItem* item(const QString& key) const { return items_.value(key); }

    QString Add(const QString& relativeKey, Relationship relationship, const QString& key, const QString& caption,
                std::shared_ptr<IObject> object, qint32 value) override;
    bool IsValid(const QString& key) const override { return !key.isEmpty() && items_.contains(key); }
    QString Caption(const QString& key) const override;
    void setCaption(const QString& key, const QString& caption) override;
    void setKey(const QString& key, const QString& newKey) override;
    std::shared_ptr<IObject> Object(const QString& key) const override;
    void setObject(const QString& key, std::shared_ptr<IObject> object) override;
    QString Parent(const QString& key) const override;
    qint32 Value(const QString& key) const override;
    QString First() const override;
    QString Next(const QString& key) const override;
    void RemoveChildren(const QString& key) override;
    void Remove(const QString& key) override;
    void Reveal(const QString& key) override;

    // Walk order from the first node (tests).
    QStringList keys() const;

    // Every node added from now on gets a check box (the URL-list wizard's tree).
    void setCheckable(bool on) { checkable_ = on; }
    bool Checked(const QString& key) const;
    void setChecked(const QString& key, bool on);
    void setForeColor(const QString& key, QRgb color);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QTreeWidgetItem* require(const QString& key) const;
    void forget(QTreeWidgetItem* item);

    QPointer<DataPageTree> tree_;
    // The tree's viewport, compared by address only: while the tree is being
    // destroyed its viewport still reports events, and the tree can no longer be asked.
    QPointer<QWidget> viewport_;
    QHash<QString, QTreeWidgetItem*> items_;
    QHash<QString, std::shared_ptr<IObject>> objects_;
    QString editing_;  // key of the node whose caption is being edited
    bool checkable_ = false;
};
