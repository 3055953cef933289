#include "editor/shell/CBrowserHelper.h"

#include <algorithm>

#include <QScopeGuard>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>

#include "editor/shell/Browser.h"
#include "editor/shell/EditorGlobals.h"
#include "editor/shell/HiLiters.h"
#include "editor/shell/IBrowserView.h"
#include "editor/shell/IImportExport.h"
#include "editor/shell/IPropertyWindows.h"
#include "editor/shell/IUiAttrib.h"
#include "editor/shell/ITestRunWindows.h"
#include "editor/shell/IWebToolWindows.h"
#include "editor/shell/RichPane.h"
#include "editor/shell/RunOutcome.h"
#include "editor/shell/SaveUIFunctions.h"
#include "editor/shell/ToolStates.h"
#include "editor/shell/Tree.h"
#include "editor/shell/TypedAddress.h"
#include "editor/shell/TreeCtrl.h"
#include "editor/shell/frmTblCount.h"
#include "errors/ExceptionHandler.h"
#include "editor/shell/WaitCursor.h"
#include "platform/html/HtmlDocument.h"
#include "platform/paths/Paths.h"
#include "platform/prompt/Prompter.h"
#include "platform/data/StoreResolver.h"
#include "platform/pump/EventPump.h"
#include "platform/runtime/MaskPasswords.h"
#include "platform/runtime/Date.h"
#include "platform/shell/ShellOpen.h"
#include "shared/design/CHTMLPlugin.h"
#include "shared/design/DesignErrors.h"
#include "shared/design/DocHandle.h"
#include "shared/design/EventTunnel.h"
#include "shared/design/IEditableDoc.h"
#include "shared/metabase/MetaDoc.h"
#include "shared/design/TestRunStore.h"
#include "shared/design/UI_Attrib.h"
#include "shared/design/UI_Attributes.h"
#include "shared/design/UI_DataPage.h"
#include "shared/design/UI_Entities.h"
#include "shared/design/UI_Entity.h"
#include "shared/model/DPageDebugger.h"
#include "shared/download/FileSaver.h"
#include "shared/jobs/DocSource.h"
#include "shared/jobs/DocSources.h"
#include "shared/jobs/Job.h"
#include "shared/jobs/Task.h"
#include "shared/metabase/MetaEntity.h"
#include "shared/model/DataPage.h"
#include "shared/model/Entities.h"
#include "shared/model/Entity.h"
#include "shared/rulesdb/CRSAdder.h"
#include "shared/rulesdb/Settings.h"
#include "shared/webpage/WebPage.h"

const QString CBrowserHelper::kOverlapTitle = QStringLiteral("Selection Overlap");
const QString CBrowserHelper::kOverlapText =
    QStringLiteral("The selected field overlaps another field or its start tag.\r\nPlease make another selection in the Selection Pane.");
const QString CBrowserHelper::kResizedTitle = QStringLiteral("Selection Resized");
const QString CBrowserHelper::kNoRowSelectedText =
    QStringLiteral("No dataset was added: nothing is selected in the page. Drag across one row of the page with the "
                   "mouse, then choose Dataset > Add.");
const QString CBrowserHelper::kNoFieldSelectedText =
    QStringLiteral("No field was added: no field text is selected. Drag across the field's text in the page, or "
                   "select it in the Selection Pane, then choose Field > Add.");
const QString CBrowserHelper::kFieldNotPlacedTitle = QStringLiteral("Field Not Added");
const QString CBrowserHelper::kFieldNotPlacedText =
    QStringLiteral("No field was added: the selected text could not be placed in the page's HTML.\r\nSelect the "
                   "field's text again in the page, or select it in the Selection Pane, then choose Field > Add.");
const QString CBrowserHelper::kFramesTitle = QStringLiteral("This page contains frames");
const QString CBrowserHelper::kFramesText = QStringLiteral(
    "This page contains frames.  Each frame is separate webpage \r\n"
    "with its own unique url.  A datapage can only extract data from one \r\n"
    "page at a time.  To create a datapage, you will need to choose a frame \r\n"
    "to work from.  Would you like to see a list of frames at this time?");
const QString CBrowserHelper::kPageNotReadText = QStringLiteral("This page could not be read: ");
const QString CBrowserHelper::kPageBeingReadStatus = QStringLiteral("Reading the page...");
const QString CBrowserHelper::kPageDoneStatus = QStringLiteral("Done");
const QString CBrowserHelper::kPageBeingReadText = QStringLiteral("This page is still being read.");
const QString CBrowserHelper::kViewStoppedTitle = QStringLiteral("Page View Stopped");

namespace {

// Runs work from the event loop once no modal window is open: a question or
// a load started inside another window's loop would run under whatever that
// loop's caller does next. Checked again every 100 ms while one is open.
void whenNoModalWindow(QObject* context, int delayMs, std::function<void()> work)
{
    QTimer::singleShot(delayMs, context, [context, work = std::move(work)]() mutable {
        if (QApplication::activeModalWidget())
            whenNoModalWindow(context, 100, std::move(work));
        else
            work();
    });
}

constexpr qint32 kSelectionResized = qint32(0x872FA62Cu);
constexpr qint32 kSelectionOverlap = qint32(0x814F29BCu);

// Failures of adding a field that come from a selection the plug-in could
// not place: told to the person as such, never as a program fault.
bool isUnplacedSelection(qint32 number)
{
    return number == design::err::kResizeFailed || number == design::err::kSelectionNotFound ||
           number == design::err::kSelectionNotUnique || number == design::err::kBadAttributeStart ||
           number == design::err::kBadAttributeLength || number == design::err::kNoTag;
}

std::shared_ptr<IDocPlugin> plugin() { return EditorGlobals::CurrentDocPlugin(); }

std::shared_ptr<IDocPlugin> requirePlugin()
{
    auto p = plugin();
    if (!p)
        throw Failure::runtime(91, QStringLiteral("CBrowserHelper"));
    return p;
}

bool optionIsTrue(const QString& name)
{
    try {
        Settings settings;
        const Variant v = settings.GetOption(name);
        return v.type() == Variant::Type::Boolean && v.toBool();
    } catch (...) {
        return false;
    }
}

QString option(const QString& name)
{
    Settings settings;
    const Variant v = settings.GetOption(name);
    return v.isEmpty() ? QString() : v.toString();
}

// The same file, whatever form the address takes.
bool sameLocation(const QString& a, const QString& b)
{
    auto local = [](const QString& s) {
        const QUrl u(s);
        const QString path = u.isLocalFile() ? u.toLocalFile() : s;
        return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    };
    if (a.isEmpty() || b.isEmpty())
        return false;
    return local(a) == local(b);
}

// The address in the first column of the list's current row; a Null raises.
QString addressOf(const db::Recordset& list)
{
    const Variant v = list.value(0);
    if (v.isNull())
        throw Failure(94, QStringLiteral("CBrowserHelper"), QStringLiteral("Invalid use of Null"));
    return v.toString();
}

// Removes the subfolder "frames" (any letter case) of folder, but only a real
// directory directly inside it: never through a link, never under "/" or the
// home folder itself.
void removeFramesFolder(const QString& folder)
{
    if (folder.trimmed().isEmpty())
        return;
    const QString clean = QDir::cleanPath(QString(folder).replace(QLatin1Char('\\'), QLatin1Char('/')));
    const QFileInfo root(clean);
    if (!root.isAbsolute() || clean == QLatin1String("/") || !root.isDir())
        return;
    if (root.canonicalFilePath() == QFileInfo(QDir::homePath()).canonicalFilePath() ||
        root.canonicalFilePath() == QLatin1String("/"))
        return;
    const QFileInfoList entries =
        QDir(clean).entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& e : entries) {
        if (e.fileName().compare(QLatin1String("frames"), Qt::CaseInsensitive) != 0)
            continue;
        if (e.isSymLink() || !e.isDir())
            continue;
        // Through the guarded clear: the folder is opened once and emptied
        // and removed through that open folder, so a link swapped in for it
        // or for a folder above it meanwhile leads nowhere.
        paths::clearFolder(clean + QLatin1Char('/') + e.fileName(), QStringLiteral("CBrowserHelper.removeFramesFolder"),
                           true);
    }
}

}  // namespace

