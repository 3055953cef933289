// Reads a GIF picture into a GifState byte by byte, as the control's scanner
// does: the readers step over what they consume, everything else is scanned
// for the introducers 0x2C, 0x21 and 0x3B. Pixels are never decoded. Every
// byte read is checked; a reader that would need a byte past the end fails
// and leaves the read position alone. Failures are shown through the sink
// at the DisplayErrors levels that choose them and never raised.
//
// A picture holds at most kMaxFrames (32,767) frames, the control's frame
// counter's range: the read fails at the next frame, before anything is
// decoded, and the load reports the picture as one it cannot process.
// Likewise it keeps at most kMaxExtensionRecords (32,767) records of each
// kind kept per block (comments, application extensions, plain-text
// extensions): the read fails at the next block of a full kind, so a file of
// millions of tiny blocks costs no more than 32,767 records of each.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

#include "picture/GifState.h"
#include "picture/IMessageSink.h"
#include "platform/runtime/Export.h"

enum eDisplayErrors { errNone = 0, errGlobal = 1, errFrame = 2, errAll = 3 };

// Where ReadGifBytes takes the bytes from.
struct GifSource {
    bool fromStored = false;
    bool storedHasElements = false;
    QByteArray stored;  // the stored elements from position 1
    QString filename;
    // Called with the file's bytes as read, before any fix (design mode).
    std::function<void(const QByteArray&)> keepBytes;
};

class GM_EXPORT GifReader {
public:
    static constexpr qint32 kMaxFrames = 32767;
    static constexpr qint32 kMaxExtensionRecords = 32767;

    GifReader(GifState& state, IMessageSink& sink, qint32 displayErrors,
              std::function<bool()> stillCurrent = {});

    bool ParseGif(const GifSource& source);

    bool ReadGifBytes(const GifSource& source);
    bool ReadGifHeader();
    bool ReadScreenDescriptor();
    bool ReadGlobalColorTable();
    bool ReadAppExtension();
    bool ReadComment();
    bool ReadGraphicControl();
    bool ReadTextExtension();
    bool ReadImageDescriptor();
    bool ReadLocalColorTable(qint64 k);
    bool SkipImageData();
    void ClearFrameFields();
    bool AddFrame(qint64 k);
    bool IsTransparentColorUnique(qint64 k) const;
    bool MakeTransparentColorUnique(qint64 k);

    static const QString& formatErrorText();
    static const QString& readErrorText();
    static const QString& specialErrorText();
    static QString frameErrorText(qint64 k);

private:
    void show(int level, const QString& text, const QString& title);
    void readError();
    void formatError();
    void specialError();
    void frameError(qint64 k);
    // The table the transparent check and fix work on; null when none.
    GifBytes* tableInUse(qint64 k, int* sizeCode, qint64* position);
    const GifBytes* tableInUse(qint64 k, int* sizeCode) const;

    GifState& s_;
    IMessageSink& sink_;
    qint32 displayErrors_;
    std::function<bool()> stillCurrent_;
};
