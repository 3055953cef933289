/*
 * Pins down the small containers under the GIF reader: the frame record, the keyed collection that
 * holds frames, and the byte array addressed from position 1. Failed lookups and reads outside the
 * bytes come back as empty results, while adding a taken key raises a failure.
 */
#include <gtest/gtest.h>

#include "picture/GifBytes.h"
#include "picture/cFramesCol.h"
#include "tests/support/FailureOf.h"

TEST(FrameRecords, NewFrameReadsZerosAndValuesReadBackUnchanged)
{
    cFrame f;
    EXPECT_EQ(f.DisposalMethod(), 0);
    EXPECT_FALSE(f.UserInputFlag());
    EXPECT_FALSE(f.TransparentColorFlag());
    EXPECT_EQ(f.DelayTime(), 0);
    EXPECT_EQ(f.FrameWidth(), 0);
    EXPECT_FALSE(f.LocalColorTableFlag());
    EXPECT_EQ(f.LZWMinimumCodeSize(), 0);
    f.setDisposalMethod(7);
    // Values are stored as given, without a range check, so even a negative delay reads back.
    f.setDelayTime(-5);
    f.setSizeOfLocalColorTable(255);
    EXPECT_EQ(f.DisposalMethod(), 7);
    EXPECT_EQ(f.DelayTime(), -5);
    EXPECT_EQ(f.SizeOfLocalColorTable(), 255);
    EXPECT_EQ(cFramesCol().Count(), 0);
}

TEST(FrameRecords, ItemLooksUpByKeyTextOnlyAndNeverRaises)
{
    cFramesCol col;
    for (int k = 1; k <= 3; ++k) {
        cFrame f;
        f.setFrameLeft(qint16(k * 10));
        col.Add(f, QString::number(k));
    }
    ASSERT_TRUE(col.Item(Variant(qint32(2))));
    // Number and text lead to the same stored record, not to two copies. The key is compared as
    // text, which is why "02" and " 2" miss.
    EXPECT_EQ(col.Item(Variant(qint32(2))), col.Item(Variant("2")));
    EXPECT_EQ(col.Item(Variant("2"))->FrameLeft(), 20);
    const Variant misses[] = {Variant("02"), Variant(" 2"), Variant(qint32(4)), Variant::null(), Variant()};
    for (const Variant& key : misses)
        EXPECT_EQ(col.Item(key), nullptr) << key.typeName().toStdString();
}

TEST(FrameRecords, AddCopiesAndRefusesATakenKey)
{
    cFramesCol col;
    cFrame f;
    f.setDelayTime(100);
    col.Add(f, "1");
    f.setDelayTime(200);
    EXPECT_EQ(col.Item(Variant("1"))->DelayTime(), 100);
    // The refused Add leaves the count and the first record alone.
    EXPECT_EQ(failureNumber([&] { col.Add(f, "1"); }), 457);
    EXPECT_EQ(col.Count(), 1);
}

TEST(FrameRecords, CountKeepsTheLow16Bits)
{
    EXPECT_EQ(cFramesCol::narrowCount(32767), 32767);
    // 32768 is 0x8000, the sign bit of a 16-bit number; 65536 has only zeros in its low 16 bits.
    EXPECT_EQ(cFramesCol::narrowCount(32768), -32768);
    EXPECT_EQ(cFramesCol::narrowCount(65536), 0);
}

TEST(GifBytesAccess, ReadsAndWritesOutsideTheBytesAreRefused)
{
    GifBytes b(QByteArray("\x01\x02\x03", 3));
    EXPECT_FALSE(b.at(0).has_value());
    EXPECT_EQ(b.at(1), std::optional<quint8>(1));
    EXPECT_EQ(b.at(3), std::optional<quint8>(3));
    EXPECT_FALSE(b.at(4).has_value());
    EXPECT_FALSE(b.at(-5).has_value());
    EXPECT_EQ(b.u16(3), 3);  // the missing high byte reads as 0
    EXPECT_TRUE(b.hasRange(2, 3));
    EXPECT_FALSE(b.hasRange(2, 4));
    EXPECT_TRUE(b.hasRange(5, 4));  // empty
    EXPECT_FALSE(b.set(4, 9));
    EXPECT_TRUE(b.set(1, 9));
    EXPECT_EQ(b.data(), QByteArray("\x09\x02\x03", 3));
    // range clips to the bytes that exist, whereas hasRange demands that the whole span is there.
    EXPECT_EQ(b.range(0, 10), b.data());
    EXPECT_TRUE(b.range(3, 2).isEmpty());
}
