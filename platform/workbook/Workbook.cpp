/*
 * Ties a workbook in memory to the file it came from and guards the way back to disk. Reading
 * stamps the file and keeps its canonical path; write and save both go through lockedWrite, which
 * checks that stamp under the lock before XlsxWriter runs. After write the workbook still belongs
 * to its former source, while save adopts the file written, so that the next write can carry its
 * sheets over. Sheet lookup and naming, the recognition of temporary files and the conversion of
 * serial dates stand beside this and need no such order.
 */
#include "platform/workbook/Workbook.h"

#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <sys/stat.h>

#include "platform/runtime/Failure.h"
#include "platform/workbook/FormulaResults.h"
#include "platform/workbook/WorkbookFileLock.h"
#include "platform/workbook/XlsxReader.h"
#include "platform/workbook/XlsxWriter.h"

namespace wb {

namespace {

Workbook::ReplaceHook& replaceHook()
{
    static Workbook::ReplaceHook hook;
    return hook;
}

constexpr qint64 kMsPerDay = 86'400'000;

// The zero dates of the two systems as wall-clock UTC date-times.
QDateTime base(int y, int m, int d)
{
    // UTC has no clock changes, so each day here lasts exactly kMsPerDay and differences in
    // milliseconds divide evenly into serial days.
    return QDateTime(QDate(y, m, d), QTime(0, 0), Qt::UTC);
}

}  // namespace

void Workbook::read(const QString& path)
{
    readFirstRows(path, nullptr);
}

void Workbook::readFirstRows(const QString& path, std::vector<QString>* firstRowsOnly)
{
    // Stamped before the read: a file changed while it is read is never
    // taken for the version read.
    const FileStamp stamp = stampOf(path);
    // Everything goes into a separate workbook that replaces this one at the end, so a reader that
    // throws leaves the present content alone.
    Workbook loaded = XlsxReader::read(path, firstRowsOnly);
    loaded.sourcePath_ = QFileInfo(path).canonicalFilePath();
    loaded.sourceStamp_ = stamp;
    for (Worksheet& sheet : loaded.sheets_) {
        sheet.setKeptAsRead(true);
        sheet.setRowsAsRead();
    }
    *this = std::move(loaded);
}

bool Workbook::readRows(const QString& path, const QString& sheet, const EachRow& each)
{
    return XlsxReader::readRows(path, sheet, each);
}

namespace {

const QString kWriteSource = QStringLiteral("Workbook.Write");
// Used both to name temporary files and to recognise them; after a change, files left by earlier
// interrupted writes would no longer be recognised.
const QString kTemporaryTag = QStringLiteral(".glenmarrow-write-");

// The write under the lock held, after the check of the file's state that
// every road shares.
XlsxWriter::Written lockedWrite(const Workbook& book, const QString& path, const WorkbookFileLock& held,
                                const Workbook::ReplaceHook& hook)
{
    if (!held.covers(path))
        throw Failure(Workbook::kFileError, kWriteSource,
                      QStringLiteral("Cannot write the workbook \"%1\": the lock held is another file's.").arg(path));
    // The stamp counts only when the target is the file the workbook was read from. If that file
    // has since been deleted, its stamp differs too, as exists is then false.
    if (!book.sourcePath().isEmpty() && WorkbookFileLock::fileKey(path) == book.sourcePath()
        && Workbook::stampOf(path) != book.sourceStamp())
        throw Failure(Workbook::kFileError, kWriteSource,
                      QStringLiteral("The workbook \"%1\" was changed by another program since it was read; it is "
                                     "left as it is and these changes are not written.")
                          .arg(path));
    return XlsxWriter::write(book, path, hook);
}

}  // namespace

Workbook::ResultsKept Workbook::resultsKept(const QString& path) const
{
    return XlsxWriter::resultsKept(*this, path);
}

bool Workbook::ResultsKept::keeps(const QString& sheet, qsizetype row, qsizetype column) const
{
    if (every_)
        return true;
    // Without results_ the answer is false, so a formula counts as losing its result when no
    // decision is at hand.
    return results_ && results_->keeps(results_->sheetIndex(sheet), row, column);
}

const std::vector<Workbook::ResultsKept::Cell>& Workbook::ResultsKept::lost(const QString& sheet) const
{
    // The reference returned must outlive the call even for a sheet without an entry, hence one
    // static empty list.
    static const std::vector<Cell> none;
    const auto at = sheets_.constFind(sheet.toLower());
    return at != sheets_.cend() ? at->lost : none;
}

bool Workbook::ResultsKept::keepsAny(const QString& sheet) const
{
    if (every_)
        return true;
    const auto at = sheets_.constFind(sheet.toLower());
    return at != sheets_.cend() && at->kept > 0;
}

void Workbook::write(const QString& path) const
{
    // The lock lives until this function returns and so spans both the stamp check and the write;
    // let go in between, another writer could change the file unnoticed.
    const auto held = WorkbookFileLock::hold(path, WorkbookFileLock::waitMs());
    write(path, *held);
}

void Workbook::write(const QString& path, const WorkbookFileLock& held) const
{
    const XlsxWriter::Written written = lockedWrite(*this, path, held, replaceHook());
    // Reached only when the write succeeded: one that throws leaves the notes and flags of the
    // write before it.
    writeNotes_ = written.notes;
    referencesMoved_ = written.referencesMoved;
    writtenAsGiven_ = written.laidOut.empty();
    keptAsText_ = written.keptAsText;
    wroteFormulas_ = written.formulas;
}

void Workbook::save(const QString& path)
{
    const auto held = WorkbookFileLock::hold(path, WorkbookFileLock::waitMs());
    save(path, *held);
}

void Workbook::save(const QString& path, const WorkbookFileLock& held)
{
    const XlsxWriter::Written written = lockedWrite(*this, path, held, replaceHook());
    sourcePath_ = written.path;
    // The stamp is the one the writer reports, not one taken anew here, so a change made to the
    // file after it was taken shows at the next write.
    sourceStamp_ = written.stamp;
    writeNotes_ = written.notes;
    referencesMoved_ = written.referencesMoved;
    writtenAsGiven_ = written.laidOut.empty();
    keptAsText_ = written.keptAsText;
    wroteFormulas_ = written.formulas;
    // Rows the writer laid out differently replace the sheet's own, and must be in place before
    // the loop below marks the rows as read.
    for (const auto& [name, laid] : written.laidOut)
        if (Worksheet* own = findSheet(name))
            own->rows() = laid.rows();
    for (Worksheet& sheet : sheets_) {
        sheet.setKeptAsRead(true);
        sheet.setRowsAsRead();
        sheet.setSourceName(QString());  // the file has it under its own name now
        // The file now has its columns as the sheet does; the old map, if kept, would describe
        // removals that are already done.
        sheet.setColumnMap({});
    }
}

QString Workbook::temporaryPrefix(const QString& folder, const QString& targetName)
{
    return folder + QStringLiteral("/.~") + targetName + kTemporaryTag;
}

bool Workbook::isWritersTemporary(const QString& name, const QString& workbookName)
{
    // ".~<workbook><tag><1 to 13 of [0-9a-z]>", and the file libzip makes
    // beside it while it writes: the same and "." with six of [0-9A-Za-z].
    const QString start = QStringLiteral(".~") + workbookName + kTemporaryTag;
    if (!name.startsWith(start))
        return false;
    const QStringView rest = QStringView(name).mid(start.size());
    const auto lowerOrDigit = [](QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z'); };
    qsizetype random = 0;
    // Stops at the dot, which is where libzip's suffix would begin: "k3x9" and "k3x9.Ab12Zz" are
    // accepted after the tag, "k3x9.tmp" is not, its last part being too short.
    while (random < rest.size() && lowerOrDigit(rest[random]))
        ++random;
    if (random < 1 || random > 13)
        return false;
    if (random == rest.size())
        return true;
    const QStringView libzip = rest.mid(random);
    if (libzip.size() != 7 || libzip[0] != u'.')
        return false;
    for (const QChar c : libzip.mid(1))
        if (!(lowerOrDigit(c) || (c >= u'A' && c <= u'Z')))
            return false;
    return true;
}

Workbook::FileStamp Workbook::stampOf(const QString& path)
{
    FileStamp s;
    struct stat st {};
    // stat follows symlinks, so the stamp is that of the file pointed to. Any failure, not just a
    // missing file, gives the default stamp, and two of those compare equal.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return s;
    s.exists = true;
    s.device = quint64(st.st_dev);
    s.inode = quint64(st.st_ino);
    s.size = qint64(st.st_size);
    s.modifiedNs = qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    return s;
}

Worksheet& Workbook::sheet(int index)
{
    if (index < 0 || index >= sheetCount())
        raiseRuntime(9, QStringLiteral("Workbook.Sheet"));
    return sheets_[size_t(index)];
}

const Worksheet& Workbook::sheet(int index) const
{
    // The cast lets both overloads share one range check; the other one changes nothing itself.
    return const_cast<Workbook*>(this)->sheet(index);
}

Worksheet* Workbook::findSheet(const QString& name)
{
    for (Worksheet& s : sheets_)
        if (s.name().compare(name, Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}

const Worksheet* Workbook::findSheet(const QString& name) const
{
    return const_cast<Workbook*>(this)->findSheet(name);
}

Worksheet& Workbook::addSheet(const QString& name)
{
    if (!isValidSheetName(name))
        throw Failure(5, QStringLiteral("Workbook.AddSheet"),
                      QStringLiteral("\"%1\" cannot be used as a worksheet name: it must have 1 to 31 characters, "
                                     "none of []:*?/\\, and must not begin or end with an apostrophe.")
                          .arg(name));
    // The lookup ignores case, so "data" is refused beside "Data".
    if (findSheet(name))
        throw Failure(5, QStringLiteral("Workbook.AddSheet"),
                      QStringLiteral("The workbook already has a worksheet named \"%1\".").arg(name));
    return appendSheet(name);
}

Worksheet& Workbook::appendSheet(const QString& name)
{
    sheets_.push_back(Worksheet(name));
    return sheets_.back();
}

bool Workbook::isValidSheetName(const QString& name)
{
    if (name.isEmpty() || name.size() > kMaxSheetName)
        return false;
    if (name.front() == u'\'' || name.back() == u'\'')
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        if (c == u'[' || c == u']' || c == u':' || c == u'*' || c == u'?' || c == u'/' || c == u'\\')
            return false;
        // The name is an attribute of the workbook part, where no escape
        // would be read back.
        if ((c.unicode() < 0x20) || c.unicode() == 0xFFFE || c.unicode() == 0xFFFF)
            return false;
        // A proper pair is passed as one character: i moves to its low half here and the loop
        // steps beyond it. A surrogate that reaches the test below therefore stands alone.
        if (c.isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate())
            return false;
    }
    return true;
}

QDateTime Workbook::fromSerial(double serial, bool date1904)
{
    // A NaN would slip through the size check further down, since comparing it gives false, and
    // its cast to an integer is undefined.
    if (!std::isfinite(serial))
        return {};
    QDateTime zero;
    // Serial 59 counted from 1899-12-31 gives 1900-02-28; 60 counted from 1899-12-30 gives that
    // same day, and 61 gives 1900-03-01.
    if (date1904) {
        zero = base(1904, 1, 1);
    } else if (serial >= 1 && serial < 60) {
        zero = base(1899, 12, 31);  // before the phantom 1900-02-29
    } else {
        zero = base(1899, 12, 30);
    }
    const double ms = std::round(serial * double(kMsPerDay));
    // Tested while still a double, so that a huge serial cannot overflow the cast to qint64 below.
    if (std::fabs(ms) > 4.0e14)  // far beyond the year 9999 either way
        return {};
    const QDateTime result = zero.addMSecs(qint64(ms));
    if (!result.isValid() || result.date().year() > 9999 || result.date().year() < 1)
        return {};
    return result;
}

std::optional<double> Workbook::toSerial(const QDateTime& dateTime, bool date1904)
{
    if (!dateTime.isValid())
        return std::nullopt;
    // Wall-clock fields, whatever the time spec says.
    const QDateTime wall(dateTime.date(), dateTime.time(), Qt::UTC);
    if (wall.date().year() > 9999)
        return std::nullopt;
    if (date1904) {
        const qint64 ms = base(1904, 1, 1).msecsTo(wall);
        if (ms < 0)
            return std::nullopt;
        return double(ms) / double(kMsPerDay);
    }
    const qint64 ms = base(1899, 12, 30).msecsTo(wall);
    const double days = double(ms) / double(kMsPerDay);
    // Days are counted from 1899-12-30. 1900-03-01 is 61 and stays so; 1900-01-01 is 2 and becomes
    // 1, and 1900-02-28 is 60 and becomes 59, so serial 60 is never given out.
    if (days >= 61 || (days >= 0 && days < 1))
        return days;
    if (days >= 2)
        return days - 1;  // 1900-01-01 .. 1900-02-28 sit one below the phantom leap day
    return std::nullopt;   // 1899-12-31 and earlier have no serial
}

Workbook::ReplaceHook Workbook::setBeforeReplaceHook(ReplaceHook hook)
{
    // The former hook is handed back so that a caller can restore it by passing it in again;
    // passing an empty one clears the hook.
    ReplaceHook previous = std::move(replaceHook());
    replaceHook() = std::move(hook);
    return previous;
}

}  // namespace wb
