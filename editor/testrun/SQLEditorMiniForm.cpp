/*
 * Runs the text of a query box against the store named by a connection string, shows the rows or a
 * message in a grid, and lists the store's objects in a tree beside it. Running and exporting both
 * pass through withResults, which checks that there is something to run, resets the counters for
 * the run, calls runQuery and turns a failure into a message in the grid. An export does not reuse
 * the rows on screen: it runs the statement again inside a read-only scope. The connection string
 * is the shared state that steers the rest, since browserKind derives from it the tree loader, the
 * query for a double-clicked node and the notes added for workbooks. It therefore has to be set
 * before the tree is loaded or a query is run.
 */
#include "editor/testrun/SQLEditorMiniForm.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QSplitter>
#include <QTableView>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "editor/shell/RecordsetModel.h"
#include "editor/shell/RunOutcome.h"
#include "editor/testrun/QueryFileText.h"
#include "editor/testrun/UltraGridColSizing.h"
#include "errors/ExceptionHandler.h"
#include "editor/shell/WaitDialog.h"
#include "platform/data/Connection.h"
#include "platform/data/ConnectionString.h"
#include "platform/data/WorkbookSession.h"
#include "platform/data/ExecParser.h"
#include "platform/data/ProcedureRegistry.h"
#include "platform/data/ReadOnlyScope.h"
#include "platform/data/OwnServer.h"
#include "platform/data/StoreResolver.h"
#include "editor/shell/WaitCursor.h"
#include "platform/prompt/Prompter.h"
#include "platform/runtime/Failure.h"
#include "platform/workbook/Workbook.h"
#include "platform/workbook/WorkbookFileLock.h"
#include "shared/rulesdb/CDisconnRS.h"

namespace {

const QString kSource = QStringLiteral("SQLEditorMiniForm");

// Each tab, CR and LF becomes one space, so a value cannot start a new field or row in
// tab-separated output. The length stays the same: a CR LF pair gives two spaces.
QString oneLine(QString text)
{
    for (QChar& c : text)
        if (c == u'\t' || c == u'\r' || c == u'\n')
            c = u' ';
    return text;
}

// Null and Empty both export as an empty field, so the file does not tell them apart. Dates take
// the ISO form instead of the general string conversion.
QString exportText(const Variant& v)
{
    if (v.isNull() || v.isEmpty())
        return QString();
    if (v.type() == Variant::Type::Date)
        return v.toDate().toIsoText();
    return v.toString();
}

// Keeps numbers, booleans and dates typed in the workbook instead of writing them as text; the
// three numeric types all become double. The monostate result tells writeWorkbook to leave the
// cell unset.
wb::CellValue cellOf(const Variant& v)
{
    switch (v.type()) {
    case Variant::Type::Empty:
    case Variant::Type::Null:
    case Variant::Type::Missing:
        return std::monostate{};
    case Variant::Type::Boolean:
        return v.toBool();
    case Variant::Type::Int16:
    case Variant::Type::Int32:
    case Variant::Type::Double:
        return v.toDouble();
    case Variant::Type::Date: {
        // The wall-clock time as written, whatever the machine's time zone.
        const ::Date d = v.toDate();
        return QDateTime(QDate(d.year(), d.month(), d.day()), QTime(d.hour(), d.minute(), d.second()),
                         Qt::UTC);
    }
    default:
        return v.toString();
    }
}

// Parses and renders the string again, so the catalog goes in as a keyed value and is not spliced
// into the text.
QString withCatalog(const QString& cnStr, const QString& catalog)
{
    db::ConnectionString cn = db::ConnectionString::parse(cnStr);
    cn.set(QStringLiteral("Initial Catalog"), catalog);
    return cn.render();
}

// Reads from the current row to the end without rewinding, and gives an empty list for a recordset
// that is not open. The values are copied out, so a caller can run its next statement while it
// walks the list.
QStringList firstColumn(db::Recordset rs)
{
    QStringList out;
    if (!rs.isOpen())
        return out;
    while (!rs.eof()) {
        out << rs.value(qint32(0)).toString();
        rs.moveNext();
    }
    return out;
}

}  // namespace

