// Writes GIF pictures for tests, block by block: each call appends exactly
// its bytes (so broken pictures can be built on purpose) and returns *this.
// Image data is literal LZW: a clear code, literals at width minCode+1 with a
// clear code often enough that the width never grows, then the end code, in
// sub-blocks of at most 255 bytes. Any decoder reads it.
#pragma once

#include <QByteArray>
#include <QList>
#include <array>
#include <vector>

class GifBuilder {
public:
    using Rgb = std::array<quint8, 3>;

    GifBuilder() = default;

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

    const QByteArray& bytes() const { return bytes_; }
    QByteArray truncatedAt(qsizetype k) const { return bytes_.left(k); }

    // The image data of the indices (minimum code size byte not included),
    // as sub-blocks with their terminator.
    static QByteArray literalLzw(quint8 minCode, const QByteArray& indices);
    // The rows of an h-row picture in the order an interlaced image stores them.
    static std::vector<int> interlacedRows(int h);
    static QByteArray subBlocks(const QList<QByteArray>& blocks);

private:
    void u16(int v);
    QByteArray bytes_;
};
