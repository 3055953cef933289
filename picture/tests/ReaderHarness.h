// Runs the GIF reader over bytes as a stored picture, on a fresh state with
// the lists a reset leaves, recording the boxes it shows.
#pragma once

#include <memory>

#include "picture/GifReader.h"
#include "picture/tests/RecordingMessageSink.h"

struct Parsed {
    GifState s;
    RecordingMessageSink sink;
    bool ok = false;
};

inline std::unique_ptr<Parsed> parseGif(const QByteArray& bytes, int displayErrors = errAll)
{
    auto p = std::make_unique<Parsed>();
    p->s.Frames = std::make_shared<cFramesCol>();
    p->s.TextExtensions = std::make_shared<RecordList<cTextExtension>>();
    GifReader reader(p->s, p->sink, displayErrors);
    GifSource source;
    source.fromStored = true;
    source.storedHasElements = !bytes.isEmpty();
    source.stored = bytes;
    p->ok = reader.ParseGif(source);
    return p;
}
