// The decision of one write of a Workbook over its base package, made
// without writing anything: what becomes of each sheet (kept, edited in its
// part, written anew, added) and of each base sheet no sheet claims (gone),
// which sheets are renamed in place, the rows each edited sheet adds and how
// they are laid out (AddedRows), every sheet's cut of rows and columns with
// the renames (one ReferenceMover), and which stored formula results stay
// (FormulaResults, decided once with every change of every sheet known).
// XlsxWriter writes the package from this plan and Workbook::resultsKept
// reads its results, so the file written and the decision said before it
// are the same one. A sheet's streamed rows (Worksheet::RowSource, the
// file's rows among them) stay streamed unless the sheet is edited in its
// part and the rows it adds are laid out (AddedRows::takesAsGiven says
// no); the plan holds them there. Only reads the base, within the archive's limits
// (Workbook.h); one plan is linear in the parts read and the book's cells.
// Internal to the workbook layer.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/workbook/AddedRows.h"
#include "platform/workbook/FormulaResults.h"
#include "platform/workbook/PackageEditor.h"
#include "platform/workbook/ReferenceMover.h"
#include "platform/workbook/SheetPartWriter.h"
#include "platform/workbook/Workbook.h"

namespace wb {

class WritePlan {
public:
    // What becomes of a sheet of the book.
    // Keep: the part as it is; Edit: the part with its cells written anew
    // (SheetPartWriter::edited); Rewrite: a new part in place of the old one;
    // Add: a new part.
    enum class Fate { Keep, Edit, Rewrite, Add };
    struct Sheet {
        const Worksheet* sheet;
        Fate fate;
        QString part;
        qsizetype baseIndex = -1;  // in WorkbookPart::list; -1 for an added sheet
    };

    // The workbook part of the base, with where its elements sit in its text.
    struct WorkbookPart {
        struct Sheet {
            parts::Span span;
            QString name, relId;
            qint64 sheetId = 0;
        };
        struct Name {
            parts::Span span;
            int localSheetId = -1;
            QString name;
            // The name's formula as readers take it (entities decoded), from
            // doc, the part's text.
            QString text(const QString& doc) const;
        };
        parts::Span root, sheets;
        parts::Span calcPr;
        // Where a calcPr the part lacks goes: before the first element that
        // follows it in a workbook part (-1: before the root's end).
        qsizetype calcPrAt = -1;
        std::vector<Sheet> list;
        std::vector<Name> names;
        std::vector<parts::Span> views;  // start tags of workbookView
        QString relPrefix;               // "r:" or the like; empty when the root declares none

        // Raises failRead for a part that lists no sheets.
        static WorkbookPart parse(const QString& doc, const QString& part, const QString& path);
    };

    // The formula cells of a kept sheet's part, as the decision read them
    // (a shared one as its cell holds it: the group's master moved to the
    // cell, as readers take it); the write takes out the results that go.
    struct KeptFormulas {
        const Sheet* sheet = nullptr;
        QString doc;
        struct Cell {
            parts::Span c, v;
            bool typed = false;
            qsizetype row = 0, column = 0;
        };
        std::vector<Cell> cells;
    };

    // Decides the write of book over pkg's base (carry: the base is the file
    // the book was read from, so its sheets' parts may be kept and edited).
    // Raises failWrite naming path where a sheet of the book cannot be
    // written over the base's (one that is no worksheet).
    WritePlan(const Workbook& book, const parts::PackageEditor& pkg, bool carry, const QString& path);
    // Its kept formulas name its sheets by address.
    WritePlan(const WritePlan&) = delete;
    WritePlan& operator=(const WritePlan&) = delete;

    const WorkbookPart& workbookPart() const { return wbXml_; }
    // The book's sheets in order, each with its fate and part.
    const std::vector<Sheet>& sheets() const { return sheets_; }
    // Whether the base's worksheet at index j of WorkbookPart::list goes.
    bool removed(size_t j) const { return removed_[j]; }
    bool anyRemoved() const { return anyRemoved_; }
    // Whether anything but the base is written: a sheet not kept, or one gone.
    bool rewrites() const { return rewrites_; }

    // The rows each edited sheet adds, laid out (AddedRows), by part.
    AddedRows::Prepared& added(const QString& part) { return prepared_[part]; }
    // Each edited part as read for the decision (where it is plain UTF-8,
    // streamed: its bytes read again from the archive as the write comes to
    // them, never held whole; else its text), taken by the write so the
    // part is not read through the archive's budget twice; null when the
    // decision could not read it.
    std::optional<parts::PartText> takePartText(const QString& part);
    // Each edited part's text as the decision parsed it (that text, from
    // takePartText), taken by the write so the part is parsed once; null
    // when the decision could not parse it.
    std::shared_ptr<const SheetPartWriter::Parsed> takeParsed(const QString& part);
    // Every sheet's cut and rename together: each reference moves once.
    const ReferenceMover& cuts() const { return *cuts_; }
    // The edited parts whose rows or columns moved, with their sheets' names.
    const std::vector<std::pair<QString, QString>>& cutParts() const { return cutParts_; }

    // Which stored formula results the write keeps. Decided only when the
    // write rewrites; otherwise every result stays.
    const FormulaResults& results() const { return *results_; }
    std::shared_ptr<const FormulaResults> sharedResults() const { return results_; }
    // The kept sheets' formula cells (decided only when the write rewrites).
    const std::vector<KeptFormulas>& keptFormulas() const { return kept_; }

    // The base's shared strings part (empty: none); the write reads it again
    // from the base as it copies its entries.
    const QString& stringsPart() const { return stringsPart_; }

private:
    std::optional<QString> baseString(qsizetype index);
    void readKeptFormulas(const Sheet& sheet);

    const parts::PackageEditor& pkg_;
    WorkbookPart wbXml_;
    std::vector<Sheet> sheets_;
    std::vector<bool> removed_;
    bool anyRemoved_ = false;
    bool rewrites_ = false;
    QHash<QString, AddedRows::Prepared> prepared_;
    QHash<QString, parts::PartText> partTexts_;
    QHash<QString, std::shared_ptr<const SheetPartWriter::Parsed>> parsed_;
    std::optional<ReferenceMover> cuts_;
    std::vector<std::pair<QString, QString>> cutParts_;
    std::shared_ptr<FormulaResults> results_;
    std::vector<KeptFormulas> kept_;
    QString stringsPart_;
    // The base's shared strings, streamed from the base as far as they are
    // asked for and let go once the edited sheets are compared: their texts
    // one after the other, and where each ends; the stream read on (null
    // once read to its end, or failed).
    QString stringTexts_;
    std::vector<qsizetype> stringEnds_;
    std::unique_ptr<QIODevice> stringsStream_;
    std::unique_ptr<parts::Xml> stringsXml_;
    bool stringsRead_ = false;
};

}  // namespace wb
