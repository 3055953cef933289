/*
 * Edits workbooks in a real LibreOffice and reports what it then shows, by way of a Python script
 * that talks to soffice over UNO. report() sends its jobs as one JSON line to the single Office of
 * the process and turns the answer line into one object per job; savedAs() is built on it with
 * "save:" edits, and expectSame() compares two such objects. The running script and its unread
 * output are the only state kept between calls. Requests are strictly one after another: each
 * waits for its answer before the next can be sent.
 */
#include "tests/support/LibreOfficeUno.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QElapsedTimer>
#include <QProcess>
#include <algorithm>
#include <optional>

namespace libreoffice_uno {

namespace {

// The script applies a job's edits in the order given, then recalculates and reports. Edits read
// "kind:sheet:argument" with 0-based indices, except "save:path". Rows or columns are removed from
// the highest index down, so "rows:Items:2,5" takes 5 first and 2 still names the row meant. A
// report holds "names" and "sheets", each sheet mapping "row,column" to a cell, with empty cells
// left out. An exception in one job makes the whole request answer with "error". Standard output
// must carry answers only, as the C++ side takes each line there for one.
const char* const kScript = R"PY(
import sys, os, re, json, time, subprocess, tempfile, shutil
import uno
from com.sun.star.beans import PropertyValue

def prop(name, value):
    p = PropertyValue(); p.Name = name; p.Value = value; return p

# LibreOffice keeps the part of a reference it could not move (B#REF!,
# $Items.#REF!2, SUM(B#REF!:B#REF!)); a file holds #REF! for it. Both read
# as #REF! here.
LOST = re.compile(r"(?:\$?'(?:[^']|'')*'\.|\$?[A-Za-z_][\w]*\.)?\$?[A-Z]{0,3}\$?#REF!\$?[0-9]*"
                  r"(?::\$?[A-Z]{0,3}\$?#REF!\$?[0-9]*)?")

def lost(formula):
    return LOST.sub("#REF!", formula)

def ends_with_parent():
    # soffice goes when this script goes, however it ends.
    import ctypes, signal
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG

def main():
    work = tempfile.mkdtemp(prefix="gm-uno-")
    pipe = "gm" + str(os.getpid())
    office = subprocess.Popen(["soffice", "-env:UserInstallation=file://" + work + "/profile", "--headless",
                               "--invisible", "--norestore", "--nologo", "--nodefault",
                               "--accept=pipe,name=%s;urp;" % pipe],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, preexec_fn=ends_with_parent)
    try:
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
        ctx = None
        # A fresh profile on a busy machine takes long to start: the wait is
        # a deadline on the clock, well inside the tests' own time limit.
        deadline = time.monotonic() + 240
        while time.monotonic() < deadline:
            try:
                ctx = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
                break
            except Exception:
                if office.poll() is not None:
                    raise SystemExit("soffice ended before it could be reached")
                time.sleep(0.1)
        if ctx is None:
            raise SystemExit("soffice could not be reached")
        desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
        # One request a line (a JSON list of jobs, each [path, edit...]),
        # one answer a line: {"reports": [...]} or {"error": why}. The
        # office serves every request until the input ends.
        for line in sys.stdin.buffer:
            if not line.strip():
                continue
            try:
                answer = {"reports": run(desktop, json.loads(line.decode("utf-8")))}
            except Exception:
                import traceback
                answer = {"error": traceback.format_exc()}
            sys.stdout.buffer.write(json.dumps(answer, sort_keys=True, ensure_ascii=False).encode("utf-8") + b"\n")
            sys.stdout.buffer.flush()
        try:
            desktop.terminate()
        except Exception:
            pass
    finally:
        try:
            office.wait(timeout=20)
        except Exception:
            office.kill()
            office.wait()
        shutil.rmtree(work, ignore_errors=True)

def run(desktop, jobs):
    reports = []
    for job in jobs:
        path, ops = job[0], job[1:]
        doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(os.path.abspath(path)), "_blank", 0,
                                           (prop("Hidden", True),))
        try:
            reports.append(report(doc, ops))
        finally:
            doc.close(True)
    return reports

def report(doc, ops):
    for op in ops:
        if op.startswith("save:"):
            # Saved as the spreadsheet program saves a workbook of
            # its own: every formula with its computed result.
            doc.calculateAll()
            doc.storeToURL(uno.systemPathToFileUrl(os.path.abspath(op[5:])),
                           (prop("FilterName", "Calc MS Excel 2007 XML"),))
            continue
        kind, sheet, indices = op.split(":", 2)
        sh = doc.Sheets.getByName(sheet)
        if kind == "type":
            # A text typed into a cell: "row,column:text".
            at, text = indices.split(":", 1)
            r, c = (int(x) for x in at.split(","))
            sh.getCellByPosition(c, r).setFormula(text)
            continue
        if kind == "enter":
            # A text entered as the keyboard enters it, read in the
            # user's locale: a cell of no format of its own takes
            # the one read from the text.
            at, text = indices.split(":", 1)
            r, c = (int(x) for x in at.split(","))
            sh.getCellByPosition(c, r).FormulaLocal = text
            continue
        if kind == "rename":
            # The sheet renamed, as a person renames its tab.
            sh.setName(indices)
            continue
        if kind == "insert":
            # A row inserted above the 0-based row, as a person inserts one.
            sh.Rows.insertByIndex(int(indices), 1)
            continue
        for i in sorted((int(x) for x in indices.split(",")), reverse=True):
            (sh.Rows if kind == "rows" else sh.Columns).removeByIndex(i, 1)
    doc.calculateAll()
    out = {"sheets": {}, "names": {}}
    formats = doc.NumberFormats
    for n in doc.Sheets.ElementNames:
        sh = doc.Sheets.getByName(n)
        cur = sh.createCursor(); cur.gotoEndOfUsedArea(False)
        rows, cols = cur.RangeAddress.EndRow + 1, cur.RangeAddress.EndColumn + 1
        cells = {}
        for r in range(rows):
            for c in range(cols):
                cell = sh.getCellByPosition(c, r)
                f = cell.getFormula()
                if f == "" and cell.getType().value == "EMPTY":
                    continue
                entry = {"formula": lost(f) if f.startswith("=") or f.startswith("{") else "",
                         "shown": cell.getString(),
                         "error": cell.getError(),
                         "format": formats.getByKey(cell.NumberFormat).FormatString,
                         "kind": cell.getType().value,
                         "value": cell.getValue()}
                arr = sh.getCellRangeByPosition(c, r, c, r).getArrayFormula()
                if arr:
                    entry["array"] = True
                try:
                    cf = cell.ConditionalFormat
                    entry["rules"] = [cf.getByIndex(k).getFormula1() for k in range(cf.getCount())]
                except Exception:
                    pass
                try:
                    v = cell.Validation
                    if v.Type.value != "ANY":
                        entry["validation"] = v.getFormula1()
                except Exception:
                    pass
                cells["%d,%d" % (r, c)] = entry
        out["sheets"][n] = cells
    for n in doc.NamedRanges.ElementNames:
        out["names"][n] = doc.NamedRanges.getByName(n).getContent()
    return out

main()
)PY";

}  // namespace

