// The container's property bag: keys matched ignoring ASCII case, kept in
// write order; a write of a value equal to its default stores nothing (and
// drops an earlier entry of that key). Streams with a version tag, for a
// container that saves forms.
#pragma once

#include <QDataStream>
#include <QStringList>
#include <QVariant>
#include <utility>
#include <vector>

#include "platform/runtime/Export.h"

class GM_EXPORT PropertyBag {
public:
    QVariant read(const QString& key, const QVariant& deflt = {}) const;
    void write(const QString& key, const QVariant& value, const QVariant& deflt = {});
    QStringList keys() const;
    bool contains(const QString& key) const { return find(key) >= 0; }

    // Conversions of a read value; false when it does not convert.
    static bool toInt32(const QVariant& v, qint32* out);
    static bool toInt16(const QVariant& v, qint16* out);
    static bool toBool(const QVariant& v, bool* out);

    friend GM_EXPORT QDataStream& operator<<(QDataStream& out, const PropertyBag& bag);
    friend GM_EXPORT QDataStream& operator>>(QDataStream& in, PropertyBag& bag);
    bool operator==(const PropertyBag& other) const { return entries_ == other.entries_; }

private:
    qsizetype find(const QString& key) const;
    std::vector<std::pair<QString, QVariant>> entries_;
};
