#include "platform/workbook/XlsxWriter.h"

#include <xlsxwriter.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/paths/Paths.h"
#include "platform/runtime/Failure.h"
#include "platform/workbook/ColumnName.h"

namespace wb {

namespace {

const QString kSource = QStringLiteral("Workbook.Write");
constexpr qsizetype kMaxFormulaText = 8192;

[[noreturn]] void fail(const QString& path, const QString& reason)
{
    throw Failure(Workbook::kFileError, kSource,
                  QStringLiteral("Cannot write the workbook \"%1\": %2").arg(path, reason));
}

QString cellName(const Worksheet& sheet, qsizetype row, qsizetype column)
{
    return sheet.name() + u'!' + columnName(int(column)) + QString::number(row + 1);
}

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Everything the library or Excel would refuse, found before anything is written.
void checkModel(const Workbook& book, const QString& path)
{
    if (book.sheetCount() == 0)
        fail(path, QStringLiteral("a workbook needs at least one worksheet."));
    for (int i = 0; i < book.sheetCount(); ++i) {
        const Worksheet& sheet = book.sheet(i);
        if (!Workbook::isValidSheetName(sheet.name()))
            fail(path, QStringLiteral("\"%1\" cannot be used as a worksheet name.").arg(sheet.name()));
        for (int j = 0; j < i; ++j)
            if (book.sheet(j).name().compare(sheet.name(), Qt::CaseInsensitive) == 0)
                fail(path, QStringLiteral("two worksheets are named \"%1\".").arg(sheet.name()));
        if (sheet.rowCount() > Workbook::kMaxRows)
            fail(path, QStringLiteral("the worksheet %1 has %2 rows; a worksheet holds at most %3.")
                           .arg(sheet.name()).arg(sheet.rowCount()).arg(Workbook::kMaxRows));
        for (qsizetype r = 0; r < sheet.rowCount(); ++r) {
            const Worksheet::Row& row = sheet.rows()[size_t(r)];
            if (qsizetype(row.size()) > Workbook::kMaxColumns)
                fail(path, QStringLiteral("row %1 of the worksheet %2 has %3 cells; a row holds at most %4.")
                               .arg(r + 1).arg(sheet.name()).arg(row.size()).arg(Workbook::kMaxColumns));
            for (qsizetype c = 0; c < qsizetype(row.size()); ++c) {
                const CellValue& v = row[size_t(c)];
                if (const auto* text = std::get_if<QString>(&v)) {
                    if (text->size() > Workbook::kMaxCellText)
                        fail(path, QStringLiteral("the cell %1 holds %2 characters; a cell holds at most 32,767.")
                                       .arg(cellName(sheet, r, c)).arg(text->size()));
                } else if (const auto* number = std::get_if<double>(&v)) {
                    if (!std::isfinite(*number))
                        fail(path, QStringLiteral("the cell %1 holds a number that is not finite.")
                                       .arg(cellName(sheet, r, c)));
                } else if (const auto* when = std::get_if<QDateTime>(&v)) {
                    if (!Workbook::toSerial(*when, false))
                        fail(path, QStringLiteral("the cell %1 holds a date a worksheet cannot hold (%2).")
                                       .arg(cellName(sheet, r, c), when->toString(Qt::ISODate)));
                } else if (const auto* formula = std::get_if<Formula>(&v)) {
                    if (formula->text.isEmpty() || formula->text.size() > kMaxFormulaText)
                        fail(path, QStringLiteral("the cell %1 holds a formula of %2 characters; a formula holds "
                                                  "1 to 8,192.")
                                       .arg(cellName(sheet, r, c)).arg(formula->text.size()));
                    const auto* cachedText = std::get_if<QString>(&formula->cached);
                    if (cachedText && cachedText->size() > Workbook::kMaxCellText)
                        fail(path, QStringLiteral("the cell %1 holds %2 characters; a cell holds at most 32,767.")
                                       .arg(cellName(sheet, r, c)).arg(cachedText->size()));
                    const auto* cachedNumber = std::get_if<double>(&formula->cached);
                    if (cachedNumber && !std::isfinite(*cachedNumber))
                        fail(path, QStringLiteral("the cell %1 holds a number that is not finite.")
                                       .arg(cellName(sheet, r, c)));
                }
            }
        }
    }
}

// The file the write replaces: a symlink's target, so the link stays a link.
QString targetOf(const QString& path)
{
    const QFileInfo fi(path);
    if (fi.isSymLink())
        return QFileInfo(fi.symLinkTarget()).absoluteFilePath();
    return fi.absoluteFilePath();
}

QString libraryError(lxw_error e)
{
    return QString::fromUtf8(lxw_strerror(e));
}

// Writes the cells; the first failure's text, "" when all went well.
QString writeSheets(lxw_workbook* out, const Workbook& book)
{
    lxw_format* dateFormat = workbook_add_format(out);
    if (!dateFormat)
        return QStringLiteral("out of memory.");
    format_set_num_format(dateFormat, "yyyy\\-mm\\-dd hh:mm:ss");
    for (int i = 0; i < book.sheetCount(); ++i) {
        const Worksheet& sheet = book.sheet(i);
        const QByteArray name = sheet.name().toUtf8();
        lxw_worksheet* ws = workbook_add_worksheet(out, name.constData());
        if (!ws)
            return QStringLiteral("the worksheet \"%1\" could not be added.").arg(sheet.name());
        for (const auto& [column, width] : sheet.columnWidths()) {
            if (column < 0 || column >= Workbook::kMaxColumns)
                continue;
            const lxw_error e = worksheet_set_column(ws, lxw_col_t(column), lxw_col_t(column), width, nullptr);
            if (e != LXW_NO_ERROR)
                return QStringLiteral("the width of column %1: %2.").arg(columnName(int(column)), libraryError(e));
        }
        for (qsizetype r = 0; r < sheet.rowCount(); ++r) {
            const Worksheet::Row& row = sheet.rows()[size_t(r)];
            for (qsizetype c = 0; c < qsizetype(row.size()); ++c) {
                const CellValue& v = row[size_t(c)];
                const auto rr = lxw_row_t(r);
                const auto cc = lxw_col_t(c);
                lxw_error e = LXW_NO_ERROR;
                if (const auto* text = std::get_if<QString>(&v)) {
                    if (text->isEmpty()) {
                        // "" is a string-result formula with an empty cached
                        // value, so it reads back as "" and not as no cell.
                        e = worksheet_write_formula_str(ws, rr, cc, "=\"\"", nullptr, "");
                        if (e != LXW_NO_ERROR)
                            return QStringLiteral("the cell %1: %2.").arg(cellName(sheet, r, c), libraryError(e));
                        continue;
                    }
                    const QByteArray utf8 = XlsxWriter::escapeCellText(*text).toUtf8();
                    e = worksheet_write_string(ws, rr, cc, utf8.constData(), nullptr);
                } else if (const auto* number = std::get_if<double>(&v)) {
                    e = worksheet_write_number(ws, rr, cc, *number, nullptr);
                } else if (const auto* flag = std::get_if<bool>(&v)) {
                    e = worksheet_write_boolean(ws, rr, cc, *flag ? 1 : 0, nullptr);
                } else if (const auto* when = std::get_if<QDateTime>(&v)) {
                    e = worksheet_write_number(ws, rr, cc, *Workbook::toSerial(*when, false), dateFormat);
                } else if (const auto* formula = std::get_if<Formula>(&v)) {
                    const QByteArray text = formula->text.toUtf8();
                    if (const auto* cached = std::get_if<QString>(&formula->cached)) {
                        const QByteArray value = XlsxWriter::escapeCellText(*cached).toUtf8();
                        e = worksheet_write_formula_str(ws, rr, cc, text.constData(), nullptr, value.constData());
                    } else {
                        e = worksheet_write_formula_num(ws, rr, cc, text.constData(), nullptr,
                                                        std::get<double>(formula->cached));
                    }
                }
                if (e != LXW_NO_ERROR)
                    return QStringLiteral("the cell %1: %2.").arg(cellName(sheet, r, c), libraryError(e));
            }
        }
    }
    return {};
}

// Removes the temporary file unless the write got through.
struct TemporaryFile {
    QString path;
    ~TemporaryFile()
    {
        if (!path.isEmpty())
            QFile::remove(path);
    }
};

}  // namespace

QString XlsxWriter::escapeCellText(const QString& text)
{
    if (!text.contains(u'_') && !text.contains(QChar(u'\0')))
        return text;
    QString out;
    out.reserve(text.size() + 16);
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == u'\0') {
            out += QStringLiteral("_x0000_");
            continue;
        }
        if (c == u'_' && i + 6 < n && (text[i + 1] == u'x' || text[i + 1] == u'X') && isHexDigit(text[i + 2])
            && isHexDigit(text[i + 3]) && isHexDigit(text[i + 4]) && isHexDigit(text[i + 5]) && text[i + 6] == u'_')
            out += QStringLiteral("_x005F");
        out += c;
    }
    return out;
}

