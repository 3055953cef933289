// GIF pictures: the reader over the bytes as a stored picture (its record
// lists within their limit), each frame's stream (whose length and tail are
// checked), Qt's decoding of each frame within the pixel budgets, and the
// composition of every frame into a back buffer with colour key and
// disposal, as the picture control does them.
#include <QImage>
#include <cstdlib>

#include "picture/FrameRenderer.h"
#include "picture/FrameStreams.h"
#include "picture/GifReader.h"
#include "picture/QtGifPictureLoader.h"
#include "picture/modFunctions.h"
#include "tests/fuzz/FuzzEnvironment.h"

namespace {

// Drops the messages and beeps the reader raises, so a malformed picture cannot hold up a run.
struct SilentSink : IMessageSink {
    void show(const QString&, const QString&, int) override {}
    void beep() override {}
};

// Aborts in every build, where an assert would vanish under NDEBUG; the fuzzer records the abort
// as a crash.
void require(bool condition)
{
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > size_t(modFunctions::MaxGifBytes))
        return 0;
    GifState s;
    s.Frames = std::make_shared<cFramesCol>();
    SilentSink sink;
    GifSource source;
    source.fromStored = true;
    source.storedHasElements = size > 0;
    source.stored = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
    // The reader fills s, which everything below reads. A refused picture is a normal end, not a
    // finding.
    if (!GifReader(s, sink, errAll).ParseGif(source))
        return 0;
    require(s.NumberOfFrames == s.Frames->Count());
    // A list that was never made passes as well as a short one.
    const auto withinLimit = [](const auto& list) { return !list || list->count() <= GifReader::kMaxExtensionRecords; };
    require(withinLimit(s.Comments) && withinLimit(s.AppExtensions) && withinLimit(s.TextExtensions));
    qint64 pixels = 0;
    int width = s.iScreenWidth, height = s.iScreenHeight;
    for (qint32 k = 1; k <= s.NumberOfFrames; ++k) {
        const auto f = s.Frames->Item(Variant(k));
        require(f != nullptr);
        require(s.frameStart(k) <= s.frameEnd(k) && s.frameEnd(k) <= s.GifSize);
        // Widened before multiplying: 65535 x 65535 is 4294836225, past a 32-bit int. The sum over
        // all frames is checked before any is decoded.
        pixels += qint64(f->FrameWidth()) * f->FrameHeight();
        // The buffer grows to the largest frame, but offsets are not counted: a frame 100 wide at
        // left 50 on a 100-wide screen reaches 50 past the edge, so the renderer is given such
        // areas too.
        width = std::max<int>(width, f->FrameWidth());
        height = std::max<int>(height, f->FrameHeight());
    }
    if (pixels > 134217728)
        return 0;
    QtGifPictureLoader loader;
    FrameRenderer renderer;
    renderer.PrepareBackBuffer(width, height, qRgb(255, 255, 255));
    for (qint32 k = 1; k <= s.NumberOfFrames; ++k) {
        const cFrame f = *s.Frames->Item(Variant(k));
        const QByteArray stream = FrameStreams::buildFrameStream(s, k, f);
        const qint64 t = GifState::tableBytes(f.LocalColorTableFlag() ? f.SizeOfLocalColorTable() : s.bytGlobalTableSize);
        // A local colour table moves up behind the 13 header bytes, so it is taken off the frame's
        // own bytes. With a 768-byte table and a frame of 1000 bytes that makes 13 + 768 + 1000 -
        // 768 + 4 = 1017; with a global table of that size, 1785.
        require(stream.size() == 13 + t + (s.frameEnd(k) - s.frameStart(k)) - (f.LocalColorTableFlag() ? t : 0) + 4);
        // The length is given because the tail starts with a zero byte; read as a C string it
        // would be empty and match any stream.
        require(stream.endsWith(QByteArray("\x00\x21\xF9\x3B", 4)));
        const DecodedFrame decoded = loader.load(stream, FrameStreams::rectOf(s, k, f));
        if (decoded.outcome == DecodeOutcome::Fail)
            return 0;
        const FrameArea a{f.FrameLeft(), f.FrameTop(), f.FrameWidth(), f.FrameHeight()};
        // An outcome that is neither Ok nor Fail draws nothing, yet the frame still goes through
        // the save and disposal below.
        if (decoded.outcome == DecodeOutcome::Ok) {
            require(decoded.image.width() == f.FrameWidth() && decoded.image.height() == f.FrameHeight());
            if (f.TransparentColorFlag())
                renderer.TransparentBlit(decoded.image, a, 0x00FF00FF);
            else
                renderer.drawOpaque(decoded.image, a);
        }
        renderer.saveArea(a);
        if (f.DisposalMethod() == 2)
            renderer.fillArea(a, qRgb(0, 0, 0));
        else if (f.DisposalMethod() == 3)
            renderer.restoreAndFreeSlot();
    }
    return 0;
}
