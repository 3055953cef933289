// Writes GIF pictures, in one of two modes.
// Block mode (the default constructor), for tests: each call appends exactly
// its bytes (so broken pictures can be built on purpose) and returns *this.
// Its image data is literal LZW: a clear code, literals at width minCode+1
// with a clear code often enough that the width never grows, then the end
// code, in sub-blocks of at most 255 bytes. Any decoder reads it.
// Frame mode (the palette constructor): a GIF89a animation of full-screen
// frames over one 256-colour global palette with a NETSCAPE loop count,
// compressed with LZW that clears when the code table is full.
#pragma once

#include <QByteArray>
#include <QList>
#include <array>
#include <vector>

class GifBuilder {
public:
    using Rgb = std::array<quint8, 3>;

    GifBuilder() = default;
    // Frame mode: palette of 256 entries; loopCount 0 loops for ever.
    GifBuilder(int width, int height, const std::vector<Rgb>& palette, int loopCount);
    // One full-screen frame of width x height palette indices, top to bottom.
    GifBuilder& addFrame(const QByteArray& indexedPixels, int delayCs, int disposal);

    GifBuilder& header(const QByteArray& sig = QByteArrayLiteral("GIF89a"));
    GifBuilder& screen(int w, int h, quint8 packed, quint8 bg = 0, quint8 aspect = 0);
    // Written as given, whatever the packed bytes announce.
    GifBuilder& table(const std::vector<Rgb>& entries);
    GifBuilder& gce(quint8 packed, quint16 delay, quint8 tidx);
    GifBuilder& app(const QByteArray& id8, const QByteArray& auth3, const QList<QByteArray>& subBlocks);
    GifBuilder& comment(const QList<QByteArray>& subBlocks);
    GifBuilder& plainText(const QByteArray& fields12, const QList<QByteArray>& subBlocks);
    GifBuilder& unknownExt(quint8 label, const QList<QByteArray>& subBlocks);
    // indices top to bottom; rows are written in the four-pass order when
    // packed has 0x40.
    GifBuilder& image(int left, int top, int w, int h, quint8 packed, const std::vector<Rgb>& lctEntries,
                      quint8 minCode, const QByteArray& indices);
    GifBuilder& raw(const QByteArray& bytes);
    GifBuilder& trailer();

    // The picture so far; in frame mode with its trailer.
    QByteArray bytes() const { return frameMode_ ? bytes_ + QByteArray(1, '\x3B') : bytes_; }
    QByteArray truncatedAt(qsizetype k) const { return bytes().left(k); }

    // The image data of the indices (minimum code size byte not included),
    // as sub-blocks with their terminator.
    static QByteArray literalLzw(quint8 minCode, const QByteArray& indices);
    // The rows of an h-row picture in the order an interlaced image stores them.
    static std::vector<int> interlacedRows(int h);
    static QByteArray subBlocks(const QList<QByteArray>& blocks);
    // Compressed image data of 8-bit indices (minimum code size 8), as sub-blocks.
    static QByteArray compressLzw(const QByteArray& indices);

private:
    void u16(int v);
    QByteArray bytes_;
    bool frameMode_ = false;
    int width_ = 0;
    int height_ = 0;
};
