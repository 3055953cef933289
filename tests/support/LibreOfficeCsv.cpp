/*
 * Turns a workbook into rows of text: soffice converts a copy of it to CSV in a temporary
 * directory, and a small parser splits the result into fields. read() runs the steps in order; a
 * failed copy, a timeout or a failed conversion records a test failure and returns no rows.
 * Profile, copy and output share the directory, which is removed when read() returns.
 */
#include "tests/support/LibreOfficeCsv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

namespace libreoffice_csv {

namespace {

// RFC 4180 fields: quoted ones may hold commas, quotes (doubled) and line
// breaks. One pass over the text.
std::vector<QStringList> parseCsv(const QString& text)
{
    std::vector<QStringList> rows;
    QStringList row;
    QString field;
    // any tells whether the current row has begun: text, a quote or a comma sets it, a line break
    // clears it. So "a,b\n" gives one row and no empty second one, while a blank line gives a row
    // with one empty field.
    bool quoted = false, any = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                field += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
            continue;
        }
        if (c == u'"') {
            quoted = true;
            any = true;
        } else if (c == u',') {
            row << field;
            field.clear();
            any = true;
        } else if (c == u'\n') {
            row << field;
            rows.push_back(row);
            row.clear();
            field.clear();
            any = false;
        } else if (c != u'\r') {
            field += c;
            any = true;
        }
    }
    if (any)
        rows.push_back(row << field);
    return rows;
}

}  // namespace

std::vector<QStringList> read(const QString& path)
{
    QTemporaryDir work;
    const QString profile = QUrl::fromLocalFile(work.filePath(QStringLiteral("profile"))).toString();
    // The fixed base name makes the converter write book.csv, the name opened below, whatever the
    // workbook was called.
    const QString copy = work.filePath(QStringLiteral("book.") + QFileInfo(path).suffix());
    if (!QFile::copy(path, copy)) {
        ADD_FAILURE() << "cannot copy " << path.toStdString();
        return {};
    }
    QProcess p;
    // 44,34,76: comma, double quote, UTF-8.
    p.start(QStringLiteral("soffice"), {QStringLiteral("-env:UserInstallation=") + profile, QStringLiteral("--headless"),
                                        QStringLiteral("--convert-to"),
                                        QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1"),
                                        QStringLiteral("--outdir"), work.path(), copy});
    if (!p.waitForFinished(180000)) {
        p.kill();
        p.waitForFinished(5000);
        ADD_FAILURE() << "soffice took too long";
        return {};
    }
    QFile csv(work.filePath(QStringLiteral("book.csv")));
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0 || !csv.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "soffice did not convert " << path.toStdString() << ": "
                      << p.readAllStandardError().toStdString();
        return {};
    }
    return parseCsv(QString::fromUtf8(csv.readAll()));
}

}  // namespace libreoffice_csv
