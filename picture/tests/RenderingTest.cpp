/*
 * Checks how a Flickerbox draws and animates a GIF, with BoxHarness supplying a scripted loader, a
 * message sink and a timer driven by hand. Two images are compared: the surface, which shows the
 * current frame in full, and the back buffer, where that frame's disposal has already been carried
 * out so that the next frame can be drawn over it. Pulses come from calls to tick(), so frames and
 * timer intervals can be checked without waiting for real time.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "picture/modFunctions.h"
#include "picture/tests/BoxHarness.h"
#include "picture/tests/Fixtures.h"

using fixtures::Rgb;

namespace {

constexpr QRgb kRed = 0xFFFF0000u;
constexpr QRgb kGreen = 0xFF00FF00u;
constexpr QRgb kBlue = 0xFF0000FFu;
constexpr QRgb kWhite = 0xFFFFFFFFu;

// A white back colour, then the picture from the store, not started.
void load(BoxHarness& h, const QByteArray& bytes, qint32 displayErrors = errAll)
{
    h.loadStored(bytes, false, displayErrors, 0x00FFFFFF);
}

QList<int> changes(const QSignalSpy& spy)
{
    QList<int> out;
    for (const auto& args : spy)
        out << args.at(0).toInt();
    return out;
}

// Three full 2x2 frames: red (disposal 1), green (disposal d2), and a 1x1
// blue frame at (0,0) (disposal d3).
QByteArray disposalPicture(quint8 d2, quint8 d3)
{
    // The disposal method sits in bits 2 to 4 of the control block's flags, hence the shift:
    // disposal 3 becomes 0x0C, and the literal 0x04 of the first frame is disposal 1. Screen flags
    // 0x81 announce a global table of four entries.
    return GifBuilder().header().screen(2, 2, 0x81).table(fixtures::fourColours())
        .gce(0x04, 1, 0).image(0, 0, 2, 2, 0, {}, 2, fixtures::fill(2, 2, 1))
        .gce(quint8(d2 << 2), 1, 0).image(0, 0, 2, 2, 0, {}, 2, fixtures::fill(2, 2, 2))
        .gce(quint8(d3 << 2), 1, 0).image(0, 0, 1, 1, 0, {}, 2, fixtures::fill(1, 1, 3))
        .trailer().bytes();
}

}  // namespace

TEST(Rendering, OpaqueFramesDrawAtTheirPlaceAndDisposal2ShowsWithTheNextFrame)
{
    BoxHarness h;
    h.box->setControlSize(4, 4);
    load(h, fixtures::threeFrames());
    // Bound before frame 2 is drawn and read again afterwards, so this has to refer to the live
    // back buffer and not to a copy.
    const QImage& bb = h.box->backBufferImage();
    ASSERT_EQ(bb.size(), QSize(4, 4));
    EXPECT_EQ(bb.pixel(0, 0), kRed);  // frame 1 drawn by the load
    ASSERT_TRUE(h.box->RenderFrame(2));
    EXPECT_EQ(h.box->surfaceImage().pixel(2, 1), kGreen);  // shown in full
    EXPECT_EQ(h.box->surfaceImage().pixel(3, 2), kGreen);
    EXPECT_EQ(h.box->surfaceImage().pixel(1, 1), kRed);
    EXPECT_EQ(bb.pixel(2, 1), kWhite);  // disposed in the back buffer only
    EXPECT_EQ(bb.pixel(1, 1), kRed);
}

TEST(Rendering, TransparentKeyKeepsTheBackBufferPixel)
{
    // Frame 2 has the transparency flag (0x01) with index 0 as its key, so its first pixel must
    // leave frame 1's red alone. The explicit length 3 is needed because the data begins with a
    // zero byte, at which a plain C string would end.
    const QByteArray fixed = GifBuilder().header().screen(3, 1, 0x81)
        .table({Rgb{0, 0, 0}, Rgb{255, 0, 0}, Rgb{0, 0, 255}, Rgb{9, 9, 9}})
        .image(0, 0, 3, 1, 0, {}, 2, QByteArray("\x01\x01\x01", 3))
        .gce(0x01, 0, 0).image(0, 0, 3, 1, 0, {}, 2, QByteArray("\x00\x02\x03", 3)).trailer().bytes();
    BoxHarness h;
    h.box->setControlSize(3, 1);
    load(h, fixed);
    ASSERT_TRUE(h.box->RenderFrame(2));
    const QImage& bb = h.box->backBufferImage();
    EXPECT_EQ(bb.pixel(0, 0), kRed);
    EXPECT_EQ(bb.pixel(1, 0), kBlue);
    EXPECT_EQ(bb.pixel(2, 0), qRgb(9, 9, 9));

    // No unique colour can be made: entries of the key's colour are keyed too.
    const QByteArray shared = GifBuilder().header().screen(3, 1, 0x81)
        .table({Rgb{0, 0, 0}, Rgb{255, 255, 255}, Rgb{0, 0, 0}, Rgb{0, 0, 0}})
        .image(0, 0, 3, 1, 0, {}, 2, QByteArray("\x01\x01\x01", 3))
        .gce(0x01, 0, 0).image(0, 0, 3, 1, 0, {}, 2, QByteArray("\x00\x02\x01", 3)).trailer().bytes();
    BoxHarness g;
    g.loadStored(shared);
    ASSERT_TRUE(g.box->RenderFrame(2));
    EXPECT_EQ(g.box->backBufferImage().pixel(0, 0), kWhite);
    // Index 2 is not the transparent index, but its table entry is black like that of index 0, so
    // this pixel is left out too and frame 1's white stays.
    EXPECT_EQ(g.box->backBufferImage().pixel(1, 0), kWhite);
}

TEST(Rendering, Disposal3RestoresThePreviousFramesArea)
{
    BoxHarness h;
    h.box->setControlSize(2, 2);
    // After frame 2 the back buffer must be back at frame 1's red, while the surface still shows
    // green.
    load(h, disposalPicture(3, 0));
    ASSERT_TRUE(h.box->RenderFrame(2));
    EXPECT_EQ(h.box->surfaceImage().pixel(1, 1), kGreen);
    EXPECT_EQ(h.box->backBufferImage().pixel(1, 1), kRed);
    ASSERT_TRUE(h.box->RenderFrame(3));
    EXPECT_EQ(h.box->surfaceImage().pixel(0, 0), kBlue);
    EXPECT_EQ(h.box->surfaceImage().pixel(1, 1), kRed);  // frame 3 over frame 1's image

    BoxHarness g;
    g.box->setControlSize(2, 2);
    // Only frame 3's disposal differs from the first picture (3 instead of 0), so what the back
    // buffer holds after frame 2 depends on the frame that follows as well.
    load(g, disposalPicture(3, 3));
    ASSERT_TRUE(g.box->RenderFrame(2));
    EXPECT_EQ(g.box->backBufferImage().pixel(1, 1), kGreen);  // nothing restored
}

TEST(Rendering, StretchIsNearestNeighbourIntoTheClientArea)
{
    QByteArray idx;
    // Neighbouring pixels differ by 1 across and by 2 down (modulo 4), so a sample taken one pixel
    // off in either direction gives a wrong colour.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 50; ++x)
            idx.append(char((x + 2 * y) % 4));
    const QByteArray bytes = GifBuilder().header().screen(50, 40, 0x81).table(fixtures::fourColours())
        .image(0, 0, 50, 40, 0, {}, 2, idx).trailer().bytes();
    BoxHarness h;
    load(h, bytes);
    h.box->setBorderStyle(1);
    h.box->setSizing(2);
    // The border takes 4 pixels from each dimension, which leaves a client area of 100x80, exactly
    // twice the 50x40 picture. Surface pixel (3,5) must therefore equal back buffer pixel (1,2).
    h.box->setControlSize(104, 84);
    ASSERT_TRUE(h.box->RenderFrame(1));
    const QImage& s = h.box->surfaceImage();
    ASSERT_EQ(s.size(), QSize(100, 80));
    const QImage& bb = h.box->backBufferImage();
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 100; ++x)
            ASSERT_EQ(s.pixel(x, y), bb.pixel(x / 2, y / 2)) << x << "," << y;
}

TEST(Rendering, PulsesPlayEachFrameAndCountLoops)
{
    BoxHarness h;
    load(h, fixtures::threeFrames());
    QSignalSpy change(h.box.get(), &Flickerbox::Change);
    h.box->StartRender();
    ASSERT_EQ(h.box->animationTimer()->Interval(), 50);
    // Runs until tick() reports that nothing is left to fire; the bound of 30 ends the test even
    // if the animation never stops.
    for (int i = 0; i < 30 && h.tick(); ++i) {
    }
    EXPECT_EQ(changes(change), (QList<int>{1, 2, 3, 1, 2, 3, 1, 2, 3}));
    EXPECT_EQ(h.box->animationTimer()->Interval(), 0);
    EXPECT_EQ(h.box->CurrentFrame(), 1);
    // The zero delay of frame 3 gave a 1 ms interval.
    EXPECT_EQ(h.backend.starts.back().ms, 1);

    for (quint16 loops : {quint16(0), quint16(65535)}) {
        GifBuilder b = fixtures::threeFramesBuilder();
        QByteArray bytes = b.bytes();
        // The 11 characters of the identifier are followed by a sub-block length and a sub-block
        // id, so the loop count begins 13 bytes in, low byte first.
        const qsizetype at = bytes.indexOf("NETSCAPE2.0") + 13;
        bytes[at] = char(loops & 0xFF);
        bytes[at + 1] = char(loops >> 8);
        BoxHarness g;
        load(g, bytes);
        g.box->StartRender();
        // Twelve pulses go past the nine frames after which the unpatched picture stopped, so a
        // timer still running here shows that both 0 and 65535 loop on.
        for (int i = 0; i < 12; ++i)
            ASSERT_TRUE(g.tick()) << loops << " " << i;
        EXPECT_GT(g.box->animationTimer()->Interval(), 0);
    }

    BoxHarness single;
    load(single, fixtures::staticPicture());
    single.box->StartRender();
    // With a single frame there is nothing to advance to, so the first pulse also stops the timer.
    EXPECT_TRUE(single.tick());
    EXPECT_EQ(single.box->animationTimer()->Interval(), 0);
}

TEST(Rendering, StopRenderStepsBackOnlyWhileRunning)
{
    BoxHarness h;
    load(h, fixtures::threeFrames());
    h.box->StartRender();
    ASSERT_EQ(h.box->CurrentFrame(), 1);
    h.box->StopRender();
    // Stopping at frame 1 steps back with a wrap to the last frame. The second call finds no
    // running timer and must not step again.
    EXPECT_EQ(h.box->CurrentFrame(), 3);
    EXPECT_EQ(h.box->animationTimer()->Interval(), 0);
    h.box->StopRender();
    EXPECT_EQ(h.box->CurrentFrame(), 3);
}

TEST(Rendering, FramesOutOfRange)
{
    QTemporaryDir dir;
    const QString path = writeFile(dir.filePath("three.gif"), fixtures::threeFrames());
    BoxHarness file;
    file.box->setDisplayErrors(errFrame);
    file.box->setFilename(path);
    ASSERT_EQ(file.box->NumberOfFrames(), 3);
    // Drops whatever loading reported, so that the list below holds just the two refusals.
    file.sink->boxes.clear();
    // 0 and 4 lie just outside the valid range 1 to 3. A picture read from a file refuses them and
    // keeps its current frame.
    for (int k : {0, 4}) {
        EXPECT_FALSE(file.box->RenderFrame(k));
        EXPECT_EQ(file.box->CurrentFrame(), 1);
    }
    EXPECT_EQ(file.sink->texts(), (QStringList{"The specified Frame does not exist.", "The specified Frame does not exist."}));

    BoxHarness stored;
    load(stored, fixtures::threeFrames(), errFrame);
    EXPECT_FALSE(stored.box->RenderFrame(4));
    // Unlike the picture from a file, a stored one takes over the refused number as its current
    // frame.
    EXPECT_EQ(stored.box->CurrentFrame(), 4);
    EXPECT_EQ(stored.sink->texts(), QStringList{"The specified Frame does not exist."});

    BoxHarness empty;
    QSignalSpy change(empty.box.get(), &Flickerbox::Change);
    empty.box->setDisplayErrors(errAll);
    // Without a picture the call fails silently: no Change and no message, although all messages
    // are switched on.
    EXPECT_FALSE(empty.box->RenderFrame(1));
    EXPECT_EQ(change.count(), 0);
    EXPECT_TRUE(empty.sink->boxes.empty());
}

TEST(Rendering, AFailedPulseNeverFreezesTheAnimation)
{
    BoxHarness h;
    h.loadStored(fixtures::threeFrames(), true);
    h.box->StartRender();
    // Frame 9 is refused but becomes the current frame of this stored picture, which sets up the
    // failing pulse below.
    EXPECT_FALSE(h.box->RenderFrame(9));
    ASSERT_TRUE(h.tick());  // draws frame 9: fails, the timer keeps running
    h.box->Redraw();
    h.box->StartRender();
    // Created after StartRender, so it records only the pulses, which must begin again at frame 1.
    QSignalSpy change(h.box.get(), &Flickerbox::Change);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(h.tick());
    EXPECT_EQ(changes(change), (QList<int>{1, 2, 3}));
}

TEST(Rendering, AnEmptyPictureDrawsNothingButCountsAsDrawn)
{
    BoxHarness h;
    // Scripted before the load, so that the loader answers frame 2 with an empty picture whenever
    // it is asked for it.
    h.loader->script.insert(2, DecodedFrame{DecodeOutcome::Unexpected, {}});
    h.box->setControlSize(4, 4);
    load(h, fixtures::threeFrames(), errNone);
    QSignalSpy change(h.box.get(), &Flickerbox::Change);
    EXPECT_TRUE(h.box->RenderFrame(2));
    EXPECT_EQ(changes(change), QList<int>{2});
    EXPECT_EQ(h.box->surfaceImage().pixel(2, 1), kRed);    // frame 1's pixels stayed
    EXPECT_EQ(h.box->backBufferImage().pixel(2, 1), kWhite);  // and frame 2's disposal ran
}

TEST(Rendering, PixelBudget)
{
    QTemporaryDir dir;
    BoxHarness h;
    h.box->setDisplayErrors(errGlobal);
    h.box->setFilename(writeFile(dir.filePath("huge.gif"), fixtures::hugeScreen()));
    EXPECT_EQ(h.sink->events.last(), "box:Invalid picture:The specified file (" + dir.filePath("huge.gif")
                                         + ") can not be processed.");
    EXPECT_TRUE(h.box->backBufferImage().isNull());

    BoxHarness g;
    load(g, fixtures::longFrames());
    ASSERT_EQ(g.box->NumberOfFrames(), 2);
    EXPECT_TRUE(g.box->backBufferImage().isNull());
    // Both frames are counted, but there is no back buffer to draw into; rendering must still
    // report success.
    EXPECT_TRUE(g.box->RenderFrame(2));
}
