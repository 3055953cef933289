/*
 * Provides a window of query tabs with one toolbar that acts on the current tab. Each tool's id
 * goes through dispatch() to a method that finds the current pane with CurrentMiniForm() and
 * passes the work to it. panes_ finds a pane by the key stored as its tab's data, so captions are
 * free to change to file names. One shared window is kept for the program, and the values given to
 * LoadDefaults() are read when a window is constructed, so they must be set before that.
 */
#include "editor/testrun/SQLEditor.h"

#include <QAction>
#include <QEvent>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "editor/shell/WindowPlacement.h"
#include "editor/testrun/DLink.h"
#include "editor/testrun/SQLEditorMiniForm.h"
#include "errors/ExceptionHandler.h"
#include "platform/prompt/Prompter.h"

namespace {

// A QPointer turns null by itself when the window is deleted, so shared() does not hand out a
// dangling pointer after a close.
QPointer<SQLEditor>& sharedWindow()
{
    static QPointer<SQLEditor> window;
    return window;
}

struct Defaults {
    QString cnStr;
    QString query;
    bool runNow = false;
};

Defaults& defaults()
{
    static Defaults d;
    return d;
}

}  // namespace

void SQLEditor::LoadDefaults(const QString& cnStr, const QString& query, bool runNow)
{
    // Replaces all three values. They stay until the next call, so each window constructed later
    // reads them again, while one already open is not changed.
    defaults() = Defaults{cnStr, query, runNow};
}

SQLEditor* SQLEditor::shared()
{
    return sharedWindow().data();
}

SQLEditor* SQLEditor::showShared(QWidget* owner)
{
    QPointer<SQLEditor>& w = sharedWindow();
    // Owner and defaults count only when a window is created; an open one is just brought to the
    // front.
    if (!w) {
        w = new SQLEditor(owner);
        // Closing deletes the window, which empties the shared pointer, and the next call builds a
        // fresh one.
        w->setAttribute(Qt::WA_DeleteOnClose);
    }
    w->show();
    w->raise();
    w->activateWindow();
    return w.data();
}

SQLEditor::SQLEditor(QWidget* owner)
    : QWidget(owner, Qt::Window),
      builder_([this](QWidget* o) { return DLink::ShowConnectionBuilder(o ? o : this, QString(), StorePurpose::Any); })
{
    setObjectName(QStringLiteral("SQLEditor"));
    setWindowTitle(QStringLiteral("SQL Editor"));
    setMinimumSize(34, 134);  // 500 x 2000 twips
    resize(760, 520);
    windowplacement::centreOnOwner(this, owner);
    auto* toolbar = new QToolBar(QStringLiteral("Query"), this);
    toolbar->setObjectName(QStringLiteral("SSActiveToolBars1"));
    const struct {
        const char* id;
        const char* name;
        const char* tip;
    } tools[] = {{"ID_Connect", "Connect", "Connect..."},
                 {"ID_OpenQuery", "OpenQuery", ""},
                 {"ID_SaveQuery", "SaveQuery", ""},
                 {"ID_Run", "Run", "Run Query"},
                 {"ID_SaveToExcel", "SaveToExcel", "Save results to Excel"},
                 {"ID_SaveToText", "Save To Text", "Save To Text"}};
    for (const auto& t : tools) {
        QAction* a = toolbar->addAction(QLatin1String(t.name));
        a->setObjectName(QLatin1String(t.id));
        // Without a tip of its own, a QAction shows its text as the tool tip.
        if (*t.tip)
            a->setToolTip(QLatin1String(t.tip));
        connect(a, &QAction::triggered, this, [this, a] {
            errors::guard("SQLEditor.SSActiveToolBars1_ToolClick", Variant(a->objectName()),
                          [&] { dispatch(a->objectName()); });
        });
    }
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("tabs"));
    // Both the tab widget and its bar can receive the focus or a key, so eventFilter has to watch
    // both.
    tabs_->tabBar()->installEventFilter(this);
    tabs_->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(toolbar);
    layout->addWidget(tabs_, 1);

    // Loading: every step goes on when one fails.
    SQLEditorMiniForm* pane = nullptr;
    errors::ignoreFailure([&] { pane = buildTab(); });
    if (!pane)
        return;
    // A copy, so a LoadDefaults call made while these steps run cannot change them halfway.
    const Defaults d = defaults();
    errors::ignoreFailure([&] {
        if (!d.cnStr.isEmpty())
            pane->setConnectionString(d.cnStr);
        if (!d.query.isEmpty())
            pane->setQuery(d.query);
    });
    // Follows the connection string, without which there is nothing to browse, and comes before
    // the run, which needs both connection and query in place.
    errors::ignoreFailure([&] {
        if (!pane->ConnectionString().isEmpty())
            pane->LoadOrHideObjectBrowser();
    });
    errors::ignoreFailure([&] {
        if (d.runNow)
            pane->Run();
    });
}

SQLEditor::~SQLEditor() = default;

// Adds a tab and makes it the current one, so that CurrentMiniForm() returns the new pane. The
// widgets are owned through their Qt parents, from pane to splitter to panel to tabs_; panes_ only
// refers to them.
SQLEditorMiniForm* SQLEditor::buildTab()
{
    // Counted up and not derived from the number of tabs, so that a key is not given twice.
    ++counter_;
    const QString n = QString::number(counter_);
    auto* panel = new QWidget(tabs_);
    panel->setObjectName(QStringLiteral("TabPanel") + n);
    auto* splitter = new QSplitter(panel);
    splitter->setObjectName(QStringLiteral("Splitter") + n);
    auto* pane = new SQLEditorMiniForm(splitter);
    splitter->addWidget(pane);
    auto* pl = new QVBoxLayout(panel);
    pl->setContentsMargins(0, 0, 0, 0);
    pl->addWidget(splitter);
    const QString key = QStringLiteral("Query") + n;
    panes_[key] = pane;
    const int index = tabs_->addTab(panel, key);
    // The key is kept apart from the caption, which opening or saving a file replaces: a tab may
    // read "orders.sql" and still be found as "Query2".
    tabs_->tabBar()->setTabData(index, key);
    tabs_->setCurrentIndex(index);
    return pane;
}

