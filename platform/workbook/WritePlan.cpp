#include "platform/workbook/WritePlan.h"

#include <QBuffer>
#include <QSet>
#include <QXmlStreamReader>
#include <algorithm>
#include <optional>
#include <utility>

#include "platform/runtime/Failure.h"
#include "platform/workbook/SheetPartWriter.h"
#include "platform/workbook/TableRows.h"
#include "platform/workbook/XlsxParts.h"
#include "platform/workbook/XlsxReader.h"

namespace wb {

namespace {

// A part's places as its text has them (UTF-16 units, as Xml::offset gives
// them), found over its bytes, UTF-8 without a byte-order mark, without the
// text: the reader's places only ever move forward, and a tag's start is a
// few bytes back from its end.
class Utf8Places {
public:
    explicit Utf8Places(const QByteArray& bytes) : bytes_(bytes) {}
    // Where a span starts and ends, as parts::spanStart and spanEnd over
    // the text find them.
    void start(parts::Span& s, parts::Xml& xml)
    {
        s.startTagEnd = xml.offset();
        s.start = tagBefore(s.startTagEnd);
        s.qualifiedName = xml.reader().qualifiedName().toString();
    }
    void end(parts::Span& s, parts::Xml& xml)
    {
        s.end = xml.offset();
        s.closeStart = s.end == s.startTagEnd ? s.startTagEnd : tagBefore(s.end);
    }

private:
    static int lengthOf(unsigned char lead) { return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }
    // The byte at the text's offset.
    qsizetype byteAt(qint64 offset)
    {
        while (units_ < offset && at_ < bytes_.size()) {
            const int length = lengthOf(static_cast<unsigned char>(bytes_[at_]));
            at_ += length;
            units_ += length == 4 ? 2 : 1;
        }
        return std::min(at_, bytes_.size());
    }
    // The text's offset of the last '<' before the text's offset end.
    qint64 tagBefore(qint64 end)
    {
        const qsizetype endByte = byteAt(end);
        const qsizetype lt = bytes_.lastIndexOf('<', endByte - 1);
        if (lt < 0)
            return -1;
        qint64 units = 0;
        for (qsizetype b = lt; b < endByte;) {
            const int length = lengthOf(static_cast<unsigned char>(bytes_[b]));
            b += length;
            units += length == 4 ? 2 : 1;
        }
        return end - units;
    }

