/*
 * Shows the rows of a test run in a grid, with a step-by-step replay on a second tab. The
 * constructor only builds the widgets; load() then reads the scratch table named by the entity and
 * the store's prefix, and resets the replay. Printing works from the loaded grid model and the
 * stored print settings. Close and Automate both hide the window, have the entity's datapage drop
 * the store's scratch database and then delete the window, while Save leaves it open and hands
 * over to the host.
 */
#include "editor/testrun/frmDisplayTbl.h"

#include "editor/testrun/DebuggerReplaySource.h"
#include "editor/testrun/ReplayPanel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "editor/shell/IEditorHost.h"
#include "editor/shell/RecordsetModel.h"
#include "editor/shell/WindowPlacement.h"
#include "editor/testrun/HotLink.h"
#include "editor/testrun/UltraGridColSizing.h"
#include "errors/ExceptionHandler.h"
#include "platform/data/Connection.h"
#include "platform/pump/EventPump.h"
#include "shared/design/TestRunStore.h"
#include "shared/design/UI_DataPage.h"
#include "shared/design/UI_Entity.h"
#include "shared/model/OutputTableName.h"
#include "shared/rulesdb/Settings.h"

frmDisplayTbl::frmDisplayTbl(std::shared_ptr<UI_Entity> tblEnt, QString extractFrom,
                             std::shared_ptr<DPageDebugger> debugger, std::shared_ptr<TestRunStore> store,
                             IEditorHost* host, QWidget* owner)
    : QWidget(owner, Qt::Window),
      tblEnt_(std::move(tblEnt)),
      extractFrom_(std::move(extractFrom)),
      debugger_(std::move(debugger)),
      store_(std::move(store)),
      host_(host)
{
    setObjectName(QStringLiteral("frmDisplayTbl"));
    // Closing the window deletes it, so it has to be created with new and its creator must not
    // keep a plain pointer past the close.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Extracted"));

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("SSActiveTabs1"));
    auto* results = new QWidget;
    results->setObjectName(QStringLiteral("SSActiveTabPanel1"));
    auto* replay = new QWidget;
    replay->setObjectName(QStringLiteral("SSActiveTabPanel2"));
    // Without a debugger the panel is built with no replay source, which is why load() checks
    // debugger_ before it touches the controller.
    replay_ = new ReplayPanel(debugger_ ? std::make_unique<DebuggerReplaySource>(debugger_) : nullptr, replay);
    auto* replayLayout = new QVBoxLayout(replay);
    replayLayout->setContentsMargins(0, 0, 0, 0);
    replayLayout->addWidget(replay_);
    // Tab order matters: lnkStepByStep_ opens the replay by index 1, so the results must stay
    // first.
    tabs_->addTab(results, QStringLiteral("Results"));
    tabs_->addTab(replay, QStringLiteral("Step-by-Step Replay"));

    caption_ = new QLabel(results);
    caption_->setObjectName(QStringLiteral("grdExtractionCaption"));
    grdExtraction_ = new QTableView(results);
    grdExtraction_->setObjectName(QStringLiteral("grdExtraction"));
    grdExtraction_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    UltraGridColSizing::attach(grdExtraction_, false, true);
    lnkStepByStep_ = new HotLink(
        QStringLiteral("Not getting the results you want?  Click here to troubleshoot the extraction step by step."), results);
    lnkStepByStep_->setObjectName(QStringLiteral("lnkStepByStep"));
    cmdAutomate_ = new QPushButton(QStringLiteral("Automate"), results);
    cmdAutomate_->setObjectName(QStringLiteral("cmdAutomate"));
    cmdAutomate_->setToolTip(QStringLiteral("Automate this Datapage against a list of urls."));
    cmdSave_ = new QPushButton(QStringLiteral("Save to Datastore"), results);
    cmdSave_->setObjectName(QStringLiteral("cmdSave"));
    cmdSave_->setToolTip(QStringLiteral(
        "Save the results above to the database or spreadsheet defined in the properties of the dataset."));
    cmdPrint_ = new QPushButton(QStringLiteral("Print"), results);
    cmdPrint_->setObjectName(QStringLiteral("cmdPrint"));
    cmdClose_ = new QPushButton(QStringLiteral("Close"), this);
    cmdClose_->setObjectName(QStringLiteral("cmdClose"));

    auto* resultsLayout = new QVBoxLayout(results);
    resultsLayout->addWidget(caption_);
    resultsLayout->addWidget(grdExtraction_, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(lnkStepByStep_, 1);
    bottom->addWidget(cmdAutomate_);
    bottom->addWidget(cmdSave_);
    bottom->addWidget(cmdPrint_);
    resultsLayout->addLayout(bottom);
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(tabs_, 1);
    auto* closeRow = new QHBoxLayout;
    closeRow->addStretch(1);
    closeRow->addWidget(cmdClose_);
    outer->addLayout(closeRow);

    // 11001 x 3001 twips.
    setMinimumSize(733, 200);
    // Opens a little larger than the minimum, which is the twips size at 15 to the pixel (11001 /
    // 15 gives 733). The size is set before centring, as the centred position depends on it.
    resize(764, 465);
    windowplacement::centreOnOwner(this, owner);

    connect(lnkStepByStep_, &HotLink::linkActivated, this, [this] {
        errors::guard("frmDisplayTbl.lnkStepByStep_BeforeLink", Variant::missing(), [&] { tabs_->setCurrentIndex(1); });
    });
    connect(cmdClose_, &QPushButton::clicked, this, &frmDisplayTbl::cmdClose_Click);
    connect(cmdAutomate_, &QPushButton::clicked, this, &frmDisplayTbl::cmdAutomate_Click);
    connect(cmdSave_, &QPushButton::clicked, this, &frmDisplayTbl::cmdSave_Click);
    connect(cmdPrint_, &QPushButton::clicked, this, &frmDisplayTbl::cmdPrint_Click);
}

