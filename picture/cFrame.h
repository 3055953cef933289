// One image of a loaded GIF picture: the fields of its graphic control
// extension and image descriptor, exactly as the reader stored them. A plain
// value record: every setter stores unchanged, nothing is checked.
#pragma once

#include <QtGlobal>

#include "platform/runtime/Export.h"

// The fields are independent: clearing a flag does not reset the value that goes with it, so
// readers must test the flag first. A new record is all zero and false.
class GM_EXPORT cFrame {
public:
    quint8 DisposalMethod() const { return disposalMethod_; }
    void setDisposalMethod(quint8 v) { disposalMethod_ = v; }
    bool UserInputFlag() const { return userInputFlag_; }
    void setUserInputFlag(bool v) { userInputFlag_ = v; }
    bool TransparentColorFlag() const { return transparentColorFlag_; }
    void setTransparentColorFlag(bool v) { transparentColorFlag_ = v; }
    // The GIF format counts delays in hundredths of a second, so 10 there is 100 here. The signed
    // 16-bit type ends at 32767 ms: 3276 hundredths still fit as 32760, but 3277 do not.
    qint16 DelayTime() const { return delayTime_; }  // milliseconds
    void setDelayTime(qint16 v) { delayTime_ = v; }
    // Has meaning only while TransparentColorFlag is set; 0 is a valid index and cannot stand for
    // "none".
    quint8 TransparentColorIndex() const { return transparentColorIndex_; }
    void setTransparentColorIndex(quint8 v) { transparentColorIndex_ = v; }
    qint16 FrameLeft() const { return frameLeft_; }
    void setFrameLeft(qint16 v) { frameLeft_ = v; }
    qint16 FrameTop() const { return frameTop_; }
    void setFrameTop(qint16 v) { frameTop_ = v; }
    // GIF stores positions and sizes as unsigned 16-bit numbers, but these are signed: a width of
    // 40000 reads as -25536, and a cast to quint16 gives 40000 again.
    qint16 FrameWidth() const { return frameWidth_; }
    void setFrameWidth(qint16 v) { frameWidth_ = v; }
    qint16 FrameHeight() const { return frameHeight_; }
    void setFrameHeight(qint16 v) { frameHeight_ = v; }
    bool LocalColorTableFlag() const { return localColorTableFlag_; }
    void setLocalColorTableFlag(bool v) { localColorTableFlag_ = v; }
    bool InterLaceFlag() const { return interLaceFlag_; }
    void setInterLaceFlag(bool v) { interLaceFlag_ = v; }
    bool SortFlag() const { return sortFlag_; }
    void setSortFlag(bool v) { sortFlag_ = v; }
    // A size code, not a count: code n stands for 2^(n+1) colours, so 7 means 256.
    quint8 SizeOfLocalColorTable() const { return sizeOfLocalColorTable_; }
    void setSizeOfLocalColorTable(quint8 v) { sizeOfLocalColorTable_ = v; }
    quint8 LZWMinimumCodeSize() const { return lzwMinimumCodeSize_; }
    void setLZWMinimumCodeSize(quint8 v) { lzwMinimumCodeSize_ = v; }

private:
    quint8 disposalMethod_ = 0;
    bool userInputFlag_ = false;
    bool transparentColorFlag_ = false;
    qint16 delayTime_ = 0;
    quint8 transparentColorIndex_ = 0;
    qint16 frameLeft_ = 0;
    qint16 frameTop_ = 0;
    qint16 frameWidth_ = 0;
    qint16 frameHeight_ = 0;
    bool localColorTableFlag_ = false;
    bool interLaceFlag_ = false;
    bool sortFlag_ = false;
    quint8 sizeOfLocalColorTable_ = 0;
    quint8 lzwMinimumCodeSize_ = 0;
};