    const QByteArray& bytes_;
    qsizetype at_ = 0;
    qint64 units_ = 0;
};

const QString kPlannedWorksheetType = parts::kRelNs + QStringLiteral("/worksheet");
const QString kPlannedSharedStringsType = parts::kRelNs + QStringLiteral("/sharedStrings");

// The elements a workbook part holds after its calcPr, in their order.
bool followsCalcPr(QStringView name)
{
    static const char* const after[] = {"oleSize",       "customWorkbookViews", "pivotCaches",
                                        "smartTagPr",    "smartTagTypes",       "webPublishing",
                                        "fileRecoveryPr", "webPublishObjects",  "extLst"};
    for (const char* a : after)
        if (name == QLatin1StringView(a))
            return true;
    return false;
}

}  // namespace

WritePlan::WorkbookPart WritePlan::WorkbookPart::parse(const QString& doc, const QString& part, const QString& path)
{
    WorkbookPart wb;
    parts::Xml xml(doc, part, path);
    int depth = 0;
    while (xml.next()) {
        QXmlStreamReader& r = xml.reader();
        if (r.isStartElement()) {
            ++depth;
            const auto name = r.name();
            if (depth == 1) {
                parts::spanStart(wb.root, doc, xml);
                for (const QXmlStreamNamespaceDeclaration& d : r.namespaceDeclarations())
                    if (d.namespaceUri() == parts::kRelNs && !d.prefix().isEmpty())
                        wb.relPrefix = d.prefix().toString() + u':';
            } else if (depth == 2 && name == QLatin1StringView("sheets")) {
                parts::spanStart(wb.sheets, doc, xml);
            } else if (depth == 3 && name == QLatin1StringView("sheet")) {
                WorkbookPart::Sheet s;
                parts::spanStart(s.span, doc, xml);
                s.name = xml.attribute(QLatin1StringView("name"));
                s.sheetId = xml.attribute(QLatin1StringView("sheetId")).toLongLong();
                for (const QXmlStreamAttribute& a : r.attributes())
                    if (a.name() == QLatin1StringView("id") && a.namespaceUri() == parts::kRelNs)
                        s.relId = a.value().toString();
                wb.list.push_back(s);
            } else if (depth == 3 && name == QLatin1StringView("definedName")) {
                WorkbookPart::Name n;
                parts::spanStart(n.span, doc, xml);
                bool ok = false;
                const int id = xml.attribute(QLatin1StringView("localSheetId")).toInt(&ok);
                n.localSheetId = ok ? id : -1;
                n.name = xml.attribute(QLatin1StringView("name"));
                wb.names.push_back(n);
            } else if (depth == 2 && name == QLatin1StringView("calcPr")) {
                parts::spanStart(wb.calcPr, doc, xml);
            } else if (depth == 2 && wb.calcPrAt < 0 && !wb.calcPr.found() && followsCalcPr(name)) {
                parts::Span after;
                parts::spanStart(after, doc, xml);
                wb.calcPrAt = after.start;
            } else if (depth == 3 && name == QLatin1StringView("workbookView")) {
                parts::Span v;
                parts::spanStart(v, doc, xml);
                wb.views.push_back(v);
            }
        } else if (r.isEndElement()) {
            const auto name = r.name();
            if (depth == 1)
                parts::spanEnd(wb.root, doc, xml);
            else if (depth == 2 && name == QLatin1StringView("sheets"))
                parts::spanEnd(wb.sheets, doc, xml);
            else if (depth == 3 && name == QLatin1StringView("sheet") && !wb.list.empty())
                parts::spanEnd(wb.list.back().span, doc, xml);
            else if (depth == 3 && name == QLatin1StringView("definedName") && !wb.names.empty())
                parts::spanEnd(wb.names.back().span, doc, xml);
            else if (depth == 2 && name == QLatin1StringView("calcPr"))
                parts::spanEnd(wb.calcPr, doc, xml);
            --depth;
        }
    }
    if (!wb.sheets.found())
        parts::failRead(path, QStringLiteral("the part %1 lists no sheets.").arg(part));
    return wb;
}

QString WritePlan::WorkbookPart::Name::text(const QString& doc) const
{
    const QStringView raw = QStringView(doc).mid(span.startTagEnd, span.closeStart - span.startTagEnd);
    if (!raw.contains(u'&'))
        return raw.toString();
    QXmlStreamReader r(QStringLiteral("<a>") + raw.toString() + QStringLiteral("</a>"));
    r.readNextStartElement();
    const QString text = r.readElementText(QXmlStreamReader::IncludeChildElements);
    return r.hasError() ? raw.toString() : text;
}

WritePlan::WritePlan(const Workbook& book, const parts::PackageEditor& pkg, bool carry, const QString& path)
    : pkg_(pkg)
{
    const parts::Archive& base = pkg.base();
    const QString& wbDoc = pkg.workbookText();
    wbXml_ = WorkbookPart::parse(wbDoc, pkg.workbookPart(), base.path());

    // Each sheet of the book kept, rewritten in place of the base's sheet
    // of its name, or added; base sheets no sheet claims go.
    std::vector<bool> baseKept(wbXml_.list.size(), false);
    QSet<QString> partsTaken = pkg.entryNames();
    int sheetNumber = 1;
    // A base sheet a renamed sheet takes is no other sheet's, whatever its name.
    QSet<QString> takenByRename;
    for (int i = 0; i < book.sheetCount(); ++i)
        if (book.sheet(i).fileName().compare(book.sheet(i).name(), Qt::CaseInsensitive) != 0)
            takenByRename.insert(book.sheet(i).fileName().toLower());
    std::vector<std::pair<QString, QString>> renames;  // base name -> new name
    for (int i = 0; i < book.sheetCount(); ++i) {
        const Worksheet& sheet = book.sheet(i);
        const bool renamed = sheet.fileName().compare(sheet.name(), Qt::CaseInsensitive) != 0;
        qsizetype at = -1;
        if (renamed || !takenByRename.contains(sheet.name().toLower()))
            for (size_t j = 0; j < wbXml_.list.size(); ++j)
                if (wbXml_.list[j].name.compare(sheet.fileName(), Qt::CaseInsensitive) == 0)
                    at = qsizetype(j);
        if (at >= 0) {
            const WorkbookPart::Sheet& s = wbXml_.list[size_t(at)];
            // Renamed in place: the sheet keeps its part and its position.
            if (s.name != sheet.name())
                renames.emplace_back(s.name, sheet.name());
            const parts::Relationship* rel = pkg.workbookRel(s.relId);
            if (!rel || rel->target.isEmpty() || rel->type != kPlannedWorksheetType)
                parts::failWrite(path, QStringLiteral("its sheet \"%1\" is no worksheet; a worksheet of that name "
                                                      "cannot be written.")
                                           .arg(s.name));
            baseKept[size_t(at)] = true;
            // A changed sheet whose rows come from the file's edits the
            // file's part; widths set on the model are its own to write.
            const bool inBase = carry && base.locate(rel->target) >= 0;
            const Fate fate = inBase && sheet.keptAsRead() ? Fate::Keep
                              : inBase && sheet.namesSourceRows() && sheet.columnWidths().empty() ? Fate::Edit
                                                                                                  : Fate::Rewrite;
            sheets_.push_back({&sheet, fate, rel->target, at});
            continue;
        }
        QString part;
        do
            part = pkg.inWorkbookFolder(QStringLiteral("worksheets/sheet%1.xml").arg(sheetNumber++));
        while (partsTaken.contains(part.toLower()));
        partsTaken.insert(part.toLower());
        sheets_.push_back({&sheet, Fate::Add, part, -1});
    }
    // A sheet's streamed rows (Worksheet::RowSource) go into its part as they
    // come, unless the file's part is edited and the rows it adds are laid
    // out (AddedRows): that sheet holds them first.
    for (const Sheet& p : sheets_)
        if (p.sheet->streamedRows() && p.fate == Fate::Edit && AddedRows::addsRows(*p.sheet)
            && !AddedRows::takesAsGiven(*p.sheet, base, p.part))
            p.sheet->holdStreamedRows();
    removed_.assign(wbXml_.list.size(), false);
    for (size_t j = 0; j < wbXml_.list.size(); ++j) {
        const parts::Relationship* rel = pkg.workbookRel(wbXml_.list[j].relId);
        if (!baseKept[j] && rel && rel->type == kPlannedWorksheetType)
            removed_[j] = anyRemoved_ = true;
    }
    rewrites_ = anyRemoved_ || std::any_of(sheets_.begin(), sheets_.end(), [](const Sheet& p) { return p.fate != Fate::Keep; });

    QStringList baseSheets;
    for (const auto& s : wbXml_.list)
        baseSheets << s.name;
    results_ = std::make_shared<FormulaResults>(baseSheets);
    FormulaResults& results = *results_;
    for (size_t j = 0; j < wbXml_.list.size(); ++j)
        if (!baseKept[j])
            results.sheetChanged(wbXml_.list[j].name);
    for (const Sheet& p : sheets_)
        if (p.fate == Fate::Rewrite)
            results.sheetChanged(p.sheet->fileName());

    // The base's shared strings: the edited sheets' cells are compared with
    // their texts, and the write keeps the table's entries.
    for (const auto& r : pkg.workbookRels().list)
        if (r.type == kPlannedSharedStringsType && !r.target.isEmpty())
            stringsPart_ = r.target;

    // Every sheet's cut is known before any part is edited, so each
    // reference moves once with all of them: a write that removes rows of
    // two sheets moves a formula over both as removing them one after the
    // other would. A part whose cut cannot be read is written anew.
    // Rows added go into the sheet's Table and take its columns' kinds; the
    // rows a Table's growth pushes down are part of the sheet's cut.
    // What each edited sheet changes (its cut, the cells it writes anew and
    // the formulas that stay) is known before any part is written, so each
    // formula's stored result is decided once with every change known.
    std::vector<SheetCut> sheetCuts;
    const auto sharedString = [this](qsizetype index) { return baseString(index); };
    for (const Sheet& p : sheets_) {
        if (p.fate != Fate::Edit)
            continue;
        AddedRows::Prepared& added = prepared_[p.part] = AddedRows::prepare(*p.sheet, base, p.part);
        const Worksheet& sheet = added.sheet ? *added.sheet : *p.sheet;
        try {
            // Plain UTF-8 is streamed from the archive and edited over its
            // bytes, read again as the write comes to them, never held
            // whole; anything else is held and edited as its text.
            parts::PartText streamed;
            std::shared_ptr<const SheetPartWriter::Parsed> reading = SheetPartWriter::parse(base, p.part, &streamed);
            if (reading) {
                partTexts_[p.part] = streamed;
            } else {
                const QByteArray data = base.entry(p.part);
                const parts::PartText& doc = partTexts_[p.part] = parts::readsAsUtf8(data)
                                                                      ? parts::PartText::utf8(data)
                                                                      : parts::PartText(QString::fromUtf8(data));
                reading = SheetPartWriter::parse(doc, p.part, base.path());
            }
            const auto& parsed = parsed_[p.part] = std::move(reading);
            SheetPartWriter::Changes changes =
                SheetPartWriter::changesOf(sheet, *parsed, p.part, base.path(), sharedString, book.date1904());
            const int at = results.sheetIndex(p.sheet->fileName());
            results.cut(changes.cut);
            for (const qsizetype row : changes.rows)
                results.rowChanged(at, row);
            for (const auto& [row, column] : changes.written)
                results.cellWritten(at, row, column);
            for (const SheetPartWriter::Changes::Kept& f : changes.formulas)
                results.formula(at, f.row, f.column, f.text, f.member);
            if (!changes.cut.identity()) {
                cutParts_.emplace_back(p.part, p.sheet->fileName());
                sheetCuts.push_back(std::move(changes.cut));
            }
        } catch (const Failure&) {
            // edited() fails on it the same way and the sheet is written anew.
            results.sheetChanged(p.sheet->fileName());
        }
    }
    // Nothing compares texts after this: the write does not hold them.
    stringsXml_.reset();
    stringsStream_.reset();
    stringTexts_ = QString();
    stringEnds_ = {};
    QStringList sheetNames;
    for (int i = 0; i < book.sheetCount(); ++i)
        sheetNames << book.sheet(i).fileName();
    cuts_.emplace(std::move(sheetCuts), std::move(sheetNames));
    cuts_->setRenames(std::move(renames));

    if (!rewrites_)
        return;  // every result stays
    // A formula keeps its stored result while nothing it reads changed.
    for (const WorkbookPart::Name& n : wbXml_.names) {
        if (!n.span.found() || n.span.selfClosing())
            continue;
        const bool local = n.localSheetId >= 0 && size_t(n.localSheetId) < wbXml_.list.size();
        results.name(n.name, local ? wbXml_.list[size_t(n.localSheetId)].name : QString(), n.text(wbDoc));
    }
    // A Table named bare in a formula reads the Table's range, on the
    // sheet the file holds it on (whatever name the write gives that
    // sheet); the name of one whose part cannot be read is of unknown reach.
    for (const Sheet& p : sheets_) {
        if (p.fate != Fate::Keep && p.fate != Fate::Edit)
            continue;
        const int at = results.sheetIndex(p.sheet->fileName());
        try {
            for (const TableRows::Table& t : TableRows::tablesOf(base, p.part))
                results.table(t.name, at, t.top, t.bottom, t.left, t.right);
        } catch (const Failure&) {
        }
    }
    for (const Sheet& p : sheets_)
        if (p.fate == Fate::Keep)
            readKeptFormulas(p);
    results.decide();
}

std::optional<parts::PartText> WritePlan::takePartText(const QString& part)
{
    const auto text = partTexts_.find(part);
    if (text == partTexts_.end())
        return std::nullopt;
    std::optional<parts::PartText> out = std::move(*text);
    partTexts_.erase(text);
    return out;
}

std::shared_ptr<const SheetPartWriter::Parsed> WritePlan::takeParsed(const QString& part)
{
    const auto found = parsed_.find(part);
    if (found == parsed_.end())
        return nullptr;
    std::shared_ptr<const SheetPartWriter::Parsed> out = std::move(*found);
    parsed_.erase(found);
    return out;
}

// The text of the base's shared string at index as readers take it;
// nullopt when there is none. The table is streamed from the archive through
// its bounds, never held as its bytes, and read only as far as the texts
// asked for: those read stay (in one run, a million texts costing their
// characters and a word each), so texts asked for out of order are read
// once. A table that cannot be read on gives no more texts: the cells that
// ask count as written anew (and the write, reading it again, fails).
std::optional<QString> WritePlan::baseString(qsizetype index)
{
    const auto stop = [this] {
        stringsXml_.reset();
        stringsStream_.reset();
    };
    try {
        if (!stringsRead_) {
            stringsRead_ = true;
            if (!stringsPart_.isEmpty())
                stringsStream_ = pkg_.base().stream(stringsPart_);
            if (stringsStream_)
                stringsXml_ = std::make_unique<parts::Xml>(stringsStream_.get(), stringsPart_, pkg_.base().path());
        }
        while (stringsXml_ && index >= qsizetype(stringEnds_.size())) {
            if (!stringsXml_->next()) {
                stringsXml_->drain();
                stop();
            } else if (stringsXml_->isStart(QLatin1StringView("si"))) {
                stringTexts_ += stringsXml_->richText(QLatin1StringView("si"));
                stringEnds_.push_back(stringTexts_.size());
            }
        }
    } catch (const Failure&) {
        stop();
    }
    if (index < 0 || index >= qsizetype(stringEnds_.size()))
        return std::nullopt;
    const qsizetype from = index == 0 ? 0 : stringEnds_[size_t(index) - 1];
    return stringTexts_.mid(from, stringEnds_[size_t(index)] - from);
}

// Names each formula cell of a kept sheet to the results, as the part
// holds it.
void WritePlan::readKeptFormulas(const Sheet& planned)
{
    const parts::Archive& base = pkg_.base();
    const QString& part = planned.part;
    const QString& path = base.path();
    FormulaResults& results = *results_;
    const int sheet = results.sheetIndex(planned.sheet->fileName());
    KeptFormulas& out = kept_.emplace_back();
    out.sheet = &planned;
    const QByteArray data = base.entry(part);
    if (data.isNull())
        return;
    // Plain UTF-8 is read over its bytes, and its text made only when it
    // holds a formula whose result may be taken out; anything else as text.
    const bool overBytes = parts::readsAsUtf8(data) && !data.startsWith("\xEF\xBB\xBF");
    if (!overBytes)
        out.doc = QString::fromUtf8(data);
    const QString& doc = out.doc;
    QBuffer stream;
    std::optional<parts::Xml> reading;
    if (overBytes) {
        stream.setData(data);
        stream.open(QIODevice::ReadOnly);
        reading.emplace(&stream, part, path);
    } else {
        reading.emplace(doc, part, path);
    }
    parts::Xml& xml = *reading;
    Utf8Places places8(data);
    const auto spanStart = [&](parts::Span& s) {
        if (overBytes)
            places8.start(s, xml);
        else
            parts::spanStart(s, doc, xml);
    };
    const auto spanEnd = [&](parts::Span& s) {
        if (overBytes)
            places8.end(s, xml);
        else
            parts::spanEnd(s, doc, xml);
    };
    struct Master {
        QString text;
        qsizetype row, column;
    };
    QHash<QString, Master> masters;  // shared groups by si
    FormulaResults::Arrays arrays;
    KeptFormulas::Cell cell;
    bool inCell = false, inFormula = false, hasFormula = false;
    QString text, group, arrayRef, dataTable;
    parts::CellPlaces places;
    while (xml.next()) {
        QXmlStreamReader& r = xml.reader();
        if (r.isStartElement()) {
            const auto name = r.name();
            if (!inCell && name == QLatin1StringView("row")) {
                places.row(xml.attribute(QLatin1StringView("r")));
            } else if (!inCell && name == QLatin1StringView("c")) {
                cell = KeptFormulas::Cell{};
                inCell = true;
                hasFormula = false;
                spanStart(cell.c);
                cell.typed = xml.hasAttribute(QLatin1StringView("t"));
                cell.column = places.cell(xml.attribute(QLatin1StringView("r")));
                cell.row = places.currentRow();
            } else if (inCell && name == QLatin1StringView("f")) {
                hasFormula = inFormula = true;
                text.clear();
                const QString kind = xml.attribute(QLatin1StringView("t"));
                group = kind == u"shared" ? xml.attribute(QLatin1StringView("si")) : QString();
                arrayRef = kind == u"array" ? xml.attribute(QLatin1StringView("ref")) : QString();
                if (kind == u"dataTable") {
                    arrayRef = xml.attribute(QLatin1StringView("ref"));
                    dataTable = FormulaResults::dataTableReach(arrayRef, xml.attribute(QLatin1StringView("r1")),
                                                               xml.attribute(QLatin1StringView("r2")));
                }
            } else if (inCell && name == QLatin1StringView("v")) {
                spanStart(cell.v);
            }
        } else if (r.isEndElement()) {
            const auto name = r.name();
            if (inCell && name == QLatin1StringView("c")) {
                spanEnd(cell.c);
                inCell = false;
                if (hasFormula) {
                    out.cells.push_back(cell);
                } else if (const QString* array = arrays.at(cell.row, cell.column)) {
                    // A cell of an array formula: its value is the formula's.
                    results.formula(sheet, cell.row, cell.column, *array, true);
                    out.cells.push_back(cell);
                }
            } else if (inFormula && name == QLatin1StringView("f")) {
                inFormula = false;
                if (!group.isEmpty()) {
                    const auto master = masters.constFind(group);
                    if (master != masters.cend())
                        text = XlsxReader::movedFormula(master->text, cell.row - master->row, cell.column - master->column);
                    else if (!text.isEmpty())
                        masters.insert(group, Master{text, cell.row, cell.column});
                }
                if (!dataTable.isEmpty())
                    text = std::exchange(dataTable, QString());
                if (!text.isEmpty())
                    results.formula(sheet, cell.row, cell.column, text);
                if (!arrayRef.isEmpty())
                    arrays.master(cell.row, cell.column, arrayRef, text);
            } else if (inCell && name == QLatin1StringView("v")) {
                spanEnd(cell.v);
            }
        } else if (inFormula && r.isCharacters()) {
            text += r.text();
        }
    }
    if (overBytes && !out.cells.empty())
        out.doc = QString::fromUtf8(data);
}

}  // namespace wb
