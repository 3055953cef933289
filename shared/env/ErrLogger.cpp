/*
 * Delivers an error report to a web page, with a local log file as the place to note a failed
 * delivery. LogErrorToWeb finds the page address, packs the values into an XML text that WebForm
 * loads, and submits the form under shortened transport limits. If the submission raises a
 * Failure, it calls LogErrorToFile with the reason in place of the description. Each path swallows
 * its exceptions, since an error raised here would come up while another is being handled.
 */
#include "shared/env/ErrLogger.h"

#include <QFile>
#include <QUrl>
#include <memory>

#include "platform/http/HttpSettings.h"
#include "platform/paths/Paths.h"
#include "platform/runtime/Date.h"
#include "platform/runtime/Failure.h"
#include "platform/runtime/MaskPasswords.h"
#include "shared/http/HttpClient.h"
#include "shared/http/WebForm.h"
#include "shared/rulesdb/SettingsOptionSource.h"
#include "shared/uri/HttpUtility.h"

namespace {

constexpr int kTotalMs = 10000;
constexpr qint64 kReplyLimit = qint64(1) << 20;
constexpr int kConnectMs = 5000;
// The limits in force, read when a LimitScope is built, so a change applies from the next send on.
int g_totalMs = kTotalMs;
int g_connectMs = kConnectMs;

// Restores the thread's transport limits however the send ends.
class LimitScope {
public:
    // Copies the settings before changing them. The destructor writes back just the two fields set
    // here, so other changes made to the settings during the send remain.
    LimitScope() : saved_(http::httpSettings())
    {
        http::httpSettings().totalTimeoutMs = g_totalMs;
        http::httpSettings().connectTimeoutMs = g_connectMs;
    }
    ~LimitScope()
    {
        http::httpSettings().totalTimeoutMs = saved_.totalTimeoutMs;
        http::httpSettings().connectTimeoutMs = saved_.connectTimeoutMs;
    }
    // A copy would write the saved values back a second time, at the end of its own life.
    LimitScope(const LimitScope&) = delete;
    LimitScope& operator=(const LimitScope&) = delete;

private:
    http::HttpSettings saved_;
};

// The report page, or "" when no usable site is configured.
QString reportAddress()
{
    QString site;
    try {
        site = SettingsOptionSource().getOption(QStringLiteral("ErrorReportSite")).toString().trimmed();
    } catch (...) {
        // With no address the web report is dropped without a log line.
        return {};
    }
    // Strict mode rejects a malformed address instead of repairing it, so a bad option counts as
    // no site.
    const QUrl url(site, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        return {};
    // Removes every trailing slash so that the join has exactly one: a site ending in "/app//"
    // gives "/app/submiterror.aspx".
    while (site.endsWith(u'/'))
        site.chop(1);
    return site + QStringLiteral("/submiterror.aspx");
}

// Pads to two digits: 7 becomes "07", 12 stays "12".
QString two(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

}  // namespace

void ErrLogger::LogErrorToWeb(const QString& appName, const QString& version, const QString& ActiveForm,
                              const QString& ErrNumber, const QString& ErrSource, const QString& Position,
                              const QString& ErrDescription, const QString& userInfo,
                              const QString& platformInfo, const QString& OtherInfo)
{
    try {
        const QString action = reportAddress();
        if (action.isEmpty())
            return;
        // Holds pointers to the arguments, not copies; they stay valid because the table is used
        // within this call. The names are the form fields the report page receives.
        const std::pair<const char*, const QString*> vars[] = {
            {"appName", &appName},         {"version", &version},
            {"activeForm", &ActiveForm},   {"errNumber", &ErrNumber},
            {"errSource", &ErrSource},     {"position", &Position},
            {"errDescription", &ErrDescription}, {"userInfo", &userInfo},
            {"platformInfo", &platformInfo}, {"otherInfo", &OtherInfo}};
        QString xml = QStringLiteral("<formvars>");
        // Masking comes first so that it sees the raw text, before encoding changes characters in
        // it. The values stand between apostrophes, so the XML relies on EncodeXmlValue to keep an
        // apostrophe from ending one early.
        for (const auto& [name, value] : vars) {
            xml += QStringLiteral("<ctrl name='") + HttpUtility::EncodeXmlValue(QString::fromLatin1(name))
                   + QStringLiteral("' val='") + HttpUtility::EncodeXmlValue(maskPasswords(*value))
                   + QStringLiteral("' />");
        }
        xml += QStringLiteral("</formvars>");

        WebForm form;
        form.setMethod(QStringLiteral("POST"));
        form.setAction(action);
        form.LoadFormVariablesFromXML(xml, false);
        // Must be a named object that outlives SubmitForm; a temporary would put the old limits
        // back at once. It also restores them when an exception leaves the block.
        LimitScope limits;
        const auto client = std::make_shared<HttpClient>();
        // The report page's answer is never read: a small one is all it
        // may bring, so an endless answer costs this much and no more.
        client->setBodyLimit(kReplyLimit);
        // Only a Failure earns a log line; other exceptions fall through to the outer handler and
        // leave no trace.
        try {
            client->SubmitForm(form, false);
        } catch (const Failure& f) {
            // Said where a report that cannot go out is kept: one line in
            // log.txt (the failure's first line, not the report it carries),
            // never a report of its own.
            QString why = f.description();
            // Cuts at the first CR or LF, so "Timed out\r\nmore" is logged as "Timed out".
            for (qsizetype i = 0; i < why.size(); ++i) {
                if (why.at(i) == u'\r' || why.at(i) == u'\n') {
                    why.truncate(i);
                    break;
                }
            }
            // The reason takes the place of the original description, and the other information is
            // left empty. The remaining values are passed on unmasked; LogErrorToFile masks them
            // itself.
            LogErrorToFile(appName, version, ActiveForm, ErrNumber, ErrSource, Position,
                           QStringLiteral("The error report could not be sent to ") + action + QStringLiteral(": ") + why,
                           platformInfo, QString());
        }
    } catch (...) {
    }
}

void ErrLogger::LogErrorToFile(const QString& appName, const QString& version, const QString& ActiveForm,
                               const QString& ErrNumber, const QString& /*ErrSource*/, const QString& Position,
                               const QString& ErrDescription, const QString& platformInfo,
                               const QString& OtherInfo)
{
    try {
        QString folder = paths::dataRoot();
        if (folder.isEmpty())
            return;
        const QString path = folder.endsWith(u'/') ? folder + QStringLiteral("log.txt")
                                                   : folder + QStringLiteral("/log.txt");
        // Taken once, so that all parts of the stamp belong to the same moment. The parts are
        // padded by hand, which keeps the format independent of the locale: month 3 gives "03".
        const Date now = Date::now();
        QString line = two(now.month()) + u'/' + two(now.day()) + u'/'
                       + QStringLiteral("%1").arg(now.year(), 4, 10, QLatin1Char('0')) + u' ' + two(now.hour())
                       + u':' + two(now.minute()) + u':' + two(now.second());
        for (const QString* v : {&appName, &version, &ActiveForm, &ErrNumber, &Position, &ErrDescription,
                                 &platformInfo, &OtherInfo})
            line += QStringLiteral(", \"") + maskPasswords(*v) + u'"';
        line += QStringLiteral("\r\n");
        QFile f(path);
        // Append mode creates the file when it is missing and otherwise adds at its end.
        if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
        // Comes before the write so that the permissions are set before the text of this report is
        // in the file. It is repeated on each append, so an older file is covered too.
        paths::restrictToOwner(path);
        f.write(line.toUtf8());
        f.close();
    } catch (...) {
    }
}

void ErrLogger::setLimitsForTests(int totalMs, int connectMs)
{
    g_totalMs = totalMs > 0 ? totalMs : kTotalMs;
    g_connectMs = connectMs > 0 ? connectMs : kConnectMs;
}

void ErrLogger::ReportToWeb(const QString& appName, const QString& version, const QString& ActiveForm,
                            const QString& ErrNumber, const QString& ErrSource, const QString& Position,
                            const QString& ErrDescription, const QString& userInfo, const QString& platformInfo,
                            const QString& OtherInfo)
{
    ErrLogger().LogErrorToWeb(appName, version, ActiveForm, ErrNumber, ErrSource, Position, ErrDescription, userInfo,
                              platformInfo, OtherInfo);
}
