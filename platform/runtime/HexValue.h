// The value of one hexadecimal digit, for every reader of percent escapes and
// hex-coded text (addresses, the masker's decoded view, workbook escapes).
// Either case of letter; any other unit is no digit.
#pragma once

#include <QChar>

namespace rt {

// 0-15 for '0'-'9', 'a'-'f' and 'A'-'F'; -1 for any other unit.
constexpr int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

}  // namespace rt
