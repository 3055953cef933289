/*
 * Runs the picture control through its public properties, streams, Qt events and signals, and
 * checks what a host would see: sizes, stored bytes, message boxes, timer intervals. Most tests
 * build a BoxHarness, feed it a small GIF through a property bag or a temporary file, and then
 * read the recorded boxes, beeps and loader calls. The animation timer ticks only when a test
 * asks, so frame sequences need no waiting; the control's own resize timer is a real QTimer and
 * needs a running event loop. Signal spies have to be created before the action they count, and
 * recorded sink events are cleared where an earlier step could have added some.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDataStream>
#include <QLabel>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "picture/FlickerboxAbout.h"
#include "picture/FlickerboxIds.h"
#include "picture/tests/BoxHarness.h"
#include "picture/tests/Fixtures.h"
#include "platform/pump/EventPump.h"
#include "tests/support/FailureOf.h"

namespace {

// Keys are in lower case on purpose: the control writes "ArrayStoredSize" but must also find
// "arraystoredsize". BorderStyle is a 16-bit value here, so the restore has to convert it, and
// autostart is off so that a restored picture does not start its animation.
PropertyBag hostBag(const QByteArray& bytes)
{
    PropertyBag bag;
    bag.write("borderstyle", qint16(1));
    bag.write("autostart", false);
    bag.write("arraystoredsize", qint32(bytes.size()));
    bag.write("arraystored", bytes);
    return bag;
}

}  // namespace

// InitProperties has run but nothing has been read or loaded. Frames() is still null at this
// point, while Comments() already gives an empty collection, and the same one on each call.
// DropTarget is True although the widget does not accept drops yet; that is switched on by
// ReadProperties in user mode.
TEST(Flickerbox, DefaultsOfANewInstance)
{
    BoxHarness h;
    Flickerbox& b = *h.box;
    EXPECT_EQ(b.Sizing(), 0);
    EXPECT_TRUE(b.AutoStart());
    EXPECT_FALSE(b.MouseCapture());
    EXPECT_TRUE(b.DropTarget());
    EXPECT_EQ(b.DisplayErrors(), 1);
    EXPECT_EQ(b.GifLoops(), -1);
    // The property is signed, so 0x8000000F would compare as a negative number; the cast compares
    // the bit pattern, which is system colour index 15.
    EXPECT_EQ(quint32(b.BackColor()), 0x8000000Fu);
    EXPECT_EQ(b.BorderStyle(), 0);
    EXPECT_EQ(b.GifSize(), 0);
    EXPECT_EQ(b.NumberOfFrames(), 0);
    EXPECT_EQ(b.CurrentFrame(), 0);
    EXPECT_TRUE(b.GifHeader().isEmpty());
    EXPECT_TRUE(b.Filename().isEmpty());
    EXPECT_EQ(b.Frames(), nullptr);
    ASSERT_NE(b.Comments(), nullptr);
    EXPECT_EQ(b.Comments()->count(), 0);
    EXPECT_EQ(b.Comments(), b.Comments());
    EXPECT_FALSE(b.acceptDrops());
    EXPECT_EQ(b.frameStyle(), int(QFrame::NoFrame));
    EXPECT_EQ(b.resizeTimer()->objectName(), "Timer1");
    EXPECT_TRUE(b.resizeTimer()->isSingleShot());
    EXPECT_EQ(b.resizeTimer()->interval(), 800);
    EXPECT_TRUE(h.sink->boxes.empty());
}

TEST(Flickerbox, WritesOnlyNonDefaultsAndRoundTripsThroughAStream)
{
    BoxHarness h;
    PropertyBag fresh;
    h.box->WriteProperties(fresh);
    // The comparison covers order as well as content. With no picture the two array entries are
    // still written, as size 1 and two zero bytes, so a reader must not expect the size to equal
    // the array's length.
    EXPECT_EQ(fresh.keys(), (QStringList{"ArrayStoredSize", "ArrayStored"}));
    EXPECT_EQ(fresh.read("ArrayStoredSize").toInt(), 1);
    EXPECT_EQ(fresh.read("ArrayStored").toByteArray(), QByteArray(2, '\0'));

    // AutoStart False and DisplayErrors 3 both differ from the defaults True and 1, so both must
    // appear in the bag below. Sizing, MouseCapture and DropTarget stay at their defaults and must
    // be left out.
    h.loadStored(fixtures::threeFrames(), false, 3);
    h.box->setBorderStyle(1);
    h.box->setBackColor(0x00123456);
    PropertyBag bag;
    h.box->WriteProperties(bag);
    EXPECT_EQ(bag.keys(), (QStringList{"BackColor", "BorderStyle", "AutoStart", "DisplayErrors", "ArrayStoredSize",
                                       "ArrayStored"}));
    EXPECT_EQ(bag.read("arraystoredsize").toInt(), fixtures::threeFrames().size());

    QByteArray saved;
    {
        QDataStream out(&saved, QIODevice::WriteOnly);
        out << bag;
    }
    PropertyBag restored;
    QDataStream in(saved);
    in >> restored;
    ASSERT_EQ(in.status(), QDataStream::Ok);
    // No InitProperties here: a host calls either that or ReadProperties, so the restored values
    // must not depend on defaults having been set first.
    BoxHarness g(false);
    g.box->ReadProperties(restored);
    PropertyBag again;
    g.box->WriteProperties(again);
    // Writing the restored control again must give an equal bag, which catches a property that is
    // saved but not read back, or one that changes type on its way through the stream.
    EXPECT_TRUE(again == bag);
    EXPECT_EQ(g.box->Filename(), "GIF");
    EXPECT_EQ(g.box->NumberOfFrames(), 3);
}

// Each property is converted on its own. "abc" is no number and 7 is no border style, so those two
// keep 0, while the strings "2" and "true" convert and the entries after a failed one are still
// read. Frames() is an empty collection afterwards, no longer null.
TEST(Flickerbox, ReadPropertiesSkipsOnlyTheStepsThatFail)
{
    BoxHarness h(false);
    PropertyBag bag;
    bag.write("sizing", "abc");
    bag.write("DisplayErrors", "2");
    bag.write("MouseCapture", "true");
    bag.write("BorderStyle", 7.0);
    h.box->ReadProperties(bag);
    EXPECT_EQ(h.box->Sizing(), 0);
    EXPECT_EQ(h.box->DisplayErrors(), 2);
    EXPECT_TRUE(h.box->MouseCapture());
    EXPECT_EQ(h.box->BorderStyle(), 0);
    EXPECT_TRUE(h.box->AutoStart());
    ASSERT_NE(h.box->Frames(), nullptr);
    EXPECT_EQ(h.box->Frames()->Count(), 0);

    // Size 1 means no picture. Size 2 with two bytes is handed to the reader, which reports a
    // format error. In the other rows the size claims more than the three bytes present, for
    // example 5 against 3, and the restore is skipped without a box; the last row is also one byte
    // above MaxGifBytes.
    const struct {
        QVariant size;
        QVariant array;
        QStringList boxes;
    } cases[] = {
        {1, QByteArray(2, '\0'), {}},
        {2, QByteArray("ab"), {GifReader::formatErrorText()}},
        {qint32(2000000000), QByteArray("abc"), {}},
        {5, QByteArray("abc"), {}},
        {qint32(modFunctions::MaxGifBytes) + 1, QByteArray("abc"), {}},
    };
    for (const auto& c : cases) {
        BoxHarness g(false);
        PropertyBag b;
        b.write("ArrayStoredSize", c.size);
        b.write("ArrayStored", c.array);
        g.box->ReadProperties(b);
        EXPECT_EQ(g.sink->texts(), c.boxes) << c.size.toLongLong();
        // The name becomes "GIF" as soon as a stored picture is attempted, even when the reader
        // then rejects its bytes.
        EXPECT_EQ(g.box->Filename(), c.boxes.isEmpty() ? QString() : QStringLiteral("GIF"));
    }
}

TEST(Flickerbox, HostBagRestoresThePictureAndAnEmptyFilenameOnlyClearsIt)
{
    BoxHarness h(false);
    QSignalSpy newFile(h.box.get(), &Flickerbox::NewFile);
    h.box->ReadProperties(hostBag(fixtures::threeFrames()));
    EXPECT_EQ(h.box->Filename(), "GIF");
    EXPECT_EQ(h.box->BorderStyle(), 1);
    ASSERT_EQ(newFile.count(), 1);
    EXPECT_EQ(newFile.at(0).at(0).toString(), "GIF");
    EXPECT_EQ(h.box->NumberOfFrames(), 3);

    // An empty name drops the frames but keeps both the name and the stored bytes, so Redraw can
    // build the three frames again. Only Clear, further down, removes the store as well.
    h.box->setFilename(QString());
    EXPECT_EQ(h.box->NumberOfFrames(), 0);
    EXPECT_EQ(h.box->Filename(), "GIF");
    h.box->Redraw();
    EXPECT_EQ(h.box->NumberOfFrames(), 3);

    h.box->Clear();
    h.box->Redraw();  // the store is gone: the read error
    EXPECT_EQ(h.sink->texts(), QStringList{GifReader::readErrorText()});
}

// A missing file ends quietly with an empty name. A file that can be opened but not used gives two
// boxes in a fixed order: first the reader's own, then a beep and the control's box with the path.
// PropertyChanged is emitted once even though the load failed.
TEST(Flickerbox, FilenameFailuresClearThePicture)
{
    QTemporaryDir dir;
    {
        BoxHarness h;
        h.box->setFilename(dir.filePath("missing.gif"));
        EXPECT_TRUE(h.sink->events.isEmpty());
        EXPECT_EQ(h.box->Filename(), "");
    }
    const QString text = writeFile(dir.filePath("a.txt"), "hello, this is no picture");
    const QString empty = writeFile(dir.filePath("empty.gif"), QByteArray());
    const struct {
        QString path;
        QString readerBox;
    } cases[] = {
        {text, "box:Invalid format:" + GifReader::formatErrorText()},
        {empty, "box:Unexpected Error:" + GifReader::readErrorText()},
    };
    for (const auto& c : cases) {
        BoxHarness h;
        QSignalSpy changed(h.box.get(), &Flickerbox::PropertyChanged);
        h.box->setFilename(c.path);
        EXPECT_EQ(h.sink->events, (QStringList{c.readerBox, "beep",
                                               "box:Invalid picture:The specified file (" + c.path
                                                   + ") can not be processed."}));
        EXPECT_EQ(h.box->Filename(), "");
        ASSERT_EQ(changed.count(), 1);
        EXPECT_EQ(changed.at(0).at(0).toString(), "FileName");
    }
}

TEST(Flickerbox, OversizedFilesAndFifosAreRefusedWithoutBlocking)
{
    QTemporaryDir dir;
    const QString big = dir.filePath("big.gif");
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(fixtures::threeFrames());
        // The file starts with a valid picture, so only its length can cause the refusal: 33 *
        // 1024 * 1024 is 34603008 bytes, above the limit of 33554432. The box is the same read
        // error that an empty file gives.
        ASSERT_TRUE(f.resize(33 * 1024 * 1024));
    }
    BoxHarness h;
    h.box->setFilename(big);
    EXPECT_EQ(h.sink->events, (QStringList{"box:Unexpected Error:" + GifReader::readErrorText(), "beep",
                                           "box:Invalid picture:The specified file (" + big + ") can not be processed."}));

    const QString fifo = dir.filePath("pipe.gif");
    // Opening a FIFO for reading normally blocks until some process opens it for writing. Nobody
    // does so here, so a control that opened the path before checking its type would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    // Opens the pipe for writing after 20 s, so that a blocking open would end.
    std::thread watchdog([&] {
        std::unique_lock lock(m);
        // The predicate form returns false only if done is still unset after 20 seconds. Opening
        // the write end then releases a reader stuck in open, so the test can fail instead of
        // hanging.
        if (!cv.wait_for(lock, std::chrono::seconds(20), [&] { return done; })) {
            const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY);
            if (fd >= 0)
                ::close(fd);
        }
    });
    BoxHarness g;
    const auto start = std::chrono::steady_clock::now();
    g.box->setFilename(fifo);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    {
        // Setting done under the mutex keeps the change from falling between the watchdog's test
        // of the predicate and its wait, where the notification would be lost. The join must come
        // before m, cv and done go out of scope, because the thread uses them by reference.
        std::lock_guard lock(m);
        done = true;
    }
    cv.notify_all();
    watchdog.join();
    // The bound lies well below the watchdog's 20 seconds, so an open that was freed by the
    // watchdog still counts as a failure. The refusal is as silent as for a missing file: no beep
    // and an empty name.
    EXPECT_LT(elapsed, std::chrono::seconds(10));
    EXPECT_EQ(g.sink->beeps, 0);
    EXPECT_EQ(g.box->Filename(), "");
}

// Each block uses a new control, because sizing mode, border and picture all affect the result of
// a resize. Sizing 1 fits the control to the picture, and a border adds 4 pixels to each
// dimension: 100 x 50 becomes 104 x 54.
TEST(Flickerbox, SizingRules)
{
    const QByteArray picture100x50 = GifBuilder().header().screen(100, 50, 0x81).table(fixtures::fourColours())
        .image(0, 0, 1, 1, 0, {}, 2, fixtures::fill(1, 1, 1)).trailer().bytes();
    {
        BoxHarness h;
        h.loadStored(picture100x50);
        h.box->setBorderStyle(1);
        h.box->setSizing(1);
        EXPECT_EQ(h.box->size(), QSize(104, 54));
    }
    {
        // A restored auto-sized instance with a border lacks the 4 px until the next resize.
        BoxHarness h(false);
        PropertyBag bag = hostBag(picture100x50);
        bag.write("Sizing", 1);
        h.box->ReadProperties(bag);
        EXPECT_EQ(h.box->size(), QSize(100, 50));
        // The requested 10 x 10 is overridden. In this mode any resize puts the control back to
        // the picture's size, and this time the border is counted.
        h.box->setControlSize(10, 10);
        EXPECT_EQ(h.box->size(), QSize(104, 54));
    }
    {
        BoxHarness h;
        h.box->setControlSize(30, 20);
        // An unknown sizing value is stored without an error, and the control can then be resized
        // freely.
        h.box->setSizing(5);
        EXPECT_EQ(h.box->Sizing(), 5);
        h.box->setControlSize(31, 21);
        EXPECT_EQ(h.box->size(), QSize(31, 21));
    }
    {
        BoxHarness h;
        h.box->setBorderStyle(1);
        // With a border the minimum is 5 pixels each way, but one call corrects only one
        // dimension. A request for 2 x 3 gives 5 x 3, and only the next call raises the height to
        // 5.
        h.box->setControlSize(2, 3);
        EXPECT_EQ(h.box->size(), QSize(5, 3));  // width first
        h.box->setControlSize(5, 3);
        EXPECT_EQ(h.box->size(), QSize(5, 5));
    }
    {
        // A refused border style changes nothing: the allowance stays.
        BoxHarness h;
        h.loadStored(picture100x50);
        h.box->setBorderStyle(1);
        // Values out of range raise error 380 and leave the property as it was. The colour below
        // fails because its top byte is 01, which marks neither a plain 0x00BBGGRR colour nor a
        // system colour.
        EXPECT_EQ(failureNumber([&] { h.box->setBorderStyle(2); }), 380);
        EXPECT_EQ(h.box->BorderStyle(), 1);
        h.box->setSizing(1);
        EXPECT_EQ(h.box->size(), QSize(104, 54));
        EXPECT_EQ(failureNumber([&] { h.box->setBackColor(0x01000000); }), 380);
        EXPECT_EQ(quint32(h.box->BackColor()), 0x8000000Fu);
    }
    {
        BoxHarness h;
        h.loadStored(picture100x50);
        // The spy is created after the load, so the one NewFile it counts comes from the border
        // change: setting the border with a picture loaded announces the picture again.
        QSignalSpy newFile(h.box.get(), &Flickerbox::NewFile);
        h.box->setBorderStyle(1);
        EXPECT_EQ(newFile.count(), 1);
    }
}

// A resize saves the capture setting, turns it off and afterwards restores it. The saved True
// outlives the first resize, so the second one brings it back although the property was set to
// False in between.
TEST(Flickerbox, ParkedMouseCaptureComesBack)
{
    BoxHarness h;
    h.box->setMouseCapture(true);
    h.box->setControlSize(40, 40);  // sNormal: parks and gives back
    EXPECT_TRUE(h.box->MouseCapture());
    h.box->setMouseCapture(false);
    h.box->setControlSize(41, 41);
    EXPECT_TRUE(h.box->MouseCapture());  // the parked True is never reset
}

// While stretching, a resize stops the animation and parks the mouse capture until the 800 ms
// single-shot timer fires. Three resizes in a row must end in one such pause, which inResize()
// reports.
TEST(Flickerbox, StretchResizesArmTimer1OnceAndItRestartsTheAnimation)
{
    BoxHarness h;
    h.loadStored(fixtures::threeFrames());
    h.box->setSizing(2);
    h.box->setMouseCapture(true);
    h.box->setControlSize(40, 40);
    h.box->setControlSize(41, 41);
    h.box->setControlSize(42, 42);
    QTimer* t1 = h.box->resizeTimer();
    EXPECT_TRUE(t1->isActive());
    EXPECT_TRUE(h.box->inResize());
    EXPECT_FALSE(h.box->MouseCapture());
    EXPECT_EQ(h.box->animationTimer()->Interval(), 0);
    // The resize timer is a real QTimer, so the event pump has to run for it to fire; ten seconds
    // is only an upper limit. Afterwards the animation runs, although the picture was loaded with
    // AutoStart off and StartRender was not called.
    EXPECT_TRUE(pump::EventPump::instance().waitFor(10000, [&] { return !h.box->inResize(); }));
    EXPECT_GT(h.box->animationTimer()->Interval(), 0);
    EXPECT_TRUE(h.box->MouseCapture());
    EXPECT_FALSE(t1->isActive());
}

TEST(Flickerbox, DragAndDropAcceptsGifFilesOnly)
{
    QTemporaryDir dir;
    BoxHarness h;
    h.box->ReadProperties(PropertyBag());
    ASSERT_TRUE(h.box->acceptDrops());
    // Sends one drag-enter event and returns the action the control chose, or IgnoreAction if it
    // refused. sendEvent delivers synchronously, so the mime data can live on the stack.
    const auto effect = [&](const QList<QUrl>& urls, Qt::DropActions offered) {
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent e(QPoint(1, 1), offered, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(h.box.get(), &e);
        return e.isAccepted() ? e.dropAction() : Qt::IgnoreAction;
    };
    const QUrl gif = QUrl::fromLocalFile(dir.filePath("a.Gif"));
    EXPECT_EQ(effect({gif}, Qt::CopyAction | Qt::MoveAction), Qt::CopyAction);
    // Only a copy is accepted. A source that offers nothing but a move is refused, since the
    // control would otherwise seem to take the file over.
    EXPECT_EQ(effect({gif}, Qt::MoveAction), Qt::IgnoreAction);
    EXPECT_EQ(effect({QUrl::fromLocalFile(dir.filePath("a.gif.txt"))}, Qt::CopyAction), Qt::IgnoreAction);
    // The name is judged by its last three letters, without regard to case and without asking for
    // a dot. So "xgif" passes, while "a.gif.txt" does not.
    EXPECT_EQ(effect({QUrl::fromLocalFile(dir.filePath("xgif"))}, Qt::CopyAction), Qt::CopyAction);
    // A picture later in the list does not make up for a first file that is no picture.
    EXPECT_EQ(effect({QUrl::fromLocalFile(dir.filePath("x.txt")), QUrl::fromLocalFile(dir.filePath("y.gif"))},
                     Qt::CopyAction),
              Qt::IgnoreAction);
    EXPECT_EQ(effect({QUrl("http://example.invalid/a.gif")}, Qt::CopyAction), Qt::IgnoreAction);

    const QString path = writeFile(dir.filePath("drop.gif"), fixtures::threeFrames());
    QSignalSpy newFile(h.box.get(), &Flickerbox::NewFile);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    QDropEvent drop(QPointF(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(h.box.get(), &drop);
    ASSERT_EQ(newFile.count(), 1);
    EXPECT_EQ(newFile.at(0).at(0).toString(), path);

    h.box->setDropTarget(false);
    EXPECT_FALSE(h.box->acceptDrops());
    // In design mode ReadProperties leaves the widget closed to drops, even though DropTarget is
    // True by default.
    BoxHarness design;
    design.box->setUserMode(false);
    design.box->ReadProperties(PropertyBag());
    EXPECT_FALSE(design.box->acceptDrops());
}

TEST(Flickerbox, MouseEventsInTwipsFromTheClientArea)
{
    BoxHarness h;
    h.box->setBorderStyle(1);
    h.box->setControlSize(60, 40);
    ASSERT_EQ(h.box->twipsPerPixel(), 15);
    QSignalSpy down(h.box.get(), &Flickerbox::MouseDown);
    QSignalSpy up(h.box.get(), &Flickerbox::MouseUp);
    QSignalSpy click(h.box.get(), &Flickerbox::Click);
    QSignalSpy dbl(h.box.get(), &Flickerbox::DblClick);
    QSignalSpy move(h.box.get(), &Flickerbox::MouseMove);
    QStringList order;
    QObject::connect(h.box.get(), &Flickerbox::MouseDown, [&] { order << "down"; });
    QObject::connect(h.box.get(), &Flickerbox::MouseUp, [&] { order << "up"; });
    QObject::connect(h.box.get(), &Flickerbox::Click, [&] { order << "click"; });
    QObject::connect(h.box.get(), &Flickerbox::DblClick, [&] { order << "dbl"; });
    // The point is in widget coordinates and includes the border. With 2 pixels of border on each
    // side and 15 twips per pixel, x becomes (12 - 2) * 15 = 150 and y becomes (7 - 2) * 15 = 75.
    const QPointF at(12, 7);
    const auto send = [&](QEvent::Type type, Qt::MouseButton b, Qt::MouseButtons held) {
        QMouseEvent e(type, at, h.box->mapToGlobal(at), b, held, Qt::ShiftModifier | Qt::ControlModifier);
        QCoreApplication::sendEvent(h.box.get(), &e);
    };
    send(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton);
    ASSERT_EQ(down.count(), 1);
    // The signals carry their own numbers, not Qt's: 2 for the right button, and 3 for Shift and
    // Control held together.
    EXPECT_EQ(down.at(0).at(0).value<qint16>(), 2);
    EXPECT_EQ(down.at(0).at(1).value<qint16>(), 3);
    EXPECT_FLOAT_EQ(down.at(0).at(2).toFloat(), 150);
    EXPECT_FLOAT_EQ(down.at(0).at(3).toFloat(), 75);
    send(QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton);
    send(QEvent::MouseButtonDblClick, Qt::RightButton, Qt::RightButton);
    send(QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton);
    // Click follows MouseUp and is raised for the right button too. The second press of a double
    // click gives DblClick in place of MouseDown, and its release gives MouseUp without another
    // Click.
    EXPECT_EQ(order, (QStringList{"down", "up", "click", "dbl", "up"}));

    send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(move.count(), 1);
    // Mouse events reach the host only in user mode, so the count must stay at 1.
    h.box->setUserMode(false);
    send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(move.count(), 1);
}

TEST(Flickerbox, HostSequenceAndStartRenderWithAPath)
{
    BoxHarness h;
    h.loadStored(fixtures::threeFrames());
    QSignalSpy change(h.box.get(), &Flickerbox::Change);
    EXPECT_TRUE(h.box->RenderFrame(1));
    h.box->StartRender();
    // Frame 1 has a delay of 5 hundredths of a second, which is 50 ms.
    EXPECT_EQ(h.box->animationTimer()->Interval(), 50);
    ASSERT_TRUE(h.tick());
    ASSERT_TRUE(h.tick());
    QList<int> drawn;
    for (const auto& a : change)
        drawn << a.at(0).toInt();
    // RenderFrame, StartRender and two ticks give three draws, not four: frame 1 is drawn twice
    // before the animation moves on to frame 2.
    EXPECT_EQ(drawn, (QList<int>{1, 1, 2}));

    QTemporaryDir dir;
    BoxHarness g;
    // With AutoStart off, loading alone does not start the timer, so a running timer below must
    // come from StartRender itself.
    g.box->setAutoStart(false);
    g.box->StartRender(dir.filePath("missing.gif"));
    EXPECT_EQ(g.box->Filename(), "");
    EXPECT_EQ(g.box->animationTimer()->Interval(), 0);
    const QString path = writeFile(dir.filePath("s.gif"), fixtures::threeFrames());
    g.box->StartRender(path);
    EXPECT_EQ(g.box->Filename(), path);
    // No frame of the new picture has been drawn yet, so the first tick is due after 1 ms instead
    // of a frame's delay.
    EXPECT_EQ(g.box->animationTimer()->Interval(), 1);
}

TEST(Flickerbox, MouseCaptureShowsTheWaitCursorDuringALoad)
{
    QTemporaryDir dir;
    BoxHarness h;
    h.box->setMouseCapture(true);
    h.box->setControlSize(20, 20);
    h.box->show();
    // Qt can grab the mouse only for a visible window, so the test waits until the control is
    // really on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(h.box.get()));
    bool waitCursor = false;
    bool grabbed = false;
    // The hook runs inside the loader call, the one moment at which the wait cursor and the grab
    // can be observed from outside. Both flags are overwritten on each call and so describe the
    // last frame decoded.
    h.loader->onLoad = [&](int) {
        waitCursor = h.box->cursor().shape() == Qt::WaitCursor;
        grabbed = QWidget::mouseGrabber() == h.box.get();
    };
    h.box->setFilename(writeFile(dir.filePath("ok.gif"), fixtures::threeFrames()));
    EXPECT_TRUE(waitCursor);
    EXPECT_TRUE(grabbed);
    EXPECT_NE(h.box->cursor().shape(), Qt::WaitCursor);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);

    waitCursor = grabbed = false;
    // Scripts the next loader call to fail. Calls are numbered from 1, so after three streams the
    // key is 4. The cursor and the grab must be released on this path as well.
    h.loader->script.insert(int(h.loader->streams.size()) + 1, DecodedFrame{DecodeOutcome::Fail, {}});
    h.box->Redraw();
    EXPECT_TRUE(waitCursor);
    EXPECT_TRUE(grabbed);
    EXPECT_NE(h.box->cursor().shape(), Qt::WaitCursor);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

// Built without the harness, because the timer factory has to throw. The failure does not leave
// the constructor; it is shown in a single box, and the control stays usable as an object. It has
// no timer, though, so StopRender raises error 91.
TEST(Flickerbox, InitializeFailureShowsTheErrorBoxAndLeavesNoTimer)
{
    auto sink = std::make_shared<RecordingMessageSink>();
    FlickerboxServices services;
    services.sink = sink;
    services.makeTimer = []() -> std::unique_ptr<cTimer> { throw Failure::runtime(7); };
    Flickerbox box(nullptr, services);
    box.setDisplayErrors(0);
    ASSERT_EQ(sink->boxes.size(), 1u);
    EXPECT_EQ(sink->boxes[0].text, "The ActiveX control can not be initialized.");
    EXPECT_EQ(sink->boxes[0].title, "Error");
    EXPECT_EQ(sink->boxes[0].style, 16);
    EXPECT_EQ(raisedFailure([&] { box.StopRender(); }).number(), 91);
}

TEST(Flickerbox, AboutBoxIsFreshOnEveryCall)
{
    EXPECT_EQ(FlickerboxIds::EventNewFile, 7);
    BoxHarness h;
    QList<QWidget*> seen;
    for (int i = 0; i < 2; ++i) {
        // ShowAboutBox blocks in its own event loop, so the checks are queued beforehand and run
        // inside that loop. Closing the dialog at their end is what lets the call return.
        QTimer::singleShot(0, [&] {
            auto* about = qobject_cast<FlickerboxAbout*>(QApplication::activeModalWidget());
            ASSERT_NE(about, nullptr);
            seen << about;
            EXPECT_EQ(about->windowTitle(), "About");
            EXPECT_EQ(about->findChild<QLabel*>("name")->text(), "Flickerbox");
            EXPECT_TRUE(about->findChild<QLabel*>("owner")->text().endsWith("Glenmarrow contributors"));
            // isHidden() is true only for a widget that was hidden itself, so these two labels
            // exist but have been switched off.
            EXPECT_TRUE(about->findChild<QLabel*>("web")->isHidden());
            EXPECT_TRUE(about->findChild<QLabel*>("mail")->isHidden());
            EXPECT_TRUE(about->findChild<QLabel*>("notice")->text().startsWith("The Graphics Interchange Format(c)"));
            about->close();
        });
        h.box->ShowAboutBox();
    }
    // Confirms that the queued checks found a dialog on both calls; without this, a callback that
    // did not run would go unnoticed.
    ASSERT_EQ(seen.size(), 2);
}

TEST(Flickerbox, DesignModeStoresTheFileAsReadAndDoesNotStart)
{
    QTemporaryDir dir;
    // The transparent colour is shared, so the reader changes the bytes it holds.
    const QByteArray bytes = GifBuilder().header().screen(2, 1, 0x81)
        .table({{0, 0, 0}, {255, 255, 255}, {0, 0, 0}, {128, 0, 0}}).gce(0x01, 0, 2)
        .image(0, 0, 2, 1, 0, {}, 2, QByteArray("\x00\x01", 2)).trailer().bytes();
    BoxHarness h;
    h.box->setUserMode(false);
    QSignalSpy change(h.box.get(), &Flickerbox::Change);
    h.box->setFilename(writeFile(dir.filePath("d.gif"), bytes));
    ASSERT_EQ(h.box->NumberOfFrames(), 1);
    // The bytes the reader works on now differ from the file. What is saved must therefore come
    // from a separate copy taken as the file was read, which the checks on the bag confirm.
    EXPECT_NE(h.box->gifState().aGifBytes.data(), bytes);
    EXPECT_EQ(h.box->animationTimer()->Interval(), 0);  // AutoStart is ignored while designing
    EXPECT_EQ(change.count(), 1);                       // frame 1 drawn instead
    PropertyBag bag;
    h.box->WriteProperties(bag);
    EXPECT_EQ(bag.read("ArrayStoredSize").toInt(), bytes.size());
    EXPECT_EQ(bag.read("ArrayStored").toByteArray(), bytes);

    h.box->setFilename(QString());
    PropertyBag cleared;
    h.box->WriteProperties(cleared);
    EXPECT_EQ(cleared.read("ArrayStoredSize").toInt(), 1);
    // After a clear the array holds one zero byte, whereas a new control writes two; the size
    // entry is 1 in both cases.
    EXPECT_EQ(cleared.read("ArrayStored").toByteArray(), QByteArray(1, '\0'));
}

TEST(Flickerbox, FramesPastTheCounterAreRefusedBeforeDecoding)
{
    // One frame more than the control counts: refused by the reader, so not
    // one frame is decoded, and the control does not keep the previous picture.
    GifBuilder gif;
    gif.header().screen(1, 1, 0x80).table({fixtures::Rgb{0, 0, 0}, fixtures::Rgb{255, 255, 255}});
    // The loop includes its upper bound, so the picture has kMaxFrames + 1 frames, the smallest
    // number that must be refused.
    for (int k = 0; k <= GifReader::kMaxFrames; ++k)
        gif.image(0, 0, 1, 1, 0, {}, 2, QByteArray(1, '\1'));
    QTemporaryDir dir;
    const QString many = writeFile(dir.filePath("many.gif"), gif.trailer().bytes());
    const QString good = writeFile(dir.filePath("good.gif"), fixtures::threeFrames());
    BoxHarness h;
    // Loading a good picture first shows that a refusal really empties the control: three frames
    // and a name are there to be lost.
    h.box->setFilename(good);
    ASSERT_EQ(h.box->NumberOfFrames(), 3);
    const size_t decodedBefore = h.loader->streams.size();
    h.sink->events.clear();
    h.box->setFilename(many);
    EXPECT_EQ(h.loader->streams.size(), decodedBefore);
    // There is no box from the reader here, unlike for a file with a wrong format; only the
    // control's own beep and box appear.
    EXPECT_EQ(h.sink->events, (QStringList{"beep", "box:Invalid picture:The specified file (" + many +
                                                       ") can not be processed."}));
    EXPECT_EQ(h.box->NumberOfFrames(), 0);
    EXPECT_EQ(h.box->Filename(), "");
}

TEST(Flickerbox, BlocksKeptAsRecordsStopAtTheirLimit)
{
    // Empty blocks of each kind the control keeps a record of, as many as it
    // keeps and one more: the first picture loads with all of them, the
    // second is refused as a picture with too many frames is, and the
    // control keeps nothing of it.
    using Count = std::function<qsizetype(Flickerbox&)>;
    const struct {
        const char* name;
        QByteArray block;
        Count count;
    } kinds[] = {
        {"comment", GifBuilder().comment({}).bytes(), [](Flickerbox& b) { return b.Comments()->count(); }},
        {"application", GifBuilder().app("SOMEAPP1", "1.0", {}).bytes(),
         [](Flickerbox& b) { return b.AppExtensions()->count(); }},
        {"plain text", GifBuilder().plainText(QByteArray(12, '\0'), {}).bytes(),
         [](Flickerbox& b) { return b.TextExtensions()->count(); }},
    };
    // The builder is used in pieces: everything before the extension blocks, one block of each
    // kind, and a closing frame. Joining the raw bytes lets a block be repeated up to the limit
    // without building each file step by step.
    const QByteArray screen =
        GifBuilder().header().screen(1, 1, 0x80).table({fixtures::Rgb{0, 0, 0}, fixtures::Rgb{255, 255, 255}}).bytes();
    const QByteArray frame = GifBuilder().image(0, 0, 1, 1, 0, {}, 2, QByteArray(1, '\1')).trailer().bytes();
    QTemporaryDir dir;
    // One control serves all three kinds, so each full picture after the first also shows that
    // loading works again after a refusal.
    BoxHarness h;
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const qint32 limit = GifReader::kMaxExtensionRecords;
        const QString full = writeFile(dir.filePath("full.gif"), screen + kind.block.repeated(limit) + frame);
        h.box->setFilename(full);
        EXPECT_EQ(h.box->NumberOfFrames(), 1);
        EXPECT_EQ(kind.count(*h.box), limit);

        // One block above the limit, with the rest of the file unchanged, so the count alone
        // decides.
        const QString over = writeFile(dir.filePath("over.gif"), screen + kind.block.repeated(limit + 1) + frame);
        h.sink->events.clear();
        h.box->setFilename(over);
        EXPECT_EQ(h.sink->events, (QStringList{"beep", "box:Invalid picture:The specified file (" + over +
                                                           ") can not be processed."}));
        EXPECT_EQ(h.box->NumberOfFrames(), 0);
        EXPECT_EQ(h.box->Filename(), "");
        EXPECT_EQ(kind.count(*h.box), 0);
    }
}

TEST(Flickerbox, TinyFramesOnAHugeScreenCostTheirOwnSize)
{
    // 200 one-pixel frames, each in a far corner of a 5792 x 5792 screen.
    GifBuilder gif;
    // A buffer of one byte per pixel for this screen would take 5792 * 5792 = 33547264 bytes, and
    // 200 of them about 6.7 GB, so work done at screen size for each frame would be very
    // noticeable.
    gif.header().screen(5792, 5792, 0x80).table({fixtures::Rgb{0, 0, 0}, fixtures::Rgb{255, 255, 255}});
    for (int k = 0; k < 200; ++k)
        gif.image(5791 - k % 7, 5791 - k % 5, 1, 1, 0, {}, 2, QByteArray(1, char(k % 2)));
    const QByteArray bytes = gif.trailer().bytes();
    ASSERT_LT(bytes.size(), 4096);
    QTemporaryDir dir;
    const QString path = writeFile(dir.filePath("tiny.gif"), bytes);
    BoxHarness h;
    h.box->setFilename(path);
    EXPECT_EQ(h.box->NumberOfFrames(), 200);
    ASSERT_EQ(h.loader->rects.size(), size_t(200));
    // The rectangle keeps the frame's position on the screen, although the stream passed to the
    // loader holds just the one pixel.
    EXPECT_EQ(h.loader->rects[0].left, 5791);
    // Each frame is decoded from a stream of its own pixel, never one the size of the screen:
    // the cost follows the input, whatever the machine's speed.
    for (const QByteArray& stream : h.loader->streams)
        EXPECT_LT(stream.size(), 1024);
}
