// One query pane of the SQL tool: a connection string, the query box, an
// object browser for the stores that can list their objects, and the result
// grid, which shows either the rows of the last query or one message row.
// Queries run through CDisconnRS on the pane's own string; Run carries out
// what the statement says, while an export runs it without changes (a
// statement that would change data or the store's settings is refused and
// the export says so).
// Every outcome (rows, a count, an error's first line) shows in the grid,
// which lays out its columns afresh for each result.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include "platform/data/Recordset.h"

namespace wb {
class WorkbookFileLock;
}
class QAbstractItemModel;
class QIODevice;
class QLabel;
class QPlainTextEdit;
class QSplitter;
class QTableView;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

class SQLEditorMiniForm : public QWidget {
    Q_OBJECT
public:
    // Which object browser a connection string gets, by the store it names.
    enum class BrowserKind { OwnServer, SqliteFile, MySql, SqlServer, Workbook, None };

    explicit SQLEditorMiniForm(QWidget* parent = nullptr);
    ~SQLEditorMiniForm() override;

    QString ConnectionString() const { return connectionString_; }
    void setConnectionString(const QString& cnStr) { connectionString_ = cnStr; }
    // The selected text when there is one, else the whole text.
    QString Query() const;
    void setQuery(const QString& text);

    void Run();
    // Raise on failure; the tool window looks at that.
    void SaveQuery(const QString& path);
    void OpenQuery(const QString& path);
    void LoadOrHideObjectBrowser();
    void RunToExcel(const QString& path, bool textOnly);
    // Switches the pane's own toolbar on and loads it to stand alone.
    void ShowAsModal(const QString& cnStr, const QString& query, bool runNow);
    // The pane's own toolbar: ids compared exactly.
    void dispatch(const QString& toolId);
    void SaveResultsToExcel();
    void SaveResultsToText();
    // Runs the query of a table, view or sheet node; other nodes do nothing.
    void treeDoubleClicked(QTreeWidgetItem* item);

    QString caption() const;
    QTreeWidget* objectBrowser() const { return tvwObjBrowser_; }
    QPlainTextEdit* queryBox() const { return rtfQuery_; }
    QTableView* grid() const { return grdResults_; }
    bool browserHidden() const { return browserHidden_; }

    static QString emptyQueryMessage();
    static QString noConnectionMessage();
    // The text before the first line break, apostrophes turned into blanks.
    static QString GetFirstErrorLine(const QString& text);
    // Header line, then one line per row from the first, CR LF after each,
    // UTF-8 without a BOM. Null is "", dates yyyy-MM-dd HH:mm:ss, other
    // values their CStr text; a tab, CR or LF inside a name or value becomes
    // one blank so every row stays one line.
    static void writeTabSeparated(db::Recordset rs, QIODevice& out);
    static QString exportMessage(qint64 rows, const QString& path);
    // What an export says when it wrote nothing: the statement would change
    // data, or it gives no rows at all (no result columns).
    static QString exportRefusedMessage();
    static QString exportNoResultMessage();
    // What a query on a workbook says when formula cells it read hold no
    // stored result (they read as empty); empty for none.
    static QString formulasWithoutResultNote(qint64 cells);
    // A workbook's error line: a change refused through a sheet's $ name (a
    // read-only view) gets the name that takes changes; others as they are.
    static QString withSheetNameToChange(const QString& line);
    static BrowserKind browserKind(const QString& cnStr);
    // The query text of a double-clicked node (a CR LF after "SELECT ... *").
    static QString queryForNode(BrowserKind kind, const QString& parentText, const QString& nodeText);
    // The sheet name of a workbook export: the file's base name made valid.
    static QString sheetNameFor(const QString& path);

private:
    void ShowMessage(const QString& text);
    void HideObjectBrowser();
    void LoadOwnServerObjects();
    void LoadSqliteFileObjects();
    void LoadMySqlObjects();
    void LoadSQLServerObjects();
    void LoadExcelObjects();
    // Runs Query() or shows the empty-query or no-connection message (false).
    bool checkRunnable();
    db::Recordset runQuery(bool withoutChanges);
    // Resets the caption, runs the query when it can run (withoutChanges:
    // read-only in the store) and hands its results to use; a failure of
    // either shows its first line.
    void withResults(bool withoutChanges, const std::function<void(db::Recordset&)>& use);
    // Of the last query on a workbook: formula cells read without a stored result (runQuery).
    qint64 withoutResultRead_ = 0;
    // Of the last query: values it wrote as text under a workbook column of
    // numbers or dates (the session's count after the run less before).
    qint64 writtenAsText_ = 0;
    // What the last query's message or caption adds: the formula cells read
    // without a result, then the values written as text; "" for neither.
    QString runNote() const;
    // Writes the rows as a new workbook at path under its writer's lock,
    // waited for with the window live (lockShowingTheWait).
    void writeWorkbook(db::Recordset rs, const QString& path);
    std::unique_ptr<wb::WorkbookFileLock> lockShowingTheWait(const QString& path);
    // Shows model in the grid with every column and row at its default
    // size, so one result's sizes never carry over to the next.
    void setGridModel(QAbstractItemModel* model);

    QString connectionString_;
    bool browserHidden_ = false;
    QToolBar* toolbar_;
    QSplitter* splitter_;
    QTreeWidget* tvwObjBrowser_;
    QPlainTextEdit* rtfQuery_;
    QLabel* lblCaption_;
    QTableView* grdResults_;
    QWidget* gridPane_;
};
