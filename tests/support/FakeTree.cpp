/*
 * Keeps the nodes in one hash by key and the tree's shape as lists of keys: the top-level list,
 * and each node's children with a parent key pointing back. Adding, renaming or removing a node
 * therefore has to change the hash, the list that holds the key and the parent keys together.
 * Reads of a node's data go through node(), which raises on an unknown key, and an empty key
 * stands for no node, as a parent or as the end of a walk.
 */
#include "tests/support/FakeTree.h"

#include "platform/runtime/Failure.h"

FakeTree::FakeTree() = default;

const FakeTree::Node& FakeTree::node(const QString& key) const
{
    const auto it = nodes_.constFind(key);
    if (it == nodes_.constEnd())
        raiseRuntime(35601);
    return *it;
}

FakeTree::Node& FakeTree::node(const QString& key)
{
    const auto it = nodes_.find(key);
    if (it == nodes_.end())
        raiseRuntime(35601);
    return *it;
}

// Any relationship but LastChild makes a top-level node and ignores relativeKey.
QString FakeTree::Add(const QString& relativeKey, Relationship relationship, const QString& key,
                      const QString& caption, std::shared_ptr<IObject> object, qint32 value)
{
    if (key.isEmpty() || nodes_.contains(key))
        raiseRuntime(35602);
    Node n;
    n.caption = caption;
    n.object = std::move(object);
    n.value = value;
    if (relationship == LastChild) {
        // An unknown parent raises here, before the hash is touched, so a failed add leaves the
        // tree as it was.
        node(relativeKey).children.append(key);
        n.parent = relativeKey;
    } else {
        topLevel_.append(key);
    }
    nodes_.insert(key, std::move(n));
    return key;
}

QString FakeTree::Caption(const QString& key) const { return node(key).caption; }

void FakeTree::setCaption(const QString& key, const QString& caption) { node(key).caption = caption; }

void FakeTree::setKey(const QString& key, const QString& newKey)
{
    if (key == newKey)
        return;
    if (newKey.isEmpty() || nodes_.contains(newKey))
        raiseRuntime(35602);
    Node n = node(key);
    nodes_.remove(key);
    // This reference may point into a hash entry, so the insert, which can move entries, comes
    // after its last use.
    QStringList& siblings = n.parent.isEmpty() ? topLevel_ : node(n.parent).children;
    siblings[siblings.indexOf(key)] = newKey;
    for (const QString& child : n.children)
        node(child).parent = newKey;
    nodes_.insert(newKey, std::move(n));
}

std::shared_ptr<IObject> FakeTree::Object(const QString& key) const { return node(key).object; }

void FakeTree::setObject(const QString& key, std::shared_ptr<IObject> object) { node(key).object = std::move(object); }

QString FakeTree::Parent(const QString& key) const { return node(key).parent; }

qint32 FakeTree::Value(const QString& key) const { return node(key).value; }

QString FakeTree::First() const { return topLevel_.isEmpty() ? QString() : topLevel_.first(); }

// With A holding B and C, and D after A, Next(B) is C, Next(C) climbs to A and gives D, and
// Next(D) is empty.
QString FakeTree::Next(const QString& key) const
{
    const Node& n = node(key);
    if (!n.children.isEmpty())
        return n.children.first();
    // Climb until a node has a following sibling.
    QString current = key;
    while (true) {
        const QString parent = node(current).parent;
        const QStringList& siblings = parent.isEmpty() ? topLevel_ : node(parent).children;
        const qsizetype at = siblings.indexOf(current);
        if (at + 1 < siblings.size())
            return siblings.at(at + 1);
        if (parent.isEmpty())
            return QString();
        current = parent;
    }
}

// Leaves the key in its parent's list; the callers take it out.
void FakeTree::removeSubtree(const QString& key)
{
    // A copy, since the recursion removes entries from the hash being read.
    const QStringList children = node(key).children;
    for (const QString& child : children)
        removeSubtree(child);
    nodes_.remove(key);
}

void FakeTree::RemoveChildren(const QString& key)
{
    if (key.isEmpty()) {
        nodes_.clear();
        topLevel_.clear();
        return;
    }
    const QStringList children = node(key).children;
    for (const QString& child : children)
        removeSubtree(child);
    node(key).children.clear();
}

void FakeTree::Remove(const QString& key)
{
    // Read first, because the node is gone after removeSubtree.
    const QString parent = node(key).parent;
    removeSubtree(key);
    if (parent.isEmpty())
        topLevel_.removeAll(key);
    else
        node(parent).children.removeAll(key);
}

void FakeTree::Reveal(const QString& key)
{
    // Called only for its error on an unknown key.
    node(key);
    revealed_.append(key);
}

QStringList FakeTree::keys() const
{
    QStringList out;
    for (QString key = First(); !key.isEmpty(); key = Next(key))
        out.append(key);
    return out;
}