SQLEditorMiniForm::SQLEditorMiniForm(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SQLEditorMiniForm"));
    setWindowTitle(QStringLiteral("Query Editor"));
    toolbar_ = new QToolBar(QStringLiteral("Query"), this);
    toolbar_->setObjectName(QStringLiteral("SSActiveToolBars1"));
    const struct {
        const char* id;
        const char* name;
        const char* tip;
    } tools[] = {{"ID_Run", "Run", "Run Query"},
                 {"ID_SaveToExcel", "SaveToExcel", "Save results to Excel"},
                 {"ID_SaveToText", "Save To Text", ""}};
    for (const auto& t : tools) {
        QAction* a = toolbar_->addAction(QLatin1String(t.name));
        // The object name doubles as the tool id: the handler below passes it to dispatch, so it
        // must equal one of the ids compared there.
        a->setObjectName(QLatin1String(t.id));
        // With no tip set, Qt falls back to a tooltip made from the action's text.
        if (*t.tip)
            a->setToolTip(QLatin1String(t.tip));
        // Wrapped because an exception must not travel out of a slot into Qt's event loop.
        connect(a, &QAction::triggered, this, [this, a] {
            errors::ignoreFailure([&] { dispatch(a->objectName()); });
        });
    }
    // Stays hidden until ShowAsModal turns it on.
    toolbar_->setVisible(false);

    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setObjectName(QStringLiteral("SSSplitter1"));
    tvwObjBrowser_ = new QTreeWidget(splitter_);
    tvwObjBrowser_->setObjectName(QStringLiteral("tvwObjBrowser"));
    tvwObjBrowser_->setHeaderHidden(true);
    auto* right = new QSplitter(Qt::Vertical, splitter_);
    rtfQuery_ = new QPlainTextEdit(right);
    rtfQuery_->setObjectName(QStringLiteral("rtfQuery"));
    // The caption and the grid share one pane, so the splitter moves them together; ShowMessage
    // takes its column width from this pane.
    gridPane_ = new QWidget(right);
    auto* gl = new QVBoxLayout(gridPane_);
    gl->setContentsMargins(0, 0, 0, 0);
    lblCaption_ = new QLabel(QStringLiteral("Results"), gridPane_);
    lblCaption_->setObjectName(QStringLiteral("grdResultsCaption"));
    // A note after the row count runs longer than the pane is wide: wrapped,
    // it shows whole and leaves the object browser its width.
    lblCaption_->setWordWrap(true);
    grdResults_ = new QTableView(gridPane_);
    grdResults_->setObjectName(QStringLiteral("grdResults"));
    gl->addWidget(lblCaption_);
    gl->addWidget(grdResults_, 1);
    // Index 1 is the right-hand splitter: extra window width goes to the query and results, not to
    // the tree.
    splitter_->setStretchFactor(1, 1);
    UltraGridColSizing::attach(grdResults_, true, true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(toolbar_);
    layout->addWidget(splitter_, 1);

    connect(tvwObjBrowser_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        errors::ignoreFailure([&] { treeDoubleClicked(item); });
    });
}

SQLEditorMiniForm::~SQLEditorMiniForm() = default;

QString SQLEditorMiniForm::emptyQueryMessage()
{
    return QStringLiteral("You must enter a valid SQL Statement.  For example: 'SELECT * from [Table]' ");
}

QString SQLEditorMiniForm::noConnectionMessage()
{
    return QStringLiteral("No connection specified.  Please reconnect.");
}

// The box keeps lines apart with LF (U+2029 in a selection); statements and
// files get CR LF.
static QString withCrLf(QString text)
{
    text.replace(QChar(0x2029), u'\n');
    // Existing CR LF pairs are reduced to LF before the last step expands LF. Without this,
    // "a\r\nb" would come out as "a\r\r\nb".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\n', QStringLiteral("\r\n"));
    return text;
}

// A selection, when there is one, stands for the whole query, so Run and the exports execute just
// the selected part. SaveQuery reads the box directly and writes all of it.
QString SQLEditorMiniForm::Query() const
{
    const QString selected = rtfQuery_->textCursor().selectedText();
    return withCrLf(selected.isEmpty() ? rtfQuery_->toPlainText() : selected);
}

void SQLEditorMiniForm::setQuery(const QString& text)
{
    // Replacing the text also drops any selection and the undo history, so a following Query()
    // returns the whole new text.
    rtfQuery_->setPlainText(text);
}

QString SQLEditorMiniForm::caption() const
{
    return lblCaption_->text();
}

// Cuts at the first CR LF; a lone LF does not end the line. Apostrophes become spaces, so "Can't
// open\r\nDetail" gives "Can t open".
QString SQLEditorMiniForm::GetFirstErrorLine(const QString& text)
{
    const qsizetype end = text.indexOf(QStringLiteral("\r\n"));
    QString line = end < 0 ? text : text.left(end);
    line.replace(u'\'', u' ');
    return line;
}