::testing::AssertionResult savedAs(const std::vector<std::pair<QString, QString>>& copies)
{
    // One job per copy, all in one request: each opens its source and stores it at the target, and
    // the source file itself is not written. report() returns nothing after a failure, so a
    // differing count means that the request failed; it has then already recorded a test failure
    // of its own.
    std::vector<Job> jobs;
    for (const auto& [from, to] : copies)
        jobs.push_back({from, {QStringLiteral("save:") + to}});
    if (report(jobs).size() != copies.size())
        return ::testing::AssertionFailure() << "LibreOffice did not save the workbooks";
    for (const auto& [from, to] : copies)
        if (!QFileInfo::exists(to))
            return ::testing::AssertionFailure() << "LibreOffice saved no " << to.toStdString();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult savedAs(const QString& from, const QStringList& to)
{
    // The source is paired with each target, so it is loaded afresh for each copy.
    std::vector<std::pair<QString, QString>> copies;
    for (const QString& path : to)
        copies.emplace_back(from, path);
    return savedAs(copies);
}

namespace {

// The office of this process: the script above, started at the first call
// and serving every later one, so a test pays one start of LibreOffice
// however many workbooks it has read; it ends with the application (or,
// after a request it could not serve, at once, so the next call starts a
// fresh one). Its soffice ends with it.
class Office {
public:
    static Office& instance()
    {
        // Created once and never deleted, so the post routine can still reach it when the
        // application object is destroyed. The routine must be a plain function pointer, which is
        // why its lambda captures nothing and goes through instance().
        static Office* office = [] {
            auto* made = new Office();
            qAddPostRoutine([] { Office::instance().stop(); });
            return made;
        }();
        return *office;
    }

    // The answer line to one request line; nullopt with *why when none came.
    std::optional<QByteArray> ask(const QByteArray& request, QString* why)
    {
        // True at the first call, after stop(), and when the script has ended by itself. Half a
        // line left by an earlier process would be glued to the front of the new one's first
        // answer, so the buffer is emptied first.
        if (process_.state() == QProcess::NotRunning) {
            buffer_.clear();
            // The system's own python3: the bridge is packaged for it.
            process_.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(kScript)});
            if (!process_.waitForStarted(30000)) {
                *why = QStringLiteral("python3 could not be started");
                return std::nullopt;
            }
        }
        // The line break ends the request for the script, so the request itself must hold none;
        // compact JSON escapes those inside strings.
        process_.write(request + '\n');
        QElapsedTimer clock;
        clock.start();
        // Five minutes, counted from the request. On a first call this includes the start of
        // soffice, for which the script allows itself up to 240 seconds.
        constexpr qint64 kLimitMs = 300000;
        qsizetype end;
        // Output arrives in pieces, so it is gathered until a line break shows up. The buffer is
        // searched before the process state is checked: a full answer read just as the script
        // ended is still used.
        while ((end = buffer_.indexOf('\n')) < 0) {
            if (process_.state() == QProcess::NotRunning || clock.elapsed() > kLimitMs) {
                // Taken before stop(), after which the process is no longer running and a timeout
                // would look like a crash.
                const bool late = process_.state() != QProcess::NotRunning;
                stop();
                *why = late ? QStringLiteral("LibreOffice took too long")
                            : QStringLiteral("LibreOffice through uno failed: ")
                                  + QString::fromUtf8(process_.readAllStandardError());
                return std::nullopt;
            }
            // Waits at most a second at a time, so that the state and the clock are looked at
            // again. With 299500 ms gone the wait is 501 ms.
            process_.waitForReadyRead(int(std::min<qint64>(1000, kLimitMs - clock.elapsed() + 1)));
            buffer_ += process_.readAllStandardOutput();
        }
        // Bytes after the line break stay for the next call: from "A\nB" the answer is "A" and "B"
        // remains.
        QByteArray line = buffer_.left(end);
        buffer_.remove(0, end + 1);
        return line;
    }

    // Ends the script (its input closed, then killed if it lingers).
    void stop()
    {
        if (process_.state() != QProcess::NotRunning) {
            // End of input ends the script's request loop; it then terminates soffice, waits up to
            // 20 seconds for it and removes the profile, which the 30 seconds below leave room
            // for. If the script has to be killed, soffice gets SIGTERM through the parent-death
            // signal it was started with.
            process_.closeWriteChannel();
            if (!process_.waitForFinished(30000)) {
                process_.kill();
                process_.waitForFinished(5000);
            }
        }
        buffer_.clear();
    }

private:
    QProcess process_;
    QByteArray buffer_;  // what it said past the last answer read
};

}  // namespace

