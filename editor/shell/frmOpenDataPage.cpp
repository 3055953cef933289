/*
 * Lets the user pick, delete or copy a stored datapage from a grid. The constructor builds the
 * window, fills the grid through LoadDPageGrid and only then applies the saved column layout.
 * Buttons, double click, keys and menu items lead to the click and menu methods, which find their
 * datapage through activeId. Deleting and copying end in another LoadDPageGrid, which replaces the
 * model but carries the current column layout over.
 */
#include "editor/shell/frmOpenDataPage.h"

#include <QCloseEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "editor/shell/RecordsetModel.h"
#include "editor/shell/SaveUIFunctions.h"
#include "shared/design/UI_DataPage.h"
#include "errors/ExceptionHandler.h"
#include "platform/paths/Paths.h"
#include "platform/prompt/Prompter.h"
#include "shared/rulesdb/D_DataPage.h"

frmOpenDataPage::frmOpenDataPage(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmOpenDataPage"));
    setWindowTitle(QStringLiteral("Open Datapage"));
    grid_ = new QTableView(this);
    grid_->setObjectName(QStringLiteral("grdDPages"));
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Two filters are needed: key events go to the grid itself, mouse presses to its viewport.
    // eventFilter tells them apart by the watched object.
    grid_->installEventFilter(this);
    grid_->viewport()->installEventFilter(this);
    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ok_->setObjectName(QStringLiteral("cmdOK"));
    // With autoDefault off on both buttons the dialog has no default button, so Enter in the grid
    // is left to eventFilter.
    ok_->setAutoDefault(false);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("cmdCancel"));
    cancel_->setAutoDefault(false);
    menu_ = new QMenu(QStringLiteral("Datapage"), this);
    menu_->setObjectName(QStringLiteral("mnuDatapage"));
    QAction* del = menu_->addAction(QStringLiteral("Delete"));
    del->setObjectName(QStringLiteral("itmDelete"));
    QAction* copy = menu_->addAction(QStringLiteral("Copy"));
    copy->setObjectName(QStringLiteral("itmCopy"));
    connect(del, &QAction::triggered, this, [this] { menuDelete(); });
    connect(copy, &QAction::triggered, this, [this] { menuCopy(); });
    connect(ok_, &QPushButton::clicked, this, [this] { clickOK(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { clickCancel(); });
    connect(grid_, &QTableView::doubleClicked, this, [this] {
        GM_TRY { clickOK(); }
        GM_TOP_CATCH("frmOpenDataPage.grdDPages_DblClick")
    });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grid_);
    layout->addLayout(buttons);
    resize(640, 400);

    // Must come before loadLayout: the header has no columns to arrange until a model is set.
    LoadDPageGrid();
    GM_TRY { loadLayout(); }
    GM_TOP_CATCH("frmOpenDataPage.Form_Load")
}

frmOpenDataPage::~frmOpenDataPage() = default;

QString frmOpenDataPage::MyLayoutFile() { return paths::dataRoot() + QStringLiteral("/2.layout"); }

// The new model is built first, so a failing query leaves the old list in place. The header state
// is saved before setModel and restored after it, as the new model resets the columns; the first
// load has none to save. The old model is deleted only once the grid has let go of it. setModel
// also brings a new selection model, so the signal is connected again on each load.
void frmOpenDataPage::LoadDPageGrid()
{
    GM_TRY {
        D_DataPage dp;
        auto* model = new RecordsetModel(dp.GetAllDataPages(), this);
        QByteArray state = grid_->model() ? grid_->horizontalHeader()->saveState() : QByteArray();
        grid_->setModel(model);
        delete model_;
        model_ = model;
        if (!state.isEmpty())
            grid_->horizontalHeader()->restoreState(state);
        // The active row is always a selected row.
        connect(grid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                [this](const QModelIndex& current) {
                    // The index is invalid when no row is current any more; there is then nothing
                    // to select.
                    if (current.isValid())
                        grid_->selectRow(current.row());
                });
    }
    GM_TOP_CATCH("frmOpenDataPage.LoadDPageGrid")
}

void frmOpenDataPage::loadLayout()
{
    QFile f(MyLayoutFile());
    // No file is the normal case until a layout has been saved; the default columns stay.
    if (!f.exists())
        return;
    // A file that exists but cannot be opened is raised as failure 75, for the constructor's
    // handler around loadLayout.
    if (!f.open(QIODevice::ReadOnly))
        throw Failure(75, QStringLiteral("frmOpenDataPage"), QStringLiteral("Path/File access error: ") + f.fileName());
    grid_->horizontalHeader()->restoreState(f.readAll());
}

// Best effort, unlike loadLayout: a file that cannot be written, or an exception, is passed over
// so that it cannot keep the dialog from closing.
void frmOpenDataPage::saveLayout()
{
    try {
        QFile f(MyLayoutFile());
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(grid_->horizontalHeader()->saveState());
    } catch (...) {
    }
}

