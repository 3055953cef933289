/*
 * Appends GIF structures to one buffer, so the order of the chained calls is the order in the
 * picture. The block calls do not check what they are given against what was written before. Frame
 * mode writes header, palette and loop block in its constructor and then whole frames. Both LZW
 * writers pack codes lowest bit first and cut the result into sub-blocks; one emits only literals,
 * the other builds a code table.
 */
#include "tests/support/GifBuilder.h"

#include <QHash>
#include <algorithm>

// Low byte first, as GIF stores its numbers: 300 (0x012C) becomes 2C 01.
void GifBuilder::u16(int v)
{
    bytes_.append(char(v & 0xFF));
    bytes_.append(char((v >> 8) & 0xFF));
}

GifBuilder& GifBuilder::header(const QByteArray& sig)
{
    bytes_.append(sig);
    return *this;
}

GifBuilder& GifBuilder::screen(int w, int h, quint8 packed, quint8 bg, quint8 aspect)
{
    u16(w);
    u16(h);
    bytes_.append(char(packed));
    bytes_.append(char(bg));
    bytes_.append(char(aspect));
    return *this;
}

GifBuilder& GifBuilder::table(const std::vector<Rgb>& entries)
{
    for (const Rgb& e : entries) {
        for (quint8 c : e)
            bytes_.append(char(c));
    }
    return *this;
}

GifBuilder& GifBuilder::gce(quint8 packed, quint16 delay, quint8 tidx)
{
    bytes_.append("\x21\xF9\x04", 3);
    bytes_.append(char(packed));
    u16(delay);
    bytes_.append(char(tidx));
    bytes_.append('\0');
    return *this;
}

QByteArray GifBuilder::subBlocks(const QList<QByteArray>& blocks)
{
    QByteArray out;
    for (const QByteArray& b : blocks) {
        // The length is a single byte, so it is true only for blocks of at most 255 bytes; an
        // empty block writes a zero, which a decoder takes as the end.
        out.append(char(b.size()));
        out.append(b);
    }
    out.append('\0');
    return out;
}

GifBuilder& GifBuilder::app(const QByteArray& id8, const QByteArray& auth3, const QList<QByteArray>& blocks)
{
    // 0x0B announces 11 bytes, the 8 and 3 that the cutting and padding below guarantee.
    bytes_.append("\x21\xFF\x0B", 3);
    bytes_.append(id8.left(8).leftJustified(8, ' '));
    bytes_.append(auth3.left(3).leftJustified(3, ' '));
    bytes_.append(subBlocks(blocks));
    return *this;
}

GifBuilder& GifBuilder::comment(const QList<QByteArray>& blocks)
{
    bytes_.append("\x21\xFE", 2);
    bytes_.append(subBlocks(blocks));
    return *this;
}

GifBuilder& GifBuilder::plainText(const QByteArray& fields12, const QList<QByteArray>& blocks)
{
    bytes_.append("\x21\x01\x0C", 3);
    bytes_.append(fields12.left(12).leftJustified(12, '\0'));
    bytes_.append(subBlocks(blocks));
    return *this;
}

GifBuilder& GifBuilder::unknownExt(quint8 label, const QList<QByteArray>& blocks)
{
    bytes_.append('\x21');
    bytes_.append(char(label));
    bytes_.append(subBlocks(blocks));
    return *this;
}

// For h = 10 the passes give 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
std::vector<int> GifBuilder::interlacedRows(int h)
{
    std::vector<int> rows;
    const int starts[4] = {0, 4, 2, 1};
    const int steps[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        for (int r = starts[pass]; r < h; r += steps[pass])
            rows.push_back(r);
    }
    return rows;
}

GifBuilder& GifBuilder::image(int left, int top, int w, int h, quint8 packed, const std::vector<Rgb>& lctEntries,
                              quint8 minCode, const QByteArray& indices)
{
    bytes_.append('\x2C');
    u16(left);
    u16(top);
    u16(w);
    u16(h);
    bytes_.append(char(packed));
    table(lctEntries);
    bytes_.append(char(minCode));
    QByteArray ordered = indices;
    // With too few indices for the size, they are written in the order given; when rows are
    // reordered, any surplus is dropped.
    if ((packed & 0x40) && w > 0 && h > 0 && indices.size() >= qsizetype(w) * h) {
        ordered.clear();
        for (int r : interlacedRows(h))
            ordered.append(indices.mid(qsizetype(r) * w, w));
    }
    bytes_.append(literalLzw(minCode, ordered));
    return *this;
}

