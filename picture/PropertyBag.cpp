/*
 * Keeps key and value pairs in a vector that is searched linearly, and converts the loosely typed
 * values read from it into integers and booleans. Reads and writes both find their entry through
 * the same case-blind search. The three public conversions share toNumber and set their output
 * only on success. A streamed bag starts with a magic number, a version and a count, and the first
 * two must match before a pair is taken.
 */
#include "picture/PropertyBag.h"

#include <cmath>

#include "platform/runtime/Variant.h"

namespace {

constexpr quint32 kBagMagic = 0x46424147;  // "FBAG"
constexpr quint32 kBagVersion = 1;

bool toNumber(const QVariant& v, double* out)
{
    switch (v.typeId()) {
    // True counts as -1, so a stored Bool read through toInt32 gives -1, not 1.
    case QMetaType::Bool:
        *out = v.toBool() ? -1.0 : 0.0;
        return true;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Long:
    case QMetaType::ULong:
        *out = v.toDouble();
        return true;
    case QMetaType::Double:
    case QMetaType::Float:
        *out = rt::roundHalfEven(v.toDouble());
        // NaN compares false against both bounds in toInt32 and toInt16, so without this test it
        // would reach their integer casts.
        return std::isfinite(*out);
    case QMetaType::QString: {
        double d = 0;
        if (!rt::parseNumber(v.toString(), &d) || !std::isfinite(d))
            return false;
        *out = rt::roundHalfEven(d);
        return true;
    }
    default:
        return false;
    }
}

}  // namespace

qsizetype PropertyBag::find(const QString& key) const
{
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].first.compare(key, Qt::CaseInsensitive) == 0)
            return qsizetype(i);
    }
    return -1;
}

QVariant PropertyBag::read(const QString& key, const QVariant& deflt) const
{
    const qsizetype i = find(key);
    return i < 0 ? deflt : entries_[size_t(i)].second;
}

void PropertyBag::write(const QString& key, const QVariant& value, const QVariant& deflt)
{
    const qsizetype i = find(key);
    // An invalid default means there is none, and the value is stored whatever it is.
    if (deflt.isValid() && value == deflt) {
        if (i >= 0)
            entries_.erase(entries_.begin() + i);
        return;
    }
    // Overwriting keeps the entry's position and the spelling its key was first written with.
    if (i >= 0)
        entries_[size_t(i)].second = value;
    else
        entries_.emplace_back(key, value);
}

QStringList PropertyBag::keys() const
{
    QStringList out;
    for (const auto& e : entries_)
        out << e.first;
    return out;
}

bool PropertyBag::toInt32(const QVariant& v, qint32* out)
{
    double d = 0;
    if (!toNumber(v, &d) || d < -2147483648.0 || d > 2147483647.0)
        return false;
    *out = qint32(d);
    return true;
}

bool PropertyBag::toInt16(const QVariant& v, qint16* out)
{
    double d = 0;
    // Rounding comes before the range test: 32767.4 fits as 32767, while 32767.5 goes to the even
    // 32768 and is refused.
    if (!toNumber(v, &d) || d < -32768.0 || d > 32767.0)
        return false;
    *out = qint16(d);
    return true;
}

bool PropertyBag::toBool(const QVariant& v, bool* out)
{
    if (v.typeId() == QMetaType::QString) {
        const QString t = v.toString();
        if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) {
            *out = true;
            return true;
        }
        if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) {
            *out = false;
            return true;
        }
    }
    // Other strings must parse as numbers and are rounded first, so a text read as 0.4 gives
    // false.
    double d = 0;
    if (!toNumber(v, &d))
        return false;
    *out = d != 0;
    return true;
}

QDataStream& operator<<(QDataStream& out, const PropertyBag& bag)
{
    out << kBagMagic << kBagVersion << quint32(bag.entries_.size());
    for (const auto& [key, value] : bag.entries_)
        out << key << value;
    return out;
}

QDataStream& operator>>(QDataStream& in, PropertyBag& bag)
{
    quint32 magic = 0, version = 0, count = 0;
    in >> magic >> version >> count;
    // Cleared before the header is checked, so a stream with a wrong header leaves the bag empty.
    bag.entries_.clear();
    if (magic != kBagMagic || version != kBagVersion) {
        in.setStatus(QDataStream::ReadCorruptData);
        return in;
    }
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        QString key;
        QVariant value;
        in >> key >> value;
        // A pair cut off by the end of the stream is dropped; the pairs before it stay, and the
        // caller learns of the failure from the stream status.
        if (in.status() == QDataStream::Ok)
            bag.entries_.emplace_back(key, value);
    }
    return in;
}