CBrowserHelper::CBrowserHelper(Browser& form) : form_(form) {}

CBrowserHelper::~CBrowserHelper()
{
    if (countDialog_)
        delete countDialog_.data();
}

void CBrowserHelper::InitForm()
{
    GM_TRY {
        setIsBrowseLock(false);
        setIsWizLock(false);
    }
    GM_CATCH("CBrowserHelper.InitForm")
}

void CBrowserHelper::setIsBrowseLock(bool v)
{
    GM_TRY {
        browseLock_ = v;
        ApplyControlSettings();
    }
    GM_CATCH("CBrowserHelper.IsBrowseLock(vData)", v)
}

void CBrowserHelper::setIsWizLock(bool v)
{
    GM_TRY {
        wizLock_ = v;
        ApplyControlSettings();
    }
    GM_CATCH("CBrowserHelper.IsWizLock(vData)", v)
}

bool CBrowserHelper::HasActiveDPage() const
{
    auto p = plugin();
    return p && p->IsReady(true);
}

bool CBrowserHelper::HasActiveDSet() const
{
    auto p = plugin();
    return p && p->IsReady(false, true);
}

bool CBrowserHelper::HasActiveField() const
{
    auto p = plugin();
    return p && p->IsReady(false, false, true);
}

void CBrowserHelper::disarm()
{
    if (mode_ == LoadNewDPage || mode_ == LoadNewDPageLocked || mode_ == LoadOpenDPage) {
        mode_ = LoadBrowse;
        pending_.reset();
        pendingTemplate_.clear();
    }
}

void CBrowserHelper::LoadDPage(const QString& DPageId)
{
    GM_TRY {
        bool cancel = false;
        SaveUIFunctions::PromptDPageSave(cancel);
        if (cancel)
            return;
        auto dpage = UI_DataPage::create();
        dpage->Load(DPageId);
        // The opened datapage brings its own dataset and field.
        if (auto p = plugin()) {
            p->setActiveEnt(nullptr);
            p->setActiveAttrib(nullptr);
        }
        pending_ = dpage;
        mode_ = LoadOpenDPage;
        pendingTemplate_ = dpage->TemplatePath();
        form_.browser().setOffline(true);
        form_.browser().Navigate(dpage->TemplatePath());
    }
    GM_CATCH("CBrowserHelper.LoadDPage(DPageId)", DPageId)
}

bool CBrowserHelper::NewDPage(bool FreezeNav)
{
    GM_TRY {
        // Asked before the save question: the open datapage stays as it is.
        if (refuseUnreadPage(QStringLiteral("No datapage was made.")))
            return false;
        bool cancel = false;
        SaveUIFunctions::PromptDPageSave(cancel);
        if (cancel)
            return false;
        auto p = requirePlugin();
        auto dpage = p->AddDataPage();
        // Emptied only once the new datapage and its template exist.
        form_.tree().RemoveChildren(QString());
        p->setActiveEnt(nullptr);
        p->setActiveAttrib(nullptr);
        pending_ = dpage;
        mode_ = FreezeNav ? LoadNewDPageLocked : LoadNewDPage;
        pendingTemplate_ = p->ActiveDPage()->TemplatePath();
        form_.browser().setOffline(true);
        pageComplete_ = false;
        form_.browser().Navigate(pendingTemplate_);
        return true;
    }
    GM_CATCH("CBrowserHelper.NewDPage(FreezeNav)", FreezeNav)
}

void CBrowserHelper::LaunchDPageWizPane(bool IgnoreSettings)
{
    try {
        if (!IgnoreSettings && !optionIsTrue(QStringLiteral("LaunchDPageWizOnLoad")))
            return;
        EditorGlobals::propertyWindows().showWizardPane(form_);
    } catch (...) {
    }
}

void CBrowserHelper::FinishPageLoad()
{
    GM_TRY {
        // A page that completes once the window has gone is nobody's.
        if (windowClosed_)
            return;
        const QString location = form_.browser().LocationURL();
        form_.showAddress(location);
        // A completed load has a view of its own.
        viewEnded_.clear();
        AssignPlugin();
        const QString unread = PageNotReadReason();
        form_.setPageStatus(unread.isEmpty() ? kPageDoneStatus : kPageNotReadText + unread);
        // Told before the mode's own work, so that what follows (a run's next
        // address) is never read as the page that failed.
        announceUnreadPage();
        // A template mode is consumed only by its own template page.
        int mode = mode_;
        if ((mode == LoadNewDPage || mode == LoadNewDPageLocked || mode == LoadOpenDPage) &&
            !sameLocation(location, pendingTemplate_))
            mode = LoadBrowse;
        switch (mode) {
        case LoadNewDPage:
        case LoadNewDPageLocked: {
            auto dpage = pending_;
            const QString made = pendingTemplate_;
            mode_ = LoadBrowse;
            pendingTemplate_.clear();
            // The datapage is marked up on its template page: one the HTML
            // layer could not read makes none.
            if (refuseUnreadPage(QStringLiteral("No datapage was made."))) {
                dropNewDPage(dpage, made);
                break;
            }
            Tree().AddDataPage(form_.tree(), dpage, plugin(), QString());
            LaunchDPageProps(dpage, true);
            if (mode == LoadNewDPageLocked)
                setIsBrowseLock(true);
            break;
        }
        case LoadOpenDPage: {
            auto dpage = pending_;
            auto p = plugin();
            Tree().LoadDataPage(form_.tree(), dpage, p, QString());
            mode_ = LoadBrowse;
            pendingTemplate_.clear();
            // A field left active that is not the active dataset's is dropped.
            if (auto attrib = p->ActiveAttrib()) {
                bool inSet = false;
                if (auto ent = p->ActiveEnt()) {
                    auto attrs = ent->Attributes();
                    for (qint32 i = 1; attrs && i <= attrs->Count(); ++i)
                        inSet = inSet || attrs->Item(Variant(i)) == attrib;
                }
                if (!inSet)
                    p->setActiveAttrib(nullptr);
            }
            break;
        }
        case LoadAutomated:
            if (paused_)
                break;
            try {
                automatedStep();
            } catch (...) {
                // The run ends here, then the failure goes on to be reported.
                QString why;
                try {
                    throw;
                } catch (const Failure& f) {
                    why = f.description();
                } catch (...) {
                }
                stopRun(why);
                throw;
            }
            break;
        case LoadBrowse: {
            // Plain browsing: offer the frames of a frameset page.
            std::shared_ptr<WebPage> page;
            errors::ignoreFailure([&] { page = shownPage(); });
            errors::ignoreFailure([&] { DetectFrames(page); });
            break;
        }
        default:
            break;
        }
        pageComplete_ = true;
    }
    GM_CATCH("CBrowserHelper.FinishPageLoad")
}

