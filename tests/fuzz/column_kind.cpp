// Reading a run's text as a plain number for a user's column of numbers: any
// text is one pass, never a crash; a number read is finite, never a negative
// zero, and is what Qt's C-locale reading takes from the same digits; a text with
// anything but blanks, a sign, digits, one point and an exponent is no number.
#include <QString>
#include <cmath>
#include <cstdlib>

#include "platform/workbook/ColumnKind.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<double> number = wb::ColumnKind::plainNumber(text);
    if (!number)
        return 0;
    if (!std::isfinite(*number) || std::signbit(*number) != (*number < 0))
        std::abort();
    QString digits;
    for (const QChar c : text) {
        const bool allowed = (c >= u'0' && c <= u'9') || c == u'.' || c == u'e' || c == u'E' || c == u'+' || c == u'-';
        if (!allowed && c != u' ')
            std::abort();
        if (allowed)
            digits += c;
    }
    const QByteArray ascii = (digits.startsWith(u'+') ? digits.mid(1) : digits).toLatin1();
    bool ok = false;
    const double expected = ascii.toDouble(&ok);
    if (!ok)
        std::abort();
    if (expected != *number && !(expected == 0 && *number == 0))
        std::abort();
    return 0;
}
