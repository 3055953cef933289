/*
 * Checks an import workbook, for a datapage or for a job, before its content is used, and returns
 * the ids found in it. Both checks read each sheet into memory, test every row against the sizes
 * and NOT NULL columns of the rules table of the same name, and then follow the ids from sheet to
 * sheet. The order matters: the links are compared only once all sheets are loaded and their own
 * rows have passed. The first violation ends the check with a trace of the place and a kCorrupt
 * failure, so a result is returned only for a workbook that passed everything. The rules
 * connection is only queried.
 */
#include "impexp/ArchiveCheck.h"

#include <QHash>
#include <QSet>

#include "impexp/ImpExpErrors.h"
#include "impexp/JobWorkbook.h"
#include "impexp/SqlTexts.h"
#include "platform/transform/SheetReader.h"
#include "platform/transform/WorkbookConnection.h"
#include "platform/zip/Archive.h"
#include "shared/text/DictionaryUtils.h"

namespace {

struct Refusal {
    // Empty when the workbook itself could not be opened.
    QString sheet;
    qsizetype row;  // 1-based data row; 0 when the sheet as a whole
    // Empty when the refusal concerns no single column.
    QString column;
    QString reason;
};

// Traces where the workbook was refused and raises the import's failure.
[[noreturn]] void refuseImport(const QString& fileForMessages, const QString& source, const QString& text,
                               const Refusal& r)
{
    // The place and reason go to the trace only. The failure carries just the source and text the
    // caller passed in, so they are the same for every kind of refusal.
    DictionaryUtils::Trace(QStringLiteral("Import refused %1: sheet %2, row %3, column %4: %5")
                               .arg(fileForMessages, r.sheet)
                               .arg(r.row)
                               .arg(r.column, r.reason),
                           QStringLiteral("ImportExport"));
    throw Failure(impexp::err::kCorrupt, source, text);
}

// What a row is checked against: the defined size of each column of a rules
// table and its NOT NULL columns, both by lower-case name.
struct RulesColumns {
    QHash<QString, qint32> sizes;
    QSet<QString> notNull;

    RulesColumns(db::Connection& rules, const QString& table)
    {
        for (const auto& i : rules.columns(table))
            sizes.insert(i.name.toLower(), i.definedSize);
        // The NOT NULL flags come from SQLite's own table information, with the table name bound
        // as a parameter. The column name notnull needs its quotes because NOTNULL is an SQL
        // operator in SQLite.
        db::Recordset pragma =
            rules.execute(QStringLiteral("SELECT name, \"notnull\" FROM pragma_table_info(?)"), {Variant(table)});
        // Without rows the cursor is never moved and the set stays empty, so no column counts as
        // required.
        if (pragma.recordCount() > 0)
            for (pragma.moveFirst(); !pragma.eof(); pragma.moveNext())
                if (pragma.value(1).toInt32() != 0)
                    notNull.insert(pragma.value(0).toString().toLower());
    }
};

}  // namespace