QString SQLEditorMiniForm::exportMessage(qint64 rows, const QString& path)
{
    // The path is filled in last, so a "%1" inside a file name is left as it is.
    return QStringLiteral("%1 rows successfully written to %2.").arg(rows).arg(path);
}

QString SQLEditorMiniForm::exportRefusedMessage()
{
    return QStringLiteral(
        "No rows written: an export runs its query read-only, and this statement would change data or the store's "
        "settings.");
}

QString SQLEditorMiniForm::exportNoResultMessage()
{
    return QStringLiteral("No rows written: the statement returns no rows to export, and an export changes nothing.");
}

QString SQLEditorMiniForm::formulasWithoutResultNote(qint64 cells)
{
    if (cells <= 0)
        return {};
    // The noun and the verb take their "s" in opposite cases: 1 gives "1 formula cell ... holds",
    // 3 gives "3 formula cells ... hold".
    return QStringLiteral("%1 formula cell%2 of what was read hold%3 no stored result and read as empty: a formula's "
                          "result is stored when a spreadsheet program recalculates and saves the workbook.")
        .arg(cells)
        .arg(cells == 1 ? QString() : QStringLiteral("s"))
        .arg(cells == 1 ? QStringLiteral("s") : QString());
}

// The space goes in only when both notes have text; otherwise the plain concatenation is whichever
// one exists, or an empty string.
QString SQLEditorMiniForm::runNote() const
{
    const QString read = formulasWithoutResultNote(withoutResultRead_);
    const QString written = RunOutcome::valuesAsTextSaid(writtenAsText_);
    return read.isEmpty() || written.isEmpty() ? read + written : read + u' ' + written;
}

// Adds advice to the store's refusal and returns any other line unchanged. For "table Costs$ may
// not be modified" the name lies between the two markers, from index 6 to 11, and the result ends
// in "use the sheet's own name, [Costs]."
QString SQLEditorMiniForm::withSheetNameToChange(const QString& line)
{
    // The store's own words: "table <name>$ may not be modified".
    static const QString kTable = QStringLiteral("table ");
    static const QString kRefused = QStringLiteral("$ may not be modified");
    const qsizetype at = line.indexOf(kTable);
    // The second marker is searched for only after the first, so the name's length below cannot be
    // negative.
    const qsizetype end = at < 0 ? -1 : line.indexOf(kRefused, at + kTable.size());
    if (end < 0)
        return line;
    const QString sheet = line.mid(at + kTable.size(), end - at - kTable.size());
    QString said = line;
    // Drops trailing blanks, such as one that GetFirstErrorLine left in place of a closing
    // apostrophe, so the colon follows the last word directly.
    while (said.endsWith(u' '))
        said.chop(1);
    said += QStringLiteral(": a name ending in $ is a read-only view of a sheet; to change its rows, "
                           "use the sheet's own name");
    // Sheet1$ also stands for the first sheet when none is named Sheet1.
    if (sheet.compare(QStringLiteral("Sheet1"), Qt::CaseInsensitive) == 0)
        return said + QStringLiteral(" as the left pane lists it.");
    // A closing bracket inside a bracketed name is written twice, as the query text needs it.
    return said + QStringLiteral(", [%1].").arg(QString(sheet).replace(u']', QStringLiteral("]]")));
}

void SQLEditorMiniForm::setGridModel(QAbstractItemModel* model)
{
    // The view does not own its model, so the old one has to be released here. That happens after
    // the new model is in place, and only when the grid is its parent; a model owned elsewhere is
    // left alone.
    QAbstractItemModel* old = grdResults_->model();
    grdResults_->setModel(model);
    if (old && old->parent() == grdResults_)
        old->deleteLater();
    // A header keeps a section's size across models; a message's one wide
    // column would otherwise push the next result's other columns away.
    QHeaderView* columns = grdResults_->horizontalHeader();
    for (int c = 0; c < columns->count(); ++c)
        columns->resizeSection(c, columns->defaultSectionSize());
    QHeaderView* rows = grdResults_->verticalHeader();
    for (int r = 0; r < rows->count(); ++r)
        rows->resizeSection(r, rows->defaultSectionSize());
}

