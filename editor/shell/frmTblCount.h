// The row-count dialog: the user picks how many times the selected row occurs
// on the page from the estimated candidates. The caller supplies what ending
// the dialog does (finish: add the dataset with the count; release: give up
// the editor's hold) and, for the second use, the estimate to run when the
// dialog is shown. Closing the window by its frame is Cancel.
#pragma once

#include <QDialog>
#include <QPointer>
#include <functional>
#include <vector>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

class frmTblCount : public QDialog {
    Q_OBJECT
public:
    static const QString kTitle;
    static const QString kHowMany;
    static const QString kInvalidText;
    static const QString kInvalidTitle;

    explicit frmTblCount(QWidget* owner = nullptr);
    ~frmTblCount() override;

    // The least width at which a window manager shows the whole caption.
    int captionWidth() const;

    void Set_OccurArray(const std::vector<qint32>& aryOccur);  // index 0 is not a candidate
    std::vector<qint32> Get_OccurArray() const { return occur_; }
    void Set_SelectedCount(qint32 count) { selected_ = count; }
    qint32 Get_SelectedCount() const { return selected_; }

    // Called with the chosen count (-1 after Cancel) when no estimate is set:
    // adding a new dataset. A failure keeps the dialog open.
    std::function<void(qint32)> finish;
    // Called after finish: releases the frozen selection and the editor's hold.
    std::function<void()> release;
    // The second use: estimated on activation, stored as the candidates.
    std::function<std::vector<qint32>()> estimate;

    void LoadCombo();
    void CallBack();
    void StartOccurCtProgBar();
    void StopOccurCtProgBar();
    void setListEnabled(bool on);
    bool isAnimating() const { return animating_; }

    // The controls, for the controller and tests.
    QComboBox* cmbOccurCounts() const { return combo_; }
    QPushButton* cmdOK() const { return ok_; }
    QPushButton* cmdCancel() const { return cancel_; }
    QProgressBar* prgOccurCtCalc() const { return progress_; }

    void clickOK();
    void clickCancel();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void tick();

    QLabel* label_ = nullptr;
    QComboBox* combo_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QTimer* timer_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    std::vector<qint32> occur_;
    qint32 selected_ = 0;
    bool animating_ = false;
    bool ending_ = false;     // CallBack ran to its end; the close is ours
    bool estimated_ = false;  // the activation estimate runs once
};
