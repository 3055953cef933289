/*
 * Checks the text of the browser log at two levels: the static builder that lays out one entry,
 * and log objects whose pushes are read back through Dump. The entry cases fix which parts appear
 * and what separates them, and the later tests rely on that layout when they compare whole dumps.
 * Logs are local to their test, so no entries carry over.
 */
#include <gtest/gtest.h>

#include "editor/webtools/BrowserLog.h"

namespace {

TEST(BrowserLog, EntryPartsFollowTheirConditions)
{
    struct Case {
        const char* url;
        const char* frame;
        QByteArray post;
        const char* headers;
        const char* expected;
    };
    // Post bytes come out as in Windows-1252, where 0x80 is the euro sign. Line breaks between
    // headers are dropped without a replacement, so the three headers run together as A: 1B: 2C:
    // 3.
    const Case cases[] = {
        {"http://h/", "", {}, "", "T\tUrl: http://h/"},
        {"http://h/", "top", {}, "", "T\tUrl: http://h/\tFrame: top"},
        {"", "top", "a=1", "", "T\t\r\n\t\tPost Data: a=1"},
        {"http://h/", "", "q=abc&x=1", "Content-Type: x\r\n",
         "T\tUrl: http://h/\r\n\t\tPost Data: q=abc&x=1\r\n\t\tHeaders: Content-Type: x"},
        {"http://h/", "", {}, "A: 1\r\nB: 2\r\nC: 3\r\n", "T\tUrl: http://h/\r\n\t\tHeaders: A: 1B: 2C: 3"},
        {"http://h/", "", QByteArray("\x80", 1), "", "T\tUrl: http://h/\r\n\t\tPost Data: \u20ac"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BrowserLog::entry("T", QString::fromUtf8(c.url), QString::fromUtf8(c.frame), c.post,
                                    QString::fromUtf8(c.headers)),
                  QString::fromUtf8(c.expected))
            << c.expected;
}

TEST(BrowserLog, NewestFirstAndResetKeepsOnlyLaterEntries)
{
    BrowserLog log;
    EXPECT_EQ(log.Dump(), QString());
    log.Push("1", "http://a/", "", {}, "");
    log.Push("2", "http://b/", "", {}, "");
    log.Push("3", "http://c/", "", {}, "");
    EXPECT_EQ(log.Dump(), QStringLiteral("3\tUrl: http://c/\r\n2\tUrl: http://b/\r\n1\tUrl: http://a/\r\n"));
    log.Clear();
    log.Push("4", "http://d/", "", {}, "");
    EXPECT_EQ(log.Dump(), QStringLiteral("4\tUrl: http://d/\r\n"));
}

TEST(BrowserLog, OverTheCapTheOldestWholeEntriesGo)
{
    BrowserLog log;
    // Two such entries exceed the cap through their labels alone: each has kCap / 2 characters
    // plus 9 of label and 2 of line end. With old dropped, mid and the short new entry fit
    // together.
    const QString big(BrowserLog::kCap / 2, QLatin1Char('x'));
    log.Push("old", big, "", {}, "");
    log.Push("mid", big, "", {}, "");
    log.Push("new", "http://n/", "", {}, "");
    const QString dump = log.Dump();
    EXPECT_LE(dump.size(), BrowserLog::kCap);
    EXPECT_TRUE(dump.startsWith(QStringLiteral("new\tUrl: http://n/\r\nmid\tUrl: ")));
    EXPECT_FALSE(dump.contains(QStringLiteral("old\t")));
    EXPECT_TRUE(dump.endsWith(big + QStringLiteral("\r\n")));

    // One entry alone over the cap stays whole.
    BrowserLog single;
    const QString huge(BrowserLog::kCap + 10, QLatin1Char('y'));
    single.Push("one", huge, "", {}, "");
    EXPECT_EQ(single.Dump(), QStringLiteral("one\tUrl: ") + huge + QStringLiteral("\r\n"));
}

}  // namespace
