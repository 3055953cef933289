#include "platform/workbook/XlsxReader.h"

#include <zip.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>
#include <map>
#include <vector>

#include "platform/runtime/Failure.h"

namespace wb {

namespace {

const QString kSource = QStringLiteral("Workbook.Read");

[[noreturn]] void fail(const QString& path, const QString& reason)
{
    throw Failure(Workbook::kFileError, kSource, QStringLiteral("Cannot read the workbook \"%1\": %2").arg(path, reason));
}

int hexValue(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}

// The archive, with every entry read through the size cap.
class Archive {
public:
    explicit Archive(const QString& path) : path_(path)
    {
        const QFileInfo fi(path);
        if (!fi.exists())
            fail(path, QStringLiteral("the file does not exist."));
        if (!fi.isFile())
            fail(path, QStringLiteral("it is not a regular file."));
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            fail(path, f.errorString() + u'.');
        const QByteArray head = f.read(8);
        f.close();
        static const QByteArray ole2("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
        if (head == ole2)
            fail(path, QStringLiteral("it is a legacy binary workbook (.xls); only .xlsx workbooks can be read. "
                                      "Save it in the .xlsx format first."));
        if (!head.startsWith("PK"))
            fail(path, QStringLiteral("it is not an .xlsx workbook (the file is no ZIP container)."));
        int code = 0;
        zip_ = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
        if (!zip_) {
            zip_error_t e;
            zip_error_init_with_code(&e, code);
            const QString text = QString::fromUtf8(zip_error_strerror(&e));
            zip_error_fini(&e);
            fail(path, code == ZIP_ER_NOZIP ? QStringLiteral("it is not an .xlsx workbook (the file is no ZIP container).")
                                            : QStringLiteral("the ZIP container cannot be opened: %1.").arg(text));
        }
    }
    ~Archive() { zip_discard(zip_); }
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    // The entry's bytes; a null array when there is no such entry. Every
    // byte read counts against the workbook's budget, so parts listed many
    // times or many large parts cannot add up to unbounded work.
    QByteArray entry(const QString& name) const
    {
        const zip_int64_t index = locate(name);
        if (index < 0)
            return {};
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip_, zip_uint64_t(index), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE)
            && st.size > zip_uint64_t(Workbook::kMaxEntryBytes))
            tooLarge(name);
        zip_file_t* file = zip_fopen_index(zip_, zip_uint64_t(index), 0);
        if (!file)
            fail(path_, QStringLiteral("the part %1 cannot be read: %2.").arg(name, QString::fromUtf8(zip_strerror(zip_))));
        QByteArray data("");
        char buffer[65536];
        for (;;) {
            const zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
            if (n < 0) {
                const QString text = QString::fromUtf8(zip_file_strerror(file));
                zip_fclose(file);
                fail(path_, QStringLiteral("the part %1 cannot be read: %2.").arg(name, text));
            }
            if (n == 0)
                break;
            // The stored size may lie; the bytes read are what count.
            if (data.size() + n > Workbook::kMaxEntryBytes) {
                zip_fclose(file);
                tooLarge(name);
            }
            bytesLeft_ -= n;
            if (bytesLeft_ < 0) {
                zip_fclose(file);
                fail(path_, QStringLiteral("its parts hold more than %1 MiB uncompressed; it is refused.")
                                .arg(Workbook::kMaxReadBytes / (1024 * 1024)));
            }
            data.append(buffer, qsizetype(n));
        }
        zip_fclose(file);
        return data;
    }

    const QString& path() const { return path_; }

private:
    // Exact names are looked up through libzip's hash; only a miss pays for
    // the scan of every entry that a lookup without case needs.
    zip_int64_t locate(const QString& name) const
    {
        const QByteArray utf8 = name.toUtf8();
        const zip_int64_t exact = zip_name_locate(zip_, utf8.constData(), 0);
        return exact >= 0 ? exact : zip_name_locate(zip_, utf8.constData(), ZIP_FL_NOCASE);
    }

