// Small helpers of the picture control: the readability test before a load,
// the colour a back colour draws with, and the one pair of conversions
// between the control's colours (0x00BBGGRR) and Qt's (0xAARRGGBB).
#pragma once

#include <QRgb>
#include <QString>

#include "platform/runtime/Export.h"

namespace modFunctions {

// The largest picture file or stored picture the control reads.
constexpr qint64 MaxGifBytes = 33554432;

// True for a regular file (after symlinks) that opens for reading. One
// trailing "/" is removed first. Never blocks: FIFOs, sockets and devices
// are refused before anything is opened.
GM_EXPORT bool IsReadableFile(const QString& path);
// The opaque colour that an OLE colour stands for: 0x00BBGGRR, or
// 0x80000000 | index for a system colour of the application palette.
GM_EXPORT QRgb ToNearestRgb(qint32 oleColor);
// True for the OLE colours the control accepts as a back colour.
GM_EXPORT bool isValidOleColor(qint32 oleColor);

GM_EXPORT QRgb colorrefToRgb(quint32 colorref);
GM_EXPORT quint32 rgbToColorref(QRgb rgb);

}  // namespace modFunctions