void CBrowserHelper::AssignPlugin()
{
    GM_TRY {
        IBrowserView& view = form_.browser();
        // Without a document the current plug-in stays, with its active
        // datapage, dataset and field, but lets go of the page it had: that
        // page is no longer shown, so nothing may be worked on with it.
        // Every document the browser hands out is an HTML document.
        const auto doc = view.Document();
        if (!doc) {
            if (const auto current = plugin(); current && current->ActiveDocument())
                current->setActiveDocument(nullptr);
            return;
        }
        const std::shared_ptr<IDocPlugin> previous = plugin();
        auto fresh = CHTMLPlugin::create();
        fresh->setDocType(QStringLiteral("HTML"));
        if (previous) {
            if (auto d = previous->ActiveDPage())
                fresh->setActiveDPage(d);
            if (auto e = previous->ActiveEnt())
                fresh->setActiveEnt(e);
            if (auto a = previous->ActiveAttrib())
                fresh->setActiveAttrib(a);
        }
        fresh->setActiveDocument(doc);
        fresh->setBrowserCtrl(&view);
        fresh->setSelectedRTB(&form_.selPane());
        fresh->setSourceRTB(&form_.sourcePane());
        fresh->setTreeCtrl(&form_.tree());
        pluginEvents_ = EventTunnel::create();
        auto apply = [this] {
            GM_TRY { ApplyControlSettings(); }
            GM_CATCH("CBrowserHelper.m_PluginEvents_OnActiveDpageChange(ActiveDPage)")
        };
        QObject::connect(pluginEvents_.get(), &EventTunnel::OnActiveDpageChange, pluginEvents_.get(), apply);
        QObject::connect(pluginEvents_.get(), &EventTunnel::OnActiveEntChange, pluginEvents_.get(), apply);
        QObject::connect(pluginEvents_.get(), &EventTunnel::OnActiveAttribChange, pluginEvents_.get(), apply);
        fresh->setEventSvc(pluginEvents_);
        EditorGlobals::setCurrentDocPlugin(fresh);
        EditorGlobals::SharedHiLiters().LoadAll(fresh->DocType());
        fresh->GetSource();
        ApplyControlSettings();
    }
    GM_CATCH("CBrowserHelper.AssignPlugin(Datapage)")
}

void CBrowserHelper::ShowStatusLine(const QString& text)
{
    errors::ignoreFailure([&] {
        RichPane& pane = form_.selPane();
        pane.setText(maskPasswords(text) + QStringLiteral("\r\n") + pane.Text().left(20000));
    });
}

QString CBrowserHelper::PageNotReadReason() const
{
    const auto doc = form_.browser().Document();
    return doc ? doc->failure() : QString();
}

bool CBrowserHelper::PageBeingRead() const
{
    const IBrowserView& view = form_.browser();
    return view.isLoading() || view.isReading();
}

bool CBrowserHelper::refuseUnreadPage(const QString& notDone)
{
    if (!viewEnded_.isEmpty()) {
        ShowStatusLine(notDone + QLatin1Char(' ') + viewEnded_);
        return true;
    }
    if (PageBeingRead()) {
        ShowStatusLine(notDone + QLatin1Char(' ') + kPageBeingReadText);
        return true;
    }
    const QString reason = PageNotReadReason();
    if (reason.isEmpty())
        return false;
    ShowStatusLine(notDone + QLatin1Char(' ') + kPageNotReadText + reason);
    return true;
}

void CBrowserHelper::dropNewDPage(const std::shared_ptr<UI_DataPage>& dpage, const QString& templatePath)
{
    // The datapage was never saved: letting go of it leaves nothing behind
    // but its template file, written for it alone.
    errors::ignoreFailure([&] {
        if (auto p = plugin(); p && dpage && p->ActiveDPage() == dpage) {
            p->setActiveAttrib(nullptr);
            p->setActiveEnt(nullptr);
            p->setActiveDPage(nullptr);
        }
    });
    if (!templatePath.isEmpty() && dpage && QFileInfo(templatePath).fileName() == dpage->TemplateFileName())
        QFile::remove(templatePath);
    errors::ignoreFailure([&] { ApplyControlSettings(); });
}

void CBrowserHelper::announceUnreadPage()
{
    const auto doc = form_.browser().Document();
    const QString reason = PageNotReadReason();
    if (reason.isEmpty() || doc->generation() == announcedPage_)
        return;
    announcedPage_ = doc->generation();
    // A run names the page it skips in its log line and the status strip; a
    // page it cannot read is no fault of the program's.
    if (mode_ == LoadAutomated && !paused_)
        return;
    ShowStatusLine(kPageNotReadText + reason);
    const QString url = form_.browser().LocationURL();
    errors::guard("CBrowserHelper.FinishPageLoad", errors::argValues(url), [&] {
        throw Failure(design::err::kOpenFailed, QStringLiteral("CBrowserHelper"),
                      QStringLiteral("The page ") + url + QStringLiteral(" could not be read: ") + reason);
    });
}

void CBrowserHelper::LaunchAutomationWizard()
{
    GM_TRY {
        const auto task = EditorGlobals::webToolWindows().automationWizard(Task::create(), Job::create(),
                                                                           form_.editorWindow());
        if (!task)
            return;
        const auto sources = task->DocSources();
        if (!sources || sources->Count() < 1)
            return;
        form_.selPane().setText(QStringLiteral("Starting Automatic Extraction..."));
        unstoredPages_.clear();
        urlList_ = GetUrlList(task);
        if (urlList_.isOpen() && urlList_.recordCount() > 0)
            urlList_.moveFirst();
        if (!urlList_.isOpen() || urlList_.bof() || urlList_.eof()) {
            ShowStatusLine(QStringLiteral("No addresses were found in the list."));
            return;
        }
        runClient_ = task->TemplateHttpClient();
        mode_ = LoadAutomated;
        pending_.reset();
        pendingTemplate_.clear();
        form_.tools().setEnabled(QStringLiteral("ID_Pause"), true);
        paused_ = false;
        setRunning(true);
        if (!navigateRunAddress(addressOf(urlList_)))
            navigateToNextAddress();
    }
    GM_CATCH("CBrowserHelper.LaunchAutomationWizard")
}

