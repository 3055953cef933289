// The runtime's dictionary: Variant keys mapped to Variant items in the
// order they were added. Keys compare by value (1, 1.0 and the Long 1 are
// one key; a text is never a number); in text compare mode texts compare
// without case. An IObject, so a Variant can carry it.
#pragma once

#include <QHash>
#include <QString>
#include <utility>
#include <vector>

#include "platform/runtime/Export.h"
#include "platform/runtime/IObject.h"
#include "platform/runtime/StringFunctions.h"
#include "platform/runtime/Variant.h"

class GM_EXPORT Dictionary : public IObject {
public:
    QString typeName() const override { return QStringLiteral("Dictionary"); }

    rt::CompareMethod compareMode() const { return compare_; }
    // Raises 5 unless the dictionary is empty.
    void setCompareMode(rt::CompareMethod mode);

    qsizetype count() const { return qsizetype(entries_.size()); }
    // Raises 457 when the key is already there. Arrays and the missing value
    // are no keys (5).
    void add(const Variant& key, const Variant& item);
    // The item of the key. A key that is not there is added with an Empty
    // item at the end, as the old dictionary did, and Empty is returned.
    Variant item(const Variant& key);
    // The item of the key, Empty when it is not there; never adds.
    Variant value(const Variant& key) const;
    // Replaces the item of a key in place, or adds the key at the end.
    void setItem(const Variant& key, const Variant& item);
    bool exists(const Variant& key) const;
    // Raises 32811 ("Element not found") when the key is not there.
    void remove(const Variant& key);
    void removeAll();

    // The entry at a 0-based position in insertion order; raises 9 outside
    // 0..count()-1.
    const Variant& keyAt(qsizetype i) const;
    const Variant& itemAt(qsizetype i) const;
    VariantArray keys() const;   // in insertion order, as first added
    VariantArray items() const;

private:
    QString indexKey(const Variant& key) const;

    rt::CompareMethod compare_ = rt::CompareMethod::Binary;
    std::vector<std::pair<Variant, Variant>> entries_;  // (key, item) in insertion order
    QHash<QString, qsizetype> index_;  // indexKey(key) -> position in entries_
};
