/*
 * Checks whether a path names a file that can be opened, and converts colours between the OLE,
 * COLORREF and Qt forms. COLORREF keeps red in its lowest byte where QRgb keeps blue, so the
 * conversions swap the two.
 */
#include "picture/modFunctions.h"

#include <QFile>
#include <QGuiApplication>
#include <QPalette>
#include <sys/stat.h>

namespace modFunctions {

bool IsReadableFile(const QString& path)
{
    QString name = path;
    if (name.endsWith(QLatin1Char('/')))
        name.chop(1);
    if (name.isEmpty())
        return false;
    struct stat st {};
    // Testing for a regular file first keeps open from being tried on a pipe, where it could
    // block.
    if (::stat(QFile::encodeName(name).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    QFile file(name);
    const bool ok = file.open(QIODevice::ReadOnly);
    file.close();
    return ok;
}

bool isValidOleColor(qint32 oleColor)
{
    const quint32 c = quint32(oleColor);
    // With the top bit set the rest is a system colour index: 0x8000001E (30) is accepted,
    // 0x8000001F is not.
    if (c & 0x80000000u)
        return (c & 0x7FFFFFFFu) <= 30;
    return (c & 0xFF000000u) == 0;
}

QRgb ToNearestRgb(qint32 oleColor)
{
    const quint32 c = quint32(oleColor);
    if (!(c & 0x80000000u))
        return colorrefToRgb(c);
    QPalette::ColorRole role = QPalette::Window;
    switch (c & 0x00FFFFFFu) {
    case 5: role = QPalette::Base; break;
    case 8: role = QPalette::Text; break;
    case 13: role = QPalette::Highlight; break;
    case 14: role = QPalette::HighlightedText; break;
    case 15: role = QPalette::Button; break;
    case 16: role = QPalette::Dark; break;
    case 18: role = QPalette::ButtonText; break;
    case 20: role = QPalette::Light; break;
    case 21: role = QPalette::Shadow; break;
    case 22: role = QPalette::Midlight; break;
    case 23: role = QPalette::ToolTipText; break;
    case 24: role = QPalette::ToolTipBase; break;
    // An index without a case keeps the Window role.
    default: break;
    }
    return QGuiApplication::palette().color(QPalette::Active, role).rgb() | 0xFF000000u;
}

QRgb colorrefToRgb(quint32 colorref)
{
    return qRgb(int(colorref & 0xFF), int((colorref >> 8) & 0xFF), int((colorref >> 16) & 0xFF));
}

quint32 rgbToColorref(QRgb rgb)
{
    // Alpha is dropped, so a round trip through COLORREF comes back opaque.
    return quint32(qRed(rgb)) | (quint32(qGreen(rgb)) << 8) | (quint32(qBlue(rgb)) << 16);
}

}  // namespace modFunctions
