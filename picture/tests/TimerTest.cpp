/*
 * Checks the path of an animation pulse: a cTimer takes a place in a TimerTable, the table starts
 * a system timer through its backend, and the id that the backend reports back leads to the cTimer
 * whose Pulse is emitted. Most of it uses a fake backend that records starts and stops; one test
 * runs real QTimers. Two tests at the end cover helper functions for file paths and colours.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPalette>
#include <QTemporaryDir>
#include <memory>
#include <sys/stat.h>

#include "picture/QtTimerBackend.h"
#include "picture/cTimer.h"
#include "picture/modFunctions.h"
#include "picture/tests/FakeTimerBackend.h"
#include "platform/pump/EventPump.h"
#include "tests/support/FailureOf.h"

TEST(AnimationTimer, SameIntervalKeepsTheRunningTimer)
{
    // Locals are destroyed in reverse order, so the timer goes before the table and the backend it
    // was built on. Keep this order in new tests.
    FakeTimerBackend backend;
    TimerTable table(backend);
    cTimer t(table);
    t.setInterval(100);
    ASSERT_EQ(backend.starts.size(), 1u);
    t.setInterval(100);
    EXPECT_EQ(backend.starts.size(), 1u);
    EXPECT_TRUE(backend.stops.empty());
    t.setInterval(40);  // a new value: stop, then a new timer
    EXPECT_EQ(backend.stops, std::vector<int>{1});
    // The new system timer has a new id while the place in the table is still 1, so ids and places
    // must not be mixed up.
    EXPECT_EQ(t.ApiTimerId(), 2);
    EXPECT_EQ(table.placeOf(t), 1);
}

TEST(AnimationTimer, ZeroOrNegativeStopsOnlyARunningTimer)
{
    FakeTimerBackend backend;
    TimerTable table(backend);
    cTimer t(table);
    for (int v : {0, -10}) {
        t.setInterval(v);
        EXPECT_TRUE(backend.stops.empty());
        // A negative interval is not kept; it reads back as 0, the value of a stopped timer.
        EXPECT_EQ(t.Interval(), 0);
    }
    for (int v : {0, -10}) {
        t.setInterval(50);
        t.setInterval(v);
        EXPECT_EQ(t.Interval(), 0);
        // Place 0 means that the timer holds no place; real places start at 1.
        EXPECT_EQ(table.placeOf(t), 0);
    }
    EXPECT_EQ(backend.stops.size(), 2u);
}

TEST(AnimationTimer, PlacesHighWaterAndTicks)
{
    FakeTimerBackend backend;
    TimerTable table(backend);
    cTimer a(table), b(table), c(table), d(table);
    a.setInterval(10);
    b.setInterval(10);
    c.setInterval(10);
    EXPECT_EQ(table.placeOf(a), 1);
    EXPECT_EQ(table.placeOf(b), 2);
    EXPECT_EQ(table.placeOf(c), 3);
    a.setInterval(0);
    b.setInterval(0);
    // Places 1 and 2 are free again, but c still holds 3, so the mark cannot drop. The next timer
    // takes the lowest free place instead of a fourth.
    EXPECT_EQ(table.highWater(), 3);
    d.setInterval(10);
    EXPECT_EQ(table.placeOf(d), 1);

    int pulses = 0;
    QObject::connect(&d, &cTimer::Pulse, [&] { ++pulses; });
    table.ApiTimerCallback(d.ApiTimerId());
    table.ApiTimerCallback(9999);  // no place holds it
    EXPECT_EQ(pulses, 1);
    // TimerStart emits Pulse directly, without a callback from the backend.
    d.TimerStart();
    EXPECT_EQ(pulses, 2);
}

TEST(AnimationTimer, RefusalsLeaveTheTimerStopped)
{
    FakeTimerBackend backend;
    TimerTable table(backend);
    {
        backend.refuse = true;
        cTimer t(table);
        const Failure f = raisedFailure([&] { t.setInterval(10); });
        EXPECT_EQ(quint32(f.number()), 0x80043554u);
        EXPECT_EQ(f.source(), "Flickerbox.WindowProc");
        EXPECT_EQ(f.description(), "Can't create system timer");
        EXPECT_EQ(t.Interval(), 0);
        EXPECT_EQ(t.ApiTimerId(), 0);
        // Refusing has to end here, or the timers that fill the table below could not start.
        backend.refuse = false;
    }
    // A cTimer is a QObject and can be neither copied nor moved, so the vector holds pointers.
    std::vector<std::unique_ptr<cTimer>> timers;
    for (int i = 0; i < TimerTable::Capacity; ++i) {
        timers.push_back(std::make_unique<cTimer>(table));
        timers.back()->setInterval(5);
    }
    cTimer extra(table);
    // The full table is noticed only after the backend has started a timer for the newcomer, so
    // the error path has to stop that one again.
    const Failure f = raisedFailure([&] { extra.setInterval(5); });
    EXPECT_EQ(quint32(f.number()), 0x80043553u);
    EXPECT_EQ(f.description(), "No more than 10 timers allowed per class");
    EXPECT_EQ(extra.Interval(), 0);
    EXPECT_EQ(extra.ApiTimerId(), 0);
    // The system timer started for it was stopped again.
    EXPECT_EQ(backend.stops.back(), backend.lastRunningId());
    EXPECT_FALSE(backend.running.contains(backend.lastRunningId()));
}

TEST(AnimationTimer, RealTimerKeepsItsQTimerAndPulses)
{
    QtTimerBackend backend;
    TimerTable table(backend);
    cTimer t(table);
    t.setInterval(200);
    const int id = t.ApiTimerId();
    QTimer* timer = backend.timer(id);
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->timerType(), Qt::PreciseTimer);
    t.setInterval(200);
    EXPECT_EQ(t.ApiTimerId(), id);
    EXPECT_EQ(backend.timer(id), timer);

    int pulses = 0;
    QObject::connect(&t, &cTimer::Pulse, [&] { ++pulses; });
    t.setInterval(20);
    // A QTimer fires only while events are processed, so the test pumps them until three pulses
    // have arrived instead of sleeping for a fixed time.
    EXPECT_TRUE(pump::EventPump::instance().waitFor(10000, [&] { return pulses >= 3; }));
    t.setInterval(0);
    // The id is still that of the 200 ms timer, which the change to 20 replaced; the backend must
    // no longer know it.
    EXPECT_EQ(backend.timer(id), nullptr);
}

TEST(PictureFunctions, IsReadableFileNeedsARegularReadableFile)
{
    QTemporaryDir dir;
    const QString f = dir.filePath("f");
    {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    const QString fifo = dir.filePath("pipe");
    // A pipe has to be turned down by its type: opening one for reading blocks while nobody writes
    // to it, and the test would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // One slash after the file name is tolerated, two are not; an empty path counts as not
    // readable.
    const struct {
        QString path;
        bool readable;
    } cases[] = {
        {f, true}, {f + "/", true}, {f + "//", false}, {dir.filePath("missing"), false},
        {dir.path(), false}, {QString(), false}, {fifo, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(modFunctions::IsReadableFile(c.path), c.readable) << c.path.toStdString();
}

TEST(PictureFunctions, ToNearestRgbMapsSystemColoursToThePalette)
{
    // The high bit marks a system colour and the low byte is its index; 15 is the button face.
    // Plain colours hold red in the lowest byte, so 0x00332211 is red 0x11, green 0x22, blue 0x33.
    EXPECT_EQ(modFunctions::ToNearestRgb(qint32(0x8000000F)),
              QGuiApplication::palette().color(QPalette::Active, QPalette::Button).rgb());
    EXPECT_EQ(modFunctions::ToNearestRgb(0x00332211), qRgb(0x11, 0x22, 0x33));
    EXPECT_EQ(modFunctions::rgbToColorref(qRgb(0x11, 0x22, 0x33)), 0x00332211u);
}