// Reports come back in the order of the jobs, so a caller can match them by index. After a failure
// the result is empty and the calling test has failed.
std::vector<QJsonObject> report(const std::vector<Job>& jobs)
{
    QJsonArray request;
    for (const Job& job : jobs) {
        // A job becomes a flat list, its path first and its edits after it, such as
        // ["a.xlsx","rows:Items:2,5"].
        QJsonArray one{job.path};
        for (const QString& edit : job.edits)
            one.append(edit);
        request.append(one);
    }
    QString why;
    Office& office = Office::instance();
    const std::optional<QByteArray> line = office.ask(QJsonDocument(request).toJson(QJsonDocument::Compact), &why);
    if (!line) {
        ADD_FAILURE() << why.toStdString();
        return {};
    }
    // A line that is not JSON parses to an empty object, so it fails the check for "reports" below
    // and is itself printed as the message.
    const QJsonObject answer = QJsonDocument::fromJson(*line).object();
    if (answer.contains(QStringLiteral("error")) || !answer.value(QStringLiteral("reports")).isArray()) {
        // A fresh office for the next call: this one may be in any state.
        office.stop();
        ADD_FAILURE() << "LibreOffice through uno failed: "
                      << answer.value(QStringLiteral("error")).toString(QString::fromUtf8(*line)).toStdString();
        return {};
    }
    const QJsonArray all = answer.value(QStringLiteral("reports")).toArray();
    std::vector<QJsonObject> out;
    for (const auto& v : all)
        out.push_back(v.toObject());
    // A short list would no longer match the jobs by index, so none of it is handed out.
    if (out.size() != jobs.size()) {
        ADD_FAILURE() << "LibreOffice reported " << out.size() << " of " << jobs.size() << " workbooks";
        return {};
    }
    return out;
}

