// A date-time of the language runtime: naive local time counted in
// milliseconds from the zero date-time 1899-12-30 00:00:00. It may carry
// milliseconds, but now() and every storage form truncate to whole seconds.
#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <functional>

#include "platform/runtime/Export.h"

class GM_EXPORT Date {
public:
    Date() = default;  // the zero date-time
    static Date fromMsecs(qint64 msecsSinceZero) { Date d; d.ms_ = msecsSinceZero; return d; }
    static Date fromDateTime(const QDateTime& dt);  // local wall-clock fields
    static Date fromParts(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int msec = 0);
    // Local time, truncated to whole seconds: the now-source's reading when
    // one is set.
    static Date now();
    // Replaces the calendar time behind now() (tests that need a fixed time of
    // day); an empty function restores the system time. Waits and limits use
    // Clock, never this.
    static void setNowSource(std::function<Date()> source);
    // Days (and day fractions) since the zero date-time.
    static Date fromOleDate(double days);
    // "yyyy-MM-dd HH:mm:ss" or "yyyy-MM-dd"; an invalid text gives false.
    static bool fromIsoText(const QString& text, Date* out);

    qint64 msecs() const { return ms_; }
    bool isZero() const { return ms_ == 0; }
    double toOleDate() const;
    QDateTime toDateTime() const;  // Qt::LocalTime
    // Storage form "yyyy-MM-dd HH:mm:ss", truncated to whole seconds.
    QString toIsoText() const;
    // Text form used by CStr: the storage form, but only the date when the
    // time is midnight and only the time ("HH:mm:ss") on the zero date.
    QString toString() const;
    Date truncatedToSeconds() const;

    int year() const;
    int month() const;
    int day() const;
    int hour() const;
    int minute() const;
    int second() const;

    friend bool operator==(const Date& a, const Date& b) { return a.ms_ == b.ms_; }
    friend auto operator<=>(const Date& a, const Date& b) { return a.ms_ <=> b.ms_; }

private:
    qint64 ms_ = 0;  // milliseconds since 1899-12-30 00:00:00 (naive local)
};
