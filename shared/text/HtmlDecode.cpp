#include "shared/text/HtmlDecode.h"

#include "errors/ExceptionHandler.h"

QString htmlDecode(const QString& text)
{
    GM_TRY {
        // Every entity starts with "&": without one there is nothing to replace.
        if (!text.contains(u'&'))
            return text;
        QString out = text;
        out.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "), Qt::CaseInsensitive);
        out.replace(QStringLiteral("&amp;"), QStringLiteral("&"), Qt::CaseInsensitive);
        out.replace(QStringLiteral("&gt;"), QStringLiteral(">"), Qt::CaseInsensitive);
        out.replace(QStringLiteral("&lt;"), QStringLiteral("<"), Qt::CaseInsensitive);
        out.replace(QStringLiteral("&quot;"), QStringLiteral("\""), Qt::CaseInsensitive);
        return out;
    }
    GM_CATCH("HttpUtility.HTMLDecode(text)", text)
}