QByteArray GifBuilder::literalLzw(quint8 minCode, const QByteArray& indices)
{
    const int clear = 1 << minCode;
    const int end = clear + 1;
    const int width = minCode + 1;
    // A decoder adds an entry for each literal after the first since a clear. With minCode 2,
    // codes are 3 bits wide and entries start at 6; two literals add only entry 6, so the table
    // stays short of 8, where the width would grow. For minCode 1 the formula gives 0, hence the
    // least of 1.
    const int perClear = std::max(1, (1 << minCode) - 2);
    QByteArray packed;
    quint32 acc = 0;
    int bits = 0;
    const auto put = [&](int code) {
        acc |= quint32(code) << bits;
        bits += width;
        while (bits >= 8) {
            packed.append(char(acc & 0xFF));
            acc >>= 8;
            bits -= 8;
        }
    };
    put(clear);
    int run = 0;
    for (char c : indices) {
        if (run == perClear) {
            put(clear);
            run = 0;
        }
        // The mask keeps a literal below the clear code: with minCode 2, index 5 is written as 1.
        put(quint8(c) & (clear - 1));
        ++run;
    }
    put(end);
    if (bits > 0)
        packed.append(char(acc & 0xFF));
    QList<QByteArray> blocks;
    for (qsizetype i = 0; i < packed.size(); i += 255)
        blocks.append(packed.mid(i, 255));
    return subBlocks(blocks);
}

GifBuilder& GifBuilder::raw(const QByteArray& bytes)
{
    bytes_.append(bytes);
    return *this;
}

GifBuilder& GifBuilder::trailer()
{
    bytes_.append('\x3B');
    return *this;
}

GifBuilder::GifBuilder(int width, int height, const std::vector<Rgb>& palette, int loopCount)
    : frameMode_(true), width_(width), height_(height)
{
    std::vector<Rgb> table = palette;
    // The 0xF7 below announces 256 entries, so a shorter palette is filled up with black and a
    // longer one cut.
    table.resize(256, Rgb{0, 0, 0});
    header().screen(width, height, 0xF7).table(table);
    QByteArray loops(1, '\x01');
    loops.append(char(loopCount & 0xFF));
    loops.append(char((loopCount >> 8) & 0xFF));
    app("NETSCAPE", "2.0", {loops});
}

GifBuilder& GifBuilder::addFrame(const QByteArray& indexedPixels, int delayCs, int disposal)
{
    // Disposal sits in bits 2 to 4: a disposal of 2 gives 0x08.
    gce(quint8((disposal & 7) << 2), quint16(delayCs), 0);
    bytes_.append('\x2C');
    u16(0);
    u16(0);
    u16(width_);
    u16(height_);
    // No local colour table and no interlacing, so the rows go out as given.
    bytes_.append('\0');
    bytes_.append('\x08');
    bytes_.append(compressLzw(indexedPixels));
    return *this;
}

// Four bytes of 65 become the codes 256, 65, 258, 65, 257: the second byte adds entry 258 for the
// pair, which then stands for the second and third bytes.
QByteArray GifBuilder::compressLzw(const QByteArray& indices)
{
    constexpr int kClear = 256;
    constexpr int kEnd = 257;
    constexpr int kTableFull = 4096;
    QByteArray packed;
    quint32 acc = 0;
    int bits = 0;
    int width = 9;
    int nextCode = kEnd + 1;
    QHash<int, int> table;  // (prefix << 8 | byte) -> code
    const auto put = [&](int code) {
        acc |= quint32(code) << bits;
        bits += width;
        while (bits >= 8) {
            packed.append(char(acc & 0xFF));
            acc >>= 8;
            bits -= 8;
        }
        // The decoder widens its codes when its table reaches 2^width; it
        // runs one entry behind, which nextCode before this step's entry matches.
        if (nextCode >= (1 << width) && width < 12)
            ++width;
    };
    put(kClear);
    if (!indices.isEmpty()) {
        int prefix = quint8(indices[0]);
        for (qsizetype i = 1; i < indices.size(); ++i) {
            const int c = quint8(indices[i]);
            const int key = (prefix << 8) | c;
            const auto it = table.constFind(key);
            if (it != table.constEnd()) {
                prefix = *it;
                continue;
            }
            put(prefix);
            prefix = c;
            if (nextCode >= kTableFull) {
                // The clear code has to leave at the old width, so the reset follows it; prefix
                // already holds the pending byte and starts the next run.
                put(kClear);
                nextCode = kEnd + 1;
                width = 9;
                table.clear();
            } else {
                table.insert(key, nextCode++);
            }
        }
        put(prefix);
    }
    put(kEnd);
    if (bits > 0)
        packed.append(char(acc & 0xFF));
    QList<QByteArray> blocks;
    for (qsizetype i = 0; i < packed.size(); i += 255)
        blocks.append(packed.mid(i, 255));
    return subBlocks(blocks);
}
