// The create-datapage wizard pane's controller: docks the pane, makes the
// datapage and waits for its page, takes the template row's start from the
// Selection Pane and offers the row counts, creates the dataset and the
// fields through the editor, runs the test, keeps the Selection Pane locked
// while a row start holds, drives the progress bar and copies the editor's
// tree. Owned by its pane; every editor call that can run a nested loop is
// followed by a check that the pane still exists. GUI thread only.
#pragma once

#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QVector>

class IEditorHost;
class QTimer;
class StepStack;
class frmDPageWizPane;

class CFrmDPageWizHelper {
public:
    static constexpr qint32 kSelectionResized = qint32(0x872FA62Cu);
    // The new datapage's page was still not complete after the load limit.
    static constexpr qint32 kPageNotLoaded = qint32(0x8704A2D1u);
    static constexpr int kPageLoadLimitMs = 180000;

    CFrmDPageWizHelper(frmDPageWizPane& wiz, IEditorHost& host);
    ~CFrmDPageWizHelper();
    CFrmDPageWizHelper(const CFrmDPageWizHelper&) = delete;
    CFrmDPageWizHelper& operator=(const CFrmDPageWizHelper&) = delete;

    frmDPageWizPane& TheWiz() const { return wiz_; }
    IEditorHost& theBrowser() const { return host_; }
    StepStack* TabCtrl() const;

    void InitWiz();
    void PutInTreePane();
    void RemoveFromTreePane();

    void NextTab(int NumberOfTabsToMove);
    void PrevTab(int NumberOfTabsToMove);

    // Starts a new datapage; false when the editor's save prompt was
    // cancelled. Otherwise the pane waits for pageCompleted() (at most
    // the page-load limit) and then continues on its own.
    bool AddDataPage();
    bool isWaitingForPage() const { return waiting_; }
    void setPageLoadLimit(int ms) { pageLoadLimitMs_ = ms; }
    QTimer* pageLoadTimer() const { return loadTimer_; }

    void AutoSelectEntStart();
    void ManualSelectEntStart();
    // counts in list order (no unused first element).
    void LoadOccurCombo(const QVector<qint32>& aryCountGuesses);
    void EvalOccurCount();
    void AddEntity(qint32 OccurCount);
    void AddField();
    void TestExtractDpage();
    void LockSelRTB();
    void UnlockSelRTB();
    void BlinkSelPane();
    bool isBlinking() const;

    void StartOccurCtProgBar();
    void StopOccurCtProgBar();
    void OccurCtCalcTick();
    bool IsOccurCtProgBarOn() const { return progBarOn_; }

    void SynchTreeView();
    void DeleteNodeFromBrowser(const QString& NodeKey);

    // The Selection Pane's change handlers.
    void selPaneTextChanged();
    void selPaneSelectionChanged();

    qint32 lastStartPos() const { return lastStartPos_; }

private:
    // Refuses a row start on a page that could not be read (the editor says
    // why); the pane is left with only "None of the Above".
    bool refuseRowStart(bool automatic);
    void onPageLoaded();
    void onPageLoadLimit();
    void endWait();
    void failRowStart(const char* label, bool automatic);
    void blinkStep();

    frmDPageWizPane& wiz_;
    IEditorHost& host_;
    bool progBarOn_ = false;
    bool waiting_ = false;  // between NewDPage and the page's completion (or the limit)
    int pageLoadLimitMs_ = kPageLoadLimitMs;
    QTimer* loadTimer_ = nullptr;
    QMetaObject::Connection loadConn_;
    QTimer* blinkTimer_ = nullptr;
    int blinkStep_ = 0;  // 0..9 flash steps, then the focus goes back
    qint32 lastStartPos_ = 0;
};
