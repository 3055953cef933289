// The read decision: what every statement reads of a formula cell is
// decided here, once for each statement as it is about to run
// (decideReads, reached from WorkbookStore::beforeStep for every
// statement, each statement of a script in turn). A formula cell reads its
// stored result only while the write's own decision (Workbook::resultsKept)
// keeps it for the session's state at that moment, after commits,
// rollbacks, savepoints and failed statements alike; else NULL. Which
// tables a statement reads comes from preparing its text under the
// authorizer (views, CTEs, triggers and RETURNING included), before it
// runs, and the statement runs once: where it reads after its own change
// (its RETURNING clause, a trigger's body) a column that may hold a
// formula's stored result, that read is NULL for that statement, while its
// WHERE reads what the tables hold. After each write every formula cell
// reads what the file written holds for it. The NULLs and results the
// decision writes into the tables are the session's own writes (OwnWrites):
// no trigger of the user's sees them.
#include "platform/data/WorkbookSession.h"

#include <sqlite3.h>

#include <tuple>

#include "platform/data/SqliteHandle.h"
#include "platform/data/WorkbookSheetView.h"
#include "platform/runtime/Failure.h"
#include "platform/data/WorkbookSessionParts.h"

namespace db {

using namespace session;

bool WorkbookSession::holdsResults(const QString& key)
{
    // Until a decision says otherwise, a table filled from the file may
    // hold a formula's stored result (the file's formulas read as their
    // results), and so may one holding a formula kept with its result.
    const auto cached = holdsResults_.constFind(key);
    if (cached != holdsResults_.cend())
        return *cached;
    if (sourceRows_.contains(key))
        return true;
    const auto kept = typedCells_.constFind(key);
    if (kept == typedCells_.cend())
        return false;
    for (const auto& row : *kept)
        for (const wb::CellValue& cell : row)
            if (const auto* f = std::get_if<wb::Formula>(&cell); f && !wb::hasNoResult(*f))
                return true;
    return false;
}

namespace {

// Where the RETURNING clause of one statement's text begins: the keyword
// outside strings, quoted names, comments and parentheses; -1 for none.
// items, when given, gets the texts of the clause's items (split at the
// commas outside parentheses, up to a ';' or the end). Each step moves past
// at least one character.
qsizetype returningAt(const QByteArray& sql, QList<QByteArray>* items = nullptr)
{
    qsizetype found = -1;
    qsizetype itemFrom = -1;
    const qsizetype n = sql.size();
    const auto wordUnit = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$'
               || (static_cast<unsigned char>(c) & 0x80);
    };
    int depth = 0;
    qsizetype i = 0;
    while (i < n) {
        const char c = sql[i];
        if (c == '\'' || c == '"' || c == '`' || c == '[') {
            const char close = c == '[' ? ']' : c;
            qsizetype j = i + 1;
            // A doubled quote is part of the string or name.
            while (j < n && (sql[j] != close || (close != ']' && j + 1 < n && sql[j + 1] == close && ++j)))
                ++j;
            i = j + 1;
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            const qsizetype end = sql.indexOf('\n', i);
            i = end < 0 ? n : end + 1;
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            const qsizetype end = sql.indexOf("*/", i + 2);
            i = end < 0 ? n : end + 2;
        } else if (c == '(') {
            ++depth;
            ++i;
        } else if (c == ')') {
            --depth;
            ++i;
        } else if (wordUnit(c)) {
            qsizetype j = i;
            while (j < n && wordUnit(sql[j]))
                ++j;
            if (found < 0 && depth == 0 && j - i == 9 && sql.mid(i, 9).compare("RETURNING", Qt::CaseInsensitive) == 0) {
                found = i;
                itemFrom = j;
                if (!items)
                    return found;
            }
            i = j;
        } else if (found >= 0 && depth == 0 && (c == ',' || c == ';')) {
            items->append(sql.mid(itemFrom, i - itemFrom).trimmed());
            itemFrom = i + 1;
            if (c == ';')
                return found;
            ++i;
        } else {
            ++i;
        }
    }
    if (found >= 0 && items)
        items->append(sql.mid(itemFrom).trimmed());
    return found;
}

}  // namespace