    [[noreturn]] void tooLarge(const QString& name) const
    {
        fail(path_, QStringLiteral("the part %1 is larger than 64 MiB uncompressed; it is refused.").arg(name));
    }

    QString path_;
    zip_t* zip_ = nullptr;
    mutable qint64 bytesLeft_ = Workbook::kMaxReadBytes;  // of all entries read so far
};

// A stream over one part that refuses DTDs and reports malformed XML.
class Xml {
public:
    Xml(const QByteArray& data, const QString& part, const QString& path) : reader_(data), part_(part), path_(path) {}

    // False at the end of the document.
    bool next()
    {
        const QXmlStreamReader::TokenType t = reader_.readNext();
        if (t == QXmlStreamReader::DTD)
            fail(path_, QStringLiteral("the part %1 has a document type declaration; such parts are refused.").arg(part_));
        if (t == QXmlStreamReader::Invalid)
            malformed();
        return t != QXmlStreamReader::EndDocument;
    }
    bool isStart(QLatin1StringView name) const { return reader_.isStartElement() && reader_.name() == name; }
    bool isEnd(QLatin1StringView name) const { return reader_.isEndElement() && reader_.name() == name; }
    // An attribute by local name, whatever its namespace.
    QString attribute(QLatin1StringView name) const
    {
        for (const QXmlStreamAttribute& a : reader_.attributes())
            if (a.name() == name)
                return a.value().toString();
        return {};
    }
    bool hasAttribute(QLatin1StringView name) const
    {
        for (const QXmlStreamAttribute& a : reader_.attributes())
            if (a.name() == name)
                return true;
        return false;
    }
    QString text()
    {
        const QString t = reader_.readElementText(QXmlStreamReader::IncludeChildElements);
        if (reader_.hasError())
            malformed();
        return t;
    }
    void skip()
    {
        reader_.skipCurrentElement();
        if (reader_.hasError())
            malformed();
    }
    // The text of a string item (<si> or <is>): plain <t>, or the <t> of
    // rich-text runs in order; phonetic runs (<rPh>) are not part of it.
    QString richText(QLatin1StringView end)
    {
        QString out;
        while (next()) {
            if (isEnd(end))
                break;
            if (isStart(QLatin1StringView("rPh")) || isStart(QLatin1StringView("phoneticPr")))
                skip();
            else if (isStart(QLatin1StringView("t")))
                out += text();
        }
        return XlsxReader::decodeEscapes(out);
    }
    [[noreturn]] void malformed() const
    {
        fail(path_, QStringLiteral("the part %1 is not well-formed XML (%2, line %3).")
                        .arg(part_, reader_.errorString())
                        .arg(reader_.lineNumber()));
    }

private:
    QXmlStreamReader reader_;
    QString part_;
    QString path_;
};

struct Relationship {
    QString type;
    QString target;  // the entry name it resolves to
};

// The folder part of an entry name ("xl" for "xl/workbook.xml", "" at the root).
QString folderOf(const QString& entry)
{
    const qsizetype slash = entry.lastIndexOf(u'/');
    return slash < 0 ? QString() : entry.left(slash);
}

QString resolveTarget(const QString& sourceFolder, const QString& target)
{
    QString t = target;
    if (t.startsWith(u'/'))
        return QDir::cleanPath(t.mid(1));
    return QDir::cleanPath(sourceFolder.isEmpty() ? t : sourceFolder + u'/' + t);
}

// The relationships of a part, by id.
std::map<QString, Relationship> relationships(const Archive& zip, const QString& part)
{
    const QString folder = folderOf(part);
    const QString name = (folder.isEmpty() ? QString() : folder + u'/') + QStringLiteral("_rels/")
                         + part.mid(part.lastIndexOf(u'/') + 1) + QStringLiteral(".rels");
    std::map<QString, Relationship> rels;
    const QByteArray data = zip.entry(name);
    if (data.isNull())
        return rels;
    Xml xml(data, name, zip.path());
    while (xml.next()) {
        if (xml.isStart(QLatin1StringView("Relationship"))) {
            if (xml.attribute(QLatin1StringView("TargetMode")).compare(QStringLiteral("External"), Qt::CaseInsensitive) == 0)
                continue;
            Relationship r;
            r.type = xml.attribute(QLatin1StringView("Type"));
            r.target = resolveTarget(folder, xml.attribute(QLatin1StringView("Target")));
            rels[xml.attribute(QLatin1StringView("Id"))] = r;
        }
    }
    return rels;
}

QString targetOfType(const std::map<QString, Relationship>& rels, QLatin1StringView typeSuffix)
{
    for (const auto& [id, r] : rels)
        if (r.type.endsWith(typeSuffix))
            return r.target;
    return {};
}

// True for a number format that shows a date or a time: the built-in date
// formats, or a format code with date or time letters outside quoted text,
// escapes and bracketed sections.
bool isDateFormat(int id, const QString& code)
{
    if ((id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58))
        return true;
    if (code.isEmpty())
        return false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (c == u'"') {
            while (++i < code.size() && code[i] != u'"') {
            }
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            ++i;
        } else if (c == u'[') {
            while (++i < code.size() && code[i] != u']') {
            }
        } else {
            const char16_t l = c.toLower().unicode();
            if (l == u'y' || l == u'm' || l == u'd' || l == u'h' || l == u's')
                return true;
        }
    }
    return false;
}

