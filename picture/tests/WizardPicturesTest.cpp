/*
 * Follows the wizard animations from their generator to the screen. It first makes sure that Qt
 * can read GIFs and that the builder's compressed output decodes to the same pixels, then that the
 * committed files equal freshly generated ones, and last that the control shows each frame as the
 * generator describes it. A failure in an early test usually explains those in the later ones.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "picture/tests/BoxHarness.h"
#include "tests/support/TempDataRoot.h"
#include "tests/support/WizardPictures.h"

namespace {

QRgb colourOf(const std::vector<GifBuilder::Rgb>& palette, char index)
{
    // char may be signed, so an index of 200 could arrive as -56; going through quint8 brings it
    // back to 200 before it is used as a subscript.
    const auto& c = palette[size_t(quint8(index))];
    return qRgb(c[0], c[1], c[2]);
}

}  // namespace

TEST(GifReaderSupport, QtReadsGif)
{
    EXPECT_TRUE(QImageReader::supportedImageFormats().contains("gif"));
}

TEST(GifBuilderFrames, CompressedFramesDecodeExactlyAcrossTableClears)
{
    std::vector<GifBuilder::Rgb> palette;
    for (int i = 0; i < 256; ++i)
        palette.push_back(GifBuilder::Rgb{quint8(i), quint8(255 - i), quint8(i * 7)});
    // Random bytes hardly compress, so 40,000 pixels fill the 4096-entry LZW table many times over
    // and force it to be cleared. The fixed seed makes a failure repeatable.
    QRandomGenerator random(17);
    QByteArray noise(200 * 200, '\0');
    for (char& c : noise)
        c = char(random.bounded(256));
    QByteArray bytes = GifBuilder(200, 200, palette, 0).addFrame(noise, 5, 1).bytes();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "gif");
    const QImage img = reader.read();
    ASSERT_FALSE(img.isNull()) << reader.errorString().toStdString();
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            ASSERT_EQ(img.pixel(x, y) | 0xFF000000u, colourOf(palette, noise[y * 200 + x])) << x << "," << y;
}

TEST(WizardPictures, CommittedFilesAreRegeneratedByteForByte)
{
    TempDataRoot root;
    QTemporaryDir out;
    QString error;
    ASSERT_TRUE(WizardPictures::writeAll(out.path(), &error)) << error.toStdString();
    for (const QString& name : WizardPictures::animationNames()) {
        QFile committed(root.resourceRoot() + "/images/wizards/" + name);
        QFile fresh(QDir(out.path()).filePath(name));
        ASSERT_TRUE(committed.open(QIODevice::ReadOnly)) << name.toStdString();
        ASSERT_TRUE(fresh.open(QIODevice::ReadOnly));
        // Compared as a bool so that a mismatch does not print two binary files. Any change to the
        // drawing or the encoder that alters the bytes needs the committed files written anew.
        EXPECT_TRUE(committed.readAll() == fresh.readAll()) << name.toStdString();
    }
}

TEST(WizardPictures, EachPlaysInTheControl)
{
    TempDataRoot root;
    // Delays are totals in hundredths of a second, written as frames times delay: 62 * 12 + 36 *
    // 11 = 1140 for 62 + 36 = 98 frames. DelayTime gives milliseconds, so the sum has to reach
    // 11400.
    const struct {
        QString name;
        int width, height, frames, delayCs;
    } table[] = {
        {"aniBrowse.gif", 280, 210, 98, 62 * 12 + 36 * 11},
        {"aniDataset.gif", 320, 240, 87, 27 * 10 + 60 * 9},
        {"aniField.gif", 320, 240, 100, 20 * 14 + 80 * 13},
    };
    for (const auto& t : table) {
        QFile file(root.resourceRoot() + "/images/wizards/" + t.name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        BoxHarness h;
        h.loadStored(file.readAll(), false, errAll);
        ASSERT_EQ(h.box->NumberOfFrames(), t.frames) << t.name.toStdString();
        EXPECT_EQ(h.box->GifWidth(), t.width);
        EXPECT_EQ(h.box->GifHeight(), t.height);
        EXPECT_EQ(h.box->GifLoops(), 0);
        EXPECT_TRUE(h.sink->boxes.empty());
        int delayMs = 0;
        const WizardPictures::Animation a = WizardPictures::animation(t.name);
        for (int k = 1; k <= t.frames; ++k) {
            delayMs += h.box->Frames()->Item(Variant(qint32(k)))->DelayTime();
            const std::optional<QImage> pic = h.box->framePicture(k);
            ASSERT_TRUE(pic && !pic->isNull());
            // The control counts frames from 1, the generator's vector from 0.
            const WizardPictures::Frame& f = a.frames[size_t(k - 1)];
            // A frame covers only its own rectangle, and its pixels are stored row by row in that
            // rectangle's width, not in the picture's.
            ASSERT_EQ(pic->size(), f.rect.size());
            for (int y = 0; y < f.rect.height(); ++y)
                for (int x = 0; x < f.rect.width(); ++x)
                    ASSERT_EQ(pic->pixel(x, y) | 0xFF000000u,
                              colourOf(a.palette, f.pixels[qsizetype(y) * f.rect.width() + x]))
                        << t.name.toStdString() << " frame " << k << " at " << x << "," << y;
        }
        EXPECT_EQ(delayMs, t.delayCs * 10);
        h.box->StartRender();
        for (int i = 0; i < 20; ++i)
            ASSERT_TRUE(h.tick()) << i;
        EXPECT_GT(h.box->animationTimer()->Interval(), 0);
    }
}
