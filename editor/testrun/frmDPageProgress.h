// The modal window in which one extraction of the current page runs: a test
// run into the run's scratch tables, recorded for the replay, or a real run
// into the datasets' own stores. It runs once, after it first shows, and
// closes itself when the datapage reports completion (or on a failure,
// reported at the top level). It offers no cancel and ignores Esc and close
// requests while the run goes on. A run that left rows out of their stores
// (refused, or undone by a write that failed) keeps the window open after
// it, saying how many and the store's first reason, until the user closes
// it (cmdOK, Esc, close) -- unless nobody watches it (an automated run): then
// it closes as after any run and the caller says what was left out. The
// opener deletes it after exec().
#pragma once

#include <QDialog>
#include <memory>

#include "editor/testrun/ProgressModel.h"

class DataPage;
class DPageDebugger;
class QLabel;
class QProgressBar;
class QPushButton;
class RunOutcome;

class frmDPageProgress : public QDialog {
    Q_OBJECT
public:
    explicit frmDPageProgress(QWidget* owner = nullptr);
    ~frmDPageProgress() override;

    void setDatapage(std::shared_ptr<DataPage> dp);
    void setIsRealExtraction(bool v) { isReal_ = v; }
    void setStatusText(const QString& text);
    void setDebugger(std::shared_ptr<DPageDebugger> d) { debugger_ = std::move(d); }
    std::shared_ptr<DPageDebugger> Debugger() const { return debugger_; }
    void setUniqueTblPrefix(const QString& p) { prefix_ = p; }
    void setExtractionCnStr(const QString& c) { cnStr_ = c; }
    // Unattended: the window never waits for the user after the run.
    void setUnattended(bool v) { unattended_ = v; }

    const ProgressModel& progress() const { return progress_; }
    // What the window says after a run that left rows out; "" otherwise.
    QString outcomeText() const { return outcomeText_; }

    void done(int result) override;
    void reject() override;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void run();
    void onProgressChange(qint32 changeAmount, qint32 progressMax);
    void onExtractionComplete();
    void setBusyCursor(bool on);
    void finish();
    // Keeps the window open after the run, saying text, until closed.
    void showOutcome(const QString& text);

    std::shared_ptr<DataPage> datapage_;
    std::shared_ptr<DPageDebugger> debugger_;
    bool isReal_ = false;
    bool unattended_ = false;
    QString statusText_;
    QString prefix_;
    QString cnStr_;
    ProgressModel progress_;
    QLabel* lblStatusVal_;
    QProgressBar* prgExtractProgress_;
    QPushButton* cmdOK_;
    std::unique_ptr<RunOutcome> outcome_;  // listens to datapage_ while held
    QString outcomeText_;
    bool showingOutcome_ = false;  // the run is over; the window waits for the user
    bool started_ = false;
    bool running_ = false;
    bool finished_ = false;
    bool busyCursor_ = false;
};