// For each cell style (index of <xf> in <cellXfs>): does it show a date?
std::vector<bool> dateStyles(const Archive& zip, const QString& part)
{
    std::vector<bool> styles;
    if (part.isEmpty())
        return styles;
    const QByteArray data = zip.entry(part);
    if (data.isNull())
        return styles;
    std::map<int, QString> custom;
    Xml xml(data, part, zip.path());
    bool inCellXfs = false;
    while (xml.next()) {
        if (xml.isStart(QLatin1StringView("numFmt"))) {
            custom[xml.attribute(QLatin1StringView("numFmtId")).toInt()] = xml.attribute(QLatin1StringView("formatCode"));
        } else if (xml.isStart(QLatin1StringView("cellXfs"))) {
            inCellXfs = true;
        } else if (xml.isEnd(QLatin1StringView("cellXfs"))) {
            inCellXfs = false;
        } else if (inCellXfs && xml.isStart(QLatin1StringView("xf"))) {
            const int id = xml.attribute(QLatin1StringView("numFmtId")).toInt();
            const auto it = custom.find(id);
            styles.push_back(isDateFormat(id, it == custom.end() ? QString() : it->second));
        }
    }
    return styles;
}

std::vector<QString> sharedStrings(const Archive& zip, const QString& part)
{
    std::vector<QString> strings;
    if (part.isEmpty())
        return strings;
    const QByteArray data = zip.entry(part);
    if (data.isNull())
        return strings;
    Xml xml(data, part, zip.path());
    while (xml.next())
        if (xml.isStart(QLatin1StringView("si")))
            strings.push_back(xml.richText(QLatin1StringView("si")));
    return strings;
}

// "B12" -> column 1 (0-based) and row 12 (1-based; 0 when the reference has
// no digits). False for anything else, or beyond Excel's limits.
bool parseReference(const QString& ref, qsizetype* column, qsizetype* row)
{
    qsizetype i = 0;
    qsizetype col = 0;
    while (i < ref.size() && ref[i].isLetter() && ref[i].unicode() < 128) {
        col = col * 26 + (ref[i].toUpper().unicode() - u'A' + 1);
        if (col > Workbook::kMaxColumns)
            return false;
        ++i;
    }
    if (i == 0)
        return false;
    qsizetype r = 0;
    for (qsizetype j = i; j < ref.size(); ++j) {
        if (!ref[j].isDigit() || ref[j].unicode() >= 128)
            return false;
        r = r * 10 + (ref[j].unicode() - u'0');
        if (r > Workbook::kMaxRows)
            return false;
    }
    *column = col - 1;
    *row = r;
    return true;
}

