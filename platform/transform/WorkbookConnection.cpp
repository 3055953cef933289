/*
 * Parses a tiny SQL dialect and carries it out on a workbook held in memory. Each statement is
 * first cut into tokens, each with a flag that tells quoted names from plain words, and then
 * matched by position; a mismatch ends in refuse(), which raises. The book is loaded when
 * workbook() is first called, and execute(), select() and append() reach it through there. Changes
 * set dirty_, and the file itself is written in flush(), so a caller that wants its work on disk
 * has to call that last.
 */
#include "platform/transform/WorkbookConnection.h"

#include <QFileInfo>

#include "platform/transform/Conversion.h"
#include "platform/transform/TransformErrors.h"

namespace transform {

namespace {

[[noreturn]] void refuse(const QString& sql)
{
    // Error text stays on one line: the first line of the trimmed statement, without the carriage
    // return that a "\r\n" ending leaves, cut to 80 characters.
    QString first = sql.trimmed().section(QLatin1Char('\n'), 0, 0);
    first.remove(QLatin1Char('\r'));
    err::raise(err::kStatementNotSupported, QStringLiteral("The SQL statement is not supported: ") + first.left(80));
}

// Words, backquoted names, bracketed names and single punctuation marks.
struct Lexer {
    explicit Lexer(const QString& s) : s_(s) {}
    bool next(QString* tok, bool* quoted)
    {
        while (i_ < s_.size() && s_[i_].isSpace())
            ++i_;
        if (i_ >= s_.size())
            return false;
        const QChar c = s_[i_];
        *quoted = false;
        if (c == QLatin1Char('`') || c == QLatin1Char('[')) {
            // A backquote closes itself, while "[" closes with "]". There is no escape for the
            // closing mark inside a name, and a name left open refuses the statement.
            const QChar close = c == QLatin1Char('`') ? QLatin1Char('`') : QLatin1Char(']');
            const qsizetype end = s_.indexOf(close, i_ + 1);
            if (end < 0)
                refuse(s_);
            *tok = s_.mid(i_ + 1, end - i_ - 1);
            *quoted = true;
            i_ = end + 1;
            return true;
        }
        if (c.isLetterOrNumber() || c == QLatin1Char('_')) {
            qsizetype j = i_;
            while (j < s_.size() && (s_[j].isLetterOrNumber() || s_[j] == QLatin1Char('_')))
                ++j;
            *tok = s_.mid(i_, j - i_);
            i_ = j;
            return true;
        }
        *tok = QString(c);
        ++i_;
        return true;
    }
    // Held by reference, so the string has to outlive the lexer; lex() keeps both within one call.
    const QString& s_;
    qsizetype i_ = 0;
};

// The bool of each pair is true for a quoted name. Callers need it to tell a column called `from`
// from the keyword: "`id` VarChar (36)" gives id (quoted), then VarChar, "(", "36" and ")" (all
// unquoted).
std::vector<std::pair<QString, bool>> lex(const QString& s)
{
    std::vector<std::pair<QString, bool>> out;
    Lexer l(s);
    QString t;
    bool q = false;
    while (l.next(&t, &q))
        out.emplace_back(t, q);
    return out;
}

// Drops one trailing "$", the mark Jet puts after a worksheet's name, so "jobs$" and "jobs" both
// give "jobs".
QString sheetOf(QString name)
{
    if (name.endsWith(QLatin1Char('$')))
        name.chop(1);
    return name;
}

}  // namespace

void WorkbookConnection::setPath(const QString& path)
{
    // Setting the same path again keeps the loaded book. A new path drops the book together with
    // changes not yet flushed, and the next use reads the new file.
    if (path != path_) {
        path_ = path;
        loaded_ = false;
        dirty_ = false;
        book_ = wb::Workbook();
    }
}

wb::Workbook& WorkbookConnection::workbook()
{
    if (!loaded_) {
        book_ = wb::Workbook();
        if (QFileInfo::exists(path_))
            book_.read(path_);
        // Set after the read, so a read that raises leaves the connection unloaded and the next
        // call starts again from an empty book.
        loaded_ = true;
    }
    return book_;
}

bool WorkbookConnection::date1904()
{
    return workbook().date1904();
}

wb::Worksheet& WorkbookConnection::sheet(const QString& name)
{
    wb::Worksheet* ws = workbook().findSheet(name);
    if (!ws)
        err::raise(err::kMissingObject, QStringLiteral("The worksheet %1 does not exist.").arg(name));
    return *ws;
}

void WorkbookConnection::execute(const QString& sql)
{
    const auto t = lex(sql);
    static const QStringList types{"VarChar", "LongText", "Short", "Long", "Byte", "Bit", "DateTime"};
    size_t p = 0;
    // Takes one expected unquoted word or mark and steps past it; running out of tokens refuses
    // the statement too.
    auto word = [&](const char* w) {
        if (p >= t.size() || t[p].second || t[p].first.compare(QLatin1String(w), Qt::CaseInsensitive) != 0)
            refuse(sql);
        ++p;
    };
    word("CREATE");
    word("TABLE");
    if (p >= t.size() || !t[p].second)
        refuse(sql);
    const QString table = t[p++].first;
    word("(");
    wb::Worksheet::Row header;
    for (;;) {
        if (p >= t.size() || !t[p].second)
            refuse(sql);
        header.push_back(t[p++].first);
        if (p >= t.size() || t[p].second || !types.contains(t[p].first, Qt::CaseInsensitive))
            refuse(sql);
        // VarChar is the one type that takes a length, and there the length is required. It has to
        // parse as an integer but is not kept: the sheet stores the column names alone.
        const bool varchar = t[p].first.compare(QLatin1String("VarChar"), Qt::CaseInsensitive) == 0;
        ++p;
        if (varchar) {
            word("(");
            bool ok = false;
            if (p >= t.size())
                refuse(sql);
            t[p++].first.toInt(&ok);
            if (!ok)
                refuse(sql);
            word(")");
        }
        if (p < t.size() && t[p].first == QLatin1String(",") && !t[p].second) {
            ++p;
            continue;
        }
        word(")");
        break;
    }
    // Nothing may follow the closing bracket. The whole statement has been checked before the book
    // is touched, so a refused one adds no sheet.
    if (p != t.size())
        refuse(sql);
    wb::Workbook& book = workbook();
    if (book.findSheet(table))
        err::raise(err::kSheetExists, QStringLiteral("The worksheet %1 already exists.").arg(table));
    if (!wb::Workbook::isValidSheetName(table))
        refuse(sql);
    book.addSheet(table).appendRow(std::move(header));
    dirty_ = true;
}

WorkbookConnection::Table WorkbookConnection::select(const QString& sqlOrSheet)
{
    const auto t = lex(sqlOrSheet);
    QString sheetName;
    std::vector<QString> wanted;
    if (!t.empty() && !t[0].second && t[0].first.compare(QLatin1String("select"), Qt::CaseInsensitive) == 0) {
        size_t p = 1;
        for (;;) {
            // A column may be bracketed, backquoted or a plain word. An unquoted token holds at
            // least one character, which makes reading its first one valid; a quoted name may be
            // empty.
            if (p >= t.size() || (!t[p].second && !(t[p].first[0].isLetterOrNumber() || t[p].first[0] == QLatin1Char('_'))))
                refuse(sqlOrSheet);
            wanted.push_back(t[p++].first);
            if (p < t.size() && !t[p].second && t[p].first == QLatin1String(",")) {
                ++p;
                continue;
            }
            break;
        }
        if (p >= t.size() || t[p].second || t[p].first.compare(QLatin1String("from"), Qt::CaseInsensitive) != 0)
            refuse(sqlOrSheet);
        ++p;
        // The sheet has to be the last token and quoted, which rules out a WHERE or ORDER BY
        // clause.
        if (p + 1 != t.size() || !t[p].second)
            refuse(sqlOrSheet);
        sheetName = sheetOf(t[p].first);
    } else {
        // Handles "jobs", "jobs$" and "[jobs$]". The last one ends in "]", so its "$" comes off in
        // the second sheetOf(), after the brackets are gone.
        sheetName = sheetOf(sqlOrSheet.trimmed());
        if (sheetName.startsWith(QLatin1Char('[')) && sheetName.endsWith(QLatin1Char(']')))
            sheetName = sheetOf(sheetName.mid(1, sheetName.size() - 2));
    }
    const wb::Worksheet& ws = sheet(sheetName);
    std::vector<QString> header;
    // A heading that isn't text becomes an empty name instead of being skipped, so that positions
    // in header stay equal to the sheet's column numbers.
    if (ws.rowCount() > 0)
        for (const wb::CellValue& c : ws.rows()[0])
            header.push_back(std::holds_alternative<QString>(c) ? std::get<QString>(c) : QString());
    std::vector<qsizetype> index;
    Table out;
    if (wanted.empty()) {
        for (qsizetype i = 0; i < qsizetype(header.size()); ++i)
            index.push_back(i);
        out.columns = header;
    } else {
        for (const QString& w : wanted) {
            qsizetype found = -1;
            // The search stops at the first match, so of two headings with the same name the left
            // one is read.
            for (qsizetype i = 0; i < qsizetype(header.size()) && found < 0; ++i)
                if (header[size_t(i)].compare(w, Qt::CaseInsensitive) == 0)
                    found = i;
            if (found < 0)
                err::raise(err::kMissingObject, QStringLiteral("The worksheet %1 has no column %2.").arg(ws.name(), w));
            index.push_back(found);
            out.columns.push_back(header[size_t(found)]);
        }
    }
    // Row 0 is the header; data starts at row 1.
    for (qsizetype r = 1; r < ws.rowCount(); ++r) {
        std::vector<Variant> row;
        row.reserve(index.size());
        for (qsizetype c : index)
            row.push_back(cellToValue(ws.cell(r, c)));
        out.rows.push_back(std::move(row));
    }
    return out;
}

void WorkbookConnection::append(const QString& sheetName, const std::vector<QString>& columns,
                                const std::vector<std::vector<wb::CellValue>>& rows)
{
    wb::Worksheet& ws = sheet(sheetName);
    std::vector<qsizetype> index;
    // A copy, so the header doesn't depend on the sheet's row storage while rows are being added.
    // Every column is looked up before the first row goes in, so a missing one leaves the sheet
    // unchanged.
    const wb::Worksheet::Row header = ws.rowCount() > 0 ? ws.rows()[0] : wb::Worksheet::Row();
    for (const QString& c : columns) {
        qsizetype found = -1;
        for (qsizetype i = 0; i < qsizetype(header.size()) && found < 0; ++i)
            if (std::holds_alternative<QString>(header[size_t(i)]) && std::get<QString>(header[size_t(i)]).compare(c, Qt::CaseInsensitive) == 0)
                found = i;
        if (found < 0)
            err::raise(err::kMissingObject, QStringLiteral("The worksheet %1 has no column %2.").arg(ws.name(), c));
        index.push_back(found);
    }
    for (const auto& row : rows) {
        // Each new row is as wide as the header, and columns that weren't named keep an empty
        // cell. With the header job_id, n, x, y and the columns JOB_ID, n, index is {0, 1} and x
        // and y stay empty.
        wb::Worksheet::Row out(header.size());
        for (size_t i = 0; i < index.size() && i < row.size(); ++i)
            out[size_t(index[i])] = row[i];
        ws.appendRow(std::move(out));
    }
    if (!rows.empty())
        dirty_ = true;
}

void WorkbookConnection::flush()
{
    if (loaded_ && dirty_) {
        book_.write(path_);
        // Cleared after the write, so when write() raises the changes still count as unsaved and a
        // later flush() tries again.
        dirty_ = false;
    }
}

}  // namespace transform
