// Reading a run's text as a plain number for a user's column of numbers: any
// text is one pass, never a crash; a number read is finite, never a negative
// zero, and is what Qt's C-locale reading takes from the same digits, which
// it shows again to 15 significant digits without a digit lost; a text with
// anything but blanks, a sign, digits, one point and an exponent is no number.
// An ISO date read is a valid date written back as the same yyyy-mm-dd.
#include <QString>
#include <cmath>
#include <cstdlib>

#include "platform/workbook/ColumnKind.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const std::optional<QDateTime> date = wb::ColumnKind::isoDate(text))
        if (!date->isValid() || date->date().toString(QStringLiteral("yyyy-MM-dd")) != text.left(10))
            std::abort();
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
    // No digit lost: shown to 15 significant digits, it reads back the same.
    if (QByteArray::number(*number, 'g', 15).toDouble() != *number)
        std::abort();
    return 0;
}
