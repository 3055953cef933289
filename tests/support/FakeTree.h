// A datapage tree for tests: a key index over nodes kept in insertion order
// per parent, walked in pre-order. One thread.
#pragma once

#include <QHash>
#include <QStringList>

#include "shared/design/ITreeCtrl.h"

// Keys are never empty and are unique across the whole tree, not just among siblings. That lets an
// empty string mean no parent, no next node or, in RemoveChildren, the whole tree.
class FakeTree : public ITreeCtrl {
    Q_OBJECT
public:
    FakeTree();

    QString Add(const QString& relativeKey, Relationship relationship, const QString& key, const QString& caption,
                std::shared_ptr<IObject> object, qint32 value) override;
    // Answers false for an unknown key, where the accessors below raise 35601.
    bool IsValid(const QString& key) const override { return nodes_.contains(key); }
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

    // The keys in pre-order.
    QStringList keys() const;
    // Keys in the order Reveal was called, repeats included.
    QStringList revealed() const { return revealed_; }

private:
    struct Node {
        QString parent;  // "" for a top-level node
        QStringList children;
        QString caption;
        std::shared_ptr<IObject> object;
        qint32 value = 0;
    };
    const Node& node(const QString& key) const;
    Node& node(const QString& key);
    void removeSubtree(const QString& key);

    // Each key in topLevel_ or in a children list has its entry here.
    QHash<QString, Node> nodes_;
    // Plays the part of a children list for the nodes whose parent is empty.
    QStringList topLevel_;
    // Removing or renaming a node leaves earlier entries unchanged.
    QStringList revealed_;
};