int WorkbookSession::probe(const QByteArray& text)
{
    probeReads_ = 0;
    Flag probing(probing_);
    const char* at = text.constData();
    const char* const end = at + text.size();
    // Invariant: each round prepares the next statement and moves past it,
    // or ends.
    while (at < end) {
        sqlite3_stmt* st = nullptr;
        const char* tail = nullptr;
        const int rc = sqlite3_prepare_v2(db(), at, int(end - at), &st, &tail);
        sqlite3_finalize(st);
        if (rc != SQLITE_OK) {
            probed_.unknown = true;
            break;
        }
        if (!tail || tail <= at)
            break;
        at = tail;
    }
    return probeReads_;
}

WorkbookSession::Reach WorkbookSession::reachOf(const QByteArray& sql)
{
    const qint64 schemas = schemasVersion();
    if (triggersSchema_ != schemas) {
        Flag internal(internal_);
        triggers_.clear();
        Statement q;
        sqlite3_prepare_v2(db(),
                           "SELECT name FROM main.sqlite_master WHERE type = 'trigger' UNION ALL "
                           "SELECT name FROM temp.sqlite_master WHERE type = 'trigger'",
                           -1, &q.st, nullptr);
        while (q.st && sqlite3_step(q.st) == SQLITE_ROW)
            triggers_.insert(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(q.st, 0))).toLower());
        triggersSchema_ = schemas;
    }
    // The reads of the statement before its RETURNING clause: those of the
    // text without the clause, which SQLite makes in the same order.
    probed_ = {};
    int returningAfter = -1;
    QList<QByteArray> items;
    if (const qsizetype at = returningAt(sql, &items); at > 0) {
        returningAfter = probe(sql.left(at));
        if (probed_.unknown)
            returningAfter = -1;
    } else {
        items.clear();
    }
    probed_ = {};
    probed_.returningAfter = returningAfter;
    probe(sql);
    Reach reach = std::exchange(probed_, {});
    // What each item of the RETURNING clause reads: the item as a query of
    // the table the statement writes.
    for (const QByteArray& item : std::as_const(items)) {
        Reach::Item read;
        read.star = item == "*" || item.endsWith(".*");
        if (!read.star && !reach.target.isEmpty()) {
            probedColumns_.clear();
            probe("SELECT " + item + " FROM main." + quoted(reach.target).toUtf8());
            read.unknown = probed_.unknown;
            read.reads = std::exchange(probedColumns_, {});
            probed_ = {};
        }
        read.unknown = read.unknown || (!read.star && reach.target.isEmpty());
        reach.returning.push_back(std::move(read));
    }
    return reach;
}

std::vector<bool> WorkbookSession::resultColumnsReadNull(sqlite3_stmt* st) const
{
    return st && st == returningNullFor_ ? returningNull_ : std::vector<bool>();
}

bool WorkbookSession::readsResults(const Reach& reach)
{
    if (reach.unknown)
        return true;
    for (const QString& table : reach.reads)
        if (holdsResults(table))
            return true;
    return false;
}