frmDisplayTbl::~frmDisplayTbl() = default;

// Fills the grid from the scratch table. Without an entity or a store the grid stays empty and no
// error is raised; a failing query is reported and leaves the window open. An empty table still
// counts as loaded and gives the caption "0 Items Extracted", after four leading spaces.
void frmDisplayTbl::load()
{
    try {
        if (tblEnt_ && store_) {
            const QString table = OutputTableName(tblEnt_->TableName(), true, store_->prefix(), db::StoreKind::OwnServer);
            // The table name is built at run time, so it is quoted as an identifier to keep spaces
            // or quote marks in it from breaking the statement.
            const QString sql = QStringLiteral("SELECT * FROM ") + db::Connection::quoteIdentifier(table, db::Dialect::Sqlite);
            db::Connection conn(store_->cnStr());
            const db::Recordset rs = conn.execute(sql, {});
            auto* model = new RecordsetModel(rs, grdExtraction_);
            grdExtraction_->setModel(model);
            // QTableView neither owns nor deletes its model. The old one goes only after the view
            // has switched to the new one, so a repeated load() never leaves the view on a deleted
            // model.
            delete model_;
            model_ = model;
            caption_->setText(QStringLiteral("    %1 Items Extracted").arg(model->rowCount()));
            setWindowTitle(QStringLiteral("Extracted"));
            loaded_ = true;
        }
        if (loaded_ && debugger_)
            replay_->controller().StopDebugging();
    } catch (...) {
        errors::reportTopLevel("frmDisplayTbl.Form_Load", Variant::missing());
    }
}

QString frmDisplayTbl::gridCaption() const
{
    return caption_->text();
}

QString frmDisplayTbl::printHeader() const
{
    return QStringLiteral("Test Extraction - ") + (tblEnt_ ? tblEnt_->EntityName() : QString());
}