// Loads and checks all sheets first, then walks the links downwards from the single datapage row:
// entities, their attributes, and the ui sheets that refer to them. Returns the datapage id and
// the template file name, which is empty when the workbook names none.
ArchiveCheck::Datapage ArchiveCheck::checkDatapage(const QString& workbookPath, db::Connection& rules,
                                                   const QString& fileForMessages, const QString& source, const QString& text)
{
    auto refuse = [&](const Refusal& r) { refuseImport(fileForMessages, source, text, r); };

    transform::WorkbookConnection book(workbookPath);
    try {
        // Opening the workbook here separates an unreadable file, refused without a sheet name,
        // from a sheet that fails to read later.
        book.workbook();
    } catch (const Failure& f) {
        refuse({QString(), 0, QString(), f.description()});
    }

    // Every sheet as the staging copies read and convert it, keyed by column name.
    QHash<QString, std::vector<QHash<QString, Variant>>> data;
    for (const auto& sheet : SqlTexts::sheets()) {
        transform::Transformation x;
        // Counts from 1 and goes to both mappings, so source and destination stay paired. It also
        // puts column c of the sheet at rows[r][c] below.
        int ordinal = 1;
        for (const auto& c : sheet.columns) {
            x.source.push_back(SqlTexts::worksheetSource(c, ordinal));
            x.destination.push_back(SqlTexts::rulesColumn(c, ordinal));
            ++ordinal;
        }
        transform::SheetReader::Rows rows;
        try {
            rows = transform::SheetReader::read(book, SqlTexts::stagingQuery(sheet.name, false), {x});
        } catch (const Failure& f) {
            refuse({sheet.name, 0, QString(), f.description()});
        }

        const RulesColumns ruled(rules, sheet.name);

        // Starts empty for each sheet, so ids must be unique within a sheet but may occur in
        // several.
        QSet<QString> keys;
        std::vector<QHash<QString, Variant>> out;
        for (size_t r = 0; r < rows.size(); ++r) {
            QHash<QString, Variant> row;
            for (size_t c = 0; c < sheet.columns.size(); ++c) {
                const QString& name = sheet.columns[c].name;
                const Variant& v = rows[r][c];
                const bool idColumn = c == 0 || name == u"custom_col_id";
                // An empty string counts as missing too. SQLite's NOT NULL would let it through,
                // since it rejects only NULL.
                if ((idColumn || ruled.notNull.contains(name.toLower())) && (v.isNull() || (v.isString() && v.toString().isEmpty())))
                    refuse({sheet.name, qsizetype(r + 1), name, QStringLiteral("no value")});
                if (v.isString()) {
                    // A column the rules table doesn't list gets no limit. Only strings are
                    // measured, and a text exactly as long as the limit passes.
                    const qint32 size = ruled.sizes.value(name.toLower(), db::ColumnInfo::kUnlimited);
                    if (v.toString().size() > size)
                        refuse({sheet.name, qsizetype(r + 1), name, QStringLiteral("longer than %1 characters").arg(size)});
                    // Holds in addition to the defined size, so a wider rules column doesn't allow
                    // a longer id: 36 characters pass, 37 are refused.
                    if (c == 0 && v.toString().size() > 36)
                        refuse({sheet.name, qsizetype(r + 1), name, QStringLiteral("an id longer than 36 characters")});
                }
                row.insert(name, v);
            }
            QString key = row.value(sheet.columns[0].name).toString();
            // In this sheet the first column may repeat as long as custom_col_id differs. The line
            // feed keeps the two parts apart: "a" with "bc" and "ab" with "c" would otherwise give
            // the same key.
            if (sheet.name == u"ent_custom_cols")
                key += QLatin1Char('\n') + row.value(QStringLiteral("custom_col_id")).toString();
            // The comparison is case-sensitive, and the row reported is the later of the two.
            if (keys.contains(key))
                refuse({sheet.name, qsizetype(r + 1), sheet.columns[0].name, QStringLiteral("the id repeats")});
            keys.insert(key);
            out.push_back(std::move(row));
        }
        data.insert(sheet.name, std::move(out));
    }

    const auto& datapages = data[QStringLiteral("datapages")];
    // A sheet that was not loaded reads as an empty list and is refused with "0 datapage rows".
    // Past this check index 0 is valid.
    if (datapages.size() != 1)
        refuse({QStringLiteral("datapages"), 0, QString(), QStringLiteral("%1 datapage rows").arg(datapages.size())});
    Datapage result;
    result.datapageId = datapages[0].value(QStringLiteral("datapage_id")).toString();

    // Requires the column of each row to hold one of the allowed ids. NULL is refused like a
    // foreign id, while a sheet without rows passes.
    auto chain = [&](const QString& sheet, const QString& column, const QSet<QString>& allowed) {
        const auto& rows = data[sheet];
        for (size_t r = 0; r < rows.size(); ++r) {
            const Variant v = rows[r].value(column);
            if (v.isNull() || !allowed.contains(v.toString()))
                refuse({sheet, qsizetype(r + 1), column, QStringLiteral("does not belong to the staged datapage")});
        }
    };
    auto ids = [&](const QString& sheet, const QString& column) {
        QSet<QString> out;
        for (const auto& row : data[sheet])
            out.insert(row.value(column).toString());
        return out;
    };
    // Entities are tied to the datapage first, because their ids are then the allowed set for the
    // three sheets below. An attribute id is accepted in ui_attributes only if the attributes
    // sheet holds it.
    chain(QStringLiteral("entities"), QStringLiteral("datapage_id"), {result.datapageId});
    const QSet<QString> entities = ids(QStringLiteral("entities"), QStringLiteral("entity_id"));
    chain(QStringLiteral("attributes"), QStringLiteral("entity_id"), entities);
    chain(QStringLiteral("ui_entities"), QStringLiteral("entity_id"), entities);
    chain(QStringLiteral("ent_custom_cols"), QStringLiteral("ent_id"), entities);
    chain(QStringLiteral("ui_attributes"), QStringLiteral("attribute_id"), ids(QStringLiteral("attributes"), QStringLiteral("attribute_id")));
    chain(QStringLiteral("ui_datapages"), QStringLiteral("datapage_id"), {result.datapageId});
    const auto& ui = data[QStringLiteral("ui_datapages")];
    // The template name is read from row 0, so exactly one row must exist. The link check above
    // would also pass with none or several.
    if (ui.size() != 1)
        refuse({QStringLiteral("ui_datapages"), 0, QString(), QStringLiteral("%1 rows").arg(ui.size())});
    const Variant tpl = ui[0].value(QStringLiteral("template_filename"));
    result.templateFileName = tpl.isNull() ? QString() : tpl.toString();
    // NULL and an empty name both mean no template and are accepted. Any other name must be a bare
    // file name.
    if (!result.templateFileName.isEmpty() && !zipfile::isPlainBaseName(result.templateFileName))
        refuse({QStringLiteral("ui_datapages"), 1, QStringLiteral("template_filename"), QStringLiteral("not a plain file name")});
    return result;
}