const QSet<QPair<QString, QString>>& WorkbookSession::formulaColumns(qint64 schemas)
{
    std::pair<quint64, qint64> at{modelGeneration_, schemas};
    if (at == formulaColumnsAt_)
        return formulaColumns_;
    formulaColumns_.clear();
    // The cells of the tables' sheets, read again where the model does not
    // hold them; a sheet the file no longer holds as the session read or
    // wrote it may hold a formula in any column.
    for (const QString& table : std::as_const(tables_)) {
        const QString key = table.toLower();
        if (partialSheets_.contains(renamedFrom_.value(key, key).toLower())) {
            try {
                holdWholeModel();
            } catch (const Failure&) {
            }
            at = {modelGeneration_, schemas};
            break;
        }
    }
    // The file's formulas that hold a result: those a write that changes no
    // cell keeps (the file's sheets as read, and one sheet more so that the
    // write rewrites the workbook); a read holds each as its result only.
    wb::Workbook unchanged;
    unchanged.keepSourceOf(model_);
    for (int i = 0; i < model_.sheetCount(); ++i)
        copySheetAsRead(unchanged, model_.sheet(i), model_.sheet(i).name());
    QString extra = QStringLiteral("gm formula probe");
    while (model_.findSheet(extra))
        extra += u'_';
    unchanged.addSheet(extra);
    bool known = true;
    wb::Workbook::ResultsKept kept;
    try {
        kept = unchanged.resultsKept(path_);
    } catch (const Failure&) {
        known = false;
    }
    for (const QString& table : std::as_const(tables_)) {
        const QString key = table.toLower();
        const QString sheetName = renamedFrom_.value(key, mirrored_.contains(key) ? table : QString());
        const wb::Worksheet* sheet = sheetName.isEmpty() ? nullptr : model_.findSheet(sheetName);
        if (!sheet)
            continue;
        // The file's columns holding a formula with its result (every
        // column when that cannot be told), and the table's column for each.
        std::vector<bool> holds;
        for (qsizetype r = 1; r < sheet->rowCount(); ++r) {
            const wb::Worksheet::Row& row = sheet->rows()[size_t(r)];
            if (holds.size() < row.size())
                holds.resize(row.size(), false);
            for (size_t c = 0; c < row.size(); ++c)
                holds[c] = holds[c] || !known || kept.keeps(sheetName, r, qsizetype(c));
        }
        for (const wb::Workbook::ResultsKept::Cell& cell : kept.lost(sheetName))
            if (cell.row >= 1 && cell.column >= 0) {
                if (size_t(cell.column) >= holds.size())
                    holds.resize(size_t(cell.column) + 1, false);
                holds[size_t(cell.column)] = true;
            }
        const bool unread = partialSheets_.contains(sheet->name().toLower());
        const auto columns = columns_.constFind(key);
        const QStringList names = columns != columns_.cend() ? columns->names : columnNamesOf(table);
        for (qsizetype c = 0; c < names.size(); ++c) {
            qint32 from = qint32(c);
            if (columns != columns_.cend())
                from = size_t(c) < columns->sources.size() ? columns->sources[size_t(c)] : -1;
            if (from >= 0 && (unread || (size_t(from) < holds.size() && holds[size_t(from)])))
                formulaColumns_.insert({key, names[c].toLower()});
        }
    }
    // Formulas kept with a result since the last write.
    for (auto table = typedCells_.cbegin(); table != typedCells_.cend(); ++table)
        for (const auto& row : *table)
            for (auto cell = row.cbegin(); cell != row.cend(); ++cell)
                if (const auto* f = std::get_if<wb::Formula>(&cell.value()); f && !wb::hasNoResult(*f))
                    formulaColumns_.insert({table.key(), cell.key()});
    formulaColumnsAt_ = at;
    return formulaColumns_;
}

void WorkbookSession::decideReturning(sqlite3_stmt* st, const Reach& reach,
                                      const QSet<QPair<QString, QString>>& formulas)
{
    if (reach.returning.empty())
        return;
    std::vector<bool> nulls;
    bool any = false;
    for (const Reach::Item& item : reach.returning) {
        if (item.star) {
            // One result column per column of the table, in its order.
            for (const QString& name : columnNamesOf(reach.target)) {
                nulls.push_back(formulas.contains({reach.target, name.toLower()}));
                any = any || nulls.back();
            }
            continue;
        }
        bool stale = item.unknown;
        for (const auto& column : item.reads)
            stale = stale || formulas.contains(column);
        nulls.push_back(stale);
        any = any || stale;
    }
    if (!any)
        return;
    // Items the clause's text could not be split into as SQLite reads it:
    // every result column reads NULL.
    if (qsizetype(nulls.size()) != qsizetype(sqlite3_column_count(st)))
        nulls.assign(size_t(std::max(sqlite3_column_count(st), 0)), true);
    returningNull_ = std::move(nulls);
    returningNullFor_ = st;
}

