// The production picture loader: Qt's GIF reader over the tolerant decode
// copy of a frame stream, one frame at a time, cropped to the frame. A copy
// whose widened screen exceeds the pixel budget is refused before decoding.
#pragma once

#include "picture/IPictureLoader.h"
#include "platform/runtime/Export.h"

class GM_EXPORT QtGifPictureLoader final : public IPictureLoader {
public:
    static constexpr qint64 PixelLimit = 33554432;
    DecodedFrame load(const QByteArray& frameStream, FrameRect rect) override;
};