// Replaces whatever the grid showed with a one-cell model holding the text. The caption is not
// touched; withResults has already reset it.
void SQLEditorMiniForm::ShowMessage(const QString& text)
{
    // Built here, so a message shows whatever store the pane uses, and also
    // when the rules database cannot be reached.
    setGridModel(RecordsetModel::message(text, grdResults_));
    grdResults_->setWordWrap(true);
    // Sizes are set after setGridModel, which puts all sections back to their defaults. The lower
    // bound keeps the column visible in a narrow pane: a width of 400 gives 347, while 80 would
    // give 27 and so becomes 40.
    grdResults_->setColumnWidth(0, std::max(40, gridPane_->width() - 53));
    grdResults_->setRowHeight(0, std::max(grdResults_->verticalHeader()->defaultSectionSize(),
                                          rtfQuery_->height() - 55));
}

// The query is tested before the connection, so with both missing the user is told about the
// query.
bool SQLEditorMiniForm::checkRunnable()
{
    if (Query().isEmpty()) {
        ShowMessage(emptyQueryMessage());
        return false;
    }
    if (connectionString_.isEmpty()) {
        ShowMessage(noConnectionMessage());
        return false;
    }
    return true;
}

// Runs the current query text in one of two ways: through CDisconnRS, or, for an export, on its
// own connection inside a read-only scope. In the second case the connection is closed before the
// recordset is returned, so callers read the rows without it.
db::Recordset SQLEditorMiniForm::runQuery(bool withoutChanges)
{
    // Asked right after the statement, before any other on the thread.
    const auto noteRead = [this] {
        // Only a workbook has this count; for other stores the zero set by withResults stands.
        if (browserKind(connectionString_) == BrowserKind::Workbook)
            withoutResultRead_ = db::WorkbookSession::formulasWithoutResultLastRead();
    };
    if (!withoutChanges) {
        CDisconnRS runner;
        runner.setRulesDBConnStr(connectionString_);
        db::Recordset rs = runner.RunQuery(Query(), true);
        noteRead();
        return rs;
    }
    // The runner's steps, with the statement (or the registered procedure
    // an "Exec" text names) inside a read-only scope.
    GM_TRY
    {
        const QString sql = Query();
        db::Connection conn(connectionString_);
        if (conn.kind() == db::StoreKind::SqlServer)
            conn.executeNonQuery(QStringLiteral("SET DATEFORMAT mdy"));
        db::Recordset rs;
        {
            db::ReadOnlyScope scope(conn);
            const bool sqlite = conn.kind() == db::StoreKind::OwnServer || conn.kind() == db::StoreKind::SqliteFile;
            if (sqlite && db::ExecParser::isExec(sql))
                rs = db::ProcedureRegistry::instance().exec(conn, sql, db::CursorMode::ReadOnly);
            else
                rs = conn.execute(sql);
            noteRead();
        }
        conn.close();
        return rs;
    }
    GM_CATCH("SQLEditorMiniForm.RunToExcel(path,textOnly)", Query())
}

// The common frame for Run and RunToExcel. The callback gets the recordset only if the statement
// succeeded, and it runs inside the same try block, so a failure while showing or writing the rows
// also ends as a message in the grid.
void SQLEditorMiniForm::withResults(bool withoutChanges, const std::function<void(db::Recordset&)>& use)
{
    // Reset before the checks, so a row count from an earlier run does not stay above a message.
    lblCaption_->setText(QStringLiteral("Results"));
    if (!checkRunnable())
        return;
    try {
        WaitCursor wait;
        // Cleared before the statement runs, because a failing statement may never reach the lines
        // that set these counters.
        withoutResultRead_ = 0;
        writtenAsText_ = 0;
        // The session's count is compared before and after, so only this run's share is kept: 12
        // before and 15 after gives 3.
        const qint64 asTextBefore = db::WorkbookSession::valuesAddedAsText();
        db::Recordset rs = runQuery(withoutChanges);
        writtenAsText_ = db::WorkbookSession::valuesAddedAsText() - asTextBefore;
        use(rs);
    } catch (const Failure& f) {
        // The refusal number has its own message only for exports; in a plain run it is handled
        // like any other failure.
        if (withoutChanges && f.number() == db::ReadOnlyScope::kRefused)
            ShowMessage(exportRefusedMessage());
        else if (browserKind(connectionString_) == BrowserKind::Workbook)
            ShowMessage(withSheetNameToChange(GetFirstErrorLine(f.description())));
        else
            ShowMessage(GetFirstErrorLine(f.description()));
    } catch (const std::exception& e) {
        ShowMessage(GetFirstErrorLine(QString::fromUtf8(e.what())));
    }
}

