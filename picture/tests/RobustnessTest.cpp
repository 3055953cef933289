// Damaged pictures: every truncation and a fixed set of single-byte
// mutations of each small fixture go through the whole pipeline (read,
// frame streams, Qt's decoder, drawing, pulses) with every message shown.
#include <gtest/gtest.h>

#include "picture/FrameStreams.h"
#include "picture/tests/BoxHarness.h"
#include "picture/tests/Fixtures.h"

namespace {

// Accepts a fixed message, or a frame message whose number really is an integer. For "Error
// reading Frame ( 2 ). The Gif file may be damaged." the text after the head is cut at its first
// space, leaving "2". With the number missing, ")" would be left and the text rejected.
bool knownBoxText(const QString& t)
{
    static const QStringList fixed = {GifReader::formatErrorText(), GifReader::readErrorText(),
                                      GifReader::specialErrorText(), "The specified Frame does not exist.",
                                      "The specified Frame could not be displayed."};
    if (fixed.contains(t))
        return true;
    for (const char* head : {"Error reading Frame ( ", "Error generating Frame ( "}) {
        if (t.startsWith(QLatin1String(head)) && t.endsWith(" ). The Gif file may be damaged.")) {
            bool ok = false;
            t.mid(qsizetype(strlen(head))).section(' ', 0, 0).toInt(&ok);
            return ok;
        }
    }
    return false;
}

void runPipeline(BoxHarness& h, const QByteArray& bytes)
{
    // One harness serves all the mutations of a fixture, so what the previous run recorded has to
    // go first.
    h.loader->streams.clear();
    h.loader->rects.clear();
    h.sink->boxes.clear();
    h.loadStored(bytes, false, errAll);
    const GifState& s = h.box->gifState();
    const qint32 n = h.box->NumberOfFrames();
    ASSERT_EQ(n, s.Frames ? s.Frames->Count() : 0);
    for (qint32 k = 1; k <= n; ++k) {
        // Damaged lengths must never give a frame that ends before it starts or reaches beyond the
        // data.
        ASSERT_LE(s.frameStart(k), s.frameEnd(k));
        ASSERT_LE(s.frameEnd(k), s.GifSize);
    }
    ASSERT_LE(h.loader->streams.size(), size_t(std::max(n, 0)));
    for (size_t i = 0; i < h.loader->streams.size(); ++i) {
        const qint32 k = qint32(i) + 1;
        const cFrame f = *s.Frames->Item(Variant(k));
        const qint64 t = GifState::tableBytes(f.LocalColorTableFlag() ? f.SizeOfLocalColorTable() : s.bytGlobalTableSize);
        // 13 bytes of signature and screen descriptor, the colour table, the frame's own bytes and
        // a 4-byte ending. A local table is counted in the frame's bytes as well, so it is taken
        // off once. With t = 12 and a frame of 30 bytes this gives 59 with the global table and 47
        // with a local one.
        const qint64 expected = 13 + t + (s.frameEnd(k) - s.frameStart(k)) - (f.LocalColorTableFlag() ? t : 0) + 4;
        ASSERT_EQ(h.loader->streams[i].size(), expected) << k;
        ASSERT_TRUE(h.loader->streams[i].endsWith(QByteArray("\x00\x21\xF9\x3B", 4)));
    }
    // The results are ignored, as damaged frames may fail to draw; what counts is that each
    // message shown is a known one.
    for (qint32 k = 1; k <= n; ++k)
        h.box->RenderFrame(k);
    h.box->StartRender();
    for (int i = 0; i < 3; ++i)
        h.tick();
    for (const auto& box : h.sink->boxes)
        ASSERT_TRUE(knownBoxText(box.text)) << box.text.toStdString();
}

// The truncations run from no bytes up to the whole fixture, so the undamaged picture is tried
// too. Then each byte is replaced by six values: 0x00, 0xFF, the GIF markers for image, extension
// and trailer, and itself with the top bit flipped. A fixture of 100 bytes takes 101 + 600 runs.
void mutateAll(const QByteArray& fixture)
{
    BoxHarness h;
    for (qsizetype k = 0; k <= fixture.size(); ++k) {
        runPipeline(h, fixture.left(k));
        // A failed ASSERT leaves only runPipeline, so it has to be looked for here to name the
        // mutation and stop. The flag stays set until the test ends, so later mutateAll calls in
        // the same test return after their first run.
        if (testing::Test::HasFatalFailure()) {
            ADD_FAILURE() << "truncated at " << k;
            return;
        }
    }
    for (qsizetype i = 0; i < fixture.size(); ++i) {
        const quint8 b = quint8(fixture[i]);
        for (quint8 v : {quint8(0x00), quint8(0xFF), quint8(0x2C), quint8(0x21), quint8(0x3B), quint8(b ^ 0x80)}) {
            QByteArray m = fixture;
            m[i] = char(v);
            runPipeline(h, m);
            if (testing::Test::HasFatalFailure()) {
                ADD_FAILURE() << "byte " << i << " := " << int(v);
                return;
            }
        }
    }
}

}  // namespace

TEST(Robustness, MutatedSmallPictures)
{
    mutateAll(fixtures::staticPicture());
    mutateAll(fixtures::threeFrames());
    mutateAll(fixtures::interlaced());
    mutateAll(fixtures::noTable());
    mutateAll(fixtures::indexBeyondTable());
    mutateAll(fixtures::longDelays());
    mutateAll(fixtures::hugeScreen());
}

TEST(Robustness, MutatedPicturesWithLargeTablesAndWideFrames)
{
    mutateAll(fixtures::localAndGlobal());
    mutateAll(fixtures::wideFrame());
}
