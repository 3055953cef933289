#include "picture/FrameStreams.h"

#include <algorithm>

namespace {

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
        if (!head.isEmpty())
            head[head.size() - 1] = char(quint8(head.back()) & 0x78);
        out += head;
        out += b.range(p + table.size(), end - 1);
    }
    out += QByteArray("\x00\x21\xF9\x3B", 4);
    return out;
}

QByteArray FrameStreams::decodeCopy(const QByteArray& stream, FrameRect rect)
{
    QByteArray copy = stream;
    if (copy.size() < 13)
        return copy;
    copy.replace(0, 6, "GIF89a");
    const auto u16 = [&](int i) { return int(quint8(copy[i])) | (int(quint8(copy[i + 1])) << 8); };
    const auto put = [&](int i, int v) {
        copy[i] = char(v & 0xFF);
        copy[i + 1] = char((v >> 8) & 0xFF);
    };
    const int w = std::min(65535, std::max(u16(6), int(rect.left) + int(rect.width)));
    const int h = std::min(65535, std::max(u16(8), int(rect.top) + int(rect.height)));
    put(6, w);
    put(8, h);
    copy[10] = char(quint8(copy[10]) | 0x80);
    return copy;
}

FrameRect FrameStreams::rectOf(const cFrame& frame)
{
    return FrameRect{quint16(frame.FrameLeft()), quint16(frame.FrameTop()), quint16(frame.FrameWidth()),
                     quint16(frame.FrameHeight())};
}