void SQLEditorMiniForm::Run()
{
    withResults(false, [this](db::Recordset& rs) {
        const QString note = runNote();
        // A recordset that is not open means the statement returned no rows to show, so the
        // affected count is given instead.
        if (!rs.isOpen()) {
            ShowMessage(QStringLiteral("%1 rows affected.").arg(rs.rowsAffected()) + (note.isEmpty() ? QString() : u' ' + note));
            return;
        }
        // The grid is made the model's parent, which is what lets setGridModel delete it when the
        // next result arrives.
        setGridModel(new RecordsetModel(rs, grdResults_));
        // ShowMessage turns wrapping on. It has to be off again before the rows are measured, or
        // long values would make tall rows.
        grdResults_->setWordWrap(false);
        grdResults_->resizeRowsToContents();
        lblCaption_->setText(QString::number(rs.recordCount()) + QStringLiteral(" rows") + (note.isEmpty() ? QString() : QStringLiteral(". ") + note));
    });
}

void SQLEditorMiniForm::SaveQuery(const QString& path)
{
    QSaveFile file(path);
    // QSaveFile replaces the target only in commit, so a failed open or write leaves an existing
    // file as it was. The conditions run from left to right and stop at the first failure.
    if (!file.open(QIODevice::WriteOnly) || file.write(withCrLf(rtfQuery_->toPlainText()).toUtf8()) < 0 || !file.commit())
        throw Failure(75, kSource + QStringLiteral(".SaveQuery"),
                      QStringLiteral("Path/File access error: %1 (%2)").arg(path, file.errorString()));
}

void SQLEditorMiniForm::OpenQuery(const QString& path)
{
    QFile file(path);
    // The throw comes before setQuery, so a file that cannot be opened leaves the text in the box
    // unchanged.
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(53, kSource + QStringLiteral(".OpenQuery"),
                      QStringLiteral("File not found: %1 (%2)").arg(path, file.errorString()));
    setQuery(QueryFileText::decode(file.readAll()));
}

SQLEditorMiniForm::BrowserKind SQLEditorMiniForm::browserKind(const QString& cnStr)
{
    db::StoreKind kind;
    try {
        kind = db::StoreResolver::resolve(cnStr).kind;
    } catch (...) {
        // A connection string that cannot be resolved counts as None. Not throwing matters here,
        // because withResults calls this function from inside its own catch handler.
        return BrowserKind::None;
    }
    switch (kind) {
    case db::StoreKind::OwnServer: return BrowserKind::OwnServer;
    case db::StoreKind::SqliteFile: return BrowserKind::SqliteFile;
    case db::StoreKind::MySql: return BrowserKind::MySql;
    case db::StoreKind::SqlServer: return BrowserKind::SqlServer;
    case db::StoreKind::ExcelWorkbook: return BrowserKind::Workbook;
    default: return BrowserKind::None;
    }
}

// Builds the query for a tree node. For MySQL, parent "shop" and node "orders" give a SELECT from
// shop.orders, both names quoted, with LIMIT 1000. The parent is used only for MySQL and SQL
// Server; SQLite names the table alone, so the right catalog must already be in the connection
// string.
QString SQLEditorMiniForm::queryForNode(BrowserKind kind, const QString& parentText, const QString& nodeText)
{
    const QString head = QStringLiteral("SELECT * \r\nFROM ");
    switch (kind) {
    case BrowserKind::OwnServer:
    case BrowserKind::SqliteFile:
        return head + db::Connection::quoteIdentifier(nodeText, db::Dialect::Sqlite) + QStringLiteral(" LIMIT 1000");
    case BrowserKind::MySql:
        return head + db::Connection::quoteIdentifier(parentText, db::Dialect::MySql) + u'.'
               + db::Connection::quoteIdentifier(nodeText, db::Dialect::MySql) + QStringLiteral(" LIMIT 1000");
    // SQL Server has no LIMIT clause, so the row cap goes at the front as TOP. The dbo schema
    // matches the dbo.sysobjects list the nodes come from.
    case BrowserKind::SqlServer:
        return QStringLiteral("SELECT TOP 1000 * \r\nFROM ")
               + db::Connection::quoteIdentifier(parentText, db::Dialect::SqlServer) + QStringLiteral(".dbo.")
               + db::Connection::quoteIdentifier(nodeText, db::Dialect::SqlServer);
    case BrowserKind::Workbook:
        // The tree holds plain sheet names, so the "$" is added here: "Costs" becomes [Costs$],
        // the read-only view of the sheet. No row cap is applied.
        return head + u'[' + QString(nodeText).replace(u']', QStringLiteral("]]")) + QStringLiteral("$]");
    case BrowserKind::None:
        break;
    }
    return head + nodeText;
}

