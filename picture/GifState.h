// Everything the reader learns about one picture, under the names the rest
// of the control uses: the bytes, the frame ranges, the screen fields, the
// colour tables, the current-frame working copy, the picture information
// and the record lists. One instance per load; a reset makes a new one, so
// a load whose state was replaced underneath it (by a host call during a
// message box) notices and stops.
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

#include "picture/GifBytes.h"
#include "picture/cAppExtension.h"
#include "picture/cComment.h"
#include "picture/cFramesCol.h"
#include "picture/cTextExtension.h"
#include "platform/runtime/KeyedCollection.h"

template <class T>
using RecordList = KeyedCollection<std::shared_ptr<T>>;

struct GifState {
    // The picture's bytes, first byte at position 1; only the transparent
    // colour fix changes them after the read.
    GifBytes aGifBytes;
    qint64 lReadPos = 0;
    // Frame ranges, index k (index 0 unused): first byte of frame k and its
    // block terminator.
    std::vector<qint64> aFrameStart{0, 0};
    std::vector<qint64> aFrameEnd{0, 0};
    // Position of frame k's image separator (0x2C).
    std::vector<qint64> aDescriptorPos{0, 0};

    qint16 iScreenWidth = 0;  // widened to the largest frame by the back buffer step
    qint16 iScreenHeight = 0;
    quint8 bytScreenPacked = 0;
    bool bGlobalTableFlag = false;
    quint8 bytColorResolution = 0;
    bool bScreenSortFlag = false;
    quint8 bytGlobalTableSize = 0;
    quint8 bytBackgroundIndex = 0;
    quint8 bytAspectRatio = 0;

    // Colour tables as red, green, blue triples; entry i at positions 3i+1..3i+3.
    GifBytes aGlobalColorTable{QByteArray(768, '\0')};
    qint64 lGlobalTablePos = 0;
    GifBytes aSavedGlobalColorTable{QByteArray(768, '\0')};  // before the last fix of the global table
    bool bGlobalTableChanged = false;
    qint32 lChangedColorIndex = -1;
    // Frame k's local table, only the bytes it really has (reads give 0 beyond).
    std::vector<GifBytes> aLocalColorTables{GifBytes(), GifBytes()};
    std::vector<qint64> aLocalTablePos{0, 0};

    // Working copy of the frame being read; DelayTime in hundredths.
    quint8 bytGcePacked = 0;
    quint8 bytImagePacked = 0;
    quint8 DisposalMethod = 0;
    bool UserInputFlag = false;
    bool TransparentColorFlag = false;
    quint16 DelayTime = 0;
    quint8 TransparentColorIndex = 0;
    qint16 FrameLeft = 0;
    qint16 FrameTop = 0;
    qint16 FrameWidth = 0;
    qint16 FrameHeight = 0;
    bool LocalColorTableFlag = false;
    bool InterLaceFlag = false;
    bool SortFlag = false;
    quint8 SizeOfLocalColorTable = 0;
    quint8 LZWMinimumCodeSize = 0;

    // Picture information.
    QString GifHeader;
    qint32 GifSize = 0;
    qint32 GifWidth = 0;
    qint32 GifHeight = 0;
    qint32 GifColors = 0;
    qint32 GifLoops = -1;
    qint32 NumberOfFrames = 0;

    std::shared_ptr<cFramesCol> Frames;
    std::shared_ptr<RecordList<cComment>> Comments;
    std::shared_ptr<RecordList<cAppExtension>> AppExtensions;
    std::shared_ptr<RecordList<cTextExtension>> TextExtensions;

    // Size in bytes of a colour table of size code n: 3 * 2^(n+1).
    static qint64 tableBytes(int n) { return 3ll << ((n & 7) + 1); }
    qint64 frameStart(qint64 k) const { return k >= 0 && k < qint64(aFrameStart.size()) ? aFrameStart[size_t(k)] : 0; }
    qint64 descriptorPos(qint64 k) const {
        return k >= 0 && k < qint64(aDescriptorPos.size()) ? aDescriptorPos[size_t(k)] : 0;
    }
    qint64 frameEnd(qint64 k) const { return k >= 0 && k < qint64(aFrameEnd.size()) ? aFrameEnd[size_t(k)] : 0; }
    GifBytes localTable(qint64 k) const {
        return k >= 0 && k < qint64(aLocalColorTables.size()) ? aLocalColorTables[size_t(k)] : GifBytes();
    }
    qint64 localTablePos(qint64 k) const {
        return k >= 0 && k < qint64(aLocalTablePos.size()) ? aLocalTablePos[size_t(k)] : 0;
    }
};
