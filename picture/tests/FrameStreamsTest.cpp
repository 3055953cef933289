/*
 * Checks the path from a parsed GIF to a frame picture. A file built in memory is parsed, one
 * frame is cut out as a small GIF stream of its own, and the loader decodes that stream into an
 * image that is compared with the pixels the file was built from. The stream tests look at raw
 * bytes, the loader tests at decoded results, and the box tests at what a whole load leaves behind
 * when decoding succeeds or fails. Frame numbers start at 1, and the parse has to succeed before a
 * stream can be built.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "picture/FrameStreams.h"
#include "picture/tests/BoxHarness.h"
#include "picture/tests/Fixtures.h"
#include "picture/tests/ReaderHarness.h"

using fixtures::Rgb;

namespace {

// The frame is looked up by its number and dereferenced unchecked, so k has to name a frame the
// parse kept; a miss gives a null pointer.
QByteArray streamOf(const Parsed& p, int k)
{
    return FrameStreams::buildFrameStream(p.s, k, *p.s.Frames->Item(Variant(qint32(k))));
}

// The picture the builder meant: indices through the table.
QImage expected(int w, int h, const QByteArray& indices, const std::vector<Rgb>& table)
{
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // char may be signed, so index 200 could arrive as -56; the cast through quint8
            // restores 200 before it is used as a subscript.
            const Rgb& c = table[size_t(quint8(indices[y * w + x]))];
            img.setPixel(x, y, qRgb(c[0], c[1], c[2]));
        }
    return img;
}

}  // namespace

TEST(FrameStreams, LocalTablesBecomeGlobalAndEveryStreamEndsTheSame)
{
    auto p = parseGif(fixtures::localAndGlobal());
    ASSERT_TRUE(p->ok);
    const QByteArray s1 = streamOf(*p, 1);
    const QByteArray s2 = streamOf(*p, 2);
    // 0x87 is the table bit plus size code 7, so 2 << 7 = 256 entries, 768 bytes, follow the 13
    // bytes of signature and screen descriptor. Stream offsets count from 0, while aGifBytes.range
    // takes positions from 1 and includes both ends.
    EXPECT_EQ(quint8(s1[10]), 0x87);
    EXPECT_EQ(s1.mid(13, 768), p->s.aGifBytes.range(p->s.aLocalTablePos[1], p->s.aLocalTablePos[1] + 767));
    EXPECT_EQ(quint8(s1[13 + 768 + 9]), 0x87 & 0x78);  // the descriptor's packed byte, table bits cleared
    // Size code 3 gives 2 << 3 = 16 entries, 48 bytes, found in the file at positions 14 to 61.
    EXPECT_EQ(quint8(s2[10]), 0x83);
    EXPECT_EQ(s2.mid(13, 48), p->s.aGifBytes.range(14, 61));
    for (const QByteArray& s : {s1, s2})
        EXPECT_TRUE(s.endsWith(QByteArray("\x00\x21\xF9\x3B", 4)));

    auto q = parseGif(fixtures::interlaced());
    ASSERT_TRUE(q->ok);
    const QByteArray s = streamOf(*q, 1);
    EXPECT_EQ(quint8(s[10]), 0x85);
    // Clearing the table bits must leave 0x40, the interlace bit, or a decoder would put the rows
    // in the wrong order.
    EXPECT_EQ(quint8(s[13 + 192 + 9]), 0x40);
}

TEST(FrameStreams, GoldenStreamOfASmallFrame)
{
    auto p = parseGif(fixtures::threeFrames());
    ASSERT_TRUE(p->ok);
    // The image loses its closing zero through chopped(1) because the common tail brings its own.
    // Comparing as hex text makes a mismatch readable byte by byte.
    const QByteArray expectedStream =
        QByteArray("GIF89a\x04\x00\x04\x00\x81\x00\x00", 13)
        + GifBuilder().table(fixtures::fourColours()).bytes()
        + GifBuilder().gce(0x08, 10, 0).image(2, 1, 2, 2, 0, {}, 2, fixtures::fill(2, 2, 2)).bytes().chopped(1)
        + QByteArray("\x00\x21\xF9\x3B", 4);
    EXPECT_EQ(streamOf(*p, 2).toHex(' '), expectedStream.toHex(' '));
}

TEST(FrameStreams, SavedGlobalTableGoesToFramesKeyedOnAnotherIndex)
{
    // Entries 0 and 2 are both black, so the first frame's transparent index 2 makes the parser
    // change entry 2. Frames 2 and 3 also paint with index 2 but are keyed on 0, and with the
    // changed table that pixel would take the altered colour.
    const std::vector<Rgb> table = {{0, 0, 0}, {255, 255, 255}, {0, 0, 0}, {128, 0, 0}};
    const QByteArray bytes = GifBuilder().header().screen(2, 1, 0x81).table(table)
        .gce(0x01, 0, 2).image(0, 0, 2, 1, 0, {}, 2, QByteArray("\x00\x02", 2))
        .gce(0x01, 0, 0).image(0, 0, 2, 1, 0, {}, 2, QByteArray("\x00\x02", 2))
        .gce(0x00, 0, 0).image(0, 0, 2, 1, 0, {}, 2, QByteArray("\x00\x02", 2)).trailer().bytes();
    auto p = parseGif(bytes);
    ASSERT_TRUE(p->ok);
    ASSERT_EQ(p->s.lChangedColorIndex, 2);
    const QByteArray original = GifBuilder().table(table).bytes();
    const QByteArray changed = p->s.aGlobalColorTable.range(1, 12);
    EXPECT_NE(original, changed);
    const auto tableOf = [&](int k) {
        return FrameStreams::colorTableFor(p->s, k, *p->s.Frames->Item(Variant(qint32(k))));
    };
    EXPECT_EQ(tableOf(1), changed);   // t 2: the changed table
    EXPECT_EQ(tableOf(2), original);  // t 0: the saved one
    EXPECT_EQ(tableOf(3), original);  // no transparency reads as index 0
}

TEST(FrameStreams, DecodeCopyWidensTheScreenAndSetsTheTableBit)
{
    auto wide = parseGif(fixtures::wideFrame());
    ASSERT_TRUE(wide->ok);
    const QByteArray stream = streamOf(*wide, 1);
    const QByteArray copy = FrameStreams::decodeCopy(stream, FrameRect{0, 0, 120, 10});
    // The frame is 120 wide on a screen of 100 by 50, so only the width grows, to 0x78, and the
    // height stays 0x32.
    EXPECT_EQ(copy.left(13), QByteArray("GIF89a\x78\x00\x32\x00\x81\x00\x00", 13));
    EXPECT_EQ(copy.mid(13), stream.mid(13));

    auto none = parseGif(fixtures::noTable());
    ASSERT_TRUE(none->ok);
    const QByteArray s2 = streamOf(*none, 1);
    // Without a table in the file the stream still carries six zero bytes, room for two black
    // entries, while its packed byte announces no table. The copy sets 0x80 so that a decoder
    // takes those bytes as colours and not as the start of a block.
    EXPECT_EQ(quint8(s2[10]), 0x00);
    EXPECT_EQ(s2.mid(13, 6), QByteArray(6, '\0'));
    EXPECT_EQ(FrameStreams::decodeCopy(s2, FrameRect{0, 0, 2, 2}).left(13),
              QByteArray("GIF89a\x02\x00\x02\x00\x80\x00\x00", 13));
    // The copy decodes, as the literal stream would not.
    QtGifPictureLoader loader;
    const DecodedFrame d = loader.load(s2, FrameRect{0, 0, 2, 2});
    ASSERT_EQ(d.outcome, DecodeOutcome::Ok);
    EXPECT_EQ(qAlpha(d.image.pixel(1, 0)), 0);  // index 1 is transparent
    EXPECT_EQ(qAlpha(d.image.pixel(0, 0)), 255);
}

TEST(QtGifPictureLoader, DecodedFramesEqualTheBuildersPixels)
{
    QtGifPictureLoader loader;
    // An ASSERT returns from the lambda only, so one failed picture does not keep the later calls
    // from running.
    const auto check = [&](const QByteArray& bytes, int k, const QImage& want) {
        auto p = parseGif(bytes);
        ASSERT_TRUE(p->ok);
        const cFrame f = *p->s.Frames->Item(Variant(qint32(k)));
        // On the screen the file names, and moved to a screen of its own size.
        const FrameRect onScreen = FrameStreams::rectOf(f);
        const FrameRect own = FrameStreams::rectOf(p->s, k, f);
        ASSERT_GE(own.descriptorAt, 13);
        for (const FrameRect& rect : {onScreen, own}) {
            const DecodedFrame d = loader.load(streamOf(*p, k), rect);
            ASSERT_EQ(d.outcome, DecodeOutcome::Ok);
            ASSERT_EQ(d.image.size(), want.size());
            EXPECT_TRUE(d.image.format() == QImage::Format_ARGB32 || d.image.format() == QImage::Format_RGB32);
            // Alpha is forced to opaque on the decoded side because a transparent pixel keeps its
            // colour with alpha 0, while expected() paints opaque pixels. Only colours are
            // compared here.
            for (int y = 0; y < want.height(); ++y)
                for (int x = 0; x < want.width(); ++x)
                    ASSERT_EQ(d.image.pixel(x, y) | 0xFF000000u, want.pixel(x, y)) << k << " " << x << "," << y;
        }
        // Frame 2 of threeFrames, for example, sits at 2,1 on a 4 by 4 screen and has to end up at
        // 0,0 on a screen of 2 by 2.
        FrameRect placed{};
        const QByteArray copy = FrameStreams::decodeCopy(streamOf(*p, k), own, &placed);
        EXPECT_EQ(placed.left, 0);
        EXPECT_EQ(placed.top, 0);
        EXPECT_EQ(quint8(copy[6]) | (quint8(copy[7]) << 8), own.width);
        EXPECT_EQ(quint8(copy[8]) | (quint8(copy[9]) << 8), own.height);
    };
    const auto four = fixtures::fourColours();
    check(fixtures::threeFrames(), 1, expected(4, 4, fixtures::fill(4, 4, 1), four));
    check(fixtures::threeFrames(), 2, expected(2, 2, fixtures::fill(2, 2, 2), four));

    std::vector<Rgb> local;
    for (int i = 0; i < 256; ++i)
        local.push_back(Rgb{0, quint8(i), quint8(255 - i)});
    // The indices run from 0 to 200 in steps of 40, so the last ones lie in the upper half of the
    // table, where a signed index would go wrong. Entry 200 is 0, 200, 55.
    QByteArray idx1;
    for (int i = 0; i < 6; ++i)
        idx1.append(char(i * 40));
    check(fixtures::localAndGlobal(), 1, expected(3, 2, idx1, local));
    std::vector<Rgb> global;
    for (int i = 0; i < 16; ++i)
        global.push_back(Rgb{quint8(i * 16), 0, 0});
    QByteArray idx2;
    for (int i = 0; i < 6; ++i)
        idx2.append(char(i + 3));
    check(fixtures::localAndGlobal(), 2, expected(3, 2, idx2, global));

    std::vector<Rgb> inter;
    for (int i = 0; i < 64; ++i)
        inter.push_back(Rgb{quint8(i * 4), quint8(255 - i * 4), quint8(i)});
    // Row r, column c gets index r * 8 + c, so no two rows share a colour and a row left in its
    // interlaced place is caught.
    QByteArray idx;
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 2; ++c)
            idx.append(char(r * 8 + c));
    check(fixtures::interlaced(), 1, expected(2, 8, idx, inter));

    QByteArray wideIdx;
    for (int i = 0; i < 1200; ++i)
        wideIdx.append(char(i % 4));
    check(fixtures::wideFrame(), 1, expected(120, 10, wideIdx, four));
}

TEST(QtGifPictureLoader, RefusesAScreenOverThePixelBudget)
{
    auto p = parseGif(fixtures::hugeScreen());
    ASSERT_TRUE(p->ok);
    QtGifPictureLoader loader;
    // The rectangle asked for is a single pixel, so the refusal comes from the screen size written
    // in the stream.
    EXPECT_EQ(loader.load(streamOf(*p, 1), FrameRect{0, 0, 1, 1}).outcome, DecodeOutcome::Fail);
}

TEST(FramePictures, UnexpectedFramesGetAnEmptyPictureAndFailuresStopTheBuild)
{
    GifBuilder b;
    b.header().screen(2, 2, 0x81).table(fixtures::fourColours());
    for (int k = 0; k < 5; ++k)
        b.image(0, 0, 2, 2, 0, {}, 2, fixtures::fill(2, 2, char(k % 4)));
    const QByteArray five = b.trailer().bytes();
    {
        BoxHarness h;
        h.box->setDisplayErrors(errFrame);
        // An unexpected outcome costs only its own frame: a box is shown, the picture is present
        // but null, and the build goes on to frame 5.
        h.loader->script.insert(3, DecodedFrame{DecodeOutcome::Unexpected, {}});
        h.loadStored(five, false, errFrame);
        EXPECT_EQ(h.sink->texts(), QStringList{"Error generating Frame ( 3 ). The Gif file may be damaged."});
        EXPECT_EQ(h.sink->boxes.at(0).title, "Unexpected Error!");
        ASSERT_TRUE(h.box->framePicture(3).has_value());
        EXPECT_TRUE(h.box->framePicture(3)->isNull());
        EXPECT_FALSE(h.box->framePicture(5)->isNull());
        EXPECT_EQ(h.box->NumberOfFrames(), 5);
    }
    {
        BoxHarness h;
        // A failure ends the build at frame 3 without a box or a NewFile signal. Pictures already
        // built stay, and the rest have no value at all, which differs from the null picture
        // above.
        h.loader->script.insert(3, DecodedFrame{DecodeOutcome::Fail, {}});
        QSignalSpy newFile(h.box.get(), &Flickerbox::NewFile);
        h.loadStored(five);
        EXPECT_EQ(newFile.count(), 0);
        EXPECT_TRUE(h.box->framePicture(2).has_value());
        for (int k : {3, 4, 5})
            EXPECT_FALSE(h.box->framePicture(k).has_value()) << k;
        EXPECT_TRUE(h.sink->boxes.empty());
    }
    {
        BoxHarness h;
        QSignalSpy newFile(h.box.get(), &Flickerbox::NewFile);
        h.loadStored(GifBuilder().header().screen(1, 1, 0).trailer().bytes());
        EXPECT_EQ(newFile.count(), 0);  // no frames: the build fails
        EXPECT_TRUE(h.loader->streams.empty());
    }
}

TEST(FramePictures, BackBufferTakesTheLargestFrameAndTheBackColour)
{
    BoxHarness h;
    h.loadStored(fixtures::wideFrame());
    // Each side takes the larger of screen and frame: 100 by 50 with a frame of 120 by 10 gives
    // 120 by 50. Row 40 lies below the frame, so the back colour shows there.
    EXPECT_EQ(h.box->backBufferImage().size(), QSize(120, 50));
    EXPECT_EQ(h.box->GifWidth(), 100);
    EXPECT_EQ(h.box->backBufferImage().pixel(5, 40), modFunctions::ToNearestRgb(h.box->BackColor()));
}

TEST(FramePictures, NoFileIsEverWritten)
{
    QTemporaryDir tmp;
    // A null value means the variable was not set, and it is then unset again at the end instead
    // of being left behind as an empty one.
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    const auto empty = [&] { return QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty(); };
    bool emptyWhileLoading = true;
    {
        BoxHarness h;
        // Looking during the load matters, since a file created and deleted again inside it would
        // escape the check at the end.
        h.loader->onLoad = [&](int) { emptyWhileLoading = emptyWhileLoading && empty(); };
        h.loadStored(fixtures::threeFrames());
        h.loader->script.insert(6, DecodedFrame{DecodeOutcome::Fail, {}});
        h.box->Redraw();
    }
    if (oldTmp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", oldTmp);
    EXPECT_TRUE(emptyWhileLoading);
    EXPECT_TRUE(empty());
}

TEST(QtGifPictureLoader, TransparentPixelsKeepTheirColour)
{
    const QByteArray bytes = GifBuilder().header().screen(2, 1, 0x81)
        .table({Rgb{0, 0, 0}, Rgb{10, 20, 30}, Rgb{200, 0, 0}, Rgb{0, 0, 200}}).gce(0x01, 0, 1)
        .image(0, 0, 2, 1, 0, {}, 2, QByteArray("\x01\x02", 2)).trailer().bytes();
    auto p = parseGif(bytes);
    ASSERT_TRUE(p->ok);
    const DecodedFrame d = QtGifPictureLoader().load(streamOf(*p, 1), FrameRect{0, 0, 2, 1});
    ASSERT_EQ(d.outcome, DecodeOutcome::Ok);
    // The format must not be premultiplied, as alpha 0 would then wipe out the colour 10, 20, 30.
    // That entry has no duplicate in the table, so the parser leaves it as written.
    EXPECT_EQ(d.image.format(), QImage::Format_ARGB32);
    EXPECT_EQ(d.image.pixel(0, 0), qRgba(10, 20, 30, 0));
    EXPECT_EQ(d.image.pixel(1, 0), qRgb(200, 0, 0));
}