class SheetReader {
public:
    SheetReader(const Archive& zip, const std::vector<QString>& strings, const std::vector<bool>& dates, bool date1904,
                qint64& cellBudget)
        : zip_(zip), strings_(strings), dates_(dates), date1904_(date1904), cells_(cellBudget)
    {
    }

    void read(const QString& part, Worksheet& sheet)
    {
        sheetName_ = sheet.name();
        spend(1);  // the sheet itself, so that countless empty sheets are bounded too
        const QByteArray data = zip_.entry(part);
        if (data.isNull())
            fail(zip_.path(), QStringLiteral("the part %1 of the worksheet %2 is missing.").arg(part, sheet.name()));
        part_ = part;
        Xml xml(data, part, zip_.path());
        bool inData = false;
        qsizetype row = -1;     // 0-based index of the current row
        qsizetype column = -1;  // 0-based index of the last cell read in it
        while (xml.next()) {
            if (xml.isStart(QLatin1StringView("sheetData"))) {
                inData = true;
            } else if (xml.isEnd(QLatin1StringView("sheetData"))) {
                inData = false;
            } else if (inData && xml.isStart(QLatin1StringView("row"))) {
                const QString r = xml.attribute(QLatin1StringView("r"));
                if (r.isEmpty()) {
                    ++row;
                } else {
                    bool ok = false;
                    const qlonglong n = r.toLongLong(&ok);
                    if (!ok || n < 1 || n > Workbook::kMaxRows)
                        beyondLimits(QStringLiteral("row ") + r);
                    row = qsizetype(n - 1);
                }
                if (row >= Workbook::kMaxRows)
                    beyondLimits(QStringLiteral("row ") + QString::number(row + 1));
                column = -1;
            } else if (inData && xml.isStart(QLatin1StringView("c"))) {
                const QString ref = xml.attribute(QLatin1StringView("r"));
                if (ref.isEmpty()) {
                    ++column;
                } else {
                    qsizetype refRow = 0;
                    if (!parseReference(ref, &column, &refRow))
                        beyondLimits(QStringLiteral("cell ") + ref);
                    if (row < 0 && refRow > 0)
                        row = refRow - 1;
                }
                if (column >= Workbook::kMaxColumns)
                    beyondLimits(QStringLiteral("column ") + QString::number(column + 1));
                readCell(xml, sheet, qMax<qsizetype>(row, 0), column);
            }
        }
    }

private:
    void spend(qint64 count)
    {
        cells_ -= count;
        if (cells_ < 0)
            fail(zip_.path(), QStringLiteral("it has more than %1 cells; it is refused.").arg(Workbook::kMaxCells));
    }
    [[noreturn]] void beyondLimits(const QString& what) const
    {
        fail(zip_.path(), QStringLiteral("the worksheet %1 refers to %2, beyond the %3 rows and %4 columns of a worksheet.")
                              .arg(sheetName_, what)
                              .arg(Workbook::kMaxRows)
                              .arg(Workbook::kMaxColumns));
    }
    [[noreturn]] void badCell(qsizetype row, qsizetype column, const QString& what) const
    {
        fail(zip_.path(), QStringLiteral("the cell in row %1, column %2 of the worksheet %3 %4.")
                              .arg(row + 1)
                              .arg(column + 1)
                              .arg(sheetName_, what));
    }

