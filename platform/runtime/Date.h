// A date-time of the language runtime: naive local time counted in
// milliseconds from the zero date-time 1899-12-30 00:00:00. It may carry
// milliseconds, but now() and every storage form truncate to whole seconds.
#pragma once

#include <QDateTime>
#include <QLocale>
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
    // Local time, truncated to whole seconds; read from the now-source when
    // one is set.
    static Date now();
    // Replaces the calendar time that now() reads (tests that need a fixed
    // time of day); an empty function restores the system time. Waits and
    // limits never read it: they use Clock.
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
    // The locale's general date-time text: its short date (a two-digit year
    // widened to four digits), a blank and its long time without time-zone
    // fields; the date alone at midnight, the time alone on the zero
    // date-time. No-break spaces become blanks.
    QString generalText(const QLocale& locale) const;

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
