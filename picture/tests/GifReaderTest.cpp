/*
 * Feeds the GIF reader files assembled byte by byte and checks the state it fills, the message
 * boxes it shows and whether the parse counts as successful. Most cases go through parseGif, which
 * runs a fresh state over stored bytes; the last one reads from disk. Positions in the parsed
 * bytes, frame numbers and list items count from 1. Several tests pin down tolerant behaviour:
 * damage after the screen descriptor can cost a frame or an extension while the parse still
 * succeeds, and bytes the reader does not consume as part of a block are scanned for new blocks.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "picture/tests/Fixtures.h"
#include "picture/tests/ReaderHarness.h"

using fixtures::Rgb;

namespace {

// The texts come from the reader itself, so the tests check which error is shown, not how it is
// worded.
const QString kReadError = GifReader::readErrorText();
const QString kFormatError = GifReader::formatErrorText();
const QString kSpecialError = GifReader::specialErrorText();

// Six signature bytes and seven of screen descriptor, with packed byte 0x00 so that no colour
// table has to follow. This is the shortest input the reader accepts.
QByteArray screen13(const QByteArray& sig = "GIF89a")
{
    return GifBuilder().header(sig).screen(1, 1, 0x00).bytes();
}

std::shared_ptr<cFrame> frame(const Parsed& p, int k) { return p.s.Frames->Item(Variant(qint32(k))); }

}  // namespace

TEST(GifReader, HeaderAndShortFiles)
{
    // Only the first three letters decide the format, in either case, and a missing trailer is no
    // error. Five bytes give the format error, but a full signature with too little behind it, or
    // no bytes at all, gives the read error.
    const struct {
        QByteArray bytes;
        bool ok;
        QStringList boxes;
    } cases[] = {
        {screen13("gif89a"), true, {}},
        {screen13("GIFxyz"), true, {}},
        {screen13() + ";", true, {}},
        {QByteArray("GIF89"), false, {kFormatError}},
        {QByteArray("PNG89a") + QByteArray(7, '\0'), false, {kFormatError}},
        {QByteArray("GIF89a"), false, {kReadError}},
        {screen13().left(12), false, {kReadError}},
        {QByteArray(), false, {kReadError}},
    };
    for (const auto& c : cases) {
        auto p = parseGif(c.bytes);
        EXPECT_EQ(p->ok, c.ok) << c.bytes.toHex().toStdString();
        EXPECT_EQ(p->sink.texts(), c.boxes) << c.bytes.toHex().toStdString();
        EXPECT_EQ(p->s.NumberOfFrames, 0);
    }
    EXPECT_EQ(parseGif(screen13("gif89a"))->s.GifHeader, "gif89a");
    EXPECT_EQ(parseGif(screen13("GIFxyz"))->s.GifHeader, "GIFxyz");
    EXPECT_EQ(parseGif(QByteArray("PNG89a") + QByteArray(7, '\0'))->sink.boxes.at(0).title, "Invalid format");
}

TEST(GifReader, FrameRangesKeysAndPictureInformation)
{
    auto p = parseGif(fixtures::threeFrames());
    ASSERT_TRUE(p->ok);
    EXPECT_TRUE(p->sink.boxes.empty());
    EXPECT_EQ(p->s.NumberOfFrames, 3);
    EXPECT_EQ(p->s.Frames->Count(), 3);
    EXPECT_EQ(p->s.GifColors, 4);
    EXPECT_EQ(p->s.GifWidth, 4);
    EXPECT_EQ(p->s.GifLoops, 2);
    // Positions 1 to 13 hold signature and screen descriptor and 14 to 25 the four table entries,
    // so frame 1 starts at 26. Each later frame starts right after the end of the one before,
    // leaving no gap.
    EXPECT_EQ(p->s.aFrameStart[1], 14 + 12);
    EXPECT_EQ(p->s.aFrameStart[2], p->s.aFrameEnd[1] + 1);
    EXPECT_EQ(p->s.aFrameStart[3], p->s.aFrameEnd[2] + 1);
    EXPECT_EQ(p->s.GifSize, fixtures::threeFrames().size());
    // A frame's range includes the zero that closes its image data.
    EXPECT_EQ(p->s.aGifBytes.byte(p->s.aFrameEnd[3]), 0);
    EXPECT_EQ(frame(*p, 2)->FrameLeft(), 2);
    EXPECT_EQ(frame(*p, 2)->FrameTop(), 1);
    EXPECT_EQ(frame(*p, 2)->FrameWidth(), 2);
    EXPECT_EQ(frame(*p, 2)->LZWMinimumCodeSize(), 2);

    auto noTable = parseGif(fixtures::noTable());
    ASSERT_TRUE(noTable->ok);
    EXPECT_EQ(noTable->s.aFrameStart[1], 14);
    EXPECT_EQ(noTable->s.GifColors, 0);
}

TEST(GifReader, GraphicControlFieldsAndMerge)
{
    // Bit 0 of the packed byte is the transparency flag, bit 1 user input and bits 2 to 4 the
    // disposal: 0x09 is transparent with disposal 2, and 0x1C is disposal 7. Delays are in
    // hundredths of a second and are kept in milliseconds, so 5 becomes 50. The disposal merge is
    // not a plain OR, which would turn 1 then 4 into 5.
    const struct {
        QList<std::pair<quint8, quint16>> gces;  // packed, delay
        quint8 disposal;
        bool transparent;
        bool userInput;
        qint16 delay;
    } cases[] = {
        {{{0x00, 5}}, 0, false, false, 50},
        {{{0x09, 0}}, 2, true, false, 0},
        {{{0x1C, 0}}, 7, false, false, 0},
        {{{0x02, 0}}, 0, false, true, 0},
        // A second extension overwrites the delay, keeps set flags and merges
        // the disposal: 1 then 4 gives 4 | 0 = 4; 2 then 1 gives 3.
        {{{0x05, 7}, {0x10, 3}}, 4, true, false, 30},
        {{{0x08, 1}, {0x04, 2}}, 3, false, false, 20},
    };
    for (const auto& c : cases) {
        GifBuilder b;
        b.header().screen(1, 1, 0x80).table({Rgb{0, 0, 0}, Rgb{1, 1, 1}});
        for (const auto& [packed, delay] : c.gces)
            b.gce(packed, delay, 0);
        b.image(0, 0, 1, 1, 0, {}, 2, fixtures::fill(1, 1, 0)).trailer();
        auto p = parseGif(b.bytes());
        ASSERT_TRUE(p->ok);
        auto f = frame(*p, 1);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->DisposalMethod(), c.disposal);
        EXPECT_EQ(f->TransparentColorFlag(), c.transparent);
        EXPECT_EQ(f->UserInputFlag(), c.userInput);
        EXPECT_EQ(f->DelayTime(), c.delay);
    }
}

TEST(GifReader, CommentsJoinSubBlocksAndACutCommentKeepsEarlierFrames)
{
    const QByteArray head = GifBuilder().header().screen(1, 1, 0x80).table({Rgb{0, 0, 0}, Rgb{1, 1, 1}}).bytes();
    const QByteArray img = GifBuilder().image(0, 0, 1, 1, 0, {}, 2, fixtures::fill(1, 1, 0)).bytes();
    auto p = parseGif(head + GifBuilder().comment({"ab", "cd"}).bytes() + img + ";");
    ASSERT_TRUE(p->ok);
    ASSERT_EQ(p->s.Comments->count(), 1);
    EXPECT_EQ(p->s.Comments->item(1)->Text(), "abcd");

    // Six bytes leave the introducer, the label, the length 6 and only three of the six letters.
    // The box reports the cut comment, but the frame read before it stays and the parse succeeds.
    auto cut = parseGif(head + img + GifBuilder().comment({"abcdef"}).bytes().left(6));
    EXPECT_TRUE(cut->ok);
    EXPECT_EQ(cut->sink.texts(), QStringList{kSpecialError});
    EXPECT_EQ(cut->s.NumberOfFrames, 1);
}

TEST(GifReader, LoopCounts)
{
    const auto loopsOf = [](const QByteArray& id, quint16 count) {
        return GifBuilder().header().screen(1, 1, 0x80).table({Rgb{0, 0, 0}, Rgb{1, 1, 1}})
            .app(id, "2.0", {fixtures::netscape(count)})
            .image(0, 0, 1, 1, 0, {}, 2, fixtures::fill(1, 1, 0)).trailer().bytes();
    };
    EXPECT_EQ(parseGif(loopsOf("NETSCAPE", 0))->s.GifLoops, 0);
    // The count is read as a signed 16-bit number, so 65535 becomes -1, the same value a file
    // without a loop extension has.
    EXPECT_EQ(parseGif(loopsOf("NETSCAPE", 65535))->s.GifLoops, -1);
    EXPECT_EQ(parseGif(fixtures::staticPicture())->s.GifLoops, -1);
    // The identifier is matched with its case. In lower case it sets no loop count, but the
    // extension is still recorded with its data.
    auto lower = parseGif(loopsOf("netscape", 0));
    EXPECT_EQ(lower->s.GifLoops, -1);
    ASSERT_EQ(lower->s.AppExtensions->count(), 1);
    EXPECT_EQ(lower->s.AppExtensions->item(1)->ApplicationIdentifier(), "netscape");
    EXPECT_EQ(lower->s.AppExtensions->item(1)->ApplicationData(), QString::fromLatin1("\x01\x00\x00", 3));
    // A loop count whose high byte is the trailer ends the parse at once.
    auto trailerByte = parseGif(loopsOf("NETSCAPE", 0x3B05));
    // The count is stored low byte first, so 0x3B05 puts 0x05 and then 0x3B in the sub-block. The
    // image after it is not reached, yet this is neither a failure nor worth a box.
    EXPECT_TRUE(trailerByte->ok);
    EXPECT_EQ(trailerByte->s.NumberOfFrames, 0);
    EXPECT_TRUE(trailerByte->sink.boxes.empty());
}

TEST(GifReader, ByteScannerStartsAPhantomFrameInsideUnreadSubBlocks)
{
    // The second sub-block of an application extension is scanned byte by
    // byte; its 0x2C starts an image read from there.
    const QByteArray second = QByteArray("\x2C\x01\x00\x02\x00\x03\x00\x04\x00\x00\x02\x01\x00\x00", 14);
    const QByteArray bytes = GifBuilder().header().screen(8, 8, 0x80).table({Rgb{0, 0, 0}, Rgb{1, 1, 1}})
        .app("XMP Data", "XMP", {"ab", second})
        .image(0, 0, 1, 1, 0, {}, 2, fixtures::fill(1, 1, 0)).trailer().bytes();
    auto p = parseGif(bytes);
    ASSERT_TRUE(p->ok);
    ASSERT_EQ(p->s.NumberOfFrames, 2);
    auto phantom = frame(*p, 1);
    EXPECT_EQ(phantom->FrameLeft(), 1);
    EXPECT_EQ(phantom->FrameTop(), 2);
    EXPECT_EQ(phantom->FrameWidth(), 3);
    EXPECT_EQ(phantom->FrameHeight(), 4);
    EXPECT_EQ(phantom->LZWMinimumCodeSize(), 2);
    EXPECT_EQ(frame(*p, 2)->FrameWidth(), 1);

    // Bytes of an unknown extension are scanned too: its 0x3B ends the parse.
    auto unknown = parseGif(GifBuilder().header().screen(1, 1, 0x00).unknownExt(0x77, {"x;y"})
                                .image(0, 0, 1, 1, 0, {}, 2, fixtures::fill(1, 1, 0)).trailer().bytes());
    EXPECT_TRUE(unknown->ok);
    EXPECT_EQ(unknown->s.NumberOfFrames, 0);
}

TEST(GifReader, PlainTextExtensionReadsItsFieldsAndFirstSubBlock)
{
    // Four 16-bit values, low byte first, are followed by four single bytes. The width 03 01 is 3
    // + 256 = 259, which would read as 3 if the high byte were dropped.
    const QByteArray fields("\x01\x00\x02\x00\x03\x01\x04\x00\x05\x06\x07\x08", 12);
    auto p = parseGif(GifBuilder().header().screen(1, 1, 0x00).plainText(fields, {"hi", "zz"}).trailer().bytes());
    ASSERT_TRUE(p->ok);
    ASSERT_EQ(p->s.TextExtensions->count(), 1);
    const auto& t = p->s.TextExtensions->item(1);
    EXPECT_EQ(t->TextGridLeft(), 1);
    EXPECT_EQ(t->TextGridTop(), 2);
    EXPECT_EQ(t->TextGridWidth(), 259);
    EXPECT_EQ(t->TextGridHeight(), 4);
    EXPECT_EQ(t->CharCellWidth(), 5);
    EXPECT_EQ(t->CharCellHeight(), 6);
    EXPECT_EQ(t->TextForeColorIndex(), 7);
    EXPECT_EQ(t->TextBackColorIndex(), 8);
    // Only the first sub-block becomes the text; "zz" is not joined on, unlike the sub-blocks of a
    // comment.
    EXPECT_EQ(t->PlainText(), "hi");
}

TEST(GifReader, FrameErrorsSkipTheFrameAndKeepItsNumber)
{
    const QByteArray head = GifBuilder().header().screen(2, 2, 0x80).table({Rgb{0, 0, 0}, Rgb{1, 1, 1}}).bytes();
    const QByteArray good = GifBuilder().image(0, 0, 1, 1, 0, {}, 2, fixtures::fill(1, 1, 1)).bytes();
    // Its one data byte pair (0x44 0x01) holds no introducer.
    const QByteArray zeroWide = GifBuilder().image(0, 0, 0, 1, 0, {}, 2, fixtures::fill(1, 1, 0)).bytes();
    // The box names the number the bad frame would have had. That number is not used up, so the
    // good image after it becomes frame 1.
    auto p = parseGif(head + zeroWide + good + ";");
    EXPECT_TRUE(p->ok);
    EXPECT_EQ(p->sink.texts(), QStringList{"Error reading Frame ( 1 ). The Gif file may be damaged."});
    EXPECT_EQ(p->s.NumberOfFrames, 1);
    EXPECT_EQ(frame(*p, 1)->FrameWidth(), 1);

    // Image data cut in the middle of a sub-block.
    QByteArray longData = GifBuilder().image(0, 0, 2, 2, 0, {}, 2, fixtures::fill(2, 2, 1)).bytes();
    // Dropping three bytes takes the closing zero and the end of the data. The error is again
    // confined to the frame: the parse succeeds and frame 1 stays.
    auto cut = parseGif(head + good + longData.left(longData.size() - 3));
    EXPECT_TRUE(cut->ok);
    EXPECT_EQ(cut->sink.texts(), QStringList{"Error reading Frame ( 2 ). The Gif file may be damaged."});
    EXPECT_EQ(cut->s.NumberOfFrames, 1);

    auto quiet = parseGif(head + zeroWide + good + ";", errNone);
    EXPECT_TRUE(quiet->sink.boxes.empty());
    EXPECT_EQ(quiet->s.NumberOfFrames, 1);
    // Frame boxes belong to levels 2 and 3 only.
    EXPECT_TRUE(parseGif(head + zeroWide + good + ";", errGlobal)->sink.boxes.empty());
    EXPECT_EQ(parseGif(head + zeroWide + good + ";", errFrame)->sink.boxes.size(), 1u);
}

TEST(GifReader, TransparentColourFix)
{
    // A transparent entry that has a duplicate is replaced by half the second largest colour
    // value, with red as the lowest byte. In the first row that is 128 / 2 = 64, in the second 1.5
    // rounded to 2. In the third, 65537 / 2 = 32768.5 goes to the even 32768, or 0x008000, which
    // is green 128. The fourth halves 0 and still counts as changed.
    const struct {
        std::vector<Rgb> entries;
        quint8 t;
        Rgb result;
        bool changed;
    } cases[] = {
        {{{0, 0, 0}, {255, 255, 255}, {0, 0, 0}, {128, 0, 0}}, 2, {64, 0, 0}, true},
        {{{3, 0, 0}, {3, 0, 0}, {9, 0, 0}, {0, 0, 0}}, 0, {2, 0, 0}, true},
        {{{1, 0, 1}, {255, 0, 255}, {1, 0, 1}, {0, 0, 0}}, 2, {0, 128, 0}, true},
        {{{0, 0, 0}, {255, 255, 255}, {0, 0, 0}, {0, 0, 0}}, 0, {0, 0, 0}, true},
        {{{7, 7, 7}, {255, 255, 255}, {0, 0, 0}, {1, 2, 3}}, 0, {7, 7, 7}, false},  // unique: untouched
    };
    for (const auto& c : cases) {
        const QByteArray bytes = GifBuilder().header().screen(2, 1, 0x81).table(c.entries).gce(0x01, 0, c.t)
            .image(0, 0, 2, 1, 0, {}, 2, QByteArray("\x00\x01", 2))
            .gce(0x00, 0, 0).image(0, 0, 2, 1, 0, {}, 2, QByteArray("\x00\x01", 2)).trailer().bytes();
        auto p = parseGif(bytes);
        ASSERT_TRUE(p->ok);
        EXPECT_EQ(p->s.NumberOfFrames, 2);  // the parse goes on
        for (int ch = 0; ch < 3; ++ch) {
            // The new colour has to stand in both the table copy and the file bytes. For index 2
            // these are positions 7 to 9 and 20 to 22.
            EXPECT_EQ(p->s.aGlobalColorTable.byte(3 * c.t + 1 + ch), c.result[size_t(ch)]) << int(c.t);
            EXPECT_EQ(p->s.aGifBytes.byte(14 + 3 * c.t + ch), c.result[size_t(ch)]);
        }
        EXPECT_EQ(p->s.bGlobalTableChanged, c.changed);
        if (c.changed) {
            EXPECT_EQ(p->s.lChangedColorIndex, c.t);
            // The saved table must hold the colours from before the change, since frames keyed on
            // another index are built with it.
            for (size_t i = 0; i < c.entries.size(); ++i)
                for (int ch = 0; ch < 3; ++ch)
                    EXPECT_EQ(p->s.aSavedGlobalColorTable.byte(qint64(3 * i) + 1 + ch), c.entries[i][size_t(ch)]);
        }
    }
}

TEST(GifReader, TransparentFixOfALocalTableAndAnIndexBeyondTheTable)
{
    // In both tables entry 0 has a duplicate, so a fix applied to the global table by mistake
    // would show. The frame has its own table, and only that one may change.
    const std::vector<Rgb> global = {{0, 0, 0}, {255, 255, 255}, {0, 0, 0}, {128, 0, 0}};
    const std::vector<Rgb> local = {{5, 5, 5}, {5, 5, 5}, {100, 0, 0}, {0, 0, 0}};
    const QByteArray bytes = GifBuilder().header().screen(2, 1, 0x81).table(global).gce(0x01, 0, 0)
        .image(0, 0, 2, 1, 0x81, local, 2, QByteArray("\x00\x01", 2)).trailer().bytes();
    auto p = parseGif(bytes);
    ASSERT_TRUE(p->ok);
    EXPECT_FALSE(p->s.bGlobalTableChanged);
    EXPECT_EQ(p->s.aGifBytes.range(14, 25), GifBuilder().table(global).bytes());
    // second = 328965 (the two equal largest), half rounds to 164482 = 0x028282.
    const qint64 pos = p->s.aLocalTablePos[1];
    EXPECT_EQ(p->s.aGifBytes.range(pos, pos + 2), QByteArray("\x82\x82\x02", 3));
    EXPECT_EQ(p->s.aLocalColorTables[1].range(1, 3), QByteArray("\x82\x82\x02", 3));

    const QByteArray beyond = fixtures::indexBeyondTable();
    auto q = parseGif(beyond);
    ASSERT_TRUE(q->ok);
    // With no such entry in the table there is nothing to replace: the bytes stay equal to the
    // input and the changed index keeps its -1.
    EXPECT_EQ(q->s.aGifBytes.data(), beyond);
    EXPECT_FALSE(q->s.bGlobalTableChanged);
    EXPECT_EQ(q->s.lChangedColorIndex, -1);
}

TEST(GifReader, LongDelaysLoadCapped)
{
    auto p = parseGif(fixtures::longDelays());
    ASSERT_TRUE(p->ok);
    EXPECT_TRUE(p->sink.boxes.empty());
    // DelayTime is a signed 16-bit number of milliseconds. 3276 hundredths give 32760, which still
    // fits; 3277 would give 32770 and is held at 32767 instead of wrapping to a negative delay.
    EXPECT_EQ(frame(*p, 1)->DelayTime(), 32760);
    EXPECT_EQ(frame(*p, 2)->DelayTime(), 32767);
    EXPECT_EQ(frame(*p, 3)->DelayTime(), 32767);
}

TEST(GifReader, FileSourceKeepsTheBytesAsReadBeforeTheFix)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("t.gif");
    const QByteArray bytes = GifBuilder().header().screen(2, 1, 0x81)
        .table({{0, 0, 0}, {255, 255, 255}, {0, 0, 0}, {128, 0, 0}}).gce(0x01, 0, 2)
        .image(0, 0, 2, 1, 0, {}, 2, QByteArray("\x00\x01", 2)).trailer().bytes();
    {
        // The inner scope closes the file, so the bytes are on disk before the reader opens it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    GifState s;
    s.Frames = std::make_shared<cFramesCol>();
    RecordingMessageSink sink;
    QByteArray kept;
    GifSource source;
    source.filename = path;
    // The bytes passed in are copied at once, so kept does not follow the later change of entry 2
    // in aGifBytes.
    source.keepBytes = [&](const QByteArray& b) { kept = b; };
    ASSERT_TRUE(GifReader(s, sink, errAll).ParseGif(source));
    EXPECT_EQ(kept, bytes);
    EXPECT_NE(s.aGifBytes.data(), bytes);
    EXPECT_TRUE(s.bGlobalTableChanged);
}