// Only the row of the current cell counts: with the cell at row 3 in whatever column, the id is
// read from row 3 of the datapage_id column. A missing model, current cell or column raises 91, so
// no empty id is returned for those cases.
QString frmOpenDataPage::activeId() const
{
    const QModelIndex current = grid_->currentIndex();
    if (!model_ || !current.isValid())
        throw Failure::runtime(91, QStringLiteral("frmOpenDataPage"));
    const int column = model_->column(QStringLiteral("datapage_id"));
    if (column < 0)
        throw Failure::runtime(91, QStringLiteral("frmOpenDataPage"));
    return RecordsetModel::displayText(model_->value(current.row(), column));
}

// The selection model is null until a model has been set, hence the first test. The menu and key
// commands ask this first and do nothing without a row, where activeId might raise.
bool frmOpenDataPage::hasSelectedRow() const
{
    return grid_->selectionModel() && !grid_->selectionModel()->selectedRows().isEmpty();
}

// The id is read before anything else is finished: if activeId raises, done() is not reached and
// the dialog stays open.
void frmOpenDataPage::clickOK()
{
    GM_TRY {
        selectionMade_ = false;
        dataPageId_ = activeId();
        saveLayout();
        done(QDialog::Accepted);
    }
    GM_TOP_CATCH("frmOpenDataPage.cmdOK_Click")
}

// Clears the id so that a caller reading DataPageId() after a cancel gets an empty string. It ends
// through done(), not reject(), which would come straight back here.
void frmOpenDataPage::clickCancel()
{
    GM_TRY {
        selectionMade_ = false;
        dataPageId_.clear();
        saveLayout();
        done(QDialog::Rejected);
    }
    GM_TOP_CATCH("frmOpenDataPage.cmdCancel_Click")
}

// QDialog calls this for Esc and for closing a visible window, so both take the same path as the
// Cancel button.
void frmOpenDataPage::reject() { clickCancel(); }

void frmOpenDataPage::closeEvent(QCloseEvent* e)
{
    saveLayout();
    QDialog::closeEvent(e);
}

void frmOpenDataPage::menuDelete()
{
    GM_TRY {
        if (hasSelectedRow())
            DeleteDPage(activeId());
    }
    GM_TOP_CATCH("frmOpenDataPage.itmDelete_Click")
}

void frmOpenDataPage::menuCopy()
{
    GM_TRY {
        if (hasSelectedRow())
            CopyDPage(activeId());
    }
    GM_TOP_CATCH("frmOpenDataPage.itmCopy_Click")
}

// The datapage is loaded first because the question shows its name. Any answer but Yes returns
// with nothing changed. The id joins deleted_ only after Delete() has returned, so a delete that
// raises is not reported, and the reload then drops the row from the grid.
void frmOpenDataPage::DeleteDPage(const QString& DPageId)
{
    GM_TRY {
        auto dpage = UI_DataPage::create();
        dpage->Load(DPageId);
        const QString name = dpage->DisplayName();
        const auto answer = prompt::Prompter::current().messageBox(
            QStringLiteral("Are you sure you wish to permanently delete the currently selected datapage: '") + name +
                QStringLiteral("'?"),
            prompt::Buttons::YesNo, prompt::Icon::None);
        if (answer != prompt::Answer::Yes)
            return;
        dpage->Delete();
        deleted_ << DPageId;
        LoadDPageGrid();
    }
    GM_TOP_CATCH("frmOpenDataPage.DeleteDPage(DPageId)", DPageId)
}

void frmOpenDataPage::CopyDPage(const QString& DPageId)
{
    GM_TRY {
        // The copy is stored like Save As stores one, so the list shows it.
        SaveUIFunctions::CopyStored(DPageId);
        LoadDPageGrid();
    }
    GM_CATCH("frmOpenDataPage.CopyDPage(DPageId)", DPageId)
}

bool frmOpenDataPage::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == grid_ && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            if (hasSelectedRow())
                clickOK();
            // Enter is consumed even when no row is selected, so neither the grid nor the dialog
            // acts on it.
            return true;
        }
    }
    // Delete acts when the key is released, Enter when it is pressed.
    if (watched == grid_ && e->type() == QEvent::KeyRelease) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Delete) {
            GM_TRY {
                if (hasSelectedRow())
                    DeleteDPage(activeId());
            }
            GM_TOP_CATCH("frmOpenDataPage.grdDPages_KeyUp(KeyCode,Shift)")
            return true;
        }
    }
    // Consuming the right press keeps the grid from moving the current row to the pointer. popup()
    // returns at once; the chosen item runs later through its triggered signal.
    if (watched == grid_->viewport() && e->type() == QEvent::MouseButtonPress) {
        auto* m = static_cast<QMouseEvent*>(e);
        if (m->button() == Qt::RightButton) {
            // The menu acts on the active row, not on the row under the pointer.
            menu_->popup(m->globalPosition().toPoint());
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}
