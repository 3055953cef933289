// The web form explorer: a second browser window with the page's forms tree
// beside the page and the navigation log below, its own menus and tool bars,
// and an address strip. The window wires the view's events and the tools to
// its controller (CFormBrowserHelper). Owned by the editor window, deleted
// on close.
#pragma once

#include <QMainWindow>
#include <QStringList>
#include <functional>
#include <memory>

#include "editor/webtools/HomePageFallback.h"
#include "editor/webtools/StallWatch.h"

class CFormBrowserHelper;
class IExplorerView;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QTimer;
class QToolBar;
class QTreeWidget;
class ToolRegistry;

class frmFormBrowser : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kObjectRole = Qt::UserRole + 2;
    static constexpr int kPictureRole = Qt::UserRole + 3;

    // The view is owned from here on; exitProgram ends the whole program
    // (the editor's own exit, which offers to save first).
    frmFormBrowser(IExplorerView* view, QWidget* owner, std::function<void()> exitProgram,
                   const QString& loadThisUrl = {});
    ~frmFormBrowser() override;

    CFormBrowserHelper* Helper() const { return helper_.get(); }
    IExplorerView& view() const { return *view_; }
    QTreeWidget* tree() const { return tree_; }
    ToolRegistry& tools() const { return *tools_; }
    QComboBox* urlCombo() const { return urlCombo_; }
    QPlainTextEdit* browserLog() const { return rtbBrowserLog_; }
    QPlainTextEdit* source() const { return rtbSource_; }
    QToolBar* wizardBar() const { return wizardBar_; }
    QString SourceHTML();

    // The explorer's tool dispatcher.
    void toolClick(const QString& id);
    void Go();
    // The stall sampler's interval (ms), and one tick of it.
    void setSampleInterval(int ms);
    void sampleStall();

private:
    void onBeforeNavigate(const QString& url, bool isMainFrame, const QByteArray& postData);
    void onDocumentComplete(const QString& url);
    void onNavigateError(const QString& url, int statusCode, bool& cancel);
    void onProgress(int progress, int progressMax);
    void onNewWindow(const QString& url);
    static QString timeText();

    IExplorerView* view_;
    std::unique_ptr<CFormBrowserHelper> helper_;
    std::function<void()> exitProgram_;
    ToolRegistry* tools_;
    QTreeWidget* tree_;
    QPlainTextEdit* rtbBrowserLog_;
    QPlainTextEdit* rtbSource_;
    QComboBox* urlCombo_;
    QLabel* pnlIEStatus_;
    QProgressBar* prgProgress_;
    QToolBar* wizardBar_ = nullptr;
    QTimer* sampler_;
    HomePageFallback fallback_;
    webtools::StallWatch stall_;
    bool prompting_ = false;
};
