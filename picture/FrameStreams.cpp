/*
 * Cuts single-image streams out of the picture and adapts them for a decoder. buildFrameStream
 * joins header, colour table, frame bytes and tail; rectOf computes where the image descriptor
 * lands in that stream, and decodeCopy uses this offset to patch its copy. The layout in
 * buildFrameStream and the offset in rectOf must therefore change together.
 */
#include "picture/FrameStreams.h"

#include <algorithm>
#include <limits>

namespace {

// Pads with zeros, so the result has exactly count bytes even if the table is shorter.
QByteArray firstBytes(const GifBytes& table, qint64 count)
{
    QByteArray out = table.range(1, count);
    out.resize(qsizetype(count), '\0');
    return out;
}

}  // namespace

QByteArray FrameStreams::colorTableFor(const GifState& s, qint64 k, const cFrame& frame)
{
    if (frame.LocalColorTableFlag())
        return firstBytes(s.localTable(k), GifState::tableBytes(frame.SizeOfLocalColorTable()));
    const qint64 t = GifState::tableBytes(s.bytGlobalTableSize);
    if (s.bGlobalTableChanged && qint32(frame.TransparentColorIndex()) != s.lChangedColorIndex)
        return firstBytes(s.aSavedGlobalColorTable, t);
    return firstBytes(s.aGlobalColorTable, t);
}

QByteArray FrameStreams::buildFrameStream(const GifState& s, qint64 k, const cFrame& frame)
{
    const GifBytes& b = s.aGifBytes;
    const bool local = frame.LocalColorTableFlag();
    QByteArray out = b.range(1, 6);
    out.resize(6, '\0');
    QByteArray screen = b.range(7, 13);
    screen.resize(7, '\0');
    screen[4] = char(local ? quint8(0x80 | (frame.SizeOfLocalColorTable() & 7)) : s.bytScreenPacked);
    out += screen;
    const QByteArray table = colorTableFor(s, k, frame);
    out += table;
    const qint64 first = s.frameStart(k);
    const qint64 end = s.frameEnd(k);
    if (!local) {
        out += b.range(first, end - 1);
    } else {
        const qint64 p = s.localTablePos(k);
        QByteArray head = b.range(first, p - 1);
        // The last head byte is the descriptor's packed field. The mask drops the local-table flag
        // and size code, since the table now stands as the global one; 0xC3 becomes 0x40 and stays
        // interlaced.
        if (!head.isEmpty())
            head[head.size() - 1] = char(quint8(head.back()) & 0x78);
        out += head;
        out += b.range(p + table.size(), end - 1);
    }
    // The ranges above stop short of the image data's zero terminator, and the leading 00 supplies
    // it. The explicit length keeps that zero from ending the literal.
    out += QByteArray("\x00\x21\xF9\x3B", 4);
    return out;
}

QByteArray FrameStreams::decodeCopy(const QByteArray& stream, FrameRect rect, FrameRect* placed)
{
    QByteArray copy = stream;
    if (placed)
        *placed = rect;
    if (copy.size() < 13)
        return copy;
    copy.replace(0, 6, "GIF89a");
    const auto u16 = [&](qsizetype i) { return int(quint8(copy[i])) | (int(quint8(copy[i + 1])) << 8); };
    const auto put = [&](qsizetype i, int v) {
        copy[i] = char(v & 0xFF);
        copy[i + 1] = char((v >> 8) & 0xFF);
    };
    copy[10] = char(quint8(copy[10]) | 0x80);
    const qsizetype d = rect.descriptorAt;
    if (d >= 13 && d + 9 <= copy.size() && quint8(copy[d]) == 0x2C && u16(d + 1) == rect.left &&
        u16(d + 3) == rect.top && u16(d + 5) == rect.width && u16(d + 7) == rect.height) {
        // A 10 x 20 frame at (300, 200) now fills a 10 x 20 screen.
        put(d + 1, 0);
        put(d + 3, 0);
        put(6, rect.width);
        put(8, rect.height);
        if (placed) {
            placed->left = 0;
            placed->top = 0;
        }
        return copy;
    }
    // Without a matching descriptor the screen only grows: width 100 with a frame 20 wide at left
    // 90 gives 110.
    const int w = std::min(65535, std::max(u16(6), int(rect.left) + int(rect.width)));
    const int h = std::min(65535, std::max(u16(8), int(rect.top) + int(rect.height)));
    put(6, w);
    put(8, h);
    return copy;
}

FrameRect FrameStreams::rectOf(const cFrame& frame)
{
    // The casts undo the signed storage: a left edge held as -25536 is 40000 again.
    return FrameRect{quint16(frame.FrameLeft()), quint16(frame.FrameTop()), quint16(frame.FrameWidth()),
                     quint16(frame.FrameHeight())};
}

FrameRect FrameStreams::rectOf(const GifState& s, qint64 k, const cFrame& frame)
{
    FrameRect rect = rectOf(frame);
    const qint64 first = s.frameStart(k);
    const qint64 at = s.descriptorPos(k);
    // With a 768-byte table, start 782 and separator 790 give 13 + 768 + 8 = 789, counted from 0.
    if (first >= 1 && at >= first) {
        // buildFrameStream: 13 header bytes, the colour table, then the
        // frame's bytes from its start (a local table comes after the
        // descriptor, so it does not move it).
        const qint64 offset = 13 + colorTableFor(s, k, frame).size() + (at - first);
        if (offset <= std::numeric_limits<qint32>::max())
            rect.descriptorAt = qint32(offset);
    }
    return rect;
}
