// Cuts one frame out of a read picture as a single-image GIF stream: the
// header and screen descriptor of the picture, the frame's colour table made
// global, the frame's blocks and a fixed tail 00 21 F9 3B. Byte-exact and in
// memory. decodeCopy() makes the tolerant copy a decoder is given.
//
// A decoder draws a frame on a canvas of the copy's screen size. When the
// frame's image descriptor is known (FrameRect::descriptorAt) the copy moves
// the frame to the origin of a screen of exactly its own size, so decoding
// a frame costs its own width x height pixels and a picture's total decode
// work stays within the frame pixel budget (Flickerbox::FramePixelBudget),
// whatever logical screen the file claims.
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
    // global-table bit set; everything else unchanged. With a descriptor
    // that matches rect the frame is moved to (0, 0) and the screen is the
    // frame's size instead. placed (optional) receives where the frame
    // lies on the decoded canvas.
    static QByteArray decodeCopy(const QByteArray& stream, FrameRect rect, FrameRect* placed = nullptr);
    static FrameRect rectOf(const cFrame& frame);
    // rectOf with the offset of frame k's image separator in its stream.
    static FrameRect rectOf(const GifState& s, qint64 k, const cFrame& frame);
};
