/*
 * Traces each attachment as left out, then passes the rest of the message to the shell's mailto:
 * call and turns its yes or no into the code that EmailClient tests. The comma-joined lists serve
 * the error report alone.
 */
#include "shared/env/EmailOutlookExpress.h"

#include "errors/ExceptionHandler.h"
#include "platform/shell/Shell.h"
#include "shared/text/DictionaryUtils.h"

qint32 EmailOutlookExpress::SendMailWithOE(const QString& strSubject, const QString& strMessage,
                                           const QStringList& aRecips, const QStringList& aFiles)
{
    GM_TRY
    {
        for (const QString& file : aFiles)
            DictionaryUtils::Trace(QStringLiteral("Attachment left out of the mail composer: ") + file,
                                   QStringLiteral("Mapi"));
        return shell::openMailto(aRecips, strSubject, strMessage) ? 0 : 2;
    }
    GM_CATCH("EmailOutlookExpress.SendMailWithOE(strSubject,strMessage,aRecips,aFiles)", strSubject, strMessage,
             aRecips.join(u','), aFiles.join(u','))
}