QString SQLEditor::tabKey(int index) const
{
    return tabs_->tabBar()->tabData(index).toString();
}

SQLEditorMiniForm* SQLEditor::CurrentMiniForm() const
{
    const int index = tabs_->currentIndex();
    // The index is -1 when there are no tabs, for example after buildTab failed during loading.
    // Callers have to expect null.
    if (index < 0)
        return nullptr;
    const auto it = panes_.find(tabKey(index));
    return it == panes_.end() ? nullptr : it->second;
}

QString SQLEditor::ConnectionString() const
{
    SQLEditorMiniForm* p = CurrentMiniForm();
    return p ? p->ConnectionString() : QString();
}

QString SQLEditor::Query() const
{
    SQLEditorMiniForm* p = CurrentMiniForm();
    return p ? p->Query() : QString();
}

// An id that matches no branch does nothing. A failure in Run is dropped here, while one thrown by
// Connect goes up to the errors::guard around the tool's handler.
void SQLEditor::dispatch(const QString& toolId)
{
    if (toolId == QLatin1String("ID_Run")) {
        if (SQLEditorMiniForm* p = CurrentMiniForm())
            errors::ignoreFailure([&] { p->Run(); });
    } else if (toolId == QLatin1String("ID_Connect")) {
        Connect();
    } else if (toolId == QLatin1String("ID_OpenQuery")) {
        OpenQueryFile();
    } else if (toolId == QLatin1String("ID_SaveQuery")) {
        SaveQueryFile();
    } else if (toolId == QLatin1String("ID_SaveToExcel")) {
        SaveResults(false);
    } else if (toolId == QLatin1String("ID_SaveToText")) {
        SaveResults(true);
    }
}

void SQLEditor::Connect()
{
    const QString cn = builder_(this);
    // An empty string means no connection was chosen, and no tab is touched.
    if (cn.isEmpty())
        return;
    SQLEditorMiniForm* target = CurrentMiniForm();
    // Only a tab without a connection is reused. If Query1 is already connected, a new tab takes
    // the new connection, and Query1 keeps its own together with its text.
    if (!target || !target->ConnectionString().isEmpty())
        target = buildTab();
    target->setConnectionString(cn);
    target->LoadOrHideObjectBrowser();
}

void SQLEditor::OpenQueryFile()
{
    const QString path =
        prompt::Prompter::current().openFile(QString(), QStringLiteral("Query Files (*.sql)"), QString());
    // Looked up after the dialog has closed, so the file goes to the tab that is current at that
    // moment.
    SQLEditorMiniForm* p = CurrentMiniForm();
    if (path.isEmpty() || !p)
        return;
    try {
        p->OpenQuery(path);
    } catch (...) {
        return;  // the caption stays
    }
    tabs_->setTabText(tabs_->currentIndex(), QFileInfo(path).fileName());
}

void SQLEditor::SaveQueryFile()
{
    QString path = prompt::Prompter::current().saveFile(QString(), QStringLiteral("Query Files (*.sql)"), QString());
    SQLEditorMiniForm* p = CurrentMiniForm();
    if (path.isEmpty() || !p)
        return;
    // Only a name without a suffix is extended: "orders" becomes "orders.sql", but "orders.v2"
    // stays as it is.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".sql");
    try {
        p->SaveQuery(path);
    } catch (...) {
        return;
    }
    // Reached only after a successful save, so the caption does not name a file that was not
    // written.
    tabs_->setTabText(tabs_->currentIndex(), QFileInfo(path).fileName());
}

void SQLEditor::SaveResults(bool textOnly)
{
    const QString filter =
        textOnly ? QStringLiteral("Tab Separated Text Files (*.tsv)") : QStringLiteral("Excel Files (*.xlsx *.xls)");
    QString path = prompt::Prompter::current().saveFile(QString(), filter, QString());
    SQLEditorMiniForm* p = CurrentMiniForm();
    if (path.isEmpty() || !p)
        return;
    if (QFileInfo(path).suffix().isEmpty())
        path += textOnly ? QStringLiteral(".tsv") : QStringLiteral(".xlsx");
    // A failure is dropped without a message, and the tab's caption stays the same in either case.
    errors::ignoreFailure([&] { p->RunToExcel(path, textOnly); });
}

void SQLEditor::focusCurrentPane()
{
    SQLEditorMiniForm* p = CurrentMiniForm();
    if (!p)
        return;
    if (p->objectBrowser()->isVisible())
        p->objectBrowser()->setFocus();
    // Set last, so the query box ends up with the focus whether or not the object browser is
    // visible.
    p->queryBox()->setFocus();
}

bool SQLEditor::eventFilter(QObject* watched, QEvent* e)
{
    if ((watched == tabs_ || watched == tabs_->tabBar())
        && (e->type() == QEvent::FocusIn || e->type() == QEvent::KeyPress)) {
        errors::ignoreFailure([&] { focusCurrentPane(); });
        // A key press is used up after the focus has moved, so it neither switches tabs nor types
        // into the query box. A FocusIn is passed on, so that the tab widgets can still handle it.
        if (e->type() == QEvent::KeyPress)
            return true;
    }
    return QWidget::eventFilter(watched, e);
}