db::Recordset CBrowserHelper::GetUrlList(const std::shared_ptr<Task>& t)
{
    GM_TRY {
        db::Recordset result;
        const auto sources = t->DocSources();
        const qint32 count = sources ? sources->Count() : 0;
        for (qint32 i = 1; i <= count; ++i) {
            db::Recordset list = sources->Item(Variant(i))->UriList();
            if (i == 1) {
                result = list;
                continue;
            }
            // Every row of the later list, not only those after its position.
            if (list.isOpen() && list.recordCount() > 0)
                list.moveFirst();
            CRSAdder().ConcatListRS(list, result);
        }
        return result;
    }
    GM_CATCH("CBrowserHelper.GetUrlList(t)", QStringLiteral("Task"))
}

QString CBrowserHelper::GetNextUrl()
{
    GM_TRY {
        if (!urlList_.isOpen() || urlList_.eof())
            return QStringLiteral("EOF");
        urlList_.moveNext();
        if (urlList_.eof())
            return QStringLiteral("EOF");
        return addressOf(urlList_);
    }
    GM_CATCH("CBrowserHelper.GetNextUrl")
}

void CBrowserHelper::automatedStep()
{
    const auto doc = form_.browser().Document();
    const QString address = form_.browser().LocationURL();
    // A page that could not be read is skipped, named, with the reason.
    if (!refuseUnreadPage(address + QStringLiteral(" was skipped."))) {
        ExtractDirectlyToDataStore();
        // The save prompt runs a nested loop: a page completed meanwhile has
        // taken the run on.
        if (form_.browser().Document() != doc || mode_ != LoadAutomated)
            return;
        // A store that failed ends nothing: the page is named now and at the
        // run's end, and the run goes on with its next address.
        if (runRowsNotStored_ > 0 || runStoreFailed_)
            unstoredPages_ << address;
        ShowStatusLine(runStoreFailed_ ? address + QStringLiteral(" was not stored: ") + runProblem_
                                       : withProblem(address + QStringLiteral(" Extraction Complete.")));
    }
    navigateToNextAddress();
}

void CBrowserHelper::navigateToNextAddress()
{
    // Every pass moves the list one row on (GetNextUrl), so the walk past
    // unreadable rows ends at the list's end.
    for (QString next = GetNextUrl(); next != QLatin1String("EOF"); next = GetNextUrl()) {
        mode_ = LoadAutomated;
        if (navigateRunAddress(next))
            return;
    }
    ShowStatusLine(withUnstoredPages(QStringLiteral("Automation Complete! ") + Date::now().generalText(QLocale())));
    form_.tools().setEnabled(QStringLiteral("ID_Pause"), false);
    mode_ = LoadBrowse;
    setRunning(false);
}

bool CBrowserHelper::navigateRunAddress(const QString& row)
{
    const TypedAddress read = TypedAddress::read(row, runClient_.get());
    const QString named = row.trimmed();
    if (!read.isReadable()) {
        unstoredPages_ << named;
        ShowStatusLine(read.isEmpty() ? QStringLiteral("An empty address of the list was skipped.")
                                      : named + QStringLiteral(" was skipped. ") + read.refusal());
        return false;
    }
    ShowStatusLine(QStringLiteral("Navigating to ") + named);
    // A file is the row's own path; an address, what the run's task reads.
    form_.browser().Navigate(read.isLocal() ? named : read.address());
    return true;
}

QString CBrowserHelper::viewEndedText(const QString& url, const QString& why)
{
    return QStringLiteral("The view of the page %1 stopped: %2.").arg(url, why);
}

void CBrowserHelper::ViewEnded(const QString& why)
{
    // A run's page that was loading is named by the run's own address.
    const bool skipping = mode_ == LoadAutomated && !paused_ && form_.browser().isLoading();
    QString url = form_.browser().LocationURL();
    if (skipping)
        errors::ignoreFailure([&] { url = addressOf(urlList_); });
    viewEnded_ = viewEndedText(url, why);
    form_.setPageStatus(viewEnded_);
    ShowStatusLine(skipping ? url + QStringLiteral(" was skipped. ") + viewEnded_ : viewEnded_);
    // The page to load again: for a new datapage's template, the page it was
    // made from. The datapage itself goes: it has no page to be marked up on.
    QString address = url;
    if (mode_ == LoadNewDPage || mode_ == LoadNewDPageLocked) {
        const auto dpage = pending_;
        const QString made = pendingTemplate_;
        mode_ = LoadBrowse;
        pending_.reset();
        pendingTemplate_.clear();
        if (dpage && !dpage->TemplateURL().isEmpty())
            address = dpage->TemplateURL();
        ShowStatusLine(QStringLiteral("No datapage was made. ") + viewEnded_);
        dropNewDPage(dpage, made);
    }
    const QString report = viewEnded_;
    // The report is said at once unless a modal window is open: its own
    // loop would then run inside the view's signal.
    QPointer<Browser> form(&form_);
    auto tell = [this, form, report, url, why] {
        if (form)
            errors::guard("CBrowserHelper.ViewEnded", errors::argValues(url, why),
                          [&] { throw Failure(kViewStopped, QStringLiteral("CBrowserHelper"), report); });
    };
    if (QApplication::activeModalWidget())
        whenNoModalWindow(&form_, 0, tell);
    else
        tell();
    // What follows runs once the view's own signals have run and no modal
    // window is open: neither a load nor a question's loop may start inside
    // them. A load started meanwhile is not the one that stopped.
    const quint64 loads = form_.loadCount();
    if (mode_ == LoadAutomated) {
        // A run goes on with its next address; a page it was loading is skipped.
        if (skipping)
            whenNoModalWindow(&form_, 0, [this, form, report, loads] {
                if (form && viewEnded_ == report && form_.loadCount() == loads && mode_ == LoadAutomated && !paused_)
                    errors::guard("CBrowserHelper.ViewEnded", errors::argValues(), [&] { navigateToNextAddress(); });
            });
        return;
    }
    whenNoModalWindow(&form_, 0, [this, form, report, address, loads] {
        if (!form || viewEnded_ != report || form_.loadCount() != loads)
            return;  // closed, or another page loaded meanwhile
        const auto answer = prompt::Prompter::current().messageBox(
            report + QStringLiteral("\r\nLoad the page again?"), prompt::Buttons::YesNo, prompt::Icon::Question,
            kViewStoppedTitle);
        if (form && answer == prompt::Answer::Yes && viewEnded_ == report && form_.loadCount() == loads &&
            !address.isEmpty())
            errors::guard("CBrowserHelper.ViewEnded", errors::argValues(address), [&] {
                form_.browser().Navigate(address);
            });
    });
}

