/*
 * Maps the raw text of type, maxlength and method attributes to the value a page would read, with
 * a default in place of an error for absent or unusable text. No state is kept, and the functions
 * for keywords compare without regard to ASCII case and answer in lower case.
 */
#include "platform/html/AttributeRules.h"

#include <limits>

#include "platform/html/HtmlDocument.h"

namespace html {

namespace {

// The HTML rules for parsing a non-negative integer; nullopt when the text
// is no such number or does not fit 32 bits.
std::optional<qint32> parseNonNegative(const QString& s)
{
    qsizetype i = 0;
    while (i < s.size() && isAsciiWhite(s[i]))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) {
        negative = s[i] == u'-';
        ++i;
    }
    if (i >= s.size() || s[i] < u'0' || s[i] > u'9')
        return std::nullopt;
    qint64 value = 0;
    // Stops at the first character that is no digit and ignores the rest, so "12px" gives 12.
    for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) {
        value = value * 10 + (s[i].unicode() - u'0');
        // Checked after each digit, so the 64-bit value cannot overflow however many digits
        // follow: 2147483647 passes, 2147483648 ends here.
        if (value > std::numeric_limits<qint32>::max())
            return std::nullopt;
    }
    // "-0" is accepted as 0; other negative numbers are refused.
    if (negative && value != 0)
        return std::nullopt;
    return qint32(value);
}

}  // namespace

QString inputType(const std::optional<QString>& typeAttr)
{
    if (typeAttr) {
        const QString lower = asciiLower(*typeAttr);
        for (const char* known :
             {"text", "password", "checkbox", "radio", "submit", "reset", "file", "hidden", "image", "button"}) {
            if (lower == QLatin1String(known))
                return lower;
        }
    }
    return QStringLiteral("text");
}

QString buttonType(const std::optional<QString>& typeAttr)
{
    if (typeAttr) {
        const QString lower = asciiLower(*typeAttr);
        if (lower == QLatin1String("reset") || lower == QLatin1String("button"))
            return lower;
    }
    return QStringLiteral("submit");
}

qint32 maxLength(const std::optional<QString>& maxLengthAttr)
{
    if (!maxLengthAttr)
        return std::numeric_limits<qint32>::max();
    return parseNonNegative(*maxLengthAttr).value_or(std::numeric_limits<qint32>::max());
}

QString formMethod(const std::optional<QString>& methodAttr)
{
    if (methodAttr && asciiEqualsIgnoreCase(*methodAttr, u"post"))
        return QStringLiteral("post");
    return QStringLiteral("get");
}

}  // namespace html