void WorkbookSession::decideReads(sqlite3_stmt* st)
{
    if (internal_ || probing_ || !st)
        return;
    returningNull_.clear();
    returningNullFor_ = nullptr;
    // The statement before this one (of a script) assigned what it did.
    assignOverFormulas();
    assigned_.clear();
    assignedInside_.clear();
    lateNull_ = {};
    // Rows or the schema changed since the reads were last decided (a
    // statement before this one, of this text or an earlier one): the
    // results the tables hold may be stale until decided again.
    const qint64 changes = sqlite3_total_changes64(db());
    const qint64 schema = schemasVersion();
    if (changes != changesDecided_ || schema != schemaDecided_)
        resultsStale_ = true;
    const bool writes = !sqlite3_stmt_readonly(st);
    LateNull late;
    if (resultsStale_ || writes) {
        // A text's reach is kept while the schemas stay: a run's many
        // inserts prepare it once.
        const QByteArray text(sqlite3_sql(st));
        if (reachSchema_ != schema) {
            reachBy_.clear();
            reachSchema_ = schema;
        }
        auto known = reachBy_.constFind(text);
        if (known == reachBy_.cend()) {
            if (reachBy_.size() >= 256)
                reachBy_.clear();
            known = reachBy_.insert(text, reachOf(text));
        }
        const Reach reach = *known;
        // What it assigns is written as assigned (assignOverFormulas).
        assigned_ = reach.assigns;
        assignedInside_ = reach.assignsInside;
        if (resultsStale_ && readsResults(reach))
            dropStaleResults();
        // What its own change may leave stale, read after the change,
        // reads NULL.
        if (reach.writesRows && !reach.changesSchema && !reach.lateReads.isEmpty()) {
            const QSet<QPair<QString, QString>>& formulas = formulaColumns(schema);
            for (const auto& column : reach.lateReads)
                if (formulas.contains(column))
                    late.columns.insert(column);
            late.returningAfter = reach.returningAfter;
            late.active = !late.columns.isEmpty();
            decideReturning(st, reach, formulas);
        }
    }
    // The statement is prepared again (at its first step) when it must
    // read otherwise than it was prepared to.
    if (late.active || nulledStatements_.contains(st)) {
        handle_->expireStatements();
        nulledStatements_.clear();
        if (late.active)
            nulledStatements_.insert(st);
    }
    lateNull_ = std::move(late);
    changesDecided_ = sqlite3_total_changes64(db());
    schemaDecided_ = schema;  // the session's own writes change no schema
}