void CBrowserHelper::TogglePause()
{
    paused_ = !paused_;
    errors::ignoreFailure([&] { form_.tools().setEnabled(QStringLiteral("ID_Pause"), true); });
    if (paused_)
        return;
    // The address that was loading at the pause is loaded again.
    errors::ignoreFailure([&] {
        const QString address = addressOf(urlList_);
        mode_ = LoadAutomated;
        setRunning(true);
        if (!navigateRunAddress(address))
            navigateToNextAddress();
    });
}

void CBrowserHelper::stopRun(const QString& why)
{
    mode_ = LoadBrowse;
    paused_ = false;
    errors::ignoreFailure([&] { form_.tools().setEnabled(QStringLiteral("ID_Pause"), false); });
    setRunning(false);
    ShowStatusLine(withUnstoredPages(QStringLiteral("Automation stopped: ") + why));
}

void CBrowserHelper::windowClosed()
{
    windowClosed_ = true;
    mode_ = LoadBrowse;
    paused_ = false;
    pending_.reset();
    pendingTemplate_.clear();
    errors::ignoreFailure([&] { urlList_ = db::Recordset(); });
    if (const auto run = extracting_.lock())
        run->Stop();
    errors::ignoreFailure([&] { form_.browser().Stop(); });
    setRunning(false);
}

void CBrowserHelper::setRunning(bool on)
{
    // A run never waits for a page script's dialog.
    errors::ignoreFailure([&] { form_.browser().setSuppressScriptDialogs(on); });
}

void CBrowserHelper::ExportDPage(const QString& DPageId)
{
    GM_TRY {
        auto dpage = UI_DataPage::create();
        if (!dpage->Load(DPageId))
            return;
        // A category's backslash stays; a slash would name a folder.
        QString proposed = dpage->DisplayName();
        proposed.replace(QLatin1Char('/'), QLatin1Char('_'));
        const QString file = prompt::Prompter::current().saveFile(
            QString(), QStringLiteral("Datapage Files (*.dtp)"), proposed + QStringLiteral(".dtp"));
        if (file.isEmpty())
            return;
        auto io = EditorGlobals::newImportExport();
        // The save dialog has asked before replacing a file.
        io->onExportOverwrite = [](const QString&, bool& cancelled) { cancelled = false; };
        io->exportDatapage(DPageId, file);
        ShowStatusLine(QStringLiteral("Datapage %1 exported to %2.").arg(dpage->DisplayName(), file));
    }
    GM_CATCH("CBrowserHelper.ExportDPage", DPageId)
}

void CBrowserHelper::DetectFrames(const std::shared_ptr<WebPage>& page)
{
    GM_TRY {
        const auto doc = form_.browser().Document();
        if (!doc || !doc->model())
            throw Failure::runtime(91, QStringLiteral("CBrowserHelper"));
        // FRAME elements only; inline frames do not count.
        const qint32 frames = doc->model()->getElementsByTagName(u"FRAME").length();
        // The prompt runs a nested loop: a page completed meanwhile wins.
        if (frames > 0 &&
            prompt::Prompter::current().messageBox(kFramesText, prompt::Buttons::YesNo, prompt::Icon::None,
                                                   kFramesTitle) == prompt::Answer::Yes &&
            form_.browser().Document() == doc)
            ShowFrameSelectionPage(page);
    }
    GM_CATCH("CBrowserHelper.DetectFrames(page)", QStringLiteral("WebPage"))
}

std::shared_ptr<WebPage> CBrowserHelper::shownPage()
{
    const auto doc = form_.browser().Document();
    auto page = std::make_shared<WebPage>();
    page->LoadFromDOM(doc ? doc->model() : nullptr, QString(), false);
    return page;
}

void CBrowserHelper::ShowFrames()
{
    GM_TRY {
        if (refuseUnreadPage(QStringLiteral("No frames were listed.")))
            return;
        ShowFrameSelectionPage(shownPage());
    }
    GM_CATCH("CBrowserHelper.ShowFrames")
}

void CBrowserHelper::ShowFrameSelectionPage(const std::shared_ptr<WebPage>& page)
{
    QString folder;
    errors::ignoreFailure([&] { folder = option(QStringLiteral("StringFileCreatePath")); });
    errors::ignoreFailure([&] { removeFramesFolder(folder); });
    FileSaver saver;
    errors::ignoreFailure([&] {
        saver.setRootFolder(folder);
        saver.setTaskFolder(QStringLiteral("Frames"));
        saver.setFileName(QStringLiteral("frames.htm"));
    });
    QString html;
    errors::ignoreFailure([&] { html = page->BuildFrameSelectHTML(); });
    QString file;
    errors::ignoreFailure([&] { file = saver.SaveText(html, false, false); });
    errors::ignoreFailure([&] {
        if (!file.isEmpty())
            form_.browser().Navigate(file);
    });
}

void CBrowserHelper::ApplyControlSettings()
{
    GM_TRY {
        for (const ToolStates::Write& w :
             ToolStates::apply(HasActiveField(), HasActiveDSet(), HasActiveDPage(), browseLock_, wizLock_)) {
            if (w.control) {
                if (w.id == QLatin1String("UrlCombo"))
                    form_.urlCombo()->setEnabled(w.enabled);
                else
                    form_.cmdGo()->setEnabled(w.enabled);
            } else {
                form_.tools().setEnabled(w.id, w.enabled);
            }
        }
    }
    GM_CATCH("CBrowserHelper.ApplyControlSettings")
}

void CBrowserHelper::EnableDisableEditMenu()
{
    GM_TRY {
        ToolStates::EditFocus focus = ToolStates::EditFocus::Other;
        QString browserSel;
        RichPane& pane = form_.selPane();
        if (form_.browser().hasFocus()) {
            focus = ToolStates::EditFocus::Browser;
            browserSel = requirePlugin()->GetSelectedText();
        } else if (pane.widget() && pane.widget()->hasFocus()) {
            focus = ToolStates::EditFocus::SelectionPane;
        }
        const bool visible = form_.browser().widget() && form_.browser().widget()->isVisible();
        for (const auto& w : ToolStates::editMenu(focus, browserSel, pane.Text(), pane.SelText(), visible))
            form_.tools().setEnabled(w.id, w.enabled);
    }
    GM_CATCH("CBrowserHelper.EnableDisableEditMenu")
}

void CBrowserHelper::DoBrowserAction(qint32 Action)
{
    errors::ignoreFailure([&] { form_.browser().ExecWB(Action, 1); });
}