// Works as checkDatapage does, but takes its sheets, columns and mappings from JobWorkbook, and
// its links run from the single job to its tasks and on to their document locations. Returns the
// job id and the datapage ids the tasks refer to.
ArchiveCheck::Job ArchiveCheck::checkJob(const QString& workbookPath, db::Connection& rules, const QString& fileForMessages,
                                         const QString& source, const QString& text)
{
    auto refuse = [&](const QString& sheet, qsizetype row, const QString& column, const QString& reason) {
        refuseImport(fileForMessages, source, text, {sheet, row, column, reason});
    };
    transform::WorkbookConnection book(workbookPath);
    try {
        book.workbook();
    } catch (const Failure& f) {
        refuse(QString(), 0, QString(), f.description());
    }
    QHash<QString, std::vector<QHash<QString, Variant>>> data;
    for (const QString& sheet : JobWorkbook::sheets()) {
        const auto& cols = JobWorkbook::columns(sheet);
        transform::SheetReader::Rows rows;
        try {
            rows = transform::SheetReader::read(book, sheet, JobWorkbook::importTransformations(sheet));
        } catch (const Failure& f) {
            refuse(sheet, 0, QString(), f.description());
        }
        const RulesColumns ruled(rules, sheet);
        QSet<QString> keys;
        std::vector<QHash<QString, Variant>> out;
        for (size_t r = 0; r < rows.size(); ++r) {
            QHash<QString, Variant> row;
            for (size_t c = 0; c < cols.size(); ++c) {
                const QString& name = cols[c].name;
                const Variant& v = rows[r][c];
                // A datapage_id may be empty unless the rules table forbids it, since a task need
                // not refer to a datapage. When present it still falls under the 36-character
                // limit below.
                const bool idColumn = name.endsWith(QLatin1String("_id")) && name != u"datapage_id";
                if ((idColumn || ruled.notNull.contains(name.toLower())) && (v.isNull() || (v.isString() && v.toString().isEmpty())))
                    refuse(sheet, qsizetype(r + 1), name, QStringLiteral("no value"));
                if (v.isString()) {
                    if (v.toString().size() > ruled.sizes.value(name.toLower(), db::ColumnInfo::kUnlimited))
                        refuse(sheet, qsizetype(r + 1), name, QStringLiteral("longer than its rules column"));
                    if ((idColumn || name == u"datapage_id") && v.toString().size() > 36)
                        refuse(sheet, qsizetype(r + 1), name, QStringLiteral("an id longer than 36 characters"));
                }
                row.insert(name, v);
            }
            // The first column alone is the key here, in every sheet.
            const QString key = row.value(cols[0].name).toString();
            if (keys.contains(key))
                refuse(sheet, qsizetype(r + 1), cols[0].name, QStringLiteral("the id repeats"));
            keys.insert(key);
            out.push_back(std::move(row));
        }
        data.insert(sheet, std::move(out));
    }
    const auto& jobs = data[QStringLiteral("jobs")];
    if (jobs.size() != 1)
        refuse(QStringLiteral("jobs"), 0, QString(), QStringLiteral("%1 job rows").arg(jobs.size()));
    Job result;
    result.jobId = jobs[0].value(QStringLiteral("job_id")).toString();
    QSet<QString> tasks;
    const auto& taskRows = data[QStringLiteral("tasks")];
    // One pass checks that each task belongs to the job, collects the task ids for the location
    // check, and gathers the datapage ids.
    for (size_t r = 0; r < taskRows.size(); ++r) {
        if (taskRows[r].value(QStringLiteral("job_id")).toString() != result.jobId)
            refuse(QStringLiteral("tasks"), qsizetype(r + 1), QStringLiteral("job_id"), QStringLiteral("does not belong to the staged job"));
        tasks.insert(taskRows[r].value(QStringLiteral("task_id")).toString());
        const Variant dp = taskRows[r].value(QStringLiteral("datapage_id"));
        // Keeps each datapage once, in order of first appearance: tasks with D1, none, D2 and D1
        // give D1, D2.
        if (!dp.isNull() && !dp.toString().isEmpty() && !result.datapageIds.contains(dp.toString()))
            result.datapageIds << dp.toString();
    }
    const auto& locations = data[QStringLiteral("task_doc_locations")];
    // Needs the complete set of task ids, so it can't be merged into the loop above.
    for (size_t r = 0; r < locations.size(); ++r)
        if (!tasks.contains(locations[r].value(QStringLiteral("task_id")).toString()))
            refuse(QStringLiteral("task_doc_locations"), qsizetype(r + 1), QStringLiteral("task_id"),
                   QStringLiteral("does not belong to a staged task"));
    return result;
}
