// Small GIF pictures shared by the picture tests, each a few dozen bytes,
// built with the test GIF writer.
#pragma once

#include <QByteArray>

#include "tests/support/GifBuilder.h"

namespace fixtures {

using Rgb = GifBuilder::Rgb;

inline std::vector<Rgb> fourColours()
{
    return {Rgb{0, 0, 0}, Rgb{255, 0, 0}, Rgb{0, 255, 0}, Rgb{0, 0, 255}};
}

inline QByteArray fill(int w, int h, char index) { return QByteArray(qsizetype(w) * h, index); }

inline QByteArray netscape(quint16 loops)
{
    return QByteArray("\x01", 1) + char(loops & 0xFF) + char(loops >> 8);
}

// 1x1 static picture, 2-colour global table, no graphic control extension.
inline QByteArray staticPicture()
{
    return GifBuilder().header().screen(1, 1, 0x80).table({Rgb{10, 20, 30}, Rgb{200, 100, 50}})
        .image(0, 0, 1, 1, 0, {}, 2, fill(1, 1, 1)).trailer().bytes();
}

// 4x4, three frames: delays 5/10/0 hundredths, disposals 1/2/3, frame 2 at
// (2,1) 2x2; NETSCAPE loop count 2.
inline GifBuilder threeFramesBuilder()
{
    GifBuilder b;
    b.header().screen(4, 4, 0x81).table(fourColours())
        .app("NETSCAPE", "2.0", {netscape(2)})
        .gce(0x04, 5, 0).image(0, 0, 4, 4, 0, {}, 2, fill(4, 4, 1))
        .gce(0x08, 10, 0).image(2, 1, 2, 2, 0, {}, 2, fill(2, 2, 2))
        .gce(0x0C, 0, 0).image(0, 0, 4, 4, 0, {}, 2, fill(4, 4, 3))
        .trailer();
    return b;
}
inline QByteArray threeFrames() { return threeFramesBuilder().bytes(); }

// Frame 1 with a local table of size code 7, frame 2 on the global table of size code 3.
inline QByteArray localAndGlobal()
{
    std::vector<Rgb> global, local;
    for (int i = 0; i < 16; ++i)
        global.push_back(Rgb{quint8(i * 16), 0, 0});
    for (int i = 0; i < 256; ++i)
        local.push_back(Rgb{0, quint8(i), quint8(255 - i)});
    QByteArray idx1;
    for (int i = 0; i < 6; ++i)
        idx1.append(char(i * 40));
    QByteArray idx2;
    for (int i = 0; i < 6; ++i)
        idx2.append(char(i + 3));
    return GifBuilder().header().screen(3, 2, 0x83).table(global)
        .image(0, 0, 3, 2, 0x87, local, 8, idx1)
        .image(0, 0, 3, 2, 0x00, {}, 4, idx2)
        .trailer().bytes();
}

// An interlaced 8-row frame with a local table of size code 5 (packed 0xC5).
inline QByteArray interlaced()
{
    std::vector<Rgb> local;
    for (int i = 0; i < 64; ++i)
        local.push_back(Rgb{quint8(i * 4), quint8(255 - i * 4), quint8(i)});
    QByteArray idx;
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 2; ++c)
            idx.append(char(r * 8 + c));
    return GifBuilder().header().screen(2, 8, 0x00).image(0, 0, 2, 8, 0xC5, local, 6, idx).trailer().bytes();
}

// Screen 100x50 with a frame 120x10.
inline QByteArray wideFrame()
{
    QByteArray idx;
    for (int i = 0; i < 1200; ++i)
        idx.append(char(i % 4));
    return GifBuilder().header().screen(100, 50, 0x81).table(fourColours())
        .image(0, 0, 120, 10, 0, {}, 2, idx).trailer().bytes();
}

// No colour table at all, with transparency.
inline QByteArray noTable()
{
    return GifBuilder().header().screen(2, 2, 0x00).gce(0x01, 0, 1)
        .image(0, 0, 2, 2, 0, {}, 2, QByteArray("\x00\x01\x01\x00", 4)).trailer().bytes();
}

// Transparent index 200 with a 4-entry table whose entries 0 and 2 share a colour.
inline QByteArray indexBeyondTable()
{
    return GifBuilder().header().screen(2, 1, 0x81)
        .table({Rgb{0, 0, 0}, Rgb{255, 255, 255}, Rgb{0, 0, 0}, Rgb{9, 9, 9}})
        .gce(0x01, 0, 200).image(0, 0, 2, 1, 0, {}, 2, QByteArray("\x00\x01", 2)).trailer().bytes();
}

// Delays of 3276, 3277 and 5000 hundredths.
inline QByteArray longDelays()
{
    GifBuilder b;
    b.header().screen(1, 1, 0x80).table({Rgb{0, 0, 0}, Rgb{255, 255, 255}});
    for (quint16 d : {quint16(3276), quint16(3277), quint16(5000)})
        b.gce(0x00, d, 0).image(0, 0, 1, 1, 0, {}, 2, fill(1, 1, 1));
    return b.trailer().bytes();
}

// (a) screen 32767x32767 with a 1x1 frame.
inline QByteArray hugeScreen()
{
    return GifBuilder().header().screen(32767, 32767, 0x80).table({Rgb{0, 0, 0}, Rgb{255, 255, 255}})
        .image(0, 0, 1, 1, 0, {}, 2, fill(1, 1, 1)).trailer().bytes();
}

// (b) screen 1x1 with frames 30000x1 and 1x30000.
inline QByteArray longFrames()
{
    return GifBuilder().header().screen(1, 1, 0x80).table({Rgb{0, 0, 0}, Rgb{255, 255, 255}})
        .image(0, 0, 30000, 1, 0, {}, 2, fill(30000, 1, 1))
        .image(0, 0, 1, 30000, 0, {}, 2, fill(1, 30000, 1)).trailer().bytes();
}

}  // namespace fixtures