void SQLEditorMiniForm::LoadOrHideObjectBrowser()
{
    // Only a connection of kind None sets this flag. A store that fails while listing leaves the
    // tree visible, and it can be loaded again.
    if (browserHidden_)
        return;  // hidden for good
    try {
        WaitCursor wait;
        switch (browserKind(connectionString_)) {
        case BrowserKind::OwnServer: LoadOwnServerObjects(); break;
        case BrowserKind::SqliteFile: LoadSqliteFileObjects(); break;
        case BrowserKind::MySql: LoadMySqlObjects(); break;
        case BrowserKind::SqlServer: LoadSQLServerObjects(); break;
        case BrowserKind::Workbook: LoadExcelObjects(); break;
        case BrowserKind::None: HideObjectBrowser(); break;
        }
    } catch (...) {
        // The listing ends quietly; nodes already added stay.
    }
}

void SQLEditorMiniForm::HideObjectBrowser()
{
    browserHidden_ = true;
    tvwObjBrowser_->hide();
}

namespace {

// The tables and views of an SQLite store, under node, by name.
void addSqliteObjects(QTreeWidgetItem* node, const QString& cnStr)
{
    db::Connection conn(cnStr);
    // In LIKE an underscore matches any character, so it is escaped: sqlite_sequence is left out,
    // while a table named sqliteLog is still listed.
    const QStringList names = firstColumn(conn.execute(QStringLiteral(
        "SELECT name FROM sqlite_master WHERE type IN ('table', 'view') AND name NOT LIKE 'sqlite\\_%' "
        "ESCAPE '\\' ORDER BY name")));
    for (const QString& n : names)
        new QTreeWidgetItem(node, {n});
}

}  // namespace

void SQLEditorMiniForm::LoadOwnServerObjects()
{
    tvwObjBrowser_->clear();
    // Each catalog is opened through its own connection string and has its own try block, so one
    // failing catalog does not stop the others.
    for (const QString& catalog : db::OwnServer::catalogs()) {
        auto* node = new QTreeWidgetItem(tvwObjBrowser_, {catalog});
        try {
            addSqliteObjects(node, withCatalog(connectionString_, catalog));
        } catch (...) {
            // A catalog that cannot be read keeps a node without children.
        }
    }
}

void SQLEditorMiniForm::LoadSqliteFileObjects()
{
    const QString path = db::StoreResolver::resolve(connectionString_).filePath;
    tvwObjBrowser_->clear();
    // The file name serves as the parent node; treeDoubleClicked ignores items without a parent,
    // so the tables have to sit below one.
    addSqliteObjects(new QTreeWidgetItem(tvwObjBrowser_, {QFileInfo(path).fileName()}), connectionString_);
}

void SQLEditorMiniForm::LoadMySqlObjects()
{
    tvwObjBrowser_->clear();
    db::Connection conn(connectionString_);
    // firstColumn has read the whole database list before the loop starts, so the same connection
    // can be used for the table queries inside it.
    for (const QString& database : firstColumn(conn.execute(QStringLiteral("SHOW DATABASES")))) {
        auto* node = new QTreeWidgetItem(tvwObjBrowser_, {database});
        try {
            // The database name is bound as a parameter. If this query fails, the database keeps
            // its node without children and the loop goes on.
            const QStringList names = firstColumn(
                conn.execute(QStringLiteral("SELECT table_name FROM information_schema.tables WHERE table_schema = ? "
                                            "ORDER BY table_name"),
                             {Variant(database)}));
            for (const QString& n : names)
                new QTreeWidgetItem(node, {n});
        } catch (...) {
        }
    }
}

void SQLEditorMiniForm::LoadSQLServerObjects()
{
    tvwObjBrowser_->clear();
    CDisconnRS runner;
    runner.setRulesDBConnStr(connectionString_);
    const QStringList databases =
        firstColumn(runner.RunQuery(QStringLiteral("select name from master.dbo.sysdatabases order by name"), true));
    for (const QString& database : databases) {
        auto* node = new QTreeWidgetItem(tvwObjBrowser_, {database});
        try {
            // A database name in a FROM clause cannot be a parameter, so it is quoted as an
            // identifier instead. The types 'U' and 'V' are user tables and views.
            const QStringList names = firstColumn(runner.RunQuery(
                QStringLiteral("select name from ") + db::Connection::quoteIdentifier(database, db::Dialect::SqlServer)
                    + QStringLiteral(".dbo.sysobjects where xtype in ('U', 'V')"),
                true));
            for (const QString& n : names)
                new QTreeWidgetItem(node, {n});
        } catch (...) {
        }
    }
}