void WorkbookSession::dropStaleResults()
{
    resultsStale_ = false;
    Flag internal(internal_);
    OwnWrites own(*this);
    wb::Workbook out;
    QHash<QString, std::vector<qint64>> rowidsOf;
    QSet<QString> copied;
    wb::Workbook::ResultsKept decided;  // keeps none unless the decision is made
    try {
        assemble(out, rowidsOf, copied);
        decided = out.resultsKept(path_);
    } catch (const Failure&) {
    }
    tails_.clear();
    holdsResults_.clear();
    for (const QString& table : std::as_const(tables_)) {
        const QString key = table.toLower();
        const auto sources = sourceRows_.constFind(key);
        const auto columns = columns_.constFind(key);
        if (unfilled_.contains(key) || sources == sourceRows_.cend() || columns == columns_.cend())
            continue;
        // The file's sheet the table holds.
        const QString sheet = renamedFrom_.value(key, mirrored_.contains(key) ? table : QString());
        if (sheet.isEmpty())
            continue;
        QHash<QString, qsizetype> columnOf;  // lower-cased name -> table column
        std::vector<qsizetype> tableColumn;  // file column -> table column, -1 for none
        for (qsizetype c = 0; c < columns->names.size() && c < qsizetype(columns->sources.size()); ++c) {
            columnOf.insert(columns->names[c].toLower(), c);
            const qint32 from = columns->sources[size_t(c)];
            if (from < 0)
                continue;
            if (size_t(from) >= tableColumn.size())
                tableColumn.resize(size_t(from) + 1, -1);
            tableColumn[size_t(from)] = c;
        }
        CellSetter setter(db(), table, columns->names);
        const auto setNull = [&](qint64 rowid, qsizetype c) {
            if (!setter.set(rowid, c, nullptr))
                raise(QString::fromUtf8(sqlite3_errmsg(db())));
        };
        // A row's kept cells are journalled once, before they change, so a
        // rollback gives them back with the row's values.
        QSet<qint64> journalled;
        const auto journal = [&](qint64 rowid) {
            if (journalled.contains(rowid))
                return;
            journalled.insert(rowid);
            const auto kept = typedCells_.constFind(key);
            const bool had = kept != typedCells_.cend() && kept->contains(rowid);
            undo_.push_back(Undo{key, rowid, had, had ? kept->value(rowid) : QHash<QString, wb::CellValue>(), -1, false, {}});
        };
        // A formula whose stored result goes reads NULL and stays the
        // file's formula, without a result, for the write; a cell of an
        // array or data table whose value goes reads NULL.
        const auto lose = [&](qint64 rowid, qsizetype c, const QString* text) {
            if (text) {
                journal(rowid);
                typedCells_[key][rowid][columns->names[c].toLower()] = wb::formulaWithoutResult(*text);
            }
            setNull(rowid, c);
        };
        const auto marks = assignedCells_.constFind(key);
        const auto assigned = [&](qint64 rowid, qsizetype c) {
            return marks != assignedCells_.cend() && marks->value(rowid).contains(columns->names[c].toLower());
        };
        bool holds = decided.keepsAny(sheet);
        // The formulas kept with a result since the last write.
        if (const auto kept = typedCells_.constFind(key); kept != typedCells_.cend()) {
            std::vector<std::tuple<qint64, qsizetype, QString>> going;
            for (auto row = kept->cbegin(); row != kept->cend(); ++row) {
                const qint64 rowid = row.key();
                const qint32 fileRow = rowid > 0 && rowid < qint64(sources->size()) ? (*sources)[size_t(rowid)] : -1;
                for (auto cell = row->cbegin(); cell != row->cend(); ++cell) {
                    const auto* f = std::get_if<wb::Formula>(&cell.value());
                    if (!f || wb::hasNoResult(*f))
                        continue;
                    const qsizetype c = columnOf.value(cell.key(), -1);
                    const qint32 fileColumn = c >= 0 ? columns->sources[size_t(c)] : -1;
                    if (fileRow >= 1 && fileColumn >= 0 && decided.keeps(sheet, fileRow, fileColumn))
                        holds = true;
                    else if (c >= 0)
                        going.emplace_back(rowid, c, f->text);
                }
            }
            for (const auto& [rowid, c, text] : going)
                lose(rowid, c, &text);
        }
        holdsResults_.insert(key, holds);
        // The cells of the file the decision names.
        const std::vector<wb::Workbook::ResultsKept::Cell>& lost = decided.lost(sheet);
        if (lost.empty())
            continue;
        std::vector<qint64> rowidOf;  // file row -> rowid, 0 for none
        for (size_t rowid = 1; rowid < sources->size(); ++rowid) {
            const qint32 r = (*sources)[rowid];
            if (r < 1)
                continue;
            if (size_t(r) >= rowidOf.size())
                rowidOf.resize(size_t(r) + 1, 0);
            rowidOf[size_t(r)] = qint64(rowid);
        }
        for (const wb::Workbook::ResultsKept::Cell& cell : lost) {
            if (cell.row < 1 || size_t(cell.row) >= rowidOf.size() || rowidOf[size_t(cell.row)] == 0
                || size_t(cell.column) >= tableColumn.size() || tableColumn[size_t(cell.column)] < 0)
                continue;
            const qint64 rowid = rowidOf[size_t(cell.row)];
            const qsizetype c = tableColumn[size_t(cell.column)];
            if (assigned(rowid, c))
                continue;  // a value a statement assigned
            const auto kept = typedCells_.constFind(key);
            const wb::CellValue held = kept != typedCells_.cend() ? kept->value(rowid).value(columns->names[c].toLower())
                                                                  : wb::CellValue();
            if (const auto* f = std::get_if<wb::Formula>(&held); f && wb::hasNoResult(*f))
                continue;  // no result to lose
            lose(rowid, c, cell.member ? nullptr : &cell.text);
        }
    }
}

