/*
 * Runs an extraction behind a modal progress box and shows the resulting rows in separate windows.
 * runProgress works synchronously: it returns when Extract does, and the box goes with it. A test
 * run takes its connection string and table prefix from the request, and ResultWindow later builds
 * the table name from those held by the run's store.
 */
#include "editor/shell/interim/InterimTestRunWindows.h"

#include <QHeaderView>
#include <QLabel>
#include <QProgressDialog>
#include <QTableView>
#include <QVBoxLayout>

#include "editor/shell/EditorGlobals.h"
#include "editor/shell/IEditorHost.h"
#include "editor/shell/RecordsetModel.h"
#include "editor/shell/interim/InterimNotice.h"
#include "errors/ExceptionHandler.h"
#include "platform/data/Connection.h"
#include "platform/pump/EventPump.h"
#include "shared/design/IDocPlugin.h"
#include "shared/design/TestRunStore.h"
#include "shared/design/UI_Entity.h"
#include "shared/model/DPageDebugger.h"
#include "shared/model/DataPage.h"
#include "shared/model/OutputTableName.h"

void InterimTestRunWindows::runProgress(const ProgressRequest& request, QWidget* owner)
{
    // A range of 0 to 0 makes Qt show a busy indicator instead of a percentage. The box lives on
    // the stack, so each way out of this method closes it.
    QProgressDialog box(request.StatusText, QString(), 0, 0, owner);
    box.setObjectName(QStringLiteral("frmDPageProgress"));
    box.setWindowModality(Qt::WindowModal);
    box.setCancelButton(nullptr);
    box.setMinimumDuration(0);
    box.show();
    // Lets the box paint before Extract occupies this thread.
    pump::EventPump::instance().pumpOnce();
    GM_TRY {
        auto plugin = EditorGlobals::CurrentDocPlugin();
        if (!plugin || !request.Datapage)
            return;
        QString text = plugin->SourceText();
        if (request.IsRealExtraction) {
            request.Datapage->Extract(text, false);
        } else {
            if (request.Debugger) {
                // The debugger is given the datapage and told to record before the extraction
                // starts, so it is ready when Extract runs.
                request.Debugger->setDataPage(request.Datapage);
                request.Debugger->RecordExtraction();
            }
            request.Datapage->Extract(text, true, db::Recordset(), Variant(request.ExtractionCnStr),
                                      Variant(request.UniqueTblPrefix));
        }
    }
    GM_TOP_CATCH("frmDPageProgress.Form_Activate")
}

namespace {

// One dataset's rows of a test run; holds its share of the run's store.
class ResultWindow : public QWidget {
public:
    ResultWindow(const ResultRequest& request, QWidget* owner) : QWidget(owner, Qt::Window), store_(request.Store)
    {
        setObjectName(QStringLiteral("frmDisplayTbl"));
        // showResult keeps no pointer to the window, so it has to delete itself when closed.
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowTitle(request.TblEnt ? request.TblEnt->EntityName() : QString());
        auto* grid = new QTableView(this);
        grid->setObjectName(QStringLiteral("grdResults"));
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(grid);
        resize(640, 360);
        // The table name is built from the store's prefix and the connection's kind, then quoted,
        // since SQL cannot bind an identifier as a parameter. The grid is the model's parent and
        // deletes it.
        GM_TRY {
            db::Connection conn(store_->cnStr());
            const QString table = OutputTableName(request.TblEnt->TableName(), true, store_->prefix(), conn.kind());
            db::Recordset rs = conn.execute(QStringLiteral("SELECT * FROM ") + conn.quoteIdentifier(table), {});
            grid->setModel(new RecordsetModel(rs, grid));
        }
        GM_TOP_CATCH("frmDisplayTbl.Form_Load")
    }

private:
    // Shared ownership keeps the store alive while the window is open, even if the other holders
    // let go.
    std::shared_ptr<TestRunStore> store_;  // released with the window
};

}  // namespace

void InterimTestRunWindows::showResult(const ResultRequest& request, IEditorHost& host)
{
    // Created on the heap because the window outlives this call; several results can be open at
    // once.
    auto* w = new ResultWindow(request, host.editorWindow());
    w->show();
}

void InterimTestRunWindows::showSqlEditor(QWidget*) { InterimNotice::show(); }
