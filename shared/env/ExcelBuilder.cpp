/*
 * Writes example workbooks whose List column holds one request for each row, and turns existing
 * spreadsheets into .xlsx files. The two list builders fill a single sheet in memory, write it out
 * last and return the SELECT statement that reads the List column. With formulas, each request is
 * put together from cells of its own row, and formulaOf derives the formula and its cached text
 * from one list of pieces. SaveFileAsStdExcel copies a file that already is .xlsx or has
 * LibreOffice convert it, and both ways end in replaceWithCopy.
 */
#include "shared/env/ExcelBuilder.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <vector>

#include "errors/ExceptionHandler.h"
#include "platform/data/ConnectionString.h"
#include "platform/paths/Paths.h"
#include "platform/process/ProcessRunner.h"
#include "platform/pump/EventPump.h"
#include "platform/shell/Shell.h"
#include "platform/workbook/ColumnName.h"
#include "platform/workbook/Workbook.h"
#include "platform/prompt/WaitWindow.h"
#include "platform/workbook/WorkbookFileLock.h"
#include "shared/uri/HttpUtility.h"
#include "shared/webpage/ResponseWebForm.h"
#include "shared/webpage/WebCtrls.h"

namespace {

constexpr int kConversionLimitMs = 120000;
// Read at each conversion, so a change applies from the next one on.
int g_conversionLimitMs = kConversionLimitMs;
constexpr double kListColumnWidth = 71.7;
constexpr double kOtherColumnWidth = 19.7;
constexpr int kSampleRows = 5;

// One piece of a List formula: a text literal, or a reference to a cell of
// the same row (whose value the piece contributes to the cached result).
struct Piece {
    bool isReference = false;
    QString text;    // the literal, or the column letters
    QString value;   // what the piece contributes to the result
};

// The formula and its cached result, built from the same pieces so they
// cannot disagree. Neighbouring literals are joined.
wb::Formula formulaOf(const std::vector<Piece>& pieces, int row)
{
    QStringList terms;
    QString result;
    QString literal;
    bool inLiteral = false;
    // Closes the literal collected so far. A quote inside a formula string has to be doubled, so
    // a"b becomes "a""b". The flag, not the text's length, tells whether a literal is open, so an
    // empty one still yields a term.
    auto flush = [&] {
        if (inLiteral)
            terms << u'"' + QString(literal).replace(u'"', QStringLiteral("\"\"")) + u'"';
        literal.clear();
        inLiteral = false;
    };
    // For row 2, a reference to B with value u, the text ?q= and a reference to C with value a
    // give the formula B2&"?q="&C2 and the result u?q=a.
    for (const Piece& p : pieces) {
        result += p.value;
        if (p.isReference) {
            flush();
            terms << p.text + QString::number(row);
        } else {
            literal += p.text;
            inLiteral = true;
        }
    }
    // Adds a literal that ends the list, such as a closing tag; without this the formula would
    // lack text that the cached result has.
    flush();
    return wb::Formula{terms.join(u'&'), result};
}

// The value must be the text that the caller also puts into that cell, or the cached result will
// differ from what a recalculation shows.
Piece reference(const QString& column, const QString& value) { return Piece{true, column, value}; }
Piece text(const QString& literal) { return Piece{false, literal, literal}; }

QString sampleTerm(int row)
{
    // Five rows in succession hit all five remainders, so each term appears once in a list. With a
    // header the rows are 2 to 6, which starts at case 2 and ends at case 1.
    switch (row % 5) {
    case 0:
        return QStringLiteral("%22automate+form+submit%22");
    case 1:
        return QStringLiteral("web \"screen scraping\"");
    case 2:
        return QStringLiteral("quillmoor");
    case 3:
        return QStringLiteral("web data extraction");
    default:
        return QStringLiteral("\"web scraping\"");
    }
}

QString selectFor(bool UseColumnHeaders)
{
    // The sheet in the statement must match sheetName(). Without a header row the Jet driver names
    // the first column F1, so the choice must also match the HDR setting in the connection string.
    return UseColumnHeaders ? QStringLiteral("SELECT List FROM [File_List$]") : QStringLiteral("SELECT F1 FROM [File_List$]");
}

bool holdsXlsx(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // The four bytes open a ZIP archive, which is what an .xlsx file is. This cheap test spares
    // other formats the full read; a ZIP that is no workbook is expected to fail in that read. The
    // file's extension plays no part.
    const QByteArray head = f.read(4);
    if (!head.startsWith("PK\x03\x04"))
        return false;
    try {
        wb::Workbook book;
        book.read(path);
        return true;
    } catch (...) {
        return false;
    }
}

// Replaces dest with a copy of src, through a temporary file beside dest
// renamed over it in one step: until then dest is untouched, and a failure
// leaves it as it was. The copy is created with mode 0666 for the umask to
// narrow, so it gets the mode a new file of the user's gets.
bool replaceWithCopy(const QString& src, const QString& dest)
{
    // The workbook's writer's lock, as every write of a workbook holds it:
    // a file another program has open, or one another writer of ours holds
    // past the wait, is left as it is. A window that asked for the copy
    // stays live while it waits (pending events run between two tries), and
    // a wait that lasts shows a window that can cancel it; nothing is
    // written before the lock is held, so a cancelled copy leaves dest as
    // it was.
    wb::WorkbookFileLock::Refusal why = wb::WorkbookFileLock::Refusal::None;
    QString refusal;
    const prompt::WaitWindow wait(wb::WorkbookFileLock::waitingText(dest), QStringLiteral("Copy"));
    // The returned lock is kept in a local until the function ends, so it covers both the copying
    // and the rename.
    const auto held = wb::WorkbookFileLock::take(dest, wb::WorkbookFileLock::waitMs(), &why, &refusal, [&wait] {
        pump::EventPump::instance().pumpOnce();
        return wait.stillWanted();
    });
    if (!held)
        return false;
    QFile in(src);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QString tempName;
    // The temporary file is made in the folder of dest because rename cannot move a file across
    // file systems.
    const int fd = paths::createNewFile(QFileInfo(dest).absolutePath() + QStringLiteral("/.gm-xlsx-"), &tempName);
    if (fd < 0)
        return false;
    const QByteArray temp = QFile::encodeName(tempName);
    bool ok = true;
    while (ok && !in.atEnd()) {
        const QByteArray chunk = in.read(1 << 16);
        // An empty chunk before the end of the file means that the read failed.
        ok = !chunk.isEmpty();
        for (qsizetype done = 0; ok && done < chunk.size();) {
            // A write may take fewer bytes than offered: if 40000 of 65536 go out, the next call
            // offers the remaining 25536. An interrupted call is tried again, and a return of zero
            // counts as a failure so that the loop cannot spin.
            const ssize_t n = ::write(fd, chunk.constData() + done, size_t(chunk.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            ok = n > 0;
            done += n > 0 ? n : 0;
        }
    }
    // The close stands first in the condition so that it also runs after a failed copy. Its own
    // result matters because a delayed write error may show up only here.
    ok = ::close(fd) == 0 && ok;
    // Reached with ok only when all bytes were written and the file closed cleanly. Otherwise, or
    // when the rename fails, the temporary file is removed so that none is left beside dest.
    if (ok && ::rename(temp.constData(), QFile::encodeName(dest).constData()) == 0)
        return true;
    ::unlink(temp.constData());
    return false;
}

}  // namespace

QString ExcelBuilder::sheetName() { return QStringLiteral("File_List"); }

QString ExcelBuilder::searchPage() { return QStringLiteral("https://www.example.com/search"); }

void ExcelBuilder::setConversionLimitForTests(int ms) { g_conversionLimitMs = ms > 0 ? ms : kConversionLimitMs; }

QString ExcelBuilder::GetExcelCnStr(const QString& FilePath, bool UseColumnHeaders)
{
    // The path is quoted so that a semicolon in it does not end the entry. Extended Properties
    // stands in double quotes for the same reason, as its value contains semicolons. HDR decides
    // whether the first row is taken as column names.
    GM_TRY
    {
        return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + db::ConnectionString::braceQuote(FilePath)
               + QStringLiteral(";Extended Properties=\"Excel 8.0;")
               + (UseColumnHeaders ? QStringLiteral("HDR=Yes;") : QStringLiteral("HDR=No;"))
               + QStringLiteral("\";Persist Security Info=False");
    }
    GM_CATCH("ExcelBuilder.GetExcelCnStr(FilePath,UseColumnHeaders)", FilePath, UseColumnHeaders)
}

// Fits a sheet named SHEET1 read without a header row; the lists built here use another sheet name
// and get their statement from selectFor.
QString ExcelBuilder::GetDefaultSelectStatement() { return QStringLiteral("SELECT [F1] FROM [SHEET1$]"); }

bool ExcelBuilder::SaveFileAsStdExcel(const QString& SrcFile, const QString& DestFile)
{
    try {
        const QFileInfo src(SrcFile);
        if (!src.isFile())
            return false;
        if (holdsXlsx(SrcFile)) {
            // Comparing canonical paths sees through links and relative parts. When both name one
            // file it is already in the wanted format, and nothing is copied. The check for
            // existence comes first because a missing file has an empty canonical path.
            const QFileInfo dest(DestFile);
            if (dest.exists() && src.canonicalFilePath() == dest.canonicalFilePath())
                return true;
            return replaceWithCopy(SrcFile, DestFile);
        }
        const QString soffice = process::ProcessRunner::findExecutable(QStringLiteral("soffice"));
        if (soffice.isEmpty())
            return false;
        // A private profile: a running LibreOffice sharing the user's would
        // take the request and return without converting.
        QTemporaryDir work;
        if (!work.isValid())
            return false;
        const QString dir = work.path();
        process::ProcessRunner runner;
        // The profile folder has to be given as a file URL, while the output folder is a plain
        // path. A conversion that passes the limit is killed, and its outcome is then not a normal
        // exit.
        const process::ProcessResult r = runner.run(
            soffice,
            {QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(dir).toString(), QStringLiteral("--headless"),
             QStringLiteral("--convert-to"), QStringLiteral("xlsx"), QStringLiteral("--outdir"), dir,
             src.absoluteFilePath()},
            g_conversionLimitMs, process::OnLimit::Kill);
        if (r.outcome != process::ProcessResult::Outcome::Exited || r.exitCode != 0)
            return false;
        // completeBaseName drops the last suffix alone, so "a.b.xls" is looked for as "a.b.xlsx".
        // The file is checked as well because exit code 0 alone does not prove that something was
        // written.
        const QString converted = dir + u'/' + src.completeBaseName() + QStringLiteral(".xlsx");
        if (!QFileInfo(converted).isFile())
            return false;
        // The copy has to be finished before the function returns, since the temporary folder and
        // the converted file in it are deleted with work.
        return replaceWithCopy(converted, DestFile);
    } catch (...) {
        return false;
    }
}

void ExcelBuilder::LaunchExcel(const QString& FilePath)
{
    // Made absolute first, because a relative path would give a URL that depends on the current
    // folder.
    GM_TRY { shell::openUrl(QUrl::fromLocalFile(QFileInfo(FilePath).absoluteFilePath())); }
    GM_CATCH("ExcelBuilder.LaunchExcel(FilePath)", FilePath)
}

QString ExcelBuilder::CreateFileList(bool& AddSampleData, bool AddSampleFormulas, bool UseColumnHeaders,
                                     const QString& FilePath, bool& MustSaveAsManually)
{
    // Sample formulas need sample rows, so asking for them turns AddSampleData on, and the caller
    // sees that change through the reference.
    GM_TRY
    {
        if (AddSampleFormulas)
            AddSampleData = true;
        wb::Workbook book;
        wb::Worksheet& sheet = book.addSheet(sheetName());
        sheet.setColumnWidth(0, kListColumnWidth);
        if (AddSampleFormulas) {
            for (int c = 1; c < 4; ++c)
                sheet.setColumnWidth(c, kOtherColumnWidth);
        }
        if (UseColumnHeaders) {
            sheet.setCell(0, 0, QStringLiteral("List"));
            if (AddSampleFormulas) {
                sheet.setCell(0, 1, QStringLiteral("Base Url"));
                sheet.setCell(0, 2, QStringLiteral("Search Terms (q)"));
                sheet.setCell(0, 3, QStringLiteral("Results per Page (num)"));
            }
        }
        const int first = UseColumnHeaders ? 2 : 1;
        for (int r = first; r < first + kSampleRows && AddSampleData; ++r) {
            // r is the row number as formulas count it, from 1, and at is the index for setCell,
            // from 0. Row 2 is thus written at index 1 and refers to B2, C2 and D2.
            const qsizetype at = r - 1;
            const QString term = sampleTerm(r);
            if (AddSampleFormulas) {
                // In row 2 the formula is B2&"?q="&C2&"&num="&D2, and its cached result is the
                // search page followed by ?q=quillmoor&num=100.
                sheet.setCell(at, 0,
                              formulaOf({reference(QStringLiteral("B"), searchPage()), text(QStringLiteral("?q=")),
                                         reference(QStringLiteral("C"), term), text(QStringLiteral("&num=")),
                                         reference(QStringLiteral("D"), QStringLiteral("100"))},
                                        r));
                sheet.setCell(at, 1, searchPage());
                sheet.setCell(at, 2, term);
                // Stored as a number; joined into text it reads "100", which is the value the
                // formula's last piece carries.
                sheet.setCell(at, 3, 100.0);
            } else {
                // Gives the same text as the formula would, but as a fixed value in the one
                // column.
                sheet.setCell(at, 0, searchPage() + QStringLiteral("?q=") + term + QStringLiteral("&num=100"));
            }
        }
        book.write(FilePath);
        MustSaveAsManually = false;
        return selectFor(UseColumnHeaders);
    }
    GM_CATCH("ExcelBuilder.CreateFileList(AddSampleData,AddSampleFormulas,UseColumnHeaders,FilePath,"
             "MustSaveAsManually)",
             AddSampleData, AddSampleFormulas, UseColumnHeaders, FilePath, MustSaveAsManually)
}

QString ExcelBuilder::CreateFormSubmitList(const std::shared_ptr<ResponseWebForm>& WebForm, bool& AddSampleData,
                                           bool AddSampleFormulas, bool UseColumnHeaders, const QString& FilePath,
                                           bool& MustSaveAsManually, bool IsXMLStyle)
{
    GM_TRY
    {
        if (!WebForm)
            throw Failure::runtime(91, QStringLiteral("ExcelBuilder"));
        if (AddSampleFormulas)
            AddSampleData = true;
        // The controls once: id, kind and the sample value each column holds.
        // Unnamed controls are no part of a submission, so they get neither
        // a column nor a piece of the formula.
        struct Control {
            QString id, kind, sample, type;
        };
        std::vector<Control> controls;
        const auto ctrls = WebForm->Controls();
        const qint32 count = ctrls ? ctrls->Count() : 0;
        for (qint32 k = 1; k <= count && AddSampleFormulas; ++k) {
            // Item counts from 1. The loop runs only when formulas are wanted; otherwise the
            // control list stays empty and no control gets a column.
            const auto ctrl = ctrls->Item(Variant(k));
            if (ctrl->isUnnamed())
                continue;
            // Tested before adding: the controls so far, the new one and the two columns List and
            // Base url must fit. With 10 controls held, the eleventh needs 13 columns.
            if (qsizetype(controls.size()) + 3 > wb::Workbook::kMaxColumns)
                throw Failure::runtime(9, QStringLiteral("ExcelBuilder"));
            // Encoded once here, so that the cell and the cached result of the formula hold the
            // same text.
            controls.push_back({ctrl->Id(), ctrl->GetCtrlTypeAsString(), HttpUtility::EncodeXmlValue(ctrl->GetSampleValue()),
                                ctrl->StatementType()});
        }
        const QString action = WebForm->Action();

        wb::Workbook book;
        wb::Worksheet& sheet = book.addSheet(sheetName());
        sheet.setColumnWidth(0, kListColumnWidth);
        if (UseColumnHeaders) {
            sheet.setCell(0, 0, QStringLiteral("List"));
            sheet.setCell(0, 1, QStringLiteral("Base url"));
        }
        if (AddSampleFormulas) {
            // Covers Base url and one column for each control: three controls give the indexes 1
            // to 4, columns B to E.
            for (qsizetype c = 1; c < qsizetype(controls.size()) + 2; ++c)
                sheet.setColumnWidth(c, kOtherColumnWidth);
            if (UseColumnHeaders) {
                // Control k stands at column index k + 2, after List and Base url. The widths, the
                // sample cells and the formula references count on the same offset, so they must
                // change together.
                for (size_t k = 0; k < controls.size(); ++k)
                    sheet.setCell(0, qsizetype(k) + 2, controls[k].id + QStringLiteral(" (") + controls[k].kind + u')');
            }
        }
        const QString statement = AddSampleData && !AddSampleFormulas ? WebForm->BuildXMLTemplate(true) : QString();
        const int first = UseColumnHeaders ? 2 : 1;
        for (int r = first; r < first + kSampleRows && AddSampleData; ++r) {
            const qsizetype at = r - 1;
            if (!AddSampleFormulas) {
                // Without formulas all sample rows hold the same statement, built once before the
                // loop.
                sheet.setCell(at, 0, statement);
                continue;
            }
            std::vector<Piece> pieces;
            pieces.reserve(2 + 3 * controls.size());
            pieces.push_back(reference(QStringLiteral("B"), action));
            if (IsXMLStyle)
                pieces.push_back(text(QStringLiteral("<FormVars>")));
            for (size_t k = 0; k < controls.size(); ++k) {
                const QString column = wb::columnName(int(k) + 2);
                if (IsXMLStyle) {
                    // For a control q in column C of row 2 the pieces give <Ctrl name='q' val='
                    // then C2 and then ' />. formulaOf joins the closing text of one control with
                    // the opening text of the next into a single literal.
                    pieces.push_back(text(QStringLiteral("<Ctrl name='") + controls[k].id + QStringLiteral("' val='")));
                    pieces.push_back(reference(column, controls[k].sample));
                    // The field's type where it decides, as the page's own statement keeps it.
                    pieces.push_back(text(controls[k].type.isEmpty()
                                              ? QStringLiteral("' />")
                                              : QStringLiteral("' type='") + controls[k].type + QStringLiteral("' />")));
                } else {
                    // The first control opens the query with ? and the later ones continue it with
                    // &, as in ?a=1&b=2 after the action.
                    pieces.push_back(text((k == 0 ? QStringLiteral("?") : QStringLiteral("&")) + controls[k].id + u'='));
                    pieces.push_back(reference(column, controls[k].sample));
                }
            }
            if (IsXMLStyle)
                pieces.push_back(text(QStringLiteral("</FormVars>")));
            const wb::Formula formula = formulaOf(pieces, r);
            // Only the formula's own text counts; sample values stand in cells, and the formula
            // holds just their references. The exception comes before the workbook is written, so
            // FilePath is not touched.
            if (formula.text.size() > kMaxFormulaLength)
                throw Failure(5, QStringLiteral("ExcelBuilder"),
                              QStringLiteral("The List formula for %1 controls has %2 characters; a spreadsheet "
                                             "formula holds at most 8,192.")
                                  .arg(controls.size())
                                  .arg(formula.text.size()));
            // The formula's references point at the cells filled next, in the same row: the action
            // in B and the samples from C on.
            sheet.setCell(at, 0, formula);
            sheet.setCell(at, 1, action);
            for (size_t k = 0; k < controls.size(); ++k)
                sheet.setCell(at, qsizetype(k) + 2, controls[k].sample);
        }
        book.write(FilePath);
        MustSaveAsManually = false;
        return selectFor(UseColumnHeaders);
    }
    // WebForm can be null here, because the null check raises inside the guarded block; its action
    // is therefore read only when there is a form.
    GM_CATCH("ExcelBuilder.CreateFormSubmitList(WebForm,AddSampleData,AddSampleFormulas,UseColumnHeaders,Filepath,"
             "MustSaveAsManually)",
             WebForm ? Variant(WebForm->Action()) : Variant::nothing(), AddSampleData, AddSampleFormulas,
             UseColumnHeaders, FilePath, MustSaveAsManually)
}
