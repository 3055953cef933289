// Cuts one frame out of a read picture as a single-image GIF stream: the
// header and screen descriptor of the picture, the frame's colour table made
// global, the frame's blocks and a fixed tail 00 21 F9 3B. Byte-exact and in
// memory. decodeCopy() makes the tolerant copy a decoder is given.
#pragma once

#include <QByteArray>

#include "picture/GifState.h"
#include "picture/IPictureLoader.h"
#include "platform/runtime/Export.h"

class GM_EXPORT FrameStreams {
public:
    // The T colour-table bytes frame k's stream carries: its local table, or
    // the global one, or the saved global table when the fix changed another
    // index than the frame's transparent one.
    static QByteArray colorTableFor(const GifState& s, qint64 k, const cFrame& frame);
    static QByteArray buildFrameStream(const GifState& s, qint64 k, const cFrame& frame);
    // Signature "GIF89a", screen widened to hold the frame (capped at 65535),
    // global-table bit set; everything else unchanged.
    static QByteArray decodeCopy(const QByteArray& stream, FrameRect rect);
    static FrameRect rectOf(const cFrame& frame);
};
