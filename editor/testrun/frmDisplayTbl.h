// The result window of one dataset of a test run: the rows of the run's
// scratch table (copied at load; the window holds no connection), printing,
// "Save to Datastore", "Automate" and "Close". Every result window of a run
// holds a share of the run's TestRunStore until it is destroyed; Close and
// Automate drop the run's catalog, and the last share going ends the store.
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>

#include "editor/testrun/GridPrinter.h"

class DPageDebugger;
class HotLink;
class IEditorHost;
class QLabel;
class QPagedPaintDevice;
class QPushButton;
class QTabWidget;
class QTableView;
class RecordsetModel;
class ReplayPanel;
class TestRunStore;
class UI_Entity;

class frmDisplayTbl : public QWidget {
    Q_OBJECT
public:
    frmDisplayTbl(std::shared_ptr<UI_Entity> tblEnt, QString extractFrom, std::shared_ptr<DPageDebugger> debugger,
                  std::shared_ptr<TestRunStore> store, IEditorHost* host, QWidget* owner);
    ~frmDisplayTbl() override;

    // Reads the scratch table into the grid; a failure is reported and leaves
    // the grid empty and the replay off.
    void load();

    QString gridCaption() const;
    QTableView* grid() const { return grdExtraction_; }
    bool loaded() const { return loaded_; }
    std::shared_ptr<DPageDebugger> Debugger() const { return debugger_; }
    ReplayPanel* replayPanel() const { return replay_; }

    // The page header and the stored margins and orientation.
    QString printHeader() const;
    void UpdatePrintInfoWithSettings(PrintInfo& info) const;
    // Prints the grid on device (its page layout as set); returns the pages.
    int printTo(QPagedPaintDevice& device) const;

    void cmdClose_Click();
    void cmdAutomate_Click();
    void cmdSave_Click();
    void cmdPrint_Click();

private:
    std::shared_ptr<UI_Entity> tblEnt_;
    QString extractFrom_;
    std::shared_ptr<DPageDebugger> debugger_;
    std::shared_ptr<TestRunStore> store_;  // this window's share, released in the destructor
    QPointer<IEditorHost> host_;
    QTabWidget* tabs_;
    QTableView* grdExtraction_;
    QLabel* caption_;
    HotLink* lnkStepByStep_;
    QPushButton* cmdAutomate_;
    QPushButton* cmdSave_;
    QPushButton* cmdPrint_;
    QPushButton* cmdClose_;
    ReplayPanel* replay_;
    RecordsetModel* model_ = nullptr;
    bool loaded_ = false;
};
