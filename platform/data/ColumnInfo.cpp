#include "platform/data/ColumnInfo.h"

namespace db {

namespace {

// What one character costs in unit: c is its first UTF-16 unit and units
// how many it has (two for a surrogate pair).
qint64 costOf(SizeUnit unit, char16_t c, qsizetype units)
{
    switch (unit) {
    case SizeUnit::Never:
    case SizeUnit::CodePoints:
    case SizeUnit::SingleBytes: return 1;
    case SizeUnit::Utf16Units: return units;
    case SizeUnit::Utf16Bytes: return 2 * units;
    case SizeUnit::Utf32Bytes: return 4;
    case SizeUnit::Utf8Bytes:
        if (units == 2)
            return 4;
        if (QChar::isSurrogate(c))
            return 1;  // an unpaired surrogate travels as '?', as QString::toUtf8 writes it
        return c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
    }
    return units;
}

// The most one UTF-16 unit can cost in unit: a value of n units costs at
// most n times this, so a value that short fits without being walked.
qint64 mostPerUnit(SizeUnit unit)
{
    switch (unit) {
    case SizeUnit::Utf8Bytes: return 3;
    case SizeUnit::Utf16Bytes: return 2;
    case SizeUnit::Utf32Bytes: return 4;
    default: return 1;
    }
}

// The UTF-16 units of the character at i: two for a surrogate pair, else one.
qsizetype unitsAt(const QString& value, qsizetype i)
{
    return value.at(i).isHighSurrogate() && i + 1 < value.size() && value.at(i + 1).isLowSurrogate() ? 2 : 1;
}

}  // namespace

qint64 ColumnInfo::lengthOf(const QString& value) const
{
    if (unit == SizeUnit::Utf16Units)
        return value.size();
    qint64 length = 0;
    // Every step takes one whole character, so i advances by at least one.
    for (qsizetype i = 0; i < value.size();) {
        const qsizetype units = unitsAt(value, i);
        length += costOf(unit, value.at(i).unicode(), units);
        i += units;
    }
    return length;
}

QString ColumnInfo::fitted(const QString& value) const
{
    if (!cutsText() || qint64(value.size()) * mostPerUnit(unit) <= definedSize)
        return value;
    qint64 length = 0;
    qsizetype at = 0;  // units kept; every step keeps one more whole character
    while (at < value.size()) {
        const qsizetype units = unitsAt(value, at);
        const qint64 cost = costOf(unit, value.at(at).unicode(), units);
        if (length + cost > definedSize)
            break;
        length += cost;
        at += units;
    }
    return at == value.size() ? value : value.left(at);
}

QString ColumnInfo::unitName() const
{
    switch (unit) {
    case SizeUnit::Utf8Bytes:
    case SizeUnit::Utf16Bytes:
    case SizeUnit::Utf32Bytes:
    case SizeUnit::SingleBytes: return QStringLiteral("bytes");
    default: return QStringLiteral("characters");
    }
}

}  // namespace db
