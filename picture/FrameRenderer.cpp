/*
 * Composes frames in one RGB32 back buffer and copies the result to a surface, at its own size or
 * stretched. PrepareBackBuffer comes first; while the buffer is null the other calls draw nothing.
 * An area can be saved before it is drawn over and put back later, using two slots in turn.
 */
#include "picture/FrameRenderer.h"

#include <QPainter>
#include <algorithm>

#include "picture/modFunctions.h"

namespace {

// Copies w x h pixels from (sx, sy) of src to (dx, dy) of dst, clipped to
// both; pixel(s, d) gives the pixel written from the source and the old one.
template <class Pixel>
void blit(const QImage& src, int sx, int sy, QImage& dst, qint64 dx, qint64 dy, qint64 w, qint64 h, Pixel pixel)
{
    if (src.isNull() || dst.isNull())
        return;
    for (qint64 y = 0; y < h; ++y) {
        const qint64 ys = sy + y;
        const qint64 yd = dy + y;
        if (ys < 0 || ys >= src.height() || yd < 0 || yd >= dst.height())
            continue;
        const auto* in = reinterpret_cast<const QRgb*>(src.constScanLine(int(ys)));
        auto* out = reinterpret_cast<QRgb*>(dst.scanLine(int(yd)));
        // Clips the columns to both images. With dx = -3, sx = 0, w = 10, a src 10 wide and a dst
        // 5 wide, x runs from 3 to 7 and fills columns 0 to 4.
        const qint64 x0 = std::max<qint64>({0, -dx, -qint64(sx)});
        const qint64 x1 = std::min<qint64>({w, dst.width() - dx, src.width() - qint64(sx)});
        for (qint64 x = x0; x < x1; ++x)
            out[dx + x] = pixel(in[sx + x], out[dx + x]);
    }
}

// blit reads rows as QRgb, so other formats must become 32-bit first. RGB32 can pass as it is
// because both callers ignore the source alpha.
QImage asArgb(const QImage& picture)
{
    if (picture.format() == QImage::Format_ARGB32 || picture.format() == QImage::Format_RGB32)
        return picture;
    return picture.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

void FrameRenderer::PrepareBackBuffer(int w, int h, QRgb back)
{
    // The product is taken in 64 bits, as 65536 x 65536 would overflow an int and escape the
    // limit.
    if (w < 1 || h < 1 || qint64(w) * h > PixelLimit) {
        backBuffer_ = QImage();
        return;
    }
    backBuffer_ = QImage(w, h, QImage::Format_RGB32);
    backBuffer_.fill(back);
}

void FrameRenderer::drawOpaque(const QImage& picture, const FrameArea& a)
{
    blit(asArgb(picture), 0, 0, backBuffer_, a.Left, a.Top, a.Width, a.Height,
         [](QRgb s, QRgb) { return s | 0xFF000000u; });
}

bool FrameRenderer::TransparentBlit(const QImage& picture, const FrameArea& a, quint32 keyColorref)
{
    // Alpha is masked off here and in the comparison, so the three colour bytes alone decide
    // whether the old pixel stays.
    const QRgb key = modFunctions::colorrefToRgb(keyColorref) & 0x00FFFFFFu;
    blit(asArgb(picture), 0, 0, backBuffer_, a.Left, a.Top, a.Width, a.Height,
         [key](QRgb s, QRgb d) { return (s & 0x00FFFFFFu) == key ? d : (s | 0xFF000000u); });
    return true;
}

void FrameRenderer::showOn(QImage& surface, bool stretch, int w, int h) const
{
    if (backBuffer_.isNull() || surface.isNull())
        return;
    if (!stretch) {
        blit(backBuffer_, 0, 0, surface, 0, 0, backBuffer_.width(), backBuffer_.height(),
             [](QRgb s, QRgb) { return s; });
        return;
    }
    if (w < 1 || h < 1)
        return;
    QPainter p(&surface);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    // Without smoothing, scaling repeats or drops pixels and blends no new colours.
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(QRect(0, 0, w, h), backBuffer_);
}

void FrameRenderer::saveArea(const FrameArea& a)
{
    Slot& slot = slots_[bytBackupSlot_];
    if (backBuffer_.isNull())
        return;
    if (slot.image.isNull()) {
        if (a.Width < 1 || a.Height < 1 || qint64(a.Width) * a.Height > PixelLimit)
            return;
        slot.image = QImage(a.Width, a.Height, QImage::Format_RGB32);
        // Parts of the area outside the back buffer are not copied below, so they need a defined
        // value.
        slot.image.fill(0u);
    }
    blit(backBuffer_, a.Left, a.Top, slot.image, 0, 0, a.Width, a.Height, [](QRgb s, QRgb) { return s; });
    slot.area = a;
}

void FrameRenderer::fillArea(const FrameArea& a, QRgb colour)
{
    if (backBuffer_.isNull())
        return;
    const qint64 x0 = std::max<qint64>(0, a.Left);
    const qint64 y0 = std::max<qint64>(0, a.Top);
    const qint64 x1 = std::min<qint64>(backBuffer_.width(), qint64(a.Left) + a.Width);
    const qint64 y1 = std::min<qint64>(backBuffer_.height(), qint64(a.Top) + a.Height);
    for (qint64 y = y0; y < y1; ++y) {
        auto* row = reinterpret_cast<QRgb*>(backBuffer_.scanLine(int(y)));
        // For an area wholly outside, x1 can be less than x0; the max makes that an empty range.
        std::fill(row + x0, row + std::max(x0, x1), colour | 0xFF000000u);
    }
}

void FrameRenderer::restoreAndFreeSlot()
{
    Slot& slot = slots_[bytBackupSlot_];
    blit(slot.image, 0, 0, backBuffer_, slot.area.Left, slot.area.Top, slot.area.Width, slot.area.Height,
         [](QRgb s, QRgb) { return s; });
    // Freeing the slot makes the next save allocate an image of its own size. The switch happens
    // even if nothing was saved.
    slot = Slot();
    bytBackupSlot_ = bytBackupSlot_ == 0 ? 1 : 0;
}
