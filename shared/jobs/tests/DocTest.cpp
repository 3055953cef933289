/*
 * Checks how a document's text is read through a plugin: the file is cleansed by the task's two
 * methods, then opened, then its source is fetched. What differs is the file worked on: a copy the
 * run saved is changed in place, a user's own file is first copied, and a web address is opened
 * without cleansing. RecordingDocPlugin stands in for the real plugin and logs its calls in order,
 * while the tests compare the files on disk before and after.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "shared/download/FileSaver.h"
#include "shared/jobs/Doc.h"
#include "shared/jobs/Task.h"
#include "shared/metabase/MetaDoc.h"
#include "tests/support/FailureOf.h"
#include "tests/support/RulesDbFixture.h"

#include "RecordingDocPlugin.h"

namespace {

// The fixture holds the task, since a Doc does not keep it alive; a test that resets this pointer
// leaves its documents without a task.
class DocTest : public ::testing::Test {
protected:
    RulesDbFixture db;
    QTemporaryDir scratch;
    std::shared_ptr<Task> task;
    QString root;

    void SetUp() override
    {
        ASSERT_TRUE(scratch.isValid());
        root = scratch.filePath(QStringLiteral("download"));
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/job")));
        task = Task::create();
        // Two cleanse methods are set, and the second has empty parameters, which shows in the
        // recorded calls as a trailing space after NONE.
        task->SaveAsTemplate()->setRootFolder(root);
        task->setDocCleanseMethod(QStringLiteral("REPLACE"));
        task->setDocCleanseParams(QStringLiteral("a,b"));
        task->setDocCleanseMethod2(QStringLiteral("NONE"));
        task->setDocCleanseParams2(QString());
    }

    QString write(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    // A file that cannot be opened gives a marker text, so a lost file fails a comparison instead
    // of passing for an empty one.
    static QByteArray read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // The pair of paths decides the treatment: a local path that differs from the source is a
    // saved copy, and equal ones mean the document is read where it lies.
    std::shared_ptr<Doc> doc(const QString& local, const QString& source)
    {
        auto d = std::make_shared<Doc>();
        d->setTaskInstance(task);
        d->setLocalPath(local);
        d->setSourceUri(source);
        return d;
    }
};

// The plugin's cleanse appends one "+" to the file, so the number of signs counts the passes.
TEST_F(DocTest, ACopySavedThisRunIsCleansedInPlaceTwicePerRead)
{
    const QString saved = write(root + QStringLiteral("/job/D1.htm"), "<p>1</p>");
    auto d = doc(saved, QStringLiteral("http://site.test/p1"));
    RecordingDocPlugin plugin;
    EXPECT_EQ(d->GetSrcText(plugin), "<p>1</p>++");
    EXPECT_EQ(plugin.calls, (QStringList{"cleanse " + saved + " REPLACE a,b", "cleanse " + saved + " NONE ",
                                         "open " + saved, "source"}));
    // Nothing marks the file as cleansed, so a second read runs both methods again on the result
    // of the first: 2 + 2 = 4 signs.
    d->GetSrcText(plugin);
    EXPECT_EQ(read(saved), "<p>1</p>++++");
}

TEST_F(DocTest, ACleanseThatFailedIsLoggedAndCountedAndTheReadGoesOn)
{
    task->setTaskName(QStringLiteral("Nightly"));
    const QString saved = write(root + QStringLiteral("/job/D3.htm"), "<p>3</p>");
    auto d = doc(saved, QStringLiteral("http://site.test/p3"));
    RecordingDocPlugin plugin;
    const Failure tooLarge(28, QStringLiteral("ScriptRegExp"),
                           QStringLiteral("Out of stack space (the result of the replacement would be too large)"));
    // Only the first method reports a failure. Both signs are still expected in the text, so the
    // second method and the read go ahead.
    plugin.failuresOf = [&](const QString& method) {
        return method == QLatin1String("REPLACE") ? std::vector<Failure>{tooLarge} : std::vector<Failure>{};
    };
    EXPECT_EQ(d->GetSrcText(plugin), "<p>3</p>++");
    EXPECT_EQ(plugin.calls.size(), 4);
    EXPECT_EQ(d->Metadata()->CleanseErrorCount(), 1);
    d->GetSrcText(plugin);
    // The count adds up over reads of the same document: one failure in each of two reads makes 2,
    // and the trace file has a line for each.
    EXPECT_EQ(d->Metadata()->CleanseErrorCount(), 2);

    QFile trace(db.dataRoot() + QStringLiteral("/TraceFile.txt"));
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    const QString lines = QString::fromUtf8(trace.readAll());
    EXPECT_EQ(lines.count(QStringLiteral(
                  "Nightly: the cleanse REPLACE of http://site.test/p3 failed: Error 28 (ScriptRegExp): Out of stack "
                  "space (the result of the replacement would be too large)\r\n")),
              2)
        << lines.toStdString();
    EXPECT_FALSE(lines.contains(QStringLiteral("the cleanse NONE")));
}

TEST_F(DocTest, TheUsersOwnFileIsReadThroughAPrivateCopy)
{
    // Read in place (the row's temp_uri is its uri): outside the root, and
    // inside it too, since a file the run did not save is still the user's.
    const QString outside = write(scratch.filePath(QStringLiteral("mine.html")), "<p>mine</p>");
    const QString inside = write(root + QStringLiteral("/job/kept.html"), "<p>kept</p>");
    const QString asUrl = write(scratch.filePath(QStringLiteral("url.htm")), "<p>url</p>");
    struct Case {
        QString local, source, file;
        QByteArray content;
    } cases[] = {
        {outside, outside, outside, "<p>mine</p>"},
        {inside, inside, inside, "<p>kept</p>"},
        {QStringLiteral("file://") + asUrl, QStringLiteral("file://") + asUrl, asUrl, "<p>url</p>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.local.toStdString());
        auto d = doc(c.local, c.source);
        RecordingDocPlugin plugin;
        QByteArray seenAtOpen;
        // The copy is gone once GetSrcText returns, so its content has to be captured while the
        // plugin has it open.
        plugin.onOpen = [&](const QString& path) { seenAtOpen = read(path); };
        EXPECT_EQ(d->GetSrcText(plugin), QString::fromUtf8(c.content + "++"));
        ASSERT_EQ(plugin.calls.size(), 4);
        // The third call is the open; dropping the five characters of "open " leaves the path of
        // the copy.
        const QString copy = plugin.calls[2].mid(5);
        EXPECT_NE(copy, c.file);
        // The copy keeps the extension of the user's file, html or htm.
        EXPECT_EQ(QFileInfo(copy).suffix(), QFileInfo(c.file).suffix());
        EXPECT_EQ(plugin.calls[0], "cleanse " + copy + " REPLACE a,b");
        EXPECT_EQ(plugin.calls[1], "cleanse " + copy + " NONE ");
        EXPECT_EQ(seenAtOpen, c.content + "++");
        EXPECT_FALSE(QFile::exists(copy));
        EXPECT_EQ(read(c.file), c.content);
    }
}

// An exception from the plugin must pass through to the caller and still leave no copy behind.
TEST_F(DocTest, TheCopyGoesAlsoWhenReadingFails)
{
    const QString mine = write(scratch.filePath(QStringLiteral("mine.htm")), "<p>x</p>");
    auto d = doc(mine, mine);
    RecordingDocPlugin plugin;
    plugin.onOpen = [](const QString&) { throw Failure(75, QStringLiteral("Plugin"), QStringLiteral("cannot open")); };
    EXPECT_EQ(failureNumber([&] { d->GetSrcText(plugin); }), 75);
    ASSERT_EQ(plugin.calls.size(), 2);
    // The failed open is not among the recorded calls, so the path comes from the first cleanse
    // call, as its second word. This relies on a path without spaces.
    const QString copy = plugin.calls[0].section(QLatin1Char(' '), 1, 1);
    EXPECT_NE(copy, mine);
    EXPECT_FALSE(QFile::exists(copy));
    EXPECT_EQ(read(mine), "<p>x</p>");
}

// Local path and source are equal here as well, but an address has no file to copy or cleanse, so
// it goes to the plugin unchanged.
TEST_F(DocTest, AnAddressIsOpenedWithoutACleanse)
{
    auto d = doc(QStringLiteral("http://site.test/a.htm"), QStringLiteral("http://site.test/a.htm"));
    RecordingDocPlugin plugin;
    EXPECT_EQ(d->GetSrcText(plugin), "<address>");
    EXPECT_EQ(plugin.calls, (QStringList{"open http://site.test/a.htm", "source"}));
}

// Reading needs the task for its cleanse settings. Without one it raises 91 before the plugin is
// called, so the saved file keeps its content.
TEST_F(DocTest, WithoutATaskNothingIsCleansed)
{
    const QString saved = write(root + QStringLiteral("/job/D2.htm"), "x");
    auto d = doc(saved, QStringLiteral("http://site.test/"));
    d->setTaskInstance(nullptr);
    RecordingDocPlugin plugin;
    const Failure f = raisedFailure([&] { d->GetSrcText(plugin); });
    EXPECT_EQ(f.number(), 91);
    EXPECT_TRUE(f.description().contains(QStringLiteral("Call Stack: Doc.GetSrcText(")))
        << f.description().toStdString();
    // A task that has gone counts as none.
    auto gone = doc(saved, QStringLiteral("http://site.test/"));
    task.reset();
    EXPECT_EQ(failureNumber([&] { gone->GetSrcText(plugin); }), 91);
    EXPECT_TRUE(plugin.calls.isEmpty());
    EXPECT_EQ(read(saved), "x");
}

}  // namespace
