/*
 * Checks that a slice is a window onto a document's buffer: begin() counts from the document's
 * start, while the positions given to mid and indexOf count from the slice's own start. Three of
 * the tests cut the middle row, characters 14 to 26 of the 41 that document() returns. Sharing is
 * told from copying by comparing the addresses that constData() gives, since equal text would
 * prove nothing.
 */
#include <gtest/gtest.h>

#include "platform/runtime/TextSlice.h"

namespace {

QString document()
{
    // Built at run time, so each call makes a buffer of its own.
    return QString::fromLatin1("<tr>Alpha</tr><TR>beta</TR><tr>gamma</tr>");
}

TEST(TextSlice, SlicesShareTheDocumentBufferAndOnlyToStringCopies)
{
    const QString doc = document();
    const TextSlice whole(doc);
    const TextSlice row = whole.mid(14, 13);  // "<TR>beta</TR>"
    // Offset 4 counts from the row, so begin() is 14 + 4 = 18 in the document.
    const TextSlice inner = row.mid(4, 4);
    EXPECT_EQ(row.buffer().constData(), doc.constData());
    EXPECT_EQ(inner.buffer().constData(), doc.constData());
    EXPECT_EQ(inner.view(), QStringView(u"beta"));
    EXPECT_EQ(inner.begin(), 18);

    const QString copy = inner.toString();
    EXPECT_EQ(copy, QStringLiteral("beta"));
    EXPECT_NE(copy.constData(), doc.constData() + 18);
    EXPECT_EQ(whole.buffer().constData(), doc.constData());
}

TEST(TextSlice, IndexOfIgnoresCaseAndNeverCrossesTheSliceEnd)
{
    const QString doc = document();
    const TextSlice row = TextSlice(doc).mid(14, 13);  // "<TR>beta</TR>"
    struct Case {
        QString needle;
        qsizetype from;
        qsizetype expected;
    };
    // The row is 13 long. An empty needle is found at its start position up to 13, the end itself,
    // but not at 14; a negative start counts as 0.
    const std::vector<Case> cases = {
        {QStringLiteral("</tr>"), 0, 8},       // case ignored
        {QStringLiteral("BETA"), 0, 4},
        {QStringLiteral("<tr>"), 1, -1},       // the next row starts just past the end
        {QStringLiteral("</TR><tr"), 0, -1},   // would cross the end
        {QStringLiteral("beta"), 5, -1},
        {QString(), 3, 3},
        {QString(), 13, 13},
        {QString(), 14, -1},
        {QStringLiteral("<TR>"), -4, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(row.indexOf(c.needle, c.from), c.expected) << c.needle.toStdString() << " from " << c.from;
    EXPECT_EQ(TextSlice(QStringLiteral("ÉCOLE école")).indexOf(u"école", 1), 6);
}

TEST(TextSlice, MidClampsToTheSlice)
{
    const QString doc = document();
    const TextSlice row = TextSlice(doc).mid(14, 13);
    EXPECT_EQ(row.mid(9).view(), QStringView(u"/TR>"));
    EXPECT_EQ(row.mid(9, 100).view(), QStringView(u"/TR>"));
    EXPECT_TRUE(row.mid(40).isEmpty());
    // Clamped to the row's end, 14 + 13 = 27.
    EXPECT_EQ(row.mid(40).begin(), 27);
    // A negative start becomes 0 and the length stays 4; taking the 3 off the length would leave
    // just "<".
    EXPECT_EQ(row.mid(-3, 4).view(), QStringView(u"<TR>"));
    EXPECT_EQ(TextSlice(doc, 39, 10).view(), QStringView(u"r>"));
}

TEST(TextSlice, OffsetInNeedsTheSameBuffer)
{
    const QString doc = document();
    const TextSlice base = TextSlice(doc).mid(4);
    const TextSlice field = TextSlice(doc).mid(18, 4);
    EXPECT_EQ(field.offsetIn(base), 14);
    EXPECT_EQ(base.offsetIn(field), -1);  // starts before its base
    // The empty slice at 41 lies 41 - 4 = 37 into base, which is base's length, so the end itself
    // still has an offset.
    EXPECT_EQ(TextSlice(doc).mid(doc.size()).offsetIn(base), base.length());

    const QString equalText = document();  // same characters, another buffer
    // If both texts shared a buffer, the -1 below would say nothing about buffers.
    ASSERT_NE(equalText.constData(), doc.constData());
    EXPECT_EQ(TextSlice(equalText).mid(18, 4).offsetIn(base), -1);
}

}  // namespace
