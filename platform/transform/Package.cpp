/*
 * Holds a package's definition and runs it. execute() settles the steps' states, picks a step and
 * hands its task to runTask(), which passes it to runSql(), runPump() or runProperties(). Those
 * find connections by id; rules() and workbook() open one on first use and keep it in Live, shared
 * by later steps, until uninitialize() flushes the workbooks and drops them all. A properties task
 * rewrites the stored connection definitions, so it has to run before the steps meant to use the
 * new data source. Call uninitialize() after execute(), also when that throws, because changed
 * workbooks are flushed there.
 */
#include "platform/transform/Package.h"

#include <QFileInfo>
#include <QStringList>

#include "platform/data/Connection.h"
#include "platform/data/ConnectionString.h"
#include "platform/runtime/MaskPasswords.h"
#include "platform/transform/Conversion.h"
#include "platform/transform/SheetReader.h"
#include "platform/transform/TransformErrors.h"
#include "platform/transform/TsqlAdapter.h"
#include "platform/transform/WorkbookConnection.h"

namespace transform {

// Keyed by connection id and filled on first use by rules() and workbook(). Being defined here, it
// lets the header do with forward declarations of both connection classes.
struct Package::Live {
    std::map<int, std::unique_ptr<db::Connection>> rules;
    std::map<int, std::unique_ptr<WorkbookConnection>> books;
};

Package::Package() : live_(std::make_unique<Live>()) {}

// Defaulted here and not in the header, because deleting live_ needs the complete Live.
Package::~Package() = default;

void Package::addGlobal(const QString& n, const Variant& value)
{
    // An existing global keeps its position and its first spelling; only its value changes. Adding
    // "Path" and then "PATH" leaves one entry, named "Path".
    for (auto& g : globals_)
        if (g.first.compare(n, Qt::CaseInsensitive) == 0) {
            g.second = value;
            return;
        }
    globals_.emplace_back(n, value);
}

void Package::addConnection(ConnectionDef connection)
{
    connections_.push_back(std::move(connection));
}

void Package::addStep(Step s)
{
    // The three vectors are indexed alike throughout, so they must grow together.
    steps_.push_back(std::move(s));
    states_.push_back(StepState::Waiting);
    errors_.emplace_back();
}

// The match is case-sensitive, unlike that of globals. The reference points into steps_, so a
// later addStep() may invalidate it.
Step& Package::step(const QString& n)
{
    for (Step& s : steps_)
        if (s.name == n)
            return s;
    err::raise(err::kDefinition, QStringLiteral("The package has no step %1.").arg(n));
}

void Package::addTask(Task task)
{
    tasks_.push_back(std::move(task));
}

namespace {

QString taskName(const Task& t)
{
    return std::visit([](const auto& x) { return x.name; }, t);
}

}  // namespace

void Package::execute()
{
    // Starting from a clean slate lets the same package be executed again.
    runOrder_.clear();
    for (size_t i = 0; i < steps_.size(); ++i) {
        states_[i] = StepState::Waiting;
        errors_[i].reset();
    }
    // Gives -1 for an unknown name; with duplicate names the first step created counts.
    auto indexOf = [&](const QString& n) -> qsizetype {
        for (size_t i = 0; i < steps_.size(); ++i)
            if (steps_[i].name == n)
                return qsizetype(i);
        return -1;
    };
    for (;;) {
        // Constraints that can no longer hold make their step NotRun; that may
        // in turn settle other steps.
        for (bool changed = true; changed;) {
            // Repeated until a full pass changes nothing, because a step may depend on one created
            // after it. If A failed, B needs A's success and C needs B's completion, B becomes
            // NotRun first, and then C, since a step that never ran meets neither basis.
            changed = false;
            for (size_t i = 0; i < steps_.size(); ++i) {
                if (states_[i] != StepState::Waiting)
                    continue;
                for (const auto& [other, basis] : steps_[i].constraints) {
                    const qsizetype k = indexOf(other);
                    // A constraint on a step the package does not have counts as NotRun, so the
                    // dependent step is never started.
                    const StepState s = k < 0 ? StepState::NotRun : states_[size_t(k)];
                    if (s == StepState::NotRun || (basis == Basis::OnSuccess && s == StepState::Failed)) {
                        states_[i] = StepState::NotRun;
                        changed = true;
                        break;
                    }
                }
            }
        }
        qsizetype next = -1;
        // The scan starts at the first step again after each run, so an early step that has just
        // become ready goes ahead of later ones.
        for (size_t i = 0; i < steps_.size() && next < 0; ++i) {
            if (states_[i] != StepState::Waiting)
                continue;
            bool ready = true;
            for (const auto& [other, basis] : steps_[i].constraints) {
                // The basis needs no second look: the settling loop above has already taken out
                // steps whose constraint failed or names an unknown step. That is also why
                // indexOf() cannot give -1 here, and only a predecessor still Waiting holds a step
                // back.
                const StepState s = states_[size_t(indexOf(other))];
                if (s == StepState::Waiting)
                    ready = false;
            }
            if (ready)
                next = qsizetype(i);
        }
        if (next < 0)
            break;
        const size_t i = size_t(next);
        // Recorded before the task is looked up, so a step that fails is listed too.
        runOrder_.push_back(steps_[i].name);
        try {
            // The loop does not stop at a match: of several tasks with the same name, the last one
            // added is run.
            const Task* task = nullptr;
            for (const Task& t : tasks_)
                if (taskName(t) == steps_[i].taskName)
                    task = &t;
            if (!task)
                err::raise(err::kDefinition, QStringLiteral("The package has no task %1.").arg(steps_[i].taskName));
            runTask(*task);
            states_[i] = StepState::Succeeded;
        } catch (const Failure& f) {
            states_[i] = StepState::Failed;
            errors_[i] = f;
            if (failOnError) {
                // The remaining steps are settled before the throw, so that state() does not
                // report Waiting after a stopped run.
                for (size_t k = 0; k < steps_.size(); ++k)
                    if (states_[k] == StepState::Waiting)
                        states_[k] = StepState::NotRun;
                throw;
            }
        }
    }
    // What is still Waiting here waits on itself through a cycle of constraints, for example A on
    // B and B on A, and can never become ready.
    for (size_t i = 0; i < steps_.size(); ++i)
        if (states_[i] == StepState::Waiting)
            states_[i] = StepState::NotRun;
}

void Package::uninitialize()
{
    // One workbook that fails to flush must not keep the others from being written. The first
    // failure is held back until the connections are closed, and is then thrown; later ones are
    // dropped.
    std::optional<Failure> first;
    for (auto& [id, book] : live_->books) {
        try {
            book->flush();
        } catch (const Failure& f) {
            if (!first)
                first = f;
        }
    }
    live_->books.clear();
    live_->rules.clear();
    if (first)
        throw *first;
}

StepState Package::state(const QString& n) const
{
    for (size_t i = 0; i < steps_.size(); ++i)
        if (steps_[i].name == n)
            return states_[i];
    err::raise(err::kDefinition, QStringLiteral("The package has no step %1.").arg(n));
}

// Gives nothing both for a step without an error and for an unknown name, where state() raises.
std::optional<Failure> Package::stepError(const QString& n) const
{
    for (size_t i = 0; i < steps_.size(); ++i)
        if (steps_[i].name == n)
            return errors_[i];
    return std::nullopt;
}

std::vector<std::pair<QString, Failure>> Package::failures() const
{
    std::vector<std::pair<QString, Failure>> out;
    for (size_t i = 0; i < steps_.size(); ++i)
        if (states_[i] == StepState::Failed && errors_[i])
            out.emplace_back(steps_[i].name, *errors_[i]);
    return out;
}

void Package::runTask(const Task& task)
{
    if (const auto* sql = std::get_if<ExecSqlTask>(&task))
        runSql(*sql);
    else if (const auto* pump = std::get_if<DataPumpTask>(&task))
        runPump(*pump);
    else
        runProperties(std::get<DynamicPropertiesTask>(task));
}

ConnectionDef& Package::connectionDef(int id)
{
    for (ConnectionDef& c : connections_)
        if (c.id == id)
            return c;
    err::raise(err::kDefinition, QStringLiteral("The package has no connection %1.").arg(id));
}

// True for a workbook and false for the rules database. Any other provider raises, and so does the
// Jet provider when its extended properties do not start with "Excel", so callers can treat false
// as the rules database.
bool Package::isWorkbook(const ConnectionDef& def) const
{
    if (def.provider.compare(QLatin1String("SQLOLEDB"), Qt::CaseInsensitive) == 0)
        return false;
    if (def.provider.compare(QLatin1String("Microsoft.Jet.OLEDB.4.0"), Qt::CaseInsensitive) == 0) {
        for (const auto& [k, v] : def.properties)
            if (k.compare(QLatin1String("Extended Properties"), Qt::CaseInsensitive) == 0
                && v.toString().startsWith(QLatin1String("Excel"), Qt::CaseInsensitive))
                return true;
    }
    err::raise(err::kDefinition, QStringLiteral("The connection %1 has the unsupported provider %2.").arg(def.name, def.provider));
}

db::Connection& Package::rules(int id)
{
    // An open connection is returned without reading its definition again, so a data source has to
    // be assigned before the first use.
    auto it = live_->rules.find(id);
    if (it != live_->rules.end())
        return *it->second;
    const ConnectionDef& def = connectionDef(id);
    if (isWorkbook(def))
        err::raise(err::kDefinition, QStringLiteral("The connection %1 is not the rules database.").arg(def.name));
    // A rules database kept in an SQLite file names that file as its data source.
    const auto q = [](const QString& v) { return db::ConnectionString::braceQuote(v); };
    // The values become parts of a text separated by semicolons, hence the quoting of each one.
    // Only an existing file selects SQLite; otherwise dataSource is taken as a server name.
    const QString cnStr =
        QFileInfo(def.dataSource).isFile()
            ? QStringLiteral("Provider=SQLite;Data Source=%1").arg(q(def.dataSource))
            : QStringLiteral("Provider=SQLOLEDB;Password=%1;Persist Security Info=True;User ID=%2;Initial Catalog=%3;Data Source=%4")
                  .arg(q(def.password), q(def.userId), q(def.catalog), q(def.dataSource));
    auto conn = std::make_unique<db::Connection>(cnStr);
    return *live_->rules.emplace(id, std::move(conn)).first->second;
}

WorkbookConnection& Package::workbook(int id)
{
    const ConnectionDef& def = connectionDef(id);
    if (!isWorkbook(def))
        err::raise(err::kDefinition, QStringLiteral("The connection %1 is not a workbook.").arg(def.name));
    auto it = live_->books.find(id);
    if (it == live_->books.end())
        it = live_->books.emplace(id, std::make_unique<WorkbookConnection>(def.dataSource)).first;
    // Set on each use, because a properties task may have changed the data source since the
    // workbook was opened.
    it->second->setPath(def.dataSource);
    return *it->second;
}

Variant Package::global(const QString& n) const
{
    for (const auto& g : globals_)
        if (g.first.compare(n, Qt::CaseInsensitive) == 0)
            return g.second;
    err::raise(err::kDefinition, QStringLiteral("The package has no global variable %1.").arg(n));
}

// A workbook takes the statement as written, while the rules database gets it through TsqlAdapter,
// which needs the catalog to recognise prefixes that name it.
void Package::runSql(const ExecSqlTask& task)
{
    const ConnectionDef& def = connectionDef(task.connectionId);
    if (isWorkbook(def)) {
        workbook(task.connectionId).execute(task.sql);
        return;
    }
    db::Connection& conn = rules(task.connectionId);
    TsqlAdapter(def.catalog).run(conn, task.sql);
}

void Package::runPump(const DataPumpTask& task)
{
    // Parameters: the quoted global names, in order.
    std::vector<Variant> params;
    // The order of the names is the order of the parameters. The text "Year";"Region" gives the
    // values of Year and Region for the first and second "?". Empty entries are skipped, and an
    // unknown name raises in global().
    for (QString n : task.inputGlobalVariableNames.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        n = n.trimmed();
        if (n.size() >= 2 && n.startsWith(QLatin1Char('"')) && n.endsWith(QLatin1Char('"')))
            n = n.mid(1, n.size() - 2);
        if (!n.isEmpty())
            params.push_back(global(n));
    }

    // The whole source, converted, before the first write.
    SheetReader::Rows rows;
    const ConnectionDef& src = connectionDef(task.sourceConnectionId);
    if (isWorkbook(src)) {
        rows = SheetReader::read(workbook(task.sourceConnectionId),
                                 task.sourceSql.isEmpty() ? task.sourceObject : task.sourceSql, task.transformations);
    } else {
        const TsqlAdapter adapter(src.catalog);
        QString sql;
        if (!task.sourceSql.isEmpty()) {
            int markers = 0;
            // The markers are counted during translation, so a mismatch with the named globals is
            // reported before the statement reaches the database.
            sql = adapter.translateQuery(task.sourceSql, &markers);
            if (markers != int(params.size()))
                err::raise(err::kDefinition, QStringLiteral("The statement of %1 has %2 parameters but %3 global variables are named.")
                                                 .arg(task.name).arg(markers).arg(params.size()));
        } else {
            // A whole-table read has no "?", so named globals are not an error here; their values
            // are simply not passed on.
            sql = QStringLiteral("SELECT * FROM ") + db::Connection::quoteIdentifier(adapter.objectName(task.sourceObject), db::Dialect::Sqlite);
            params.clear();
        }
        db::Recordset rs = rules(task.sourceConnectionId).execute(sql, params);
        std::vector<QString> names;
        for (const auto& f : rs.fields())
            names.push_back(f.name);
        // The rows are copied out in full, so nothing is read from the source any more when
        // writing starts. This matters when source and destination share one connection.
        SheetReader::Rows raw;
        if (rs.recordCount() > 0) {
            rs.moveFirst();
            while (!rs.eof()) {
                std::vector<Variant> row;
                for (qint32 i = 0; i < rs.fieldCount(); ++i)
                    row.push_back(rs.value(i));
                raw.push_back(std::move(row));
                rs.moveNext();
            }
        }
        rows = SheetReader::convert(names, raw, task.transformations, false, task.sourceSql.isEmpty() ? task.sourceObject : task.name);
    }

    std::vector<QString> columns;
    std::vector<const ColumnDef*> defs;
    // These are the same loops and bounds as in SheetReader::convert(), which is what makes
    // columns[c] belong to rows[r][c]. Change both together.
    for (const Transformation& t : task.transformations)
        for (size_t i = 0; i < t.source.size() && i < t.destination.size(); ++i) {
            columns.push_back(t.destination[i].name);
            defs.push_back(&t.destination[i]);
        }

    const ConnectionDef& dst = connectionDef(task.destinationConnectionId);
    if (isWorkbook(dst)) {
        std::vector<std::vector<wb::CellValue>> cells;
        cells.reserve(rows.size());
        for (size_t r = 0; r < rows.size(); ++r) {
            std::vector<wb::CellValue> row;
            for (size_t c = 0; c < rows[r].size(); ++c) {
                // The failure keeps its number and gains the place, counting rows from 1 as
                // SheetReader::convert() does.
                try {
                    row.push_back(valueToCell(rows[r][c]));
                } catch (Failure& f) {
                    f.setDescription(QStringLiteral("Row %1, column %2: %3").arg(r + 1).arg(columns[c], f.description()));
                    throw;
                }
            }
            cells.push_back(std::move(row));
        }
        // Brackets go first, then the "$" inside them: "[Rates$]" becomes "Rates$" and then
        // "Rates".
        QString sheet = task.destinationObject;
        if (sheet.startsWith(QLatin1Char('[')) && sheet.endsWith(QLatin1Char(']')))
            sheet = sheet.mid(1, sheet.size() - 2);
        if (sheet.endsWith(QLatin1Char('$')))
            sheet.chop(1);
        workbook(task.destinationConnectionId).append(sheet, columns, cells);
        return;
    }
    const QString table = TsqlAdapter(dst.catalog).objectName(task.destinationObject);
    db::Connection& conn = rules(task.destinationConnectionId);
    // The savepoint covers this pump's rows alone, so an insert that fails takes back the earlier
    // ones and leaves the work of previous steps in place.
    conn.savepoint();
    try {
        for (const auto& row : rows)
            conn.insertRow(table, columns, row);
    } catch (...) {
        conn.rollbackTo();
        throw;
    }
    conn.release();
}

void Package::runProperties(const DynamicPropertiesTask& task)
{
    // Assignments take effect one by one, so those before a failing one remain.
    for (const Assignment& a : task.assignments) {
        QStringList parts;
        // Empty parts are kept and count towards the length.
        // 'Connections';'Rules';'Properties';'DataSource' gives four parts, the direct form; the
        // form through OLEDBProperties has six. Both lead to the same assignment below.
        for (QString p : a.destinationPropertyId.split(QLatin1Char(';'))) {
            p = p.trimmed();
            if (p.size() >= 2 && p.startsWith(QLatin1Char('\'')) && p.endsWith(QLatin1Char('\'')))
                p = p.mid(1, p.size() - 2);
            parts << p;
        }
        const bool direct = parts.size() == 4 && parts[2] == u"Properties" && parts[3] == u"DataSource";
        const bool oledb = parts.size() == 6 && parts[2] == u"OLEDBProperties" && parts[3] == u"Data Source"
                           && parts[4] == u"Properties" && parts[5] == u"Value";
        if (parts.size() < 2 || parts[0] != u"Connections" || (!direct && !oledb))
            err::raise(err::kDefinition, QStringLiteral("The property path %1 is not supported.").arg(a.destinationPropertyId));
        ConnectionDef* def = nullptr;
        for (ConnectionDef& c : connections_)
            if (c.name == parts[1])
                def = &c;
        if (!def)
            err::raise(err::kDefinition, QStringLiteral("The package has no connection %1.").arg(parts[1]));
        const QString value = global(a.sourceGlobal).toString();
        // The data source is held twice, as a field and possibly as a property, and both are
        // updated so that they agree. A missing property is not added.
        def->dataSource = value;
        for (auto& [k, v] : def->properties)
            if (k.compare(QLatin1String("Data Source"), Qt::CaseInsensitive) == 0)
                v = Variant(value);
    }
}

void tracePackageError(const Package& package, prompt::Prompter& prompter)
{
    tracePackageFailures(package.failures(), prompter);
}

void tracePackageFailures(const std::vector<std::pair<QString, Failure>>& failures, prompt::Prompter& prompter)
{
    // A step's failure may quote a connection or a statement: the box says
    // every password in it as "****".
    for (const auto& [step, f] : failures)
        prompter.messageBox(maskPasswords(step + QStringLiteral(" failed\r\n") + f.source() + QStringLiteral("\r\n")
                                          + f.description()),
                            prompt::Buttons::OK, prompt::Icon::None, QString());
}

}  // namespace transform
