// The pixel side of the picture control: the back buffer the frames are
// composed in, the opaque copy and the colour-key blit of a frame picture,
// the copy or nearest-neighbour stretch onto the control's surface, and the
// two backup slots of disposal method 3. The back buffer and the surface
// hold opaque RGB32 only; every copy is clipped to both images, and a null
// back buffer (over the pixel budget) makes every operation a no-op.
#pragma once

#include <QImage>
#include <array>

#include "platform/runtime/Export.h"

struct FrameArea {
    qint32 Left = 0, Top = 0, Width = 0, Height = 0;
};

class GM_EXPORT FrameRenderer {
public:
    static constexpr qint64 PixelLimit = 33554432;

    // A new back buffer of w x h filled with back; null when w or h is below
    // 1 or the size is over the budget.
    void PrepareBackBuffer(int w, int h, QRgb back);
    const QImage& backBuffer() const { return backBuffer_; }

    // Copies the frame picture's top-left area into the back buffer at the area.
    void drawOpaque(const QImage& picture, const FrameArea& a);
    // As drawOpaque, but keeps the back buffer's pixel where the picture's
    // RGB equals key (0x00BBGGRR).
    bool TransparentBlit(const QImage& picture, const FrameArea& a, quint32 keyColorref);
    // Copies the back buffer to the surface's origin, or stretches it into
    // (0, 0, w, h) with nearest-neighbour sampling.
    void showOn(QImage& surface, bool stretch, int w, int h) const;
    // Keeps the back buffer's area in the slot in use (disposal 3 of the next frame).
    void saveArea(const FrameArea& a);
    void fillArea(const FrameArea& a, QRgb colour);
    // Writes the slot in use back, frees it and switches to the other slot.
    void restoreAndFreeSlot();
    void resetSlotIndex() { bytBackupSlot_ = 0; }
    quint8 backupSlot() const { return bytBackupSlot_; }
    bool slotHeld(int s) const { return !slots_[size_t(s & 1)].image.isNull(); }

private:
    struct Slot {
        QImage image;     // null when free
        FrameArea area;   // where it was taken from
    };
    QImage backBuffer_;
    std::array<Slot, 2> slots_;
    quint8 bytBackupSlot_ = 0;
};
