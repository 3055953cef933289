// The runtime's ordered collection: 1-based positions, optional unique text
// keys compared without case, insertion before or after an element given by
// position or key. Errors as the old collection raised them: an unknown key
// or a bad index type 5, a position out of range 9, a duplicate key 457.
// Value semantics; T is usually a std::shared_ptr to a model object.
#pragma once

#include <QHash>
#include <QString>
#include <vector>

#include "platform/runtime/Failure.h"
#include "platform/runtime/Variant.h"

template <class T>
class KeyedCollection {
public:
    using const_iterator = typename std::vector<T>::const_iterator;

    qsizetype count() const { return qsizetype(items_.size()); }

    // An empty key adds the element without a key. `before` and `after` are a
    // position or a key (Empty or Missing: not given); giving both raises 5.
    void add(T item, const QString& key = {}, const Variant& before = {}, const Variant& after = {}) {
        const bool hasBefore = given(before);
        const bool hasAfter = given(after);
        if (hasBefore && hasAfter)
            raiseRuntime(5);
        if (!key.isEmpty() && index_.contains(fold(key)))
            raiseRuntime(457);
        qsizetype at = count();  // 0-based insertion point
        if (hasBefore)
            at = positionOf(before) - 1;
        else if (hasAfter)
            at = positionOf(after);
        items_.insert(items_.begin() + at, std::move(item));
        keys_.insert(keys_.begin() + at, key);
        if (at == count() - 1) {
            if (!key.isEmpty())
                index_.insert(fold(key), at);
        } else {
            reindexFrom(at);
        }
    }

    // A position (a number, rounded as CLng rounds) or a key (a text).
    const T& item(qsizetype position) const { return items_[size_t(checkedPosition(position) - 1)]; }
    const T& item(const Variant& positionOrKey) const {
        return items_[size_t(positionOf(positionOrKey) - 1)];
    }
    // A key only, even when it reads as a number ("3" is the key 3, not the
    // third element).
    const T& item(const QString& key) const { return items_[size_t(keyPosition(key) - 1)]; }
    // Literals go to the key form; without this they would be ambiguous.
    template <size_t N>
    const T& item(const char (&key)[N]) const {
        return item(QString::fromUtf8(key, qsizetype(N) - 1));
    }

    // The key of the element at a 1-based position; "" for one without key.
    const QString& keyAt(qsizetype position) const { return keys_[size_t(checkedPosition(position) - 1)]; }

    // Replaces every key found in newKeyOf (compared exactly) by its value;
    // 457 when the new keys collide, and then nothing changes.
    void rekey(const QHash<QString, QString>& newKeyOf) {
        std::vector<QString> keys = keys_;
        QHash<QString, qsizetype> index;
        for (qsizetype i = 0; i < count(); ++i) {
            QString& key = keys[size_t(i)];
            const auto it = newKeyOf.constFind(key);
            if (!key.isEmpty() && it != newKeyOf.constEnd())
                key = *it;
            if (key.isEmpty())
                continue;
            if (index.contains(fold(key)))
                raiseRuntime(457);
            index.insert(fold(key), i);
        }
        keys_ = std::move(keys);
        index_ = std::move(index);
    }

    bool exists(const QString& key) const { return !key.isEmpty() && index_.contains(fold(key)); }

    void remove(qsizetype position) { removeAt(checkedPosition(position) - 1); }
    void remove(const Variant& positionOrKey) { removeAt(positionOf(positionOrKey) - 1); }

    void clear() {
        items_.clear();
        keys_.clear();
        index_.clear();
    }

    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }

private:
    static bool given(const Variant& v) { return !v.isEmpty() && !v.isMissing(); }
    static QString fold(const QString& key) { return key.toCaseFolded(); }

    qsizetype checkedPosition(qsizetype position) const {
        if (position < 1 || position > count())
            raiseRuntime(9);
        return position;
    }

    // 1-based position of an element named by position or key.
    qsizetype positionOf(const Variant& positionOrKey) const {
        switch (positionOrKey.type()) {
        case Variant::Type::String:
            return keyPosition(positionOrKey.toString());
        case Variant::Type::Boolean:
        case Variant::Type::Int16:
        case Variant::Type::Int32:
        case Variant::Type::Double:
        case Variant::Type::Date:
            return checkedPosition(positionOrKey.toInt32());
        default:
            raiseRuntime(5);
        }
    }

    // 1-based position of the element with key; 5 when there is none.
    qsizetype keyPosition(const QString& key) const {
        const auto it = index_.constFind(fold(key));
        if (it == index_.constEnd())
            raiseRuntime(5);
        return *it + 1;
    }

    void removeAt(qsizetype at) {
        if (!keys_[size_t(at)].isEmpty())
            index_.remove(fold(keys_[size_t(at)]));
        items_.erase(items_.begin() + at);
        keys_.erase(keys_.begin() + at);
        reindexFrom(at);
    }

    void reindexFrom(qsizetype at) {
        for (qsizetype i = at; i < count(); ++i) {
            if (!keys_[size_t(i)].isEmpty())
                index_.insert(fold(keys_[size_t(i)]), i);
        }
    }

    std::vector<T> items_;
    std::vector<QString> keys_;       // parallel to items_; "" for an element without key
    QHash<QString, qsizetype> index_; // case-folded key -> 0-based position
};
