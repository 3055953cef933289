/*
 * Splits a command line in one pass from left to right. CL_Get first counts the quotes of the
 * whole text, then cuts at blanks, and uses the same count on each piece to see whether a blank
 * lies inside quotes. Each piece goes through CL_AddItem, which strips the quotes and relies on
 * the single empty element CL_Get starts with.
 */
#include "editor/shell/CmdLineParser.h"

#include "errors/ExceptionHandler.h"
#include "platform/runtime/StringFunctions.h"

namespace CmdLineParser {

namespace {
const QString kQuote = QStringLiteral("\"");
const QString kBlank = QStringLiteral(" ");
}  // namespace

void CL_Get(QStringList& tokens, const QString& commandLine)
{
    GM_TRY {
        tokens = QStringList{QString()};
        const QString& text = commandLine;
        if (CL_CountChar(text, kQuote) % 2 != 0)
            return;
        // Positions are 1-based, as rt::InStr and rt::Mid count them.
        qsizetype start = 1;
        for (;;) {
            const qsizetype blank = rt::InStr(start, text, kBlank);
            if (blank == 0)
                break;
            qsizetype end = blank;
            QString token = rt::Mid(text, start, end - start);
            // For a "b c" d the second piece is first cut at the blank as "b, with one quote. The
            // search from that blank finds the closing quote at 7, so end becomes 8 and the token
            // is "b c".
            if (CL_CountChar(token, kQuote) % 2 != 0) {
                // The whole text holds an even number of quotes, so a closing
                // one follows the blank.
                end = rt::InStr(blank, text, kQuote) + 1;
                token = rt::Mid(text, start, end - start);
            }
            CL_AddItem(tokens, token);
            start = end + 1;
        }
        if (start <= text.size())
            CL_AddItem(tokens, rt::Mid(text, start));
    }
    GM_CATCH("CmdLineParser.CL_Get(sCLParam)", tokens.join(QLatin1Char(' ')))
}

// An empty first element counts as unused, so leading blanks add nothing, while two blanks after a
// token add an empty element.
void CL_AddItem(QStringList& tokens, const QString& newString)
{
    GM_TRY {
        if (tokens.isEmpty())
            tokens.append(QString());
        if (!tokens.first().isEmpty())
            tokens.append(QString());
        QString item = newString;
        if (item.size() >= 2 && item.startsWith(QLatin1Char('"')) && item.endsWith(QLatin1Char('"')))
            item = item.mid(1, item.size() - 2);
        tokens.last() = item;
    }
    GM_CATCH("CmdLineParser.CL_AddItem(sCLParam,sNewString)", tokens.join(QLatin1Char(' ')), newString)
}

qint32 CL_CountChar(const QString& sInput, const QString& sChar)
{
    GM_TRY {
        if (sChar.isEmpty())
            return 0;
        qint32 count = 0;
        qsizetype position = 1;
        for (;;) {
            const qsizetype found = rt::InStr(position, sInput, sChar);
            if (found == 0)
                return count;
            ++count;
            // Steps past the whole match, so "aa" is counted twice in "aaaa", not three times.
            position = found + sChar.size();
        }
    }
    GM_CATCH("CmdLineParser.CL_CountChar(sInput,sChar)", sInput, sChar)
}

}  // namespace CmdLineParser
