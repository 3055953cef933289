/*
 * Converts a workbook to CSV with a headless soffice and returns the text split into lines.
 * Profile and output live in a temporary folder that disappears on return, so the text is read
 * before that. Failures leave ok unset by this code and put a reason in error.
 */
#include "tests/support/OfficeReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

namespace office_reader {

Csv firstSheet(const QString& path, int timeoutMs)
{
    Csv out;
    QTemporaryDir work;
    if (!work.isValid()) {
        out.error = QStringLiteral("no scratch folder for the converter");
        return out;
    }
    // A profile of its own: no first-start dialogs, no lock on the user's, and
    // two conversions at once do not meet.
    const QString profile = QUrl::fromLocalFile(work.filePath(QStringLiteral("profile"))).toString();
    const QString outDir = work.filePath(QStringLiteral("out"));
    QDir().mkpath(outDir);
    QProcess soffice;
    soffice.setProcessChannelMode(QProcess::MergedChannels);
    soffice.start(QStringLiteral("soffice"), {QStringLiteral("-env:UserInstallation=") + profile,
                                              QStringLiteral("--headless"), QStringLiteral("--convert-to"),
                                              QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76"),
                                              QStringLiteral("--outdir"), outDir, path});
    if (!soffice.waitForStarted(10000)) {
        out.error = QStringLiteral("soffice did not start (libreoffice-calc-nogui is installed by scripts/setup)");
        return out;
    }
    if (!soffice.waitForFinished(timeoutMs)) {
        // Waits after the kill so that the process has ended before its folder is deleted.
        soffice.kill();
        soffice.waitForFinished(5000);
        out.error = QStringLiteral("soffice took longer than %1 ms").arg(timeoutMs);
        return out;
    }
    const QString said = QString::fromUtf8(soffice.readAll());
    // soffice names the result after the input without its last suffix: "a.b.xlsx" becomes
    // "a.b.csv".
    QFile csv(QDir(outDir).filePath(QFileInfo(path).completeBaseName() + QStringLiteral(".csv")));
    if (soffice.exitCode() != 0 || !csv.open(QIODevice::ReadOnly)) {
        out.error = QStringLiteral("soffice made no CSV (exit %1): %2").arg(soffice.exitCode()).arg(said);
        return out;
    }
    QString text = QString::fromUtf8(csv.readAll());
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Drops one closing newline, which would otherwise add an empty row. Quoted fields are not
    // parsed, so a line break inside a cell splits its row.
    if (text.endsWith(u'\n'))
        text.chop(1);
    out.rows = text.split(u'\n');
    out.ok = true;
    return out;
}

}  // namespace office_reader
