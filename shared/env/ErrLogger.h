// Sends one error report to the configured report site as a form POST, or
// appends it as one line to dataRoot()/log.txt. Runs inside the error
// module's handling, so it never raises and never reports: a missing site,
// network or file only means no report arrives. Passwords in any value are
// masked. The send is bounded (10 s in total, 5 s to connect, an answer of
// at most 1 MiB); a send that fails is said in one line of log.txt.
#pragma once

#include <QString>

#include "platform/runtime/Export.h"

class GM_EXPORT ErrLogger {
public:
    // POSTs the ten values to <ErrorReportSite>/submiterror.aspx when the
    // option names an http or https site; otherwise does nothing.
    void LogErrorToWeb(const QString& appName, const QString& version, const QString& ActiveForm,
                       const QString& ErrNumber, const QString& ErrSource, const QString& Position,
                       const QString& ErrDescription, const QString& userInfo, const QString& platformInfo,
                       const QString& OtherInfo);
    // Appends 'MM/dd/yyyy HH:mm:ss, "appName", …' (ErrSource is not written)
    // and CR LF, UTF-8.
    void LogErrorToFile(const QString& appName, const QString& version, const QString& ActiveForm,
                        const QString& ErrNumber, const QString& ErrSource, const QString& Position,
                        const QString& ErrDescription, const QString& platformInfo, const QString& OtherInfo);

    // LogErrorToWeb through a fresh logger: the web reporter each
    // deliverable installs in its own copy of the error module.
    static void ReportToWeb(const QString& appName, const QString& version, const QString& ActiveForm,
                            const QString& ErrNumber, const QString& ErrSource, const QString& Position,
                            const QString& ErrDescription, const QString& userInfo, const QString& platformInfo,
                            const QString& OtherInfo);

    // Replaces the send's limits; values <= 0 restore 10,000 and 5,000 ms.
    static void setLimitsForTests(int totalMs, int connectMs);
};
