// The picture loader seam: decodes one frame stream into an image of exactly
// the frame's size. Unexpected is the loader's "decoder ran but made no
// image" outcome, which gives the frame an empty picture; Fail stops the
// build.
#pragma once

#include <QByteArray>
#include <QImage>

struct FrameRect {
    quint16 left, top, width, height;  // as the image descriptor holds them (unsigned)
    // Offset of the frame's image separator in its frame stream; -1 unknown.
    qint32 descriptorAt = -1;
};

enum class DecodeOutcome { Ok, Unexpected, Fail };

struct DecodedFrame {
    DecodeOutcome outcome = DecodeOutcome::Fail;
    QImage image;  // Ok: exactly width x height, ARGB32 or RGB32, never premultiplied
};

struct IPictureLoader {
    virtual ~IPictureLoader() = default;
    virtual DecodedFrame load(const QByteArray& frameStream, FrameRect rect) = 0;
};