void SQLEditorMiniForm::LoadExcelObjects()
{
    const QString path = db::StoreResolver::resolve(connectionString_).filePath;
    if (path.isEmpty())
        return;
    // The workbook is read before the tree is cleared, so a file that cannot be read leaves the
    // earlier nodes in place.
    wb::Workbook book;
    book.read(path);
    tvwObjBrowser_->clear();
    auto* node = new QTreeWidgetItem(tvwObjBrowser_, {QFileInfo(path).fileName()});
    for (int i = 0; i < book.sheetCount(); ++i)
        new QTreeWidgetItem(node, {book.sheet(i).name()});
}

void SQLEditorMiniForm::treeDoubleClicked(QTreeWidgetItem* item)
{
    // Top-level nodes are catalogs, databases or files, not tables, so a double click on one does
    // nothing here.
    if (!item || !item->parent())
        return;
    const BrowserKind kind = browserKind(connectionString_);
    // The generated query names only the table, so the catalog has to come from the connection.
    // The change stays in force for later runs and exports from this pane.
    if (kind == BrowserKind::OwnServer)
        connectionString_ = withCatalog(connectionString_, item->parent()->text(0));  // like USE
    // The query goes into the box first, because Run takes its text from there.
    setQuery(queryForNode(kind, item->parent()->text(0), item->text(0)));
    Run();
}

// Writes a header line even when there are no rows. A row holding "a<tab>b", Null and 3 becomes "a
// b", an empty field and "3", so the number of fields stays the same.
void SQLEditorMiniForm::writeTabSeparated(db::Recordset rs, QIODevice& out)
{
    QStringList names;
    for (const auto& f : rs.fields())
        names << oneLine(f.name);
    QByteArray bytes = names.join(u'\t').toUtf8() + "\r\n";
    if (rs.isOpen() && rs.recordCount() > 0) {
        rs.moveFirst();
        while (!rs.eof()) {
            QStringList values;
            for (qint32 i = 0; i < rs.fieldCount(); ++i)
                values << oneLine(exportText(rs.value(i)));
            bytes += values.join(u'\t').toUtf8() + "\r\n";
            rs.moveNext();
        }
    }
    // All bytes go out in one call, so a short write is treated as a failure just like an error.
    if (out.write(bytes) != bytes.size())
        throw Failure(75, kSource + QStringLiteral(".WriteTabSeparatedFile"),
                      QStringLiteral("Path/File access error (%1)").arg(out.errorString()));
}

// Derives a valid sheet name from the file name without its last suffix: "a[1].xlsx" gives "a_1_".
// A name that ends up empty or is still invalid falls back to "Sheet1".
QString SQLEditorMiniForm::sheetNameFor(const QString& path)
{
    QString name = QFileInfo(path).completeBaseName();
    for (QChar& c : name)
        if (QStringLiteral("[]:*?/\\").contains(c))
            c = u'_';
    if (name.startsWith(u'\''))
        name[0] = u'_';
    if (name.endsWith(u'\''))
        name[name.size() - 1] = u'_';
    name = name.left(wb::Workbook::kMaxSheetName);
    // Checked a second time because the cut to the maximum length can leave an apostrophe at the
    // new end.
    if (name.endsWith(u'\''))
        name[name.size() - 1] = u'_';
    if (name.isEmpty() || !wb::Workbook::isValidSheetName(name))
        name = QStringLiteral("Sheet1");
    return name;
}

std::unique_ptr<wb::WorkbookFileLock> SQLEditorMiniForm::lockShowingTheWait(const QString& path)
{
    // While another run writes the workbook the window stays live: its
    // events run between two tries, and after a moment a window says what
    // is awaited and can cancel the wait (window-modal, so no second export
    // starts meanwhile).
    WaitDialog wait(wb::WorkbookFileLock::waitingText(path), QStringLiteral("Export"), this);
    wait.setObjectName(QStringLiteral("dlgWorkbookWait"));
    wb::WorkbookFileLock::Refusal why = wb::WorkbookFileLock::Refusal::None;
    QString text;
    // The callback runs between tries and returns false once the user cancels. Event handling is
    // limited to about 10 ms per call, so the next try is not held up for long.
    auto held = wb::WorkbookFileLock::take(path, wb::WorkbookFileLock::waitMs(), &why, &text, [&wait] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return !wait.wasCanceled();
    });
    // Without the lock nothing is written; the failure carries the lock's own text, which
    // withResults then shows in the grid.
    if (!held)
        throw Failure(wb::Workbook::kFileError, kSource + QStringLiteral(".RunToExcel"), text);
    return held;
}