// Replaces the whole of info with what the settings hold; nothing the caller put in it survives.
void frmDisplayTbl::UpdatePrintInfoWithSettings(PrintInfo& info) const
{
    Settings settings;
    info = printInfoFromSettings(settings);
}

// Prints the grid as it stands on screen: a column the user dragged wider is passed on with that
// width. Returns 0 without touching the device when no model has been loaded.
int frmDisplayTbl::printTo(QPagedPaintDevice& device) const
{
    if (!grdExtraction_->model())
        return 0;
    QVector<int> widths;
    for (int c = 0; c < grdExtraction_->model()->columnCount(); ++c)
        widths << grdExtraction_->columnWidth(c);
    GridPrinter printer(*grdExtraction_->model(), widths, printHeader());
    return printer.print(device);
}

void frmDisplayTbl::cmdClose_Click()
{
    try {
        hide();
        // Lets the hide take effect on screen before the drop, which may take a while.
        pump::EventPump::instance().pumpOnce();
        if (tblEnt_ && store_) {
            const std::shared_ptr<UI_DataPage> dp = tblEnt_->DataPage();
            if (dp)
                dp->DropDB(store_->cnStr(), store_->catalog());
        }
        // Deferred, because this runs inside a click of a button the window owns; deleting at once
        // would destroy the sender during its own signal.
        deleteLater();
    } catch (...) {
        // The window stays hidden and alive.
        errors::reportTopLevel("frmDisplayTbl.cmdClose_Click", Variant::missing());
    }
}

void frmDisplayTbl::cmdAutomate_Click()
{
    // Every error is ignored; the window always goes.
    try {
        hide();
        pump::EventPump::instance().pumpOnce();
    } catch (...) {
    }
    // Each step has its own try block, so a failed drop does not keep the wizard from starting.
    // The drop comes first, so the scratch database is dealt with before the wizard opens.
    try {
        if (tblEnt_ && store_) {
            const std::shared_ptr<UI_DataPage> dp = tblEnt_->DataPage();
            if (dp)
                dp->DropDB(store_->cnStr(), store_->catalog());
        }
    } catch (...) {
    }
    try {
        if (host_)
            host_->LaunchAutomationWizard();
    } catch (...) {
    }
    deleteLater();
}

// Passes none of the grid's rows to the host. The window and its scratch database stay, so the
// user can still print or replay afterwards; without a host the click does nothing.
void frmDisplayTbl::cmdSave_Click()
{
    errors::guard("frmDisplayTbl.cmdSave_Click", Variant::missing(), [&] {
        if (host_)
            host_->ExtractDirectlyToDataStore();
    });
}

void frmDisplayTbl::cmdPrint_Click()
{
    errors::guard("frmDisplayTbl.cmdPrint_Click", Variant::missing(), [&] {
        QPrinter printer(QPrinter::HighResolution);
        PrintInfo info;
        // The stored layout goes onto the printer before the preview is built, so the preview
        // opens with it.
        UpdatePrintInfoWithSettings(info);
        printer.setPageOrientation(info.orientation);
        printer.setPageMargins(info.marginsMm, QPageLayout::Millimeter);
        QPrintPreviewDialog preview(&printer, this);
        preview.setWindowTitle(QStringLiteral("Print Preview"));
        preview.setWindowIcon(windowIcon());
        // The preview asks for a paint when it opens and again after layout changes, so printTo()
        // can run several times for one click and must not change the window's state.
        connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* p) { printTo(*p); });
        if (preview.exec() == QDialog::Accepted) {
            // After a print: the layout the user chose becomes the default.
            PrintInfo chosen;
            // The preview works on this same printer object, so the user's changes are read back
            // from it. Cancelling skips this and leaves the stored settings as they were.
            const QPageLayout layout = printer.pageLayout();
            chosen.marginsMm = layout.margins(QPageLayout::Millimeter);
            chosen.orientation = layout.orientation();
            Settings settings;
            printInfoToSettings(settings, chosen);
        }
    });
}
