/*
 * Moves values between workbook cells and typed columns. cellToValue reads a cell into a Variant,
 * convertValue fits a Variant to a column's data type, and valueToCell turns a Variant back into a
 * cell. A value that does not fit raises an error instead of being cut or wrapped, while an absent
 * one passes through as Null or a blank cell. Dates are kept to whole seconds on the way in and
 * out.
 */
#include "platform/transform/Conversion.h"

#include <QLocale>
#include <QTimeZone>
#include <cmath>

#include "platform/transform/TransformErrors.h"
#include "platform/workbook/Workbook.h"

namespace transform {

namespace {

// Being noreturn, it can end a switch branch: the cases that call it neither return a value nor
// fall into the next case.
[[noreturn]] void cannot(int dataType)
{
    err::raise(err::kConversion, QStringLiteral("the value cannot be converted to %1.").arg(dataTypeName(dataType)));
}

// A number of the value for the numeric types: numbers, numeric text and
// Booleans (True is -1); false for anything else.
bool numberOf(const Variant& v, double* out)
{
    switch (v.type()) {
    case Variant::Type::Int16:
    case Variant::Type::Int32:
    case Variant::Type::Double:
        *out = v.toDouble();
        return true;
    case Variant::Type::Boolean:
        *out = v.toBool() ? -1.0 : 0.0;
        return true;
    case Variant::Type::String:
        return rt::parseNumber(v.toString(), out);
    // Dates land here as well, so a date is not accepted for a numeric column.
    default:
        return false;
    }
}

Date fromDateTimeRounded(const QDateTime& dt)
{
    // Cells carry wall-clock fields in a UTC-spec QDateTime; round to the
    // nearest second, since Date would truncate.
    const QDateTime zero(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
    const qint64 ms = zero.msecsTo(dt.toUTC());
    // Rounds to the nearest second on both sides of the zero day. Integer division cuts towards
    // zero, so negative times are rounded by their size: -1700 ms gives -(2200 / 1000) = -2, where
    // adding 500 directly would give -1.
    const qint64 secs = ms >= 0 ? (ms + 500) / 1000 : -((-ms + 500) / 1000);
    return Date::fromMsecs(secs * 1000);
}

QDateTime toCellDateTime(const Date& d)
{
    const Date t = d.truncatedToSeconds();
    const QDateTime zero(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
    return zero.addMSecs(t.msecs());
}

bool parseIsoDate(QString text, Date* out)
{
    text = text.trimmed();
    // Turns "2024-03-05T14:07:09" into the form with a blank. The size test comes first because a
    // plain date has 10 characters and no index 10.
    if (text.size() > 10 && text[10] == QLatin1Char('T'))
        text[10] = QLatin1Char(' ');
    return Date::fromIsoText(text, out);
}

QString textOf(const Variant& v)
{
    switch (v.type()) {
    case Variant::Type::Double:
        // The shortest text that reads back as the same double, so no digits are lost: 0.1 + 0.2
        // gives "0.30000000000000004", not "0.3".
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    case Variant::Type::Int16:
    case Variant::Type::Int32:
        return QString::number(v.toInt32());
    case Variant::Type::Boolean:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case Variant::Type::Date:
        return v.toDate().truncatedToSeconds().toIsoText();
    case Variant::Type::String:
        return v.toString();
    default:
        cannot(dtype::kWStr);
    }
}

}  // namespace

// The phrases carry their own article because they complete the sentence "the value cannot be
// converted to ...". An unlisted type is named by its number.
QString dataTypeName(int dataType)
{
    switch (dataType) {
    case dtype::kI2: return QStringLiteral("a 2-byte integer");
    case dtype::kI4: return QStringLiteral("a 4-byte integer");
    case dtype::kUI1: return QStringLiteral("a 1-byte unsigned integer");
    case dtype::kR8: return QStringLiteral("a number");
    case dtype::kBool: return QStringLiteral("a Boolean");
    case dtype::kDate:
    case dtype::kTimestamp: return QStringLiteral("a date");
    case dtype::kStr:
    case dtype::kWStr: return QStringLiteral("text");
    default: return QStringLiteral("type %1").arg(dataType);
    }
}

Variant convertValue(const Variant& value, const ColumnDef& destination, bool date1904)
{
    // Comes before the type is looked at, so an absent value becomes Null for any destination,
    // text included, where it does not turn into "".
    if (value.isNull() || value.isEmpty() || value.isMissing())
        return Variant::null();
    const int type = destination.dataType;
    switch (type) {
    case dtype::kStr:
    case dtype::kWStr:
        return Variant(textOf(value));
    case dtype::kI2:
    case dtype::kI4:
    case dtype::kUI1: {
        double d = 0;
        // NaN must be stopped here: it compares false with both limits below and would pass the
        // range checks.
        if (!numberOf(value, &d) || !std::isfinite(d))
            cannot(type);
        // Rounding comes before the limits are checked, so for one byte 254.5 becomes 254 and
        // fits, while 255.5 becomes 256 and is refused.
        const double r = rt::roundHalfEven(d);
        if (type == dtype::kI2 && (r < -32768 || r > 32767))
            cannot(type);
        if (type == dtype::kUI1 && (r < 0 || r > 255))
            cannot(type);
        if (type == dtype::kI4 && (r < -2147483648.0 || r > 2147483647.0))
            cannot(type);
        // The casts rely on the checks above, since converting a double outside the target's range
        // is undefined in C++. A one-byte value also travels as qint16.
        return type == dtype::kI4 ? Variant(qint32(r)) : Variant(qint16(r));
    }
    case dtype::kR8: {
        double d = 0;
        if (!numberOf(value, &d))
            cannot(type);
        return Variant(d);
    }
    case dtype::kBool:
        switch (value.type()) {
        case Variant::Type::Boolean:
            return value;
        case Variant::Type::Int16:
        case Variant::Type::Int32:
        case Variant::Type::Double: {
            const double d = value.toDouble();
            // NaN != 0 is true, so without this test NaN would become True.
            if (std::isnan(d))
                cannot(type);
            return Variant(d != 0);
        }
        case Variant::Type::String: {
            // Text is matched against a short list and not read as a number: "1" is True but "2"
            // is refused, although the number 2 gives True.
            const QString t = value.toString().trimmed().toLower();
            if (t == u"true" || t == u"-1" || t == u"1")
                return Variant(true);
            if (t == u"false" || t == u"0")
                return Variant(false);
            cannot(type);
        }
        default:
            cannot(type);
        }
    case dtype::kDate:
    case dtype::kTimestamp:
        switch (value.type()) {
        case Variant::Type::Date:
            return Variant(value.toDate().truncatedToSeconds());
        case Variant::Type::Int16:
        case Variant::Type::Int32:
        case Variant::Type::Double: {
            const double serial = value.toDouble();
            if (!std::isfinite(serial))
                cannot(type);
            // The one place where date1904 matters: a bare number means different days in the two
            // date systems, while dates and ISO text already name their day.
            const QDateTime dt = wb::Workbook::fromSerial(serial, date1904);
            if (!dt.isValid())
                cannot(type);
            // A time is a fraction of a day that a double may miss slightly; rounding makes
            // 14:07:08.999 into 14:07:09 where truncating would lose a second.
            return Variant(fromDateTimeRounded(dt));
        }
        case Variant::Type::String: {
            Date d;
            if (!parseIsoDate(value.toString(), &d))
                cannot(type);
            return Variant(d);
        }
        default:
            cannot(type);
        }
    default:
        err::raise(err::kDefinition, QStringLiteral("The data type %1 is not supported.").arg(type));
    }
}

Variant cellToValue(const wb::CellValue& given)
{
    // A formula reads as its stored result, or as Null without one.
    const wb::CellValue cell = wb::resolved(given);
    if (const auto* s = std::get_if<QString>(&cell))
        return Variant(*s);
    if (const auto* d = std::get_if<double>(&cell))
        return Variant(*d);
    if (const auto* b = std::get_if<bool>(&cell))
        return Variant(*b);
    if (const auto* t = std::get_if<QDateTime>(&cell))
        return Variant(fromDateTimeRounded(*t));
    // What is left after the tests above, a blank cell among them, reads as Null.
    return Variant::null();
}

wb::CellValue valueToCell(const Variant& value)
{
    switch (value.type()) {
    case Variant::Type::String: {
        const QString s = value.toString();
        // The limit is compared with the QString's size, so a character outside the basic plane
        // counts as two.
        if (s.size() > wb::Workbook::kMaxCellText)
            err::raise(err::kCellLimit, QStringLiteral("a workbook cell holds at most %1 characters; this value has %2.")
                                            .arg(wb::Workbook::kMaxCellText).arg(s.size()));
        for (qsizetype i = 0; i < s.size(); ++i) {
            const QChar c = s[i];
            // A high and a low surrogate together form one character, and the extra step skips the
            // second half. This test must come before the next one, which would otherwise refuse
            // the first half of a proper pair.
            if (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
                ++i;
                continue;
            }
            if (c.isSurrogate())
                err::raise(err::kCellLimit, QStringLiteral("the text holds a character that a workbook cell cannot hold."));
        }
        return s;
    }
    case Variant::Type::Int16:
    case Variant::Type::Int32:
    case Variant::Type::Double: {
        const double d = value.toDouble();
        if (!std::isfinite(d))
            cannot(dtype::kR8);
        return d;
    }
    case Variant::Type::Boolean:
        return value.toBool();
    case Variant::Type::Date: {
        const QDateTime dt = toCellDateTime(value.toDate());
        // The serial serves just as a check that the date has one; the cell receives the date and
        // time itself.
        if (!wb::Workbook::toSerial(dt, false))
            cannot(dtype::kDate);
        return dt;
    }
    default:
        // Null, Empty and the remaining types give a blank cell rather than an error.
        return std::monostate{};
    }
}

}  // namespace transform