void SQLEditorMiniForm::writeWorkbook(db::Recordset rs, const QString& path)
{
    wb::Workbook book;
    wb::Worksheet& sheet = book.addSheet(sheetNameFor(path));
    for (qsizetype c = 0; c < qsizetype(rs.fields().size()); ++c)
        sheet.setCell(0, c, rs.fields()[size_t(c)].name);
    if (rs.isOpen() && rs.recordCount() > 0) {
        rs.moveFirst();
        // Row 0 holds the field names, so data starts at row 1.
        qsizetype row = 1;
        while (!rs.eof()) {
            for (qint32 c = 0; c < rs.fieldCount(); ++c) {
                wb::CellValue v = cellOf(rs.value(c));
                if (!std::holds_alternative<std::monostate>(v))
                    sheet.setCell(row, c, std::move(v));
            }
            ++row;
            rs.moveNext();
        }
    }
    // The lock is taken only when the whole workbook has been built in memory, which keeps the
    // time other writers wait short. It is held until the function returns, after the write is
    // done.
    const auto held = lockShowingTheWait(path);
    book.write(path, *held);
}

void SQLEditorMiniForm::RunToExcel(const QString& path, bool textOnly)
{
    withResults(true, [this, &path, textOnly](db::Recordset& rs) {
        if (!rs.isOpen()) {
            ShowMessage(exportNoResultMessage());
            return;
        }
        // Counted before the writers move through the recordset; the number goes into the closing
        // message.
        const qint64 rows = rs.recordCount();
        if (textOnly) {
            QSaveFile file(path);
            auto accessError = [&] {
                return Failure(75, kSource + QStringLiteral(".RunToExcel"),
                               QStringLiteral("Path/File access error: %1 (%2)").arg(path, file.errorString()));
            };
            if (!file.open(QIODevice::WriteOnly))
                throw accessError();
            writeTabSeparated(rs, file);
            // Until this commit the target file is unchanged, so a failure in writeTabSeparated
            // does not damage an earlier export.
            if (!file.commit())
                throw accessError();
        } else {
            writeWorkbook(rs, path);
        }
        // Only the note on formulas read is added: an export changes nothing, so there is no count
        // of written values to report.
        const QString note = formulasWithoutResultNote(withoutResultRead_);
        ShowMessage(exportMessage(rows, path) + (note.isEmpty() ? QString() : u' ' + note));
    });
}

void SQLEditorMiniForm::SaveResultsToExcel()
{
    QString path = prompt::Prompter::current().saveFile(QString(), QStringLiteral("Excel Files (*.xlsx *.xls)"), QString());
    if (path.isEmpty())
        return;
    // A suffix is added only when none was typed: "report" becomes "report.xlsx", while
    // "report.xls" is kept. An empty path has already returned above.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".xlsx");
    RunToExcel(path, false);
}

void SQLEditorMiniForm::SaveResultsToText()
{
    QString path =
        prompt::Prompter::current().saveFile(QString(), QStringLiteral("Tab Separated Text Files (*.tsv)"), QString());
    if (path.isEmpty())
        return;
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".tsv");
    RunToExcel(path, true);
}

void SQLEditorMiniForm::dispatch(const QString& toolId)
{
    if (toolId == QLatin1String("ID_Run"))
        Run();
    else if (toolId == QLatin1String("ID_SaveToExcel"))
        SaveResultsToExcel();
    else if (toolId == QLatin1String("ID_SaveToText"))
        SaveResultsToText();
}

// The order matters: the tree loader reads the connection string, and Run reads both the string
// and the text in the box, so both are set first.
void SQLEditorMiniForm::ShowAsModal(const QString& cnStr, const QString& query, bool runNow)
{
    errors::ignoreFailure([&] {
        toolbar_->setVisible(true);
        setConnectionString(cnStr);
        setQuery(query);
        LoadOrHideObjectBrowser();
        if (runNow)
            Run();
    });
}
