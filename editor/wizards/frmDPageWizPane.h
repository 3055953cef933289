// The create-datapage wizard pane: eight steps in a stack, docked into the
// editor window in the datapage tree's place, leading from the page in the
// browser to a tested datapage. It owns the steps, their links, the three
// animations, the row-count list, the progress timer and a copy of the
// editor's tree with its popup menus; CFrmDPageWizHelper does the work.
// While a step waits on the editor (page load, row-count estimate) the step
// links are off, Enter is ignored and "Close" is carried out when the step
// ends. Closing releases the editor's locks once and deletes the pane later;
// the destructor calls nothing in the editor. GUI thread only.
#pragma once

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class AnimatedPicture;
class CFrmDPageWizHelper;
class HotLink;
class IEditorHost;
class IPropertyWindows;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QProgressBar;
class QTimer;
class StepStack;
class TreeCtrl;

struct DPageWizPaneOptions {
    // Makes aniBrowse, aniDataset, aniField from their GIF names; the
    // picture control by default.
    std::function<AnimatedPicture*(const QString& fileName, QWidget* parent)> makePicture;
    // Opens the property dialog of the plug-in's active datapage ('D'),
    // dataset ('E') or field ('A'), modal over owner.
    std::function<void(QChar kind, QWidget* owner)> editObject;
    int pageLoadLimitMs = 180000;
};

class frmDPageWizPane : public QWidget {
    Q_OBJECT
public:
    using Options = DPageWizPaneOptions;

    static constexpr int kStackWidth = 337;  // the step stack's width in px

    explicit frmDPageWizPane(IEditorHost& host, Options options = {});
    ~frmDPageWizPane() override;

    // Creates a pane, docks it into the editor and starts it.
    static frmDPageWizPane* launch(IEditorHost& host, Options options = {});
    // The editor's opener of the pane: its "Edit..." commands open the
    // property dialogs of windows over the plug-in's active objects.
    static std::function<void(IEditorHost&)> openerFor(IPropertyWindows& windows);

    CFrmDPageWizHelper& Helper() const { return *helper_; }
    IEditorHost& host() const { return host_; }
    const Options& options() const { return options_; }

    // Clicks the current step's Enter link (nothing while a step waits).
    void DoEnter();

    StepStack* tbsWizard() const { return tbsWizard_; }
    QString currentKey() const;
    HotLink* link(const QString& name) const { return links_.value(name); }
    AnimatedPicture* aniBrowse() const { return aniBrowse_; }
    AnimatedPicture* aniDataset() const { return aniDataset_; }
    AnimatedPicture* aniField() const { return aniField_; }
    QComboBox* cboOccurCt() const { return cboOccurCt_; }
    QProgressBar* prgOccurCtCalc() const { return prgOccurCtCalc_; }
    QLabel* lblStatus() const { return lblStatus_; }
    QCheckBox* chkRunTest() const { return chkRunTest_; }
    QTimer* tmrOccurCtCalc() const { return tmrOccurCtCalc_; }
    TreeCtrl& tvwDPageObjects() const { return *tvw_; }
    QMenu* popupMenu(const QString& id) const { return menus_.value(id); }
    QString clickedNode() const { return clickedNode_; }

    // Running flags of the three pictures.
    bool aniBrowseOn() const { return aniBrowseOn_; }
    bool aniDatasetOn() const { return aniDatasetOn_; }
    bool aniFieldOn() const { return aniFieldOn_; }

    // A link's own state; while a step waits the link shows disabled.
    void setLinkEnabled(const QString& name, bool on);
    bool linkEnabled(const QString& name) const { return linkOn_.value(name); }

    // A step that waits on the editor: links off, Enter ignored, "Close"
    // remembered. endBusy() returns false when the pane closed instead.
    void beginBusy();
    bool endBusy();
    bool isBusy() const { return busy_ > 0; }

    // "Close" and "Finish": undock, release the editor's locks once and
    // delete the pane later.
    void closePane();
    bool isClosed() const { return closed_; }

    // The rest of page 2's Next once the new datapage's page has loaded.
    void afterDataPageLoaded();
    // Re-evaluates page 5's Next from the row-count list.
    void evalNext5();

    // The tree's handlers and the popup tools.
    void treeAfterSelChange(const QString& key);
    void treeLButtonDown(const QString& key);
    void treeLButtonDblClick(const QString& key);
    void treeRButtonDown(const QString& key);
    void ToolClick(const QString& id);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void buildPages();
    QWidget* addPage(const QString& key, const QString& counter, const QString& title);
    HotLink* makeLink(const QString& name, const QString& caption, bool bold, QWidget* parent);
    QLabel* addText(QWidget* page, const QString& text, bool bold = false);
    QLabel* addStill(QWidget* parent, const QString& fileName, const QString& objectName);
    void buildMenus();
    void onLink(const QString& name);
    void runLink(const QString& name);
    void togglePicture(AnimatedPicture* picture, bool& flag);
    void applyLinkStates();
    void activateNode(const QString& key);
    void editActive(QChar kind);

    IEditorHost& host_;
    Options options_;
    std::unique_ptr<CFrmDPageWizHelper> helper_;
    StepStack* tbsWizard_ = nullptr;
    QHash<QString, HotLink*> links_;
    QHash<QString, bool> linkOn_;
    AnimatedPicture* aniBrowse_ = nullptr;
    AnimatedPicture* aniDataset_ = nullptr;
    AnimatedPicture* aniField_ = nullptr;
    bool aniBrowseOn_ = false;
    bool aniDatasetOn_ = false;
    bool aniFieldOn_ = false;
    QComboBox* cboOccurCt_ = nullptr;
    QProgressBar* prgOccurCtCalc_ = nullptr;
    QLabel* lblStatus_ = nullptr;
    QCheckBox* chkRunTest_ = nullptr;
    QTimer* tmrOccurCtCalc_ = nullptr;
    std::unique_ptr<TreeCtrl> tvw_;
    QHash<QString, QMenu*> menus_;
    QString clickedNode_;
    int busy_ = 0;
    bool closeRequested_ = false;
    bool closed_ = false;
};