void XlsxWriter::write(const Workbook& book, const QString& path, const Workbook::ReplaceHook& beforeReplace)
{
    if (path.isEmpty())
        fail(path, QStringLiteral("no file name is given."));
    const QString target = targetOf(path);
    const QFileInfo targetInfo(target);
    if (targetInfo.exists() && !targetInfo.isFile())
        fail(path, QStringLiteral("it is not a regular file."));
    const QString folder = targetInfo.absolutePath();
    if (!QFileInfo(folder).isDir())
        fail(path, QStringLiteral("the folder \"%1\" does not exist.").arg(folder));
    checkModel(book, path);

    // The temporary file is made with mode 0666 for the umask to narrow: the
    // mode a new file of the user's gets, without changing the process's
    // umask to learn it (other threads create files meanwhile).
    TemporaryFile temp;
    {
        QString name;
        const int fd = paths::createNewFile(folder + QStringLiteral("/.~") + targetInfo.fileName() + u'.', &name);
        if (fd < 0)
            fail(path, QStringLiteral("no temporary file can be made in \"%1\": %2")
                           .arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
        ::close(fd);
        temp.path = name;
    }
    const QByteArray tempName = QFile::encodeName(temp.path);

    lxw_workbook_options options{};
    options.constant_memory = LXW_FALSE;
    options.tmpdir = nullptr;
    options.use_zip64 = LXW_FALSE;
    lxw_workbook* out = workbook_new_opt(tempName.constData(), &options);
    if (!out)
        fail(path, QStringLiteral("the workbook writer could not be started."));
    const QString cellFailure = writeSheets(out, book);
    // workbook_close frees the writer whatever happens, so it always runs.
    const lxw_error closed = workbook_close(out);
    if (!cellFailure.isEmpty())
        fail(path, cellFailure);
    if (closed != LXW_NO_ERROR)
        fail(path, libraryError(closed) + u'.');

    // The content reaches the disk before the name does.
    const int fd = ::open(tempName.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        const int err = errno;
        if (fd >= 0)
            ::close(fd);
        fail(path, QString::fromLocal8Bit(std::strerror(err)) + u'.');
    }
    ::close(fd);
    // The new file keeps the old one's permissions, or has the usual ones
    // from its creation.
    struct stat old {};
    if (::stat(QFile::encodeName(target).constData(), &old) == 0)
        ::chmod(tempName.constData(), old.st_mode & 07777);

    if (beforeReplace)
        beforeReplace(temp.path);
    if (::rename(tempName.constData(), QFile::encodeName(target).constData()) != 0)
        fail(path, QStringLiteral("the finished file could not replace it: %1.")
                       .arg(QString::fromLocal8Bit(std::strerror(errno))));
    temp.path.clear();
}

}  // namespace wb