    void readCell(Xml& xml, Worksheet& sheet, qsizetype row, qsizetype column)
    {
        const QString type = xml.attribute(QLatin1StringView("t"));
        const QString style = xml.attribute(QLatin1StringView("s"));
        QString value;
        bool hasValue = false;
        QString inlineText;
        bool hasInline = false;
        QString formula;
        while (xml.next()) {
            if (xml.isEnd(QLatin1StringView("c")))
                break;
            if (xml.isStart(QLatin1StringView("v"))) {
                value = xml.text();
                hasValue = true;
            } else if (xml.isStart(QLatin1StringView("is"))) {
                inlineText = xml.richText(QLatin1StringView("is"));
                hasInline = true;
            } else if (xml.isStart(QLatin1StringView("f"))) {
                formula = xml.text();
            } else if (xml.isStart(QLatin1StringView("extLst"))) {
                xml.skip();
            }
        }
        // A formula another program wrote without a result (an empty or
        // missing <v>) reads as its text with the leading "=", as other
        // readers show it; a cached result is read as the cell's value.
        if (!formula.isEmpty() && type != u"str" && type != u"inlineStr" && value.trimmed().isEmpty()) {
            placeCell(sheet, row, column, Formula{formula, QStringLiteral("=") + formula});
            return;
        }
        CellValue cell;
        if (type == u"inlineStr") {
            if (hasInline)
                cell = inlineText;
            else if (hasValue)
                cell = XlsxReader::decodeEscapes(value);
        } else if (!hasValue && type == u"str") {
            cell = QString();  // a string-result formula whose cached value is empty
        } else if (!hasValue) {
            return;  // a styled blank
        } else if (type == u"s") {
            bool ok = false;
            const qlonglong i = value.trimmed().toLongLong(&ok);
            if (!ok || i < 0 || i >= qlonglong(strings_.size()))
                badCell(row, column, QStringLiteral("refers to shared string %1, which does not exist").arg(value));
            cell = strings_[size_t(i)];
        } else if (type == u"str") {
            cell = XlsxReader::decodeEscapes(value);
        } else if (type == u"b") {
            const QString v = value.trimmed();
            if (v == u"1" || v.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0)
                cell = true;
            else if (v == u"0" || v.compare(QStringLiteral("false"), Qt::CaseInsensitive) == 0)
                cell = false;
            else
                badCell(row, column, QStringLiteral("holds \"%1\", which is no boolean").arg(value));
        } else if (type == u"e") {
            cell = value;  // the error's text, e.g. #N/A
        } else if (type == u"d") {
            const QDateTime dt = QDateTime::fromString(value.trimmed(), Qt::ISODateWithMs);
            if (!dt.isValid())
                badCell(row, column, QStringLiteral("holds \"%1\", which is no ISO 8601 date").arg(value));
            cell = QDateTime(dt.date(), dt.time(), Qt::UTC);
        } else if (type.isEmpty() || type == u"n") {
            bool ok = false;
            const double number = value.trimmed().toDouble(&ok);
            if (!ok)
                badCell(row, column, QStringLiteral("holds \"%1\", which is no number").arg(value));
            bool isDate = false;
            if (!style.isEmpty()) {
                const qlonglong s = style.toLongLong(&ok);
                isDate = ok && s >= 0 && s < qlonglong(dates_.size()) && dates_[size_t(s)];
            }
            if (isDate) {
                const QDateTime dt = Workbook::fromSerial(number, date1904_);
                if (dt.isValid())
                    cell = dt;
                else
                    cell = number;
            } else {
                cell = number;
            }
        } else {
            badCell(row, column, QStringLiteral("has the unknown type \"%1\"").arg(type));
        }
        if (std::holds_alternative<std::monostate>(cell))
            return;
        placeCell(sheet, row, column, std::move(cell));
    }

    void placeCell(Worksheet& sheet, qsizetype row, qsizetype column, CellValue cell)
    {
        // The budget counts the slots a cell makes the sheet allocate: the
        // empty rows skipped before its own (a cell in the last row of an
        // empty sheet costs a million rows) and the cells up to it in its
        // row, skipped ones included.
        const qsizetype rows = sheet.rowCount();
        const qsizetype before = row < rows ? qsizetype(sheet.rows()[size_t(row)].size()) : 0;
        if (row > rows)
            spend(row - rows);
        if (column >= before)
            spend(column + 1 - before);
        sheet.setCell(row, column, std::move(cell));
    }