// What LibreOffice shows after its own edit (theirs) and in the workbook
// our statements wrote (ours): the same names, sheets, and in each cell the
// same formula, shown value, format, rules and validation.
void expectSame(const QJsonObject& theirs, const QJsonObject& ours)
{
    EXPECT_EQ(ours.value(QStringLiteral("names")), theirs.value(QStringLiteral("names")));
    const QJsonObject theirSheets = theirs.value(QStringLiteral("sheets")).toObject();
    const QJsonObject ourSheets = ours.value(QStringLiteral("sheets")).toObject();
    // Stops here on a difference, since the loop below looks up each sheet in both. Keys come
    // sorted, so the order of the tabs is not compared. Only this function is left; the calling
    // test runs on.
    ASSERT_EQ(ourSheets.keys(), theirSheets.keys());
    for (const QString& sheet : theirSheets.keys()) {
        const QJsonObject a = theirSheets.value(sheet).toObject(), b = ourSheets.value(sheet).toObject();
        // A reference LibreOffice could not move computes as an error in
        // both, though not always the same one: its own kept reference
        // (B#REF!) reads as #VALUE! in a sum where the file's #REF! reads
        // as #REF!. An error is compared as an error.
        const auto comparable = [](QJsonObject o) {
            // Two different error codes both become true and compare equal, while an error against
            // a cell without one still differs. Formula, format and the other entries stay in the
            // comparison. The object is passed by value, so the reports are not changed.
            if (o.value(QStringLiteral("error")).toInt() != 0) {
                o.insert(QStringLiteral("error"), true);
                o.remove(QStringLiteral("shown"));
            }
            return o;
        };
        // A cell missing from ours reads as an empty object and so differs from theirs. The second
        // loop finds the opposite case, a cell that theirs lacks.
        for (const QString& at : a.keys())
            EXPECT_EQ(comparable(b.value(at).toObject()), comparable(a.value(at).toObject()))
                << sheet.toStdString() << " " << at.toStdString() << "\nLibreOffice: "
                << QJsonDocument(a.value(at).toObject()).toJson(QJsonDocument::Compact).toStdString()
                << "\nours: " << QJsonDocument(b.value(at).toObject()).toJson(QJsonDocument::Compact).toStdString();
        for (const QString& at : b.keys())
            EXPECT_TRUE(a.contains(at)) << sheet.toStdString() << " " << at.toStdString() << " only in ours";
    }
}


}  // namespace libreoffice_uno
