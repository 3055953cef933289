#include "tests/support/OpenpyxlScript.h"

#include <gtest/gtest.h>

#include <QProcess>

namespace openpyxl_script {

namespace {

const char* const kUserBook = R"PY(
import sys, openpyxl
from openpyxl.styles import Font, PatternFill
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Sheet1"
ws["A1"] = "Totals"
ws["A1"].font = Font(bold=True)
ws.merge_cells("A1:C1")
ws["A2"] = 3
ws["B2"] = 2.5
ws["C2"] = "=A2*B2"
ws["C2"].fill = PatternFill("solid", fgColor="FFFF00")
)PY";

}  // namespace

QByteArray run(const QString& script, const QStringList& args)
{
    QProcess p;
    // The system's own python3: the packaged openpyxl lives there.
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args);
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished(5000);
        ADD_FAILURE() << "python3 took too long";
        return {};
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        ADD_FAILURE() << "python3 failed: " << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}

void makeUserBook(const QString& path, const char* more)
{
    run(QString::fromUtf8(kUserBook) + QString::fromUtf8(more) + QStringLiteral("\nwb.save(sys.argv[1])\n"), {path});
}

}  // namespace openpyxl_script
