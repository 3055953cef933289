/*
 * Keeps entries in a vector for insertion order and a hash from normalised key text to vector
 * position for lookup. Calls that take a key first pass it through indexKey(), which decides what
 * counts as equal and raises 5 for a type that cannot be a key, even in a plain lookup. The two
 * containers must change together: the hash holds exactly one position per entry.
 */
#include "platform/runtime/Dictionary.h"

#include "platform/runtime/Failure.h"

void Dictionary::setCompareMode(rt::CompareMethod mode) {
    // Stored index texts were built under the old mode, so switching with entries present would
    // leave keys that can no longer be found.
    if (!entries_.empty())
        raiseRuntime(5);
    compare_ = mode;
}

// A text that is equal for equal keys: a type class letter and the value.
// Numbers of any width share one class; texts are case-folded in text mode.
QString Dictionary::indexKey(const Variant& key) const {
    switch (key.type()) {
    case Variant::Type::Empty:
        return QStringLiteral("e");
    case Variant::Type::Null:
        return QStringLiteral("z");
    case Variant::Type::Boolean:
        return key.toBool() ? QStringLiteral("b1") : QStringLiteral("b0");
    case Variant::Type::Int16:
    case Variant::Type::Int32:
    case Variant::Type::Double: {
        const double d = key.toDouble();
        // Negative zero would print as "-0", so it is replaced by 0. Seventeen significant digits
        // keep different doubles apart.
        return u'n' + QString::number(d == 0.0 ? 0.0 : d, 'g', 17);
    }
    case Variant::Type::Date:
        return u'd' + QString::number(key.toDate().msecs());
    case Variant::Type::String:
        return u's' + (compare_ == rt::CompareMethod::Text ? key.toString().toCaseFolded()
                                                         : key.toString());
    case Variant::Type::Object:
        // Objects are compared by address, so two objects with equal contents are two keys.
        return u'o' + QString::number(quintptr(key.toObject().get()), 16);
    case Variant::Type::Missing:
    case Variant::Type::Array:
        break;
    }
    raiseRuntime(5);
}

void Dictionary::add(const Variant& key, const Variant& item) {
    const QString k = indexKey(key);
    if (index_.contains(k))
        raiseRuntime(457);
    // count() is read before the append, so it is the position the new entry is about to take.
    index_.insert(k, count());
    entries_.emplace_back(key, item);
}

Variant Dictionary::item(const Variant& key) {
    const QString k = indexKey(key);
    const auto it = index_.constFind(k);
    if (it != index_.constEnd())
        return entries_[size_t(*it)].second;
    index_.insert(k, count());
    entries_.emplace_back(key, Variant());
    return Variant();
}

Variant Dictionary::value(const Variant& key) const {
    const auto it = index_.constFind(indexKey(key));
    return it == index_.constEnd() ? Variant() : entries_[size_t(*it)].second;
}

void Dictionary::setItem(const Variant& key, const Variant& item) {
    const QString k = indexKey(key);
    const auto it = index_.constFind(k);
    if (it != index_.constEnd()) {
        // Only the item changes; the key keeps its first spelling. In text mode, setting "ABC"
        // over "abc" still lists "abc".
        entries_[size_t(*it)].second = item;
        return;
    }
    index_.insert(k, count());
    entries_.emplace_back(key, item);
}

bool Dictionary::exists(const Variant& key) const {
    return index_.contains(indexKey(key));
}

void Dictionary::remove(const Variant& key) {
    const auto it = index_.constFind(indexKey(key));
    if (it == index_.constEnd())
        raiseRuntime(32811);
    // The position is copied out because erasing invalidates the iterator.
    const qsizetype at = *it;
    index_.erase(it);
    entries_.erase(entries_.begin() + at);
    // Later entries moved down by one. Removing position 1 of four turns positions 2 and 3 into 1
    // and 2, so a removal costs time in proportion to the size.
    for (auto& position : index_) {
        if (position > at)
            --position;
    }
}

void Dictionary::removeAll() {
    entries_.clear();
    index_.clear();
}

const Variant& Dictionary::keyAt(qsizetype i) const {
    if (i < 0 || i >= count())
        raiseRuntime(9);
    // The reference points into the vector, so adding or removing entries can invalidate it.
    return entries_[size_t(i)].first;
}

const Variant& Dictionary::itemAt(qsizetype i) const {
    if (i < 0 || i >= count())
        raiseRuntime(9);
    return entries_[size_t(i)].second;
}

VariantArray Dictionary::keys() const {
    VariantArray result;
    result.reserve(entries_.size());
    for (const auto& entry : entries_)
        result.push_back(entry.first);
    return result;
}

VariantArray Dictionary::items() const {
    VariantArray result;
    result.reserve(entries_.size());
    for (const auto& entry : entries_)
        result.push_back(entry.second);
    return result;
}
