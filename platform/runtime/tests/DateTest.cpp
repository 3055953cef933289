/*
 * Checks date-times against fixed texts and serial days: ISO text, roll-over of parts, conversion
 * to and from QDateTime, and text by locale. One test replaces the time source that Date::now()
 * reads and must put the system time back, because that source outlives the test.
 */
#include <gtest/gtest.h>

#include <QLocale>

#include "platform/runtime/Date.h"
#include "tests/support/FailureOf.h"

TEST(Date, NowCarriesNoMilliseconds) {
    const Date now = Date::now();
    EXPECT_EQ(now.msecs() % 1000, 0);
    EXPECT_EQ(now, now.truncatedToSeconds());
}

TEST(Date, IsoTextTruncatesToTheWholeSecond) {
    const Date d = Date::fromParts(2024, 3, 5, 14, 7, 9, 500);
    EXPECT_EQ(d.msecs() % 1000, 500);
    EXPECT_EQ(d.toIsoText(), QStringLiteral("2024-03-05 14:07:09"));
    Date back;
    ASSERT_TRUE(Date::fromIsoText(d.toIsoText(), &back));
    // The text has lost the 500 ms, so the value read back equals the truncated date, not d
    // itself.
    EXPECT_EQ(back, d.truncatedToSeconds());
}

TEST(Date, ZeroIsTheLastDayOf1899) {
    EXPECT_TRUE(Date().isZero());
    EXPECT_EQ(Date().toIsoText(), QStringLiteral("1899-12-30 00:00:00"));
    // toString leaves out the zero day, while toIsoText writes it.
    EXPECT_EQ(Date().toString(), QStringLiteral("00:00:00"));
    EXPECT_EQ(Date::fromParts(1899, 12, 30), Date());
}

// The fraction counts forward from midnight whatever the sign: -1.25 is day -1, 1899-12-29, plus a
// quarter day, hence 06:00.
TEST(Date, SerialDaysKeepTheTimeFractionUnsigned) {
    const struct {
        double serial;
        const char* iso;
    } cases[] = {
        {0.0, "1899-12-30 00:00:00"},
        {2.0, "1900-01-01 00:00:00"},
        {2.75, "1900-01-01 18:00:00"},
        {-1.0, "1899-12-29 00:00:00"},
        {-1.25, "1899-12-29 06:00:00"},
        {45000.5, "2023-03-15 12:00:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serial);
        const Date d = Date::fromOleDate(c.serial);
        EXPECT_EQ(d.toIsoText(), QString::fromUtf8(c.iso));
        EXPECT_DOUBLE_EQ(d.toOleDate(), c.serial);
    }
    // Serial days far out of range must raise 6 on either side of zero.
    EXPECT_EQ(failureNumber([] { Date::fromOleDate(1e10); }), 6);
    EXPECT_EQ(failureNumber([] { Date::fromOleDate(-1e7); }), 6);
}

// 2023 has no 29 February, so the calendar is checked as well as the shape. Hour 24 and a time
// without seconds are refused too.
TEST(Date, FromIsoTextAcceptsOnlyTheStorageForms) {
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"2024-02-29 23:59:59", true},
        {"2024-02-29", true},
        {"2023-02-29", false},
        {"2024-1-05", false},
        {"2024-01-05T10:00:00", false},
        {"2024-01-05 24:00:00", false},
        {"2024-01-05 10:60:00", false},
        {"2024-01-05 10:00", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Date d;
        EXPECT_EQ(Date::fromIsoText(QString::fromUtf8(c.text), &d), c.valid);
    }
}

// Parts beyond their range carry over: month 13 is January of the next year, day 0 is the last day
// of the month before (29 February in 2024), and hour 25 is 01:00 the next day.
TEST(Date, FromPartsRollsOverMonthsAndDays) {
    EXPECT_EQ(Date::fromParts(2024, 13, 1).toIsoText(), QStringLiteral("2025-01-01 00:00:00"));
    EXPECT_EQ(Date::fromParts(2024, 3, 0).toIsoText(), QStringLiteral("2024-02-29 00:00:00"));
    EXPECT_EQ(Date::fromParts(2024, 1, 1, 25).toIsoText(), QStringLiteral("2024-01-02 01:00:00"));
    const Date d = Date::fromParts(2024, 3, 5, 14, 7, 9);
    EXPECT_EQ(d.year(), 2024);
    EXPECT_EQ(d.month(), 3);
    EXPECT_EQ(d.day(), 5);
    EXPECT_EQ(d.hour(), 14);
    EXPECT_EQ(d.minute(), 7);
    EXPECT_EQ(d.second(), 9);
}

TEST(Date, DateTimeRoundTripKeepsLocalFields) {
    const QDateTime local(QDate(2021, 7, 4), QTime(8, 30, 15, 250), Qt::LocalTime);
    const Date d = Date::fromDateTime(local);
    // Holds only if the 250 ms survive both conversions; the ISO text below drops them.
    EXPECT_EQ(d.toDateTime(), local);
    EXPECT_EQ(d.toIsoText(), QStringLiteral("2021-07-04 08:30:15"));
}

TEST(Date, NowSourceReplacesTheSystemTime) {
    Date::setNowSource([] { return Date::fromParts(2004, 7, 24, 9, 5, 3, 700); });
    // The source supplies 700 ms, which now() must cut off.
    EXPECT_EQ(Date::now(), Date::fromParts(2004, 7, 24, 9, 5, 3));
    // An empty function restores the system time; without this, later tests in the process would
    // still read 2004.
    Date::setNowSource({});
    EXPECT_GT(Date::now().year(), 2004);
}

// Locales are passed in, so the machine's own settings do not matter. A date at midnight shows no
// time, and the zero date shows only its time.
TEST(Date, GeneralTextFollowsTheLocale) {
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const struct {
        Date date;
        const char* text;
    } cases[] = {{Date::fromParts(2004, 7, 24, 15, 15, 2), "7/24/2004 3:15:02 PM"},
                 {Date::fromParts(2004, 7, 24), "7/24/2004"},
                 {Date(), "12:00:00 AM"},
                 {Date::fromParts(1999, 12, 31, 0, 0, 1), "12/31/1999 12:00:01 AM"}};
    for (const auto& c : cases)
        EXPECT_EQ(c.date.generalText(us), QString::fromUtf8(c.text));
    EXPECT_EQ(Date::fromParts(2004, 7, 24, 15, 15, 2).generalText(QLocale(QLocale::German, QLocale::Germany)),
              QStringLiteral("24.07.2004 15:15:02"));
}