    const Archive& zip_;
    const std::vector<QString>& strings_;
    const std::vector<bool>& dates_;
    bool date1904_;
    qint64& cells_;  // what is left of the workbook's cell budget
    QString part_;
    QString sheetName_;
};

}  // namespace

QString XlsxReader::decodeEscapes(const QString& text)
{
    if (!text.contains(QStringLiteral("_x"), Qt::CaseInsensitive))
        return text;
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (text[i] == u'_' && i + 6 < n && (text[i + 1] == u'x' || text[i + 1] == u'X') && text[i + 6] == u'_') {
            const int a = hexValue(text[i + 2]), b = hexValue(text[i + 3]), c = hexValue(text[i + 4]),
                      d = hexValue(text[i + 5]);
            if (a >= 0 && b >= 0 && c >= 0 && d >= 0) {
                out += QChar(char16_t((a << 12) | (b << 8) | (c << 4) | d));
                i += 6;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

Workbook XlsxReader::read(const QString& path)
{
    const Archive zip(path);
    QString workbookPart = targetOfType(relationships(zip, QString()), QLatin1StringView("/officeDocument"));
    if (workbookPart.isEmpty())
        workbookPart = QStringLiteral("xl/workbook.xml");
    const QByteArray data = zip.entry(workbookPart);
    if (data.isNull())
        fail(path, QStringLiteral("it has no workbook part (%1); it is not an .xlsx workbook.").arg(workbookPart));

    Workbook book;
    struct SheetEntry {
        QString name;
        QString id;
    };
    std::vector<SheetEntry> entries;
    {
        Xml xml(data, workbookPart, path);
        while (xml.next()) {
            if (xml.isStart(QLatin1StringView("workbookPr"))) {
                const QString v = xml.attribute(QLatin1StringView("date1904"));
                book.date1904_ = v == u"1" || v.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0;
            } else if (xml.isStart(QLatin1StringView("sheet"))) {
                entries.push_back({xml.attribute(QLatin1StringView("name")), xml.attribute(QLatin1StringView("id"))});
            }
        }
    }
    const auto rels = relationships(zip, workbookPart);
    const std::vector<QString> strings = sharedStrings(zip, targetOfType(rels, QLatin1StringView("/sharedStrings")));
    const std::vector<bool> dates = dateStyles(zip, targetOfType(rels, QLatin1StringView("/styles")));
    qint64 budget = Workbook::kMaxCells;
    SheetReader reader(zip, strings, dates, book.date1904_, budget);
    // Each worksheet part is read for one sheet only: a part listed under
    // many sheets would multiply the work without adding content.
    std::map<QString, QString> sheetOfPart;  // case-folded part name -> sheet name
    std::vector<std::pair<QString, QString>> toRead;  // (part, sheet name) in workbook order
    for (const SheetEntry& e : entries) {
        const auto it = rels.find(e.id);
        if (it == rels.end())
            fail(path, QStringLiteral("the worksheet %1 has no part.").arg(e.name));
        // Chart sheets, dialog sheets and macro sheets hold no cells.
        if (!it->second.type.endsWith(QLatin1StringView("/worksheet")))
            continue;
        const auto [at, added] = sheetOfPart.emplace(it->second.target.toCaseFolded(), e.name);
        if (!added)
            fail(path, QStringLiteral("the worksheets %1 and %2 share the part %3; it is refused.")
                           .arg(at->second, e.name, it->second.target));
        toRead.emplace_back(it->second.target, e.name);
    }
    for (const auto& [part, name] : toRead)
        reader.read(part, book.appendSheet(name));
    return book;
}

}  // namespace wb