void CBrowserHelper::AddTable()
{
    GM_TRY {
        if (refuseUnreadPage(QStringLiteral("No dataset was added.")))
            return;
        auto p = requirePlugin();
        qint32 selStart = 0;
        qint32 selWords = 0;
        p->GetBrowserSelection(selStart, selWords);
        if (selWords == 0) {
            ShowStatusLine(kNoRowSelectedText);
            return;
        }
        auto* dlg = new frmTblCount(form_.editorWindow());
        dlg->setAttribute(Qt::WA_DeleteOnClose);
        countDialog_ = dlg;
        const quint64 token = ++holdToken_;
        dlg->finish = [this](qint32 n) { FinishAddTbl(n); };
        dlg->release = [this] { releaseHold(); };
        auto scratch = UI_Entity::create();
        scratch->setstartPos(p->CurrSelectionPos());
        p->setIsBrowserSelFrozen(true);
        form_.selPane().setLocked(true);
        form_.selPane().setEnabled(false);
        setIsBrowseLock(true);
        // Nothing may run inside the estimate's pumps; the page still scrolls.
        form_.setCommandSurfaceEnabled(false);
        dlg->setListEnabled(false);
        dlg->StartOccurCtProgBar();
        dlg->show();
        pump::EventPump::instance().pumpOnce();
        if (!countDialog_ || holdToken_ != token)
            return;
        // The plug-in and the scratch dataset are held across the pumps.
        const QString source = p->SourceText();
        const QVector<qint32> counts = scratch->EstimateOccurCount(source);
        pump::EventPump::instance().pumpOnce();
        if (!countDialog_ || holdToken_ != token)
            return;  // cancelled meanwhile: the counts are dropped
        countDialog_->Set_OccurArray(std::vector<qint32>(counts.begin(), counts.end()));
        countDialog_->StopOccurCtProgBar();
        countDialog_->setListEnabled(true);
    }
    GM_CATCH("CBrowserHelper.AddTable")
}

void CBrowserHelper::releaseHold()
{
    ++holdToken_;
    if (auto p = plugin())
        p->setIsBrowserSelFrozen(false);
    form_.selPane().setLocked(false);
    form_.selPane().setEnabled(true);
    form_.setCommandSurfaceEnabled(true);
    setIsBrowseLock(false);
}

void CBrowserHelper::FinishAddTbl(qint32 lngOccurCount)
{
    GM_TRY {
        if (lngOccurCount < 1)
            return;
        if (refuseUnreadPage(QStringLiteral("No dataset was added.")))
            return;
        auto p = requirePlugin();
        p->AddEntity(lngOccurCount);
        Tree().AddEntity(form_.tree(), p->ActiveEnt(), QStringLiteral("D_") + p->ActiveDPage()->DatapageId(), p);
        LaunchDSetProps(p->ActiveEnt(), true);
    }
    GM_CATCH("CBrowserHelper.FinishAddTbl(lngOccurCount)", lngOccurCount)
}

void CBrowserHelper::AddField()
{
    if (refuseUnreadPage(QStringLiteral("No field was added.")))
        return;
    auto p = requirePlugin();
    // A drag across block lines shows only the row's caret in the pane; a
    // field takes the span dragged over.
    if (form_.selPane().SelLength() == 0 && !p->SelectDraggedSpan()) {
        ShowStatusLine(kNoFieldSelectedText);
        return;
    }
    const auto remembered = p->ActiveAttrib();
    std::shared_ptr<UI_Attrib> created;
    try {
        created = p->AddAttribute();
    } catch (const Failure& f) {
        // Only a field this call made is deleted; the one active before stays.
        const auto now = p->ActiveAttrib();
        if (now && now != remembered) {
            try {
                now->Delete();
            } catch (...) {
            }
        }
        p->setActiveAttrib(remembered);
        if (f.number() == kSelectionOverlap) {
            prompt::Prompter::current().messageBox(kOverlapText, prompt::Buttons::OK, prompt::Icon::Information,
                                                   kOverlapTitle);
        } else if (f.number() == kSelectionResized) {
            prompt::Prompter::current().messageBox(f.description(), prompt::Buttons::OK, prompt::Icon::Information,
                                                   kResizedTitle);
        } else if (isUnplacedSelection(f.number())) {
            prompt::Prompter::current().messageBox(kFieldNotPlacedText, prompt::Buttons::OK,
                                                   prompt::Icon::Information, kFieldNotPlacedTitle);
        } else {
            try {
                throw f;
            } catch (...) {
                errors::reportTopLevel("CBrowserHelper.AddField", errors::argValues());
            }
        }
        return;
    }
    GM_TRY {
        auto result = LaunchFldProps(created, true);
        if (!result) {
            created->Delete();
            p->setActiveAttrib(nullptr);
            return;
        }
        Tree().AddAttrib(form_.tree(), p->ActiveAttrib(), Tree::fieldsKey(QStringLiteral("E_") + p->ActiveEnt()->Id()),
                         p);
        // The field stays, with a column the run leaves empty until it has a start tag.
        if (created->StartTag().isEmpty())
            ShowStatusLine(QStringLiteral("Field ") + created->DisplayName() + QStringLiteral(": ") +
                           IUiAttrib::noStartTagText() + u'.');
    }
    GM_CATCH("CBrowserHelper.AddField")
}

std::shared_ptr<UI_Attrib> CBrowserHelper::LaunchFldProps(std::shared_ptr<UI_Attrib> oUIAttrib, bool IsNew)
{
    GM_TRY {
        if (!oUIAttrib)
            return nullptr;
        if (IsNew && optionIsTrue(QStringLiteral("ShowFieldPropsWiz")))
            return EditorGlobals::propertyWindows().newFieldWizard(oUIAttrib, form_.editorWindow());
        EditorGlobals::propertyWindows().fieldDialog(oUIAttrib, form_.editorWindow());
        return oUIAttrib;
    }
    GM_CATCH("CBrowserHelper.LaunchFldProps(oUIAttrib,IsNew)", QStringLiteral("UI_Attrib"), IsNew)
}

void CBrowserHelper::LaunchDPageProps(const std::shared_ptr<UI_DataPage>& oUIDPage, bool IsNew)
{
    GM_TRY {
        if (IsNew && optionIsTrue(QStringLiteral("ShowDPagePropsWiz")))
            EditorGlobals::propertyWindows().dpageWizard(oUIDPage, form_.editorWindow());
        else
            EditorGlobals::propertyWindows().dpageDialog(oUIDPage, form_.editorWindow());
    }
    GM_CATCH("CBrowserHelper.LaunchDPageProps(oUIDPage,IsNew)", QStringLiteral("UI_DataPage"), IsNew)
}

void CBrowserHelper::LaunchDSetProps(const std::shared_ptr<UI_Entity>& oUIEnt, bool IsNew)
{
    GM_TRY {
        if (IsNew && optionIsTrue(QStringLiteral("ShowDSetPropsWiz")))
            EditorGlobals::propertyWindows().dsetWizard(oUIEnt, form_.editorWindow());
        else
            EditorGlobals::propertyWindows().dsetDialog(oUIEnt, form_.editorWindow());
    }
    GM_CATCH("CBrowserHelper.LaunchDSetProps(oUIEnt,IsNew)", QStringLiteral("UI_Entity"), IsNew)
}

QString CBrowserHelper::rowSourceAddress(const std::shared_ptr<UI_DataPage>& dpage) const
{
    const QString shown = form_.browser().LocationURL();
    if (!dpage || dpage->TemplateURL().isEmpty() || dpage->TemplatePath().isEmpty())
        return shown;
    return sameLocation(shown, dpage->TemplatePath()) ? dpage->TemplateURL() : shown;
}

