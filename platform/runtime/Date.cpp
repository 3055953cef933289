/*
 * Implements a date-time as one signed count of milliseconds, converting it to and from calendar
 * fields, Qt date-times, serial days and text. The factories turn their input into whole days from
 * the zero date plus a time of day and add the two; the readers undo this through split(). Both
 * directions use floor division, so a moment before the zero date still gets the right day and a
 * non-negative time. Input out of range raises a runtime error, except that fromIsoText returns
 * false and fromDateTime maps an invalid value to the zero date-time.
 */
#include "platform/runtime/Date.h"

#include <cmath>

#include "platform/runtime/Failure.h"

namespace {

constexpr qint64 kMsPerSecond = 1000;
constexpr qint64 kMsPerDay = 86400000;
// The serial-day range that a date of the runtime can hold: 0100-01-01 to 9999-12-31.
constexpr double kFirstSerialDay = -657434.0;
constexpr double kLastSerialDay = 2958465.0;

QDate zeroDate() {
    return QDate(1899, 12, 30);
}

// Floor division, so that times before the zero date still have a
// non-negative time of day.
qint64 floorDiv(qint64 a, qint64 b) {
    // C++ division rounds toward zero, so a quotient with a remainder and operands of opposite
    // sign is one too high. For -1 ms and a day, q is 0 and becomes -1.
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

struct Parts {
    QDate date;
    qint64 msOfDay;  // 0 .. kMsPerDay-1
};

// For -1 ms this gives day -1 and 86399999 ms, that is 1899-12-29 23:59:59.999.
Parts split(qint64 ms) {
    const qint64 days = floorDiv(ms, kMsPerDay);
    return {zeroDate().addDays(days), ms - days * kMsPerDay};
}

QString twoDigits(qint64 v) {
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

QString dateText(const QDate& d) {
    return QStringLiteral("%1-%2-%3")
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(twoDigits(d.month()), twoDigits(d.day()));
}

// Milliseconds are dropped, not rounded: 45296789 gives 45296 seconds and the text 12:34:56.
QString timeText(qint64 msOfDay) {
    const qint64 secs = msOfDay / kMsPerSecond;
    return QStringLiteral("%1:%2:%3")
        .arg(twoDigits(secs / 3600), twoDigits(secs / 60 % 60), twoDigits(secs % 60));
}

// Reads `count` decimal digits at `pos`; -1 when one of them is not a digit.
int digitsAt(const QString& text, int pos, int count) {
    // There is no bounds check here, so the caller must have checked the length of the text first.
    int value = 0;
    for (int i = pos; i < pos + count; ++i) {
        const QChar c = text.at(i);
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

}  // namespace

Date Date::fromDateTime(const QDateTime& dt) {
    if (!dt.isValid())
        return Date();
    // Only wall-clock fields are used from here on, so a day counts as 24 hours even where
    // daylight saving changes.
    const QDateTime local = dt.timeSpec() == Qt::LocalTime ? dt : dt.toLocalTime();
    return fromMsecs(zeroDate().daysTo(local.date()) * kMsPerDay +
                     local.time().msecsSinceStartOfDay());
}

// Months and days outside their range roll over into the neighbouring ones
// (month 13 is January of the next year, day 0 the last day of the month
// before), as do the time fields.
Date Date::fromParts(int y, int mo, int d, int h, int mi, int s, int msec) {
    const QDate first(y, 1, 1);
    if (!first.isValid())
        raiseRuntime(5);
    // Starting from 1 January means addMonths never has to shorten a day. Year 2023, month 2, day
    // 31 goes to 1 February, then 30 days on to 3 March. The year limits apply to this result, so
    // year 99 with month 13 is accepted as 0100-01-01.
    const QDate date = first.addMonths(mo - 1).addDays(d - 1);
    if (!date.isValid() || date.year() < 100 || date.year() > 9999)
        raiseRuntime(5);
    // The fields are widened before multiplying, since 600 hours is already 2160000000 ms, more
    // than an int holds.
    const qint64 time = qint64(h) * 3600000 + qint64(mi) * 60000 + qint64(s) * kMsPerSecond + msec;
    return fromMsecs(zeroDate().daysTo(date) * kMsPerDay + time);
}

namespace {
std::function<Date()>& nowSource()
{
    // A function-local static is built on first use, so a source can be set at any point of
    // start-up.
    static std::function<Date()> source;
    return source;
}
}  // namespace

Date Date::now() {
    if (const auto& source = nowSource())
        return source().truncatedToSeconds();
    return fromDateTime(QDateTime::currentDateTime()).truncatedToSeconds();
}

void Date::setNowSource(std::function<Date()> source) { nowSource() = std::move(source); }

// The serial form counts whole days in its integer part and the time of day
// in its fraction, whose sign is ignored: -1.25 is 1899-12-29 06:00.
Date Date::fromOleDate(double days) {
    // The upper bound is one day past the last serial day, exclusive, so that its whole time of
    // day is accepted.
    if (!std::isfinite(days) || days < kFirstSerialDay || days >= kLastSerialDay + 1.0)
        raiseRuntime(6);
    const double whole = std::trunc(days);
    const double fraction = std::fabs(days - whole);
    // Rounding to the nearest millisecond absorbs the inexact binary fraction. For -1.25 the sum
    // is -86400000 + 21600000 = -64800000.
    return fromMsecs(qint64(whole) * kMsPerDay + std::llround(fraction * double(kMsPerDay)));
}

bool Date::fromIsoText(const QString& text, Date* out) {
    if (text.size() != 10 && text.size() != 19)
        return false;
    if (text.at(4) != u'-' || text.at(7) != u'-')
        return false;
    const int y = digitsAt(text, 0, 4);
    const int mo = digitsAt(text, 5, 2);
    const int d = digitsAt(text, 8, 2);
    const QDate date(y, mo, d);
    // The sign of y needs its own test: digitsAt gives -1 for a non-digit, and QDate accepts
    // negative years.
    if (y < 0 || mo < 0 || d < 0 || !date.isValid())
        return false;
    qint64 time = 0;
    if (text.size() == 19) {
        if (text.at(10) != u' ' || text.at(13) != u':' || text.at(16) != u':')
            return false;
        const int h = digitsAt(text, 11, 2);
        const int mi = digitsAt(text, 14, 2);
        const int s = digitsAt(text, 17, 2);
        if (h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59)
            return false;
        time = (qint64(h) * 3600 + mi * 60 + s) * kMsPerSecond;
    }
    // A null out only validates the text; on failure out is left untouched.
    if (out)
        *out = fromMsecs(zeroDate().daysTo(date) * kMsPerDay + time);
    return true;
}

double Date::toOleDate() const {
    const qint64 days = floorDiv(ms_, kMsPerDay);
    const double fraction = double(ms_ - days * kMsPerDay) / double(kMsPerDay);
    // Before the zero date the fraction is subtracted, mirroring fromOleDate: -64800000 ms is day
    // -1 plus 0.25, written as -1.25.
    return days >= 0 ? double(days) + fraction : double(days) - fraction;
}

QDateTime Date::toDateTime() const {
    const Parts p = split(ms_);
    return QDateTime(p.date, QTime::fromMSecsSinceStartOfDay(int(p.msOfDay)), Qt::LocalTime);
}

QString Date::toIsoText() const {
    const Parts p = split(ms_);
    return dateText(p.date) + u' ' + timeText(p.msOfDay);
}

QString Date::toString() const {
    const Parts p = split(ms_);
    if (p.date == zeroDate())
        return timeText(p.msOfDay);
    // Anything below one second counts as midnight, because the text would show 00:00:00. The zero
    // date is handled earlier, so the zero date-time still prints its time.
    if (p.msOfDay < kMsPerSecond)
        return dateText(p.date);
    return dateText(p.date) + u' ' + timeText(p.msOfDay);
}

Date Date::truncatedToSeconds() const {
    // Floor keeps the direction the same on both sides of zero: -1 ms becomes -1000, not 0, which
    // would be the next day.
    return fromMsecs(floorDiv(ms_, kMsPerSecond) * kMsPerSecond);
}

int Date::year() const { return split(ms_).date.year(); }
int Date::month() const { return split(ms_).date.month(); }
int Date::day() const { return split(ms_).date.day(); }
int Date::hour() const { return int(split(ms_).msOfDay / 3600000); }
int Date::minute() const { return int(split(ms_).msOfDay / 60000 % 60); }
int Date::second() const { return int(split(ms_).msOfDay / kMsPerSecond % 60); }
