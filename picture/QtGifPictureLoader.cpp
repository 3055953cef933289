/*
 * Turns a frame stream into an image by making a decode copy, checking its screen size, decoding
 * it with Qt and cutting the frame out. The cut uses the position decodeCopy reports, but the
 * result must have the size the caller asked for.
 */
#include "picture/QtGifPictureLoader.h"

#include <QBuffer>
#include <QImageReader>

#include "picture/FrameStreams.h"

DecodedFrame QtGifPictureLoader::load(const QByteArray& frameStream, FrameRect rect)
{
    FrameRect placed = rect;
    QByteArray copy = FrameStreams::decodeCopy(frameStream, rect, &placed);
    if (copy.size() < 13)
        return {DecodeOutcome::Fail, {}};
    const qint64 w = quint8(copy[6]) | (quint8(copy[7]) << 8);
    const qint64 h = quint8(copy[8]) | (quint8(copy[9]) << 8);
    // Both sides are 16-bit, so the qint64 product cannot overflow; 8192 x 4096 meets the limit
    // exactly and passes.
    if (w * h > PixelLimit)
        return {DecodeOutcome::Fail, {}};
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "gif");
    reader.setDecideFormatFromContent(false);
    QImage canvas = reader.read();
    if (canvas.isNull()) {
        if (reader.error() == QImageReader::InvalidDataError)
            return {DecodeOutcome::Unexpected, {}};
        return {DecodeOutcome::Fail, {}};
    }
    if (canvas.format() != QImage::Format_ARGB32 && canvas.format() != QImage::Format_RGB32)
        canvas = canvas.convertToFormat(QImage::Format_ARGB32);
    QImage frame = canvas.copy(QRect(placed.left, placed.top, placed.width, placed.height));
    if (frame.isNull() || frame.width() != rect.width || frame.height() != rect.height)
        return {DecodeOutcome::Fail, {}};
    return {DecodeOutcome::Ok, frame};
}
