// A picture loader scripted per call (1 = the first frame it is asked for):
// Ok with a given image, Unexpected or Fail; unscripted calls go to Qt's
// loader. Records every stream it receives; onLoad runs inside each call.
#pragma once

#include <QHash>
#include <functional>
#include <optional>
#include <vector>

#include "picture/QtGifPictureLoader.h"

class FakePictureLoader : public IPictureLoader {
public:
    DecodedFrame load(const QByteArray& stream, FrameRect rect) override {
        streams.push_back(stream);
        rects.push_back(rect);
        const int call = int(streams.size());
        if (onLoad)
            onLoad(call);
        if (script.contains(call))
            return script.value(call);
        return real.load(stream, rect);
    }
    QHash<int, DecodedFrame> script;
    std::vector<QByteArray> streams;
    std::vector<FrameRect> rects;
    std::function<void(int call)> onLoad;
    QtGifPictureLoader real;
};
