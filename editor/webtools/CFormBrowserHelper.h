// The web form explorer's controller: parses each completed page into a
// WebPage (from a snapshot of the document the view shows), fills the forms
// tree, follows the mouse, opens the property dialogs, keeps the navigation
// log and carries out the window's page and information commands.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "editor/shell/PageSnapshot.h"
#include "editor/webtools/BrowserLog.h"

class QItemSelection;
class QTreeWidgetItem;
class ResponseWebForm;
class Settings;
class WebCtrl;
class WebPage;
class frmFormBrowser;

class CFormBrowserHelper {
public:
    CFormBrowserHelper();
    ~CFormBrowserHelper();

    void setTheForm(frmFormBrowser* form) { form_ = form; }
    frmFormBrowser* TheForm() const { return form_; }
    std::shared_ptr<WebPage> webPage() const { return page_; }

    void InitForm() {}
    void GoHomePage(qint32 Attempt);
    void HideWizard();
    void FinishPageLoad();
    void DisplaySelectedElement(const QString& path);
    void SelectNodeForElement(const QString& path);
    QList<QTreeWidgetItem*> SearchTreeByTag(const QString& tag) const;
    // Keeps yellow on the selected nodes only, whoever selects them (the
    // mouse over the page or a click in the tree): a node that loses its
    // selection is painted white. Costs the changed nodes, not the tree.
    void FollowTreeSelection(const QItemSelection& selected, const QItemSelection& deselected);
    void ShowNodeProperties();
    void LoadFormsIntoTree();
    void CheckFrames();

    void PushBrowserEvent(const QString& EventData, const QString& Url, const QString& Frame,
                          const QByteArray& PostData, const QString& Headers);
    QString DumpBrowserLog() const;
    void ClearBrowserLog();
    void ShowBrowserLog();

    void LaunchSettingUrl(const QString& OptionName, bool AppendAffiliate);
    void DoBrowserAction(qint32 Action);
    void EnableDisableEditMenu();
    void DoEditCut();
    void DoEditCopy();
    void DoEditPaste();
    void DoEditSelectAll();
    void DoEditFind();

    // Writes the page's frame list under "Frames" and shows it; never reports.
    void ShowFrameSelectionPage();
    // The frame-list files this window wrote (deleted when the controller goes).
    QStringList frameFiles() const { return frameFiles_; }
    void ShowLinks();
    void ShowEmailLinks();
    void ShowCookies();
    void ShowHeaders();

    // The bundled start page.
    static QString startPage();

private:
    QString option(const QString& name);
    void adoptSnapshot(quint64 generation, const std::optional<PageSnapshot>& snapshot);
    void ShowCtrlProperties(const std::shared_ptr<WebCtrl>& ctrl);
    void ShowFormProperties(const std::shared_ptr<ResponseWebForm>& form);
    QString pageAddress() const;

    QPointer<frmFormBrowser> form_;
    std::unique_ptr<Settings> settings_;
    std::shared_ptr<WebPage> page_;
    BrowserLog log_;
    quint64 generation_ = 0;
    QStringList frameFiles_;
};