QString CBrowserHelper::statusTextFor(const QString& displayName)
{
    return (QStringLiteral("Extracting ") + displayName).left(30) + QStringLiteral("...");
}

namespace {

// The store of the test run under way; TestExtractAllEnts hands it to the
// result windows.
std::shared_ptr<TestRunStore>& runStore()
{
    static std::shared_ptr<TestRunStore> s;
    return s;
}

}  // namespace

QString CBrowserHelper::TestExtractActiveDPage(const QString& UniqueTblPrefix, bool SaveSilently,
                                               bool IsRealExtraction)
{
    GM_TRY {
        if (windowClosed_)
            return QString();
        runProblem_.clear();
        runRowsNotStored_ = 0;
        runStoreFailed_ = false;
        // The run reads the page shown: refused before anything is saved.
        if (refuseUnreadPage(QStringLiteral("Nothing was extracted.")))
            return QString();
        auto p = requirePlugin();
        auto dpage = p->ActiveDPage();
        if (!dpage)
            throw Failure::runtime(91, QStringLiteral("CBrowserHelper"));
        if (SaveSilently) {
            dpage->SaveAll();
        } else {
            const auto shown = form_.browser().Document();
            bool cancel = false;
            SaveUIFunctions::PromptDPageSave(cancel);
            if (cancel)
                return QString();
            // The question's loop lets a script navigate: the run reads only
            // the page the question was asked over, and only once it is read.
            if (form_.browser().Document() != shown) {
                ShowStatusLine(QStringLiteral("Nothing was extracted. The page changed while the datapage was saved."));
                return QString();
            }
            if (windowClosed_ || refuseUnreadPage(QStringLiteral("Nothing was extracted.")))
                return QString();
        }
        auto roots = dpage->RootEntities();
        if (!roots || roots->Count() < 1)
            return QString();
        auto run = dpage->DataPage();
        // The substitute document comes from the job model; without it the run
        // goes on without document metadata.
        std::shared_ptr<IEditableDoc> fake;
        try {
            fake = dpage->CreateFakeDoc();
        } catch (const Failure& f) {
            if (f.number() != 91)
                throw;
        }
        if (fake) {
            // Each row names the page it came from: the rows' source address
            // is the run statistics', and a URL field's links are made
            // absolute against the document's address.
            const QString rowAddress = rowSourceAddress(dpage);
            fake->setSourceUri(rowAddress);
            fake->Metadata()->setSourceUri(rowAddress);
            run->setDoc(fake);
        }
        ProgressRequest request;
        request.Datapage = run;
        request.IsRealExtraction = IsRealExtraction;
        request.StatusText = statusTextFor(dpage->DisplayName());
        debugger_ = std::make_shared<DPageDebugger>();
        request.Debugger = debugger_;
        QString cnStr;
        const bool unattended = mode_ == LoadAutomated && !paused_;
        if (IsRealExtraction) {
            // A store that cannot take the page's tables (a workbook open in
            // another program, locked or read-only; a store out of reach) is
            // the store's refusal, said as the run's problem: an automated
            // run goes on with its next page, and a run the user started
            // says it where its outcome is said. Nothing waits on a window.
            try {
                cnStr = dpage->CreateDB(false);
            } catch (const Failure& f) {
                // A report's head and its first detail, not the whole report.
                const QStringList lines = f.description().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
                for (qsizetype i = 0; i < std::min<qsizetype>(lines.size(), 2); ++i)
                    runProblem_ += (i ? QStringLiteral(" ") : QString()) + lines[i].simplified();
                runStoreFailed_ = true;
                return QString();
            }
        } else {
            // The run's own scratch catalog, made only now that the run goes ahead.
            auto store = TestRunStore::create();
            runStore() = store;
            try {
                cnStr = dpage->CreateDB(true, store->cnStr(), store->catalog(), store->prefix());
            } catch (...) {
                store->drop();
                runStore().reset();
                throw;
            }
        }
        request.UniqueTblPrefix = IsRealExtraction ? UniqueTblPrefix : runStore()->prefix();
        request.ExtractionCnStr = cnStr;
        // An automated run goes on by itself: nothing it does waits for the user.
        request.Unattended = unattended;
        {
            RunOutcome outcome(run);
            {
                WaitCursor busy;
                extracting_ = run;
                const auto ended = qScopeGuard([this] { extracting_.reset(); });
                EditorGlobals::testRunWindows().runProgress(request, form_.editorWindow());
            }
            runProblem_ = outcome.problem();
            runRowsNotStored_ = outcome.rowsNotStored();
        }
        if (windowClosed_)
            return QString();
        // A real run says it with what it wrote (ExtractDirectlyToDataStore).
        if (!IsRealExtraction && !runProblem_.isEmpty())
            ShowStatusLine(runProblem_);
        return IsRealExtraction ? cnStr : (cnStr.isEmpty() ? runStore()->cnStr() : cnStr);
    }
    GM_CATCH("CBrowserHelper.TestExtractActiveDPage(UniqueTblPrefix)", UniqueTblPrefix)
}

void CBrowserHelper::TestExtractAllEnts(bool SaveSilently)
{
    GM_TRY {
        runStore().reset();
        const QString result = TestExtractActiveDPage(QString(), SaveSilently, false);
        auto store = runStore();
        runStore().reset();
        if (result.isEmpty() || !store)
            return;
        auto entities = requirePlugin()->ActiveDPage()->Entities();
        const qint32 count = entities ? entities->Count() : 0;
        int shown = 0;
        try {
            for (qint32 i = 1; i <= count; ++i) {
                ResultRequest r;
                r.TblEnt = entities->Item(Variant(i));
                r.ExtractFrom = requirePlugin()->SourceText();
                r.Debugger = debugger_;
                r.Store = store;
                EditorGlobals::testRunWindows().showResult(r, form_);
                ++shown;
            }
        } catch (...) {
            if (shown == 0)
                store->drop();
            throw;
        }
        if (shown == 0)
            store->drop();
    }
    GM_CATCH("CBrowserHelper.TestExtractAllEnts")
}

void CBrowserHelper::TestExtractEnt(std::shared_ptr<UI_Entity> EntToExtract)
{
    GM_TRY {
        if (!EntToExtract)
            EntToExtract = plugin() ? plugin()->ActiveEnt() : nullptr;
        if (!EntToExtract)
            return;
        runStore().reset();
        const QString result = TestExtractActiveDPage(QString(), false, false);
        auto store = runStore();
        runStore().reset();
        if (result.isEmpty() || !store)
            return;
        ResultRequest r;
        r.TblEnt = EntToExtract;
        r.ExtractFrom = requirePlugin()->SourceText();
        r.Debugger = debugger_;
        r.Store = store;
        try {
            EditorGlobals::testRunWindows().showResult(r, form_);
        } catch (...) {
            store->drop();
            throw;
        }
    }
    GM_CATCH("CBrowserHelper.TestExtractEnt(EntToExtract)", QStringLiteral("UI_Entity"))
}