void WorkbookSession::takeStoredResults(const wb::Workbook& given, const wb::Workbook& written)
{
    Flag internal(internal_);
    OwnWrites own(*this);
    for (const QString& table : std::as_const(tables_)) {
        const QString key = table.toLower();
        if (unfilled_.contains(key))
            continue;  // filled from the file as written when first reached
        const wb::Worksheet* sheet = written.findSheet(table);
        const wb::Worksheet* was = given.findSheet(table);
        const auto sources = sourceRows_.constFind(key);
        const auto columns = columns_.constFind(key);
        if (!sheet || !was || sources == sourceRows_.cend() || columns == columns_.cend())
            continue;
        CellSetter setter(db(), table, columns->names);
        const auto set = [&](qint64 rowid, qsizetype c, const std::variant<QString, double>* value) {
            if (!setter.set(rowid, c, value))
                raise(QString::fromUtf8(sqlite3_errmsg(db())));
        };
        // A row the write was not given as cells (its sheet carried as the
        // file has it, from a model that held none of its rows): the value
        // the table holds for it is what the file held.
        Statement tableRow;
        const auto tableHolds = [&](qint64 rowid, qsizetype c) {
            if (!tableRow.st) {
                const QByteArray sql = (QStringLiteral("SELECT * FROM main.") + quoted(table)
                                        + QStringLiteral(" WHERE rowid = ?"))
                                           .toUtf8();
                if (sqlite3_prepare_v2(db(), sql.constData(), -1, &tableRow.st, nullptr) != SQLITE_OK)
                    raise(QString::fromUtf8(sqlite3_errmsg(db())));
            }
            sqlite3_reset(tableRow.st);
            sqlite3_bind_int64(tableRow.st, 1, rowid);
            if (sqlite3_step(tableRow.st) != SQLITE_ROW || c >= sqlite3_column_count(tableRow.st))
                return false;
            const int type = sqlite3_column_type(tableRow.st, int(c));
            return type != SQLITE_NULL && !(type == SQLITE_TEXT && sqlite3_column_bytes(tableRow.st, int(c)) == 0);
        };
        for (qint64 rowid = 1; rowid < qint64(sources->size()); ++rowid) {
            const qint32 row = (*sources)[size_t(rowid)];
            if (row < 1)
                continue;
            for (qsizetype c = 0; c < columns->names.size() && c < qsizetype(columns->sources.size()); ++c) {
                const qint32 column = columns->sources[size_t(c)];
                if (column < 0)
                    continue;
                const wb::CellValue& now = sheet->cell(row, column);
                const auto* nowFormula = std::get_if<wb::Formula>(&now);
                if (!nowFormula && !std::holds_alternative<std::monostate>(now))
                    continue;
                const QString name = columns->names[c].toLower();
                const wb::CellValue* cell = nullptr;
                if (const auto kept = typedCells_.constFind(key); kept != typedCells_.cend())
                    if (const auto keptRow = kept->constFind(rowid); keptRow != kept->cend())
                        if (const auto at = keptRow->constFind(name); at != keptRow->cend())
                            cell = &*at;
                const auto* before = cell ? std::get_if<wb::Formula>(cell) : nullptr;
                // What the table holds for the cell: a formula kept as the
                // file had it, or the value the write was given (a formula
                // with a result is its result).
                const wb::CellValue& had = was->cell(row, column);
                const auto* text = std::get_if<QString>(&had);
                const auto* hadFormula = std::get_if<wb::Formula>(&had);
                const bool holdsValue = before ? !wb::hasNoResult(*before)
                                        : row >= was->rowCount()
                                            ? cell || tableHolds(rowid, c)
                                            : cell || (!std::holds_alternative<std::monostate>(had)
                                                       && !(hadFormula && wb::hasNoResult(*hadFormula))
                                                       && !(text && text->isEmpty()));
                if (!nowFormula) {
                    // A value the file no longer holds (a cell of an array
                    // or data table whose result went) reads empty.
                    if (holdsValue && !before)
                        set(rowid, c, nullptr);
                    continue;
                }
                // A formula reads as the file now holds it: its result, or
                // empty where the write left it none.
                const bool fileHolds = !wb::hasNoResult(*nowFormula);
                if (fileHolds == holdsValue && (before || fileHolds))
                    continue;
                typedCells_[key][rowid][name] = *nowFormula;
                if (fileHolds != holdsValue)
                    set(rowid, c, fileHolds ? &nowFormula->cached : nullptr);
            }
        }
    }
}

