/*
 * Turns one message into an xdg-email call and maps how that process ended to a result code. A
 * failure code sends the same message on to EmailOutlookExpress, and a failure there raises. The
 * trace lines name MAPI steps, but the work between them is done by the composer process. The time
 * limit is shared by all instances.
 */
#include "shared/env/EmailClient.h"

#include "errors/ExceptionHandler.h"
#include "platform/process/ProcessRunner.h"
#include "shared/env/EmailOutlookExpress.h"
#include "shared/text/DictionaryUtils.h"

namespace {

constexpr int kSendLimitMs = 30000;
// Read at each send, so a change applies from the next send on.
int g_sendLimitMs = kSendLimitMs;
constexpr qint32 kGeneralFailure = 2;

void trace(const QString& line) { DictionaryUtils::Trace(line, QStringLiteral("Mapi")); }

// 0 when the composer has the message, kGeneralFailure otherwise.
qint32 sendThroughComposer(const QString& Recipient, const QString& Body, const QString& Subject,
                           const QString& FilePath)
{
    // xdg-email reads a bare argument that begins with '-' as an option and
    // knows no "--"; such an address goes the mailto: way only.
    if (Recipient.startsWith(u'-')) {
        trace(QStringLiteral("xdg-email was not given a recipient that begins with '-'"));
        // This code makes SendEmailWithAttachment go on to the mailto: route with the same
        // recipient.
        return kGeneralFailure;
    }
    const QString exe = process::ProcessRunner::findExecutable(QStringLiteral("xdg-email"));
    if (exe.isEmpty()) {
        trace(QStringLiteral("xdg-email was not found"));
        return kGeneralFailure;
    }
    process::ProcessRunner runner;
    // Subject, body and path are separate list items, so blanks or quotes in them need no escaping
    // here. With OnLimit::Leave a composer still open at the limit is reported as LeftRunning,
    // which counts as success below.
    const process::ProcessResult r = runner.run(
        exe,
        {QStringLiteral("--utf8"), QStringLiteral("--subject"), Subject, QStringLiteral("--body"), Body,
         QStringLiteral("--attach"), FilePath, Recipient},
        g_sendLimitMs, process::OnLimit::Leave);
    switch (r.outcome) {
    case process::ProcessResult::Outcome::Exited:
        if (r.exitCode == 0)
            return 0;
        trace(QStringLiteral("xdg-email ended with exit code ") + QString::number(r.exitCode));
        return kGeneralFailure;
    case process::ProcessResult::Outcome::LeftRunning:
        // Still open: the composer holds the message for the user.
        return 0;
    // Every outcome other than a normal exit or a process left running counts as a failure and
    // leads to the fallback.
    default:
        trace(QStringLiteral("xdg-email failed: ") + r.errorText);
        return kGeneralFailure;
    }
}

}  // namespace

bool EmailClient::IsMAPIInstalled()
{
    try {
        return !process::ProcessRunner::findExecutable(QStringLiteral("xdg-email")).isEmpty();
    } catch (...) {
        return false;
    }
}

void EmailClient::SendEmailWithAttachment(const QString& Recipient, QString& Body, const QString& Subject,
                                          const QString& FilePath, const QString& FileName, qint32& HWnd)
{
    // Body is extended before a route is tried, so the caller's string keeps the added tail even
    // when both routes fail.
    GM_TRY
    {
        // No logon exists on this side: it always succeeds.
        trace(QStringLiteral("After MAPILogon"));
        Body += QStringLiteral(" \r\n\r\n        ");
        trace(QStringLiteral("Before MAPIResolveName"));
        trace(QStringLiteral("After MAPIResolveName"));
        const qint32 result = sendThroughComposer(Recipient, Body, Subject, FilePath);
        trace(QStringLiteral("After MAPISendMail"));
        if (result != 0 && result != 1) {
            // Reached with 2, the one failure code of sendThroughComposer; the check would let a 1
            // pass as well. The fallback gets the body with its tail already added, and the file
            // path only so that it can be traced as left out.
            trace(QStringLiteral("Inside Result Check"));
            const qint32 fallback =
                EmailOutlookExpress().SendMailWithOE(Subject, Body, QStringList{Recipient}, QStringList{FilePath});
            if (fallback != 0 && fallback != 1) {
                trace(QStringLiteral("Inside Outlook express Result Check"));
                throw Failure(kBothClientsFailed, QStringLiteral("MapiClient.SendEmailWithAttachment"),
                              QStringLiteral("Error sending message from both MAPI Clients and Outlook Express. (")
                                  + QString::number(fallback) + u')');
            }
        }
        trace(QStringLiteral("After MAPILogoff"));
    }
    GM_CATCH("EmailClient.SendEmailWithAttachment(Recipient,Body,Subject,FilePath,FileName,HWnd)", Recipient, Body,
             Subject, FilePath, FileName, HWnd)
}

void EmailClient::setSendLimitForTests(int ms) { g_sendLimitMs = ms > 0 ? ms : kSendLimitMs; }