QString CBrowserHelper::storeText(const QString& cnStr)
{
    try {
        const db::StoreInfo info = db::StoreResolver::resolve(cnStr);
        if (info.kind == db::StoreKind::OwnServer)
            return QStringLiteral("the local database ") + info.catalog;
        if (!info.filePath.isEmpty())
            return info.filePath;
    } catch (const Failure&) {
    }
    return maskPasswords(cnStr);
}

QString CBrowserHelper::writtenText(const std::shared_ptr<Entities>& roots)
{
    QStringList lines;
    for (const auto& entity : *roots)
        lines << QStringLiteral("%1 rows written to %2 in %3.")
                     .arg(entity->Metadata()->ExtractCount())
                     .arg(entity->TableName(), storeText(entity->DBConnStr()));
    return lines.join(u' ');
}

QString CBrowserHelper::unstoredPagesText(const QStringList& pages)
{
    if (pages.isEmpty())
        return QString();
    const qsizetype named = std::min<qsizetype>(pages.size(), kMostPagesNamed);
    QString text = pages.size() == 1 ? QStringLiteral("1 page was not stored whole: ")
                                     : QStringLiteral("%1 pages were not stored whole: ").arg(pages.size());
    text += QStringList(pages.mid(0, named)).join(QStringLiteral(", "));
    if (pages.size() > named)
        text += QStringLiteral(" and %1 more").arg(pages.size() - named);
    return text + QLatin1Char('.');
}

QString CBrowserHelper::withUnstoredPages(const QString& said) const
{
    const QString unstored = unstoredPagesText(unstoredPages_);
    return unstored.isEmpty() ? said : said + QLatin1Char(' ') + unstored;
}

QString CBrowserHelper::withProblem(const QString& said) const
{
    return runProblem_.isEmpty() ? said : said + QLatin1Char(' ') + runProblem_;
}

void CBrowserHelper::ExtractDirectlyToDataStore(bool SayWhere)
{
    GM_TRY {
        // A run that goes ahead gets a new debugger; one refused at the save
        // prompt or without datasets writes nothing and says nothing.
        const auto before = debugger_;
        TestExtractActiveDPage(QString(), false, true);
        if (SayWhere && runStoreFailed_)
            ShowStatusLine(QStringLiteral("Nothing was stored: ") + runProblem_);
        else if (SayWhere && debugger_ && debugger_ != before)
            ShowStatusLine(withProblem(writtenText(requirePlugin()->ActiveDPage()->DataPage()->RootEntities())));
    }
    GM_CATCH("CBrowserHelper.ExtractDirectlyToDataStore")
}

void CBrowserHelper::ShowStartPage(qint32 FailOverCount)
{
    try {
        const QString start = QUrl::fromLocalFile(paths::resourceRoot() + QStringLiteral("/help/start.html")).toString();
        if (FailOverCount == 0) {
            form_.browser().Navigate(option(QStringLiteral("InternetDefaultHomePage")));
        } else if (FailOverCount == 1) {
            QString value = option(QStringLiteral("LocalDefaultHomePage"));
            if (value.startsWith(QLatin1Char('/')) || value.startsWith(QLatin1Char('\\')))
                value = paths::resourceRoot() + QString(value).replace(QLatin1Char('\\'), QLatin1Char('/'));
            form_.browser().Navigate(value.isEmpty() ? start : value);
        } else if (FailOverCount == 2) {
            form_.browser().Navigate(start);
        }
    } catch (...) {
    }
}

void CBrowserHelper::NavToWebHelp(const QString& SettingName, const QString& appendOption)
{
    QString address;
    errors::ignoreFailure([&] { address = option(SettingName); });
    if (!appendOption.isEmpty())
        errors::ignoreFailure([&] { address += option(appendOption); });
    errors::ignoreFailure([&] {
        if (!address.isEmpty())
            shellopen::openUrl(QUrl(address));
    });
}

void CBrowserHelper::LaunchNewUrl(const QString& path)
{
    GM_TRY {
        const QString home = option(QStringLiteral("TallowindHomeUrl"));
        if (home.isEmpty())
            return;
        QString base = home;
        while (base.endsWith(QLatin1Char('/')))
            base.chop(1);
        shellopen::openUrl(QUrl(base + path));
    }
    GM_CATCH("CBrowserHelper.LaunchNewUrl(url)", path)
}

void CBrowserHelper::ShowWebFormExplorer()
{
    GM_TRY {
        QString url = HasActiveDPage() ? plugin()->ActiveDPage()->TemplateURL() : QString();
        // A datapage that never had a sample-page address (an imported one)
        // opens on the page shown, not on the explorer's home page.
        if (url.isEmpty())
            url = form_.browser().LocationURL();
        EditorGlobals::webToolWindows().showFormExplorer(url, form_.editorWindow());
    }
    GM_CATCH("CBrowserHelper.ShowWebFormExplorer")
}

void CBrowserHelper::ShowLinks()
{
    GM_TRY { EditorGlobals::webToolWindows().showHrefs(form_.browser().LocationURL()); }
    GM_CATCH("CBrowserHelper.ShowLinks")
}

void CBrowserHelper::ShowEmailLinks()
{
    GM_TRY { EditorGlobals::webToolWindows().emailsHrefs(form_.browser().LocationURL()); }
    GM_CATCH("CBrowserHelper.ShowEmailLinks")
}

void CBrowserHelper::ShowCookies()
{
    GM_TRY {
        const QString url = HasActiveDPage() ? plugin()->ActiveDPage()->TemplateURL() : form_.browser().LocationURL();
        EditorGlobals::webToolWindows().cookies(url);
    }
    GM_CATCH("CBrowserHelper.ShowCookies")
}

void CBrowserHelper::ShowHeaders()
{
    GM_TRY {
        const QString url = HasActiveDPage() ? plugin()->ActiveDPage()->TemplateURL() : form_.browser().LocationURL();
        EditorGlobals::webToolWindows().headers(url);
    }
    GM_CATCH("CBrowserHelper.ShowHeaders")
}

void CBrowserHelper::DoEditCopy()
{
    GM_TRY {
        if (form_.browser().hasFocus()) {
            DoBrowserAction(12);
        } else if (form_.selPane().widget() && form_.selPane().widget()->hasFocus()) {
            QApplication::clipboard()->clear();
            QApplication::clipboard()->setText(form_.selPane().SelText());
        }
    }
    GM_CATCH("CBrowserHelper.DoEditCopy")
}

void CBrowserHelper::DoEditSelectAll()
{
    try {
        if (form_.browser().hasFocus()) {
            DoBrowserAction(17);
        } else if (form_.selPane().widget() && form_.selPane().widget()->hasFocus()) {
            form_.selPane().setSelStart(0);
            form_.selPane().setSelLength(qint32(form_.selPane().Text().size()));
        }
    } catch (...) {
    }
}

void CBrowserHelper::DoEditFind()
{
    try {
        form_.browser().setFocus();
        form_.browser().showFindBar();
    } catch (...) {
    }
}
