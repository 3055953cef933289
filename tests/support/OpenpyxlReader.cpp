/*
 * Runs a python script that prints each row as one line of JSON, and parses those lines into cells
 * while the process is still writing. The sheet counts as read only once python3 has exited with
 * code 0.
 */
#include "tests/support/OpenpyxlReader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QProcess>

namespace openpyxl_reader {

namespace {

// One JSON array per row on its own line: memory stays per row on both sides.
const char* const kScript = R"PY(
import json, sys
import openpyxl
wb = openpyxl.load_workbook(sys.argv[1], read_only=True)
ws = wb[sys.argv[2]] if sys.argv[2] else wb.worksheets[0]
out = sys.stdout
for row in ws.iter_rows(values_only=True):
    out.write(json.dumps([None if v is None else (v if isinstance(v, str) else str(v)) for v in row]))
    out.write("\n")
)PY";

}  // namespace

Sheet read(const QString& path, const QString& sheet, int timeoutMs)
{
    Sheet out;
    QProcess python;
    // The system's own python3: the packaged openpyxl lives there.
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromUtf8(kScript), path, sheet});
    if (!python.waitForStarted(10000)) {
        out.error = QStringLiteral("python3 did not start");
        return out;
    }
    QByteArray pending;
    // Turns each complete line in pending into a row and keeps the rest: ["a"] with its newline,
    // then ["b, gives one row and leaves ["b for the next chunk. json.dumps escapes line breaks
    // inside a cell, so a newline byte always ends a row.
    const auto take = [&] {
        qsizetype from = 0;
        for (qsizetype nl = pending.indexOf('\n'); nl >= 0; nl = pending.indexOf('\n', from)) {
            const QJsonArray cells = QJsonDocument::fromJson(pending.mid(from, nl - from)).array();
            std::vector<Cell> row;
            row.reserve(size_t(cells.size()));
            for (const QJsonValue& v : cells)
                row.push_back(v.isNull() ? Cell{} : Cell{true, v.toString()});
            out.rows.push_back(std::move(row));
            from = nl + 1;
        }
        pending.remove(0, from);
    };
    while (python.state() != QProcess::NotRunning) {
        // A wait also returns false when the process exits, so the state is asked again to tell
        // that from a timeout. The limit applies to each wait for output.
        if (!python.waitForReadyRead(timeoutMs) && python.state() != QProcess::NotRunning) {
            python.kill();
            python.waitForFinished(5000);
            out.error = QStringLiteral("openpyxl took longer than the limit");
            return out;
        }
        pending += python.readAllStandardOutput();
        take();
    }
    // Output that arrived together with the exit is still buffered here.
    pending += python.readAllStandardOutput();
    take();
    if (python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
        out.error = QString::fromUtf8(python.readAllStandardError());
        return out;
    }
    out.ok = true;
    return out;
}

QStringList column(const Sheet& sheet, int column, int from)
{
    QStringList out;
    // A short row or an absent cell gives a null string, so the result keeps one entry per row.
    for (size_t r = size_t(from); r < sheet.rows.size(); ++r) {
        const auto& row = sheet.rows[r];
        out << (size_t(column) < row.size() && row[size_t(column)].present ? row[size_t(column)].text : QString());
    }
    return out;
}

}  // namespace openpyxl_reader