void WorkbookSession::refreshKeptFormulas(const wb::Workbook& out, const wb::Workbook& written,
                                          const QHash<QString, std::vector<qint64>>& rowidsOf)
{
    for (auto it = rowidsOf.cbegin(); it != rowidsOf.cend(); ++it) {
        const wb::Worksheet* given = out.findSheet(it.key());
        const wb::Worksheet* now = written.findSheet(it.key());
        if (!given || !now)
            continue;
        // The table's columns, as the kept cells name them.
        QStringList names = columnNamesOf(it.key());
        for (QString& n : names)
            n = n.toLower();
        auto& kept = typedCells_[it.key()];
        const std::vector<qint64>& rowids = *it;
        for (size_t i = 0; i < rowids.size(); ++i) {
            const qint64 rowid = rowids[i];
            const qsizetype row = qsizetype(i) + 1;  // row 0 is the header
            if (rowid <= 0)
                continue;
            for (qsizetype c = 0; c < names.size(); ++c) {
                const auto* formula = std::get_if<wb::Formula>(&now->cell(row, c));
                auto keptRow = kept.find(rowid);
                const wb::CellValue* before = nullptr;
                if (keptRow != kept.end()) {
                    const auto at = keptRow->constFind(names[c]);
                    if (at != keptRow->cend())
                        before = &*at;
                }
                if (!formula) {
                    if (before && std::holds_alternative<wb::Formula>(*before))
                        keptRow->remove(names[c]);
                    continue;
                }
                // The value the table holds for the cell: what the write was
                // given, or, for a formula given as such, what was kept. A
                // NULL is kept as a formula without a result, under the text
                // the file now holds.
                std::variant<QString, double> value;
                const wb::CellValue& was = given->cell(row, c);
                if (std::holds_alternative<wb::Formula>(was)) {
                    const auto* keptFormula = before ? std::get_if<wb::Formula>(before) : nullptr;
                    if (!keptFormula)
                        continue;
                    if (wb::hasNoResult(*keptFormula)) {
                        kept[rowid][names[c]] = wb::formulaWithoutResult(formula->text);
                        continue;
                    }
                    value = keptFormula->cached;
                } else if (const auto* d = std::get_if<double>(&was)) {
                    value = *d;
                } else if (const auto* b = std::get_if<bool>(&was)) {
                    value = *b ? 1.0 : 0.0;
                } else if (const auto* t = std::get_if<QString>(&was)) {
                    value = *t;
                } else if (std::holds_alternative<QDateTime>(was)) {
                    value = cellText(was);
                } else {
                    // An empty cell the writer kept the formula of: the table
                    // holds NULL for it, as for a formula without a result.
                    kept[rowid][names[c]] = wb::formulaWithoutResult(formula->text);
                    continue;
                }
                kept[rowid][names[c]] = wb::Formula{formula->text, value};
            }
        }
        if (kept.isEmpty())
            typedCells_.remove(it.key());
    }
}

qint64 WorkbookSession::withoutResultIn(const QSet<QPair<QString, QString>>& columns)
{
    Flag internal(internal_);
    qint64 count = 0;
    for (const auto& [table, column] : columns) {
        if (table.startsWith(QStringLiteral("temp."))) {
            // A sheet view: counted when it was made.
            const QString name = table.mid(5);
            for (qsizetype i = 0; i < viewNames_.size() && size_t(i) < views_.size(); ++i) {
                if (viewNames_[i].compare(name, Qt::CaseInsensitive) != 0)
                    continue;
                const WorkbookSheetView& view = *views_[size_t(i)];
                for (qsizetype c = 0; c < view.columns.size(); ++c) {
                    const size_t source = size_t(view.source[size_t(c)]);
                    if (view.columns[c].compare(column, Qt::CaseInsensitive) == 0 && source < view.withoutResult.size())
                        count += view.withoutResult[source];
                }
            }
            continue;
        }
        // A table: the kept formulas without a result whose rows still hold NULL there.
        const QString name = table.mid(5);
        const auto keptAt = typedCells_.constFind(name);
        if (keptAt == typedCells_.cend())
            continue;
        Statement q;
        const QByteArray sql =
            (QStringLiteral("SELECT ") + quoted(column) + QStringLiteral(" IS NULL FROM main.") + quoted(name)
             + QStringLiteral(" WHERE rowid = ?"))
                .toUtf8();
        if (sqlite3_prepare_v2(db(), sql.constData(), -1, &q.st, nullptr) != SQLITE_OK)
            continue;
        for (auto row = keptAt->cbegin(); row != keptAt->cend(); ++row) {
            const auto cell = row->constFind(column);
            if (row.key() <= 0 || cell == row->cend())
                continue;
            const auto* f = std::get_if<wb::Formula>(&*cell);
            if (!f || !wb::hasNoResult(*f))
                continue;
            sqlite3_reset(q.st);
            sqlite3_bind_int64(q.st, 1, row.key());
            if (sqlite3_step(q.st) == SQLITE_ROW && sqlite3_column_int(q.st, 0) == 1)
                ++count;
        }
    }
    return count;
}

qint64 WorkbookSession::formulasWithoutResultLastRead()
{
    const LastRead& r = lastRead();
    const std::shared_ptr<WorkbookSession> s = r.session.lock();
    return s ? s->withoutResultIn(r.columns) : 0;
}

}  // namespace db
