/*
 * Runs five replacements in turn over the whole text, each working on the result of the one
 * before.
 */
#include "shared/text/HtmlDecode.h"

#include "errors/ExceptionHandler.h"
#include "shared/text/TextReplace.h"

QString htmlDecode(const QString& text)
{
    GM_TRY {
        // Every entity starts with "&": without one there is nothing to replace.
        if (!text.contains(u'&'))
            return text;
        QString out = text;
        const auto decode = [&out](const QString& entity, const QString& character) {
            // The order shows in the result: "&amp;nbsp;" ends as "&nbsp;", because the blank step
            // has already run when the ampersand appears.
            out = replaceAll(out, entity, character, Qt::CaseInsensitive);
        };
        decode(QStringLiteral("&nbsp;"), QStringLiteral(" "));
        decode(QStringLiteral("&amp;"), QStringLiteral("&"));
        decode(QStringLiteral("&gt;"), QStringLiteral(">"));
        decode(QStringLiteral("&lt;"), QStringLiteral("<"));
        decode(QStringLiteral("&quot;"), QStringLiteral("\""));
        return out;
    }
    GM_CATCH("HttpUtility.HTMLDecode(text)", text)
}
