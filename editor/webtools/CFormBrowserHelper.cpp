#include "editor/webtools/CFormBrowserHelper.h"

#include <QBrush>
#include <QComboBox>
#include <QItemSelection>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QHash>
#include <QIcon>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>

#include "editor/shell/IExplorerView.h"
#include "editor/shell/ToolRegistry.h"
#include "editor/shell/TypedAddress.h"
#include "editor/webtools/CFrmTextHelper.h"
#include "editor/webtools/ExplorerNodes.h"
#include "editor/webtools/frmFormBrowser.h"
#include "editor/webtools/frmFormCtrlProps.h"
#include "editor/webtools/frmFormProps.h"
#include "errors/ExceptionHandler.h"
#include "platform/html/HtmlDocument.h"
#include "platform/paths/Paths.h"
#include "platform/shell/ShellOpen.h"
#include "shared/download/FileSaver.h"
#include "shared/rulesdb/Settings.h"
#include "shared/text/BString.h"
#include "shared/uri/Uri.h"
#include "shared/webpage/Frames.h"
#include "shared/webpage/ResponseWebForms.h"
#include "shared/webpage/WebCtrls.h"
#include "shared/webpage/WebPage.h"

Q_DECLARE_METATYPE(std::shared_ptr<WebCtrl>)
Q_DECLARE_METATYPE(std::shared_ptr<ResponseWebForm>)

namespace {

const QString kFrames = QStringLiteral("ID_ShowFrames");

void setBackground(QTreeWidgetItem* item, QRgb color) { item->setBackground(0, QColor(color)); }

// The tree's picture of a key ("" = none), read once from the resources.
QIcon treePicture(const QString& key)
{
    static QHash<QString, QIcon> pictures;
    if (key.isEmpty())
        return {};
    auto it = pictures.find(key);
    if (it == pictures.end())
        it = pictures.insert(key, QIcon(paths::resourceRoot() + QStringLiteral("/images/webtools/") + key +
                                        QStringLiteral(".png")));
    return *it;
}

// A node of the forms tree: its look, its element path under pathRole (a
// form's key, a control's tag) and its object.
// An item keeps its object, never its element's path: paths are compared
// and read from the object when asked, so a tree of n controls nested n
// deep holds no n-squared text.
void fillNode(QTreeWidgetItem* item, const NodeLook& look, const QVariant& object, const QFont& font)
{
    item->setText(0, look.text);
    item->setData(0, frmFormBrowser::kObjectRole, object);
    item->setData(0, frmFormBrowser::kPictureRole, look.picture);
    item->setIcon(0, treePicture(look.picture));
    item->setForeground(0, QColor(look.color));
    item->setFont(0, font);
}

// The control an item shows; null for a form's item.
std::shared_ptr<WebCtrl> controlOf(const QTreeWidgetItem* item)
{
    const QVariant object = item->data(0, frmFormBrowser::kObjectRole);
    if (object.metaType() != QMetaType::fromType<std::shared_ptr<WebCtrl>>())
        return nullptr;
    return object.value<std::shared_ptr<WebCtrl>>();
}

// Whether a control item's element has the path; a form's item has none.
bool hasPath(const QTreeWidgetItem* item, html::ElementPathTable::Matcher& path)
{
    const auto control = controlOf(item);
    return control ? control->elementPathRef().matches(path) : path.text().isEmpty();
}

QList<QTreeWidgetItem*> allItems(QTreeWidget* tree)
{
    QList<QTreeWidgetItem*> out;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        out << *it;
    return out;
}

// Selected items in tree order.
QList<QTreeWidgetItem*> selectedInOrder(QTreeWidget* tree)
{
    QList<QTreeWidgetItem*> out;
    for (QTreeWidgetItem* item : allItems(tree))
        if (item->isSelected())
            out << item;
    return out;
}

}  // namespace

CFormBrowserHelper::CFormBrowserHelper() : settings_(std::make_unique<Settings>()) {}

CFormBrowserHelper::~CFormBrowserHelper()
{
    // Only the frame lists this window wrote, and only as plain files: a
    // link put in the place of one is left, and so is what it points at.
    for (const QString& file : frameFiles_)
        errors::ignoreFailure([&] {
            const QFileInfo info(file);
            if (info.isFile() && !info.isSymLink())
                QFile::remove(file);
        });
}

QString CFormBrowserHelper::startPage()
{
    return QUrl::fromLocalFile(paths::resourceRoot() + QStringLiteral("/help/start.html")).toString();
}

QString CFormBrowserHelper::option(const QString& name) { return settings_->GetOption(name).toString(); }

void CFormBrowserHelper::GoHomePage(qint32 Attempt)
{
    errors::ignoreFailure([&] {
        if (!form_)
            return;
        IExplorerView& view = form_->view();
        if (Attempt == 0) {
            view.navigate(option(QStringLiteral("InternetDefaultHomePage")));
        } else if (Attempt == 1) {
            QString value = option(QStringLiteral("LocalDefaultHomePage"));
            if (QUrl(value).scheme().size() > 1)
                view.navigate(value);
            else
                view.navigate(paths::resourceRoot() + value.replace(QLatin1Char('\\'), QLatin1Char('/')));
        } else if (Attempt == 2) {
            view.navigate(startPage());
        }
    });
}

void CFormBrowserHelper::HideWizard()
{
    GM_TRY {
        if (form_ && form_->wizardBar())
            form_->wizardBar()->hide();
    }
    GM_CATCH("CFormBrowserHelper.HideWizard")
}

void CFormBrowserHelper::FinishPageLoad()
{
    quint64 generation = 0;
    GM_TRY {
        form_->urlCombo()->setCurrentText(TypedAddress::withoutPassword(form_->view().locationUrl()));
        page_ = std::make_shared<WebPage>();
        generation = ++generation_;
    }
    GM_CATCH("CFormBrowserHelper.FinishPageLoad")
    QPointer<frmFormBrowser> form = form_;
    form_->view().requestSnapshot([this, form, generation](std::optional<PageSnapshot> snapshot) {
        if (!form)  // the window (and this controller) is gone
            return;
        adoptSnapshot(generation, snapshot);
    });
}

void CFormBrowserHelper::adoptSnapshot(quint64 generation, const std::optional<PageSnapshot>& snapshot)
{
    if (generation != generation_)  // a newer completion supersedes this one
        return;
    if (snapshot && snapshot->isHtml()) {
        errors::ignoreFailure([&] { page_->LoadFromSnapshot(*snapshot); });
        errors::ignoreFailure([&] { LoadFormsIntoTree(); });
    }
    errors::ignoreFailure([&] { CheckFrames(); });
}

void CFormBrowserHelper::CheckFrames()
{
    auto frames = page_ ? page_->Frames() : nullptr;
    form_->tools().setEnabled(kFrames, frames && frames->Count() >= 1);
}

void CFormBrowserHelper::LoadFormsIntoTree()
{
    GM_TRY {
        if (!page_)
            return;
        auto forms = page_->Forms();
        if (!forms || forms->Count() == 0)
            return;
        QTreeWidget* tree = form_->tree();
        tree->clear();
        QFont bold = tree->font();
        bold.setPointSize(10);
        bold.setBold(true);
        QFont plain = bold;
        plain.setBold(false);
        for (qint32 i = 1; i <= forms->Count(); ++i) {
            auto f = forms->Item(i);
            const NodeLook look = ExplorerNodes::form(f->Id(), f->Action());
            auto* node = new QTreeWidgetItem(tree);
            fillNode(node, look, QVariant::fromValue(f), bold);
            auto ctrls = f->Controls();
            for (qint32 j = 1; ctrls && j <= ctrls->Count(); ++j) {
                auto c = ctrls->Item(j);
                const NodeLook cl = ExplorerNodes::control(qint32(c->ControlType()), c->Id(), c->Value());
                fillNode(new QTreeWidgetItem(node), cl, QVariant::fromValue(c), plain);
            }
            node->setExpanded(true);
        }
    }
    GM_CATCH("CFormBrowserHelper.LoadFormsIntoTree")
}

void CFormBrowserHelper::DisplaySelectedElement(const QString& path)
{
    GM_TRY {
        if (path.isEmpty() || !page_)
            return;
        SelectNodeForElement(path);
    }
    GM_CATCH("CFormBrowserHelper.DisplaySelectedElement")
}

void CFormBrowserHelper::SelectNodeForElement(const QString& path)
{
    QTreeWidget* tree = form_->tree();
    errors::ignoreFailure([&] {
        const auto selected = selectedInOrder(tree);
        html::ElementPathTable::Matcher matcher(path);
        if (!selected.isEmpty() && !hasPath(selected.first(), matcher)) {
            for (QTreeWidgetItem* item : selected) {
                item->setSelected(false);
                setBackground(item, ExplorerNodes::unselectedWhite());
            }
        }
    });
    errors::ignoreFailure([&] {
        if (!selectedInOrder(tree).isEmpty())
            return;
        for (QTreeWidgetItem* item : SearchTreeByTag(path)) {
            item->setSelected(true);
            setBackground(item, ExplorerNodes::selectedYellow());
        }
    });
    // The page shows the same mark as the tree: the control under the mouse
    // when it has a node, nothing over any other element.
    errors::ignoreFailure([&] {
        const auto selected = selectedInOrder(tree);
        html::ElementPathTable::Matcher matcher(path);
        form_->view().markHovered(!selected.isEmpty() && controlOf(selected.first()) && hasPath(selected.first(), matcher)
                                      ? path
                                      : QString());
    });
}

void CFormBrowserHelper::FollowTreeSelection(const QItemSelection& selected, const QItemSelection& deselected)
{
    errors::ignoreFailure([&] {
        QAbstractItemModel* model = form_->tree()->model();
        const QColor yellow(ExplorerNodes::selectedYellow());
        for (const QModelIndex& index : deselected.indexes())
            if (index.data(Qt::BackgroundRole).value<QBrush>().color() == yellow)
                model->setData(index, QBrush(QColor(ExplorerNodes::unselectedWhite())), Qt::BackgroundRole);
        for (const QModelIndex& index : selected.indexes())
            model->setData(index, QBrush(yellow), Qt::BackgroundRole);
    });
}

QList<QTreeWidgetItem*> CFormBrowserHelper::SearchTreeByTag(const QString& tag) const
{
    QList<QTreeWidgetItem*> out;
    GM_TRY {
        html::ElementPathTable::Matcher matcher(tag);
        for (QTreeWidgetItem* item : allItems(form_->tree()))
            if (controlOf(item) && hasPath(item, matcher))
                out << item;
    }
    GM_CATCH("CFormBrowserHelper.SearchTreeByTag(tag)", tag)
    return out;
}

void CFormBrowserHelper::ShowNodeProperties()
{
    errors::ignoreFailure([&] {
        const auto selected = selectedInOrder(form_->tree());
        if (selected.isEmpty())
            return;
        // Take the object now: page events may empty the tree while a dialog is open.
        const QVariant object = selected.first()->data(0, frmFormBrowser::kObjectRole);
        if (object.canConvert<std::shared_ptr<WebCtrl>>() && object.value<std::shared_ptr<WebCtrl>>())
            ShowCtrlProperties(object.value<std::shared_ptr<WebCtrl>>());
        else if (object.canConvert<std::shared_ptr<ResponseWebForm>>())
            ShowFormProperties(object.value<std::shared_ptr<ResponseWebForm>>());
    });
}

void CFormBrowserHelper::ShowCtrlProperties(const std::shared_ptr<WebCtrl>& ctrl)
{
    GM_TRY {
        frmFormCtrlProps dlg(form_);
        dlg.setWebCtrl(ctrl);
        dlg.exec();
    }
    GM_CATCH("CFormBrowserHelper.ShowCtrlProperties(Ctrl)")
}

void CFormBrowserHelper::ShowFormProperties(const std::shared_ptr<ResponseWebForm>& wform)
{
    GM_TRY {
        frmFormProps dlg(form_);
        dlg.setWebForm(wform);
        dlg.exec();
    }
    GM_CATCH("CFormBrowserHelper.ShowFormProperties(WForm)")
}

void CFormBrowserHelper::PushBrowserEvent(const QString& EventData, const QString& Url, const QString& Frame,
                                          const QByteArray& PostData, const QString& Headers)
{
    log_.Push(EventData, Url, Frame, PostData, Headers);
}

QString CFormBrowserHelper::DumpBrowserLog() const { return log_.Dump(); }

void CFormBrowserHelper::ClearBrowserLog() { log_.Clear(); }

void CFormBrowserHelper::ShowBrowserLog()
{
    GM_TRY {
        CFrmTextHelper().ShowText(log_.Dump(), QStringLiteral("Browser Log"));
    }
    GM_CATCH("CFormBrowserHelper.ShowBrowserLog")
}

void CFormBrowserHelper::LaunchSettingUrl(const QString& OptionName, bool AppendAffiliate)
{
    QString address;
    errors::ignoreFailure([&] { address = option(OptionName); });
    if (AppendAffiliate)
        errors::ignoreFailure([&] { address += option(QStringLiteral("AffiliateID")); });
    errors::ignoreFailure([&] { shellopen::openWebUrl(address); });
}

void CFormBrowserHelper::DoBrowserAction(qint32 Action)
{
    errors::ignoreFailure([&] { form_->view().execCommand(Action, true); });
}

void CFormBrowserHelper::EnableDisableEditMenu()
{
    GM_TRY {
        ToolRegistry& tools = form_->tools();
        if (form_->view().hasFocus()) {
            tools.setEnabled(QStringLiteral("ID_EditCut"), false);
            tools.setEnabled(QStringLiteral("ID_EditPaste"), false);
            tools.setEnabled(QStringLiteral("ID_EditCopy"), true);
            tools.setEnabled(QStringLiteral("ID_EditSelectAll"), true);
        }
        if (form_->view().widget()->isVisibleTo(form_))
            tools.setEnabled(QStringLiteral("ID_EditFind"), true);
    }
    GM_CATCH("CFormBrowserHelper.EnableDisableEditMenu")
}

void CFormBrowserHelper::DoEditCut()
{
    GM_TRY {
        if (form_->view().hasFocus())
            DoBrowserAction(11);
    }
    GM_CATCH("CFormBrowserHelper.DoEditCut")
}

void CFormBrowserHelper::DoEditCopy()
{
    GM_TRY {
        if (form_->view().hasFocus())
            DoBrowserAction(12);
    }
    GM_CATCH("CFormBrowserHelper.DoEditCopy")
}

void CFormBrowserHelper::DoEditPaste()
{
    GM_TRY {
        if (form_->view().hasFocus())
            DoBrowserAction(13);
    }
    GM_CATCH("CFormBrowserHelper.DoEditPaste")
}

void CFormBrowserHelper::DoEditSelectAll()
{
    errors::ignoreFailure([&] {
        if (form_->view().hasFocus())
            DoBrowserAction(17);
    });
}

void CFormBrowserHelper::DoEditFind()
{
    errors::ignoreFailure([&] { form_->view().showFindBar(); });
}

QString CFormBrowserHelper::pageAddress() const
{
    if (!page_)
        throw Failure(91, QStringLiteral("CFormBrowserHelper"), QStringLiteral("No page has been read yet."));
    auto url = page_->url();
    if (!url)
        throw Failure(91, QStringLiteral("CFormBrowserHelper"), QStringLiteral("The page has no address."));
    auto text = url->ToString();
    return text ? text->ToString() : QString();
}

void CFormBrowserHelper::ShowFrameSelectionPage()
{
    auto saver = std::make_shared<FileSaver>();
    errors::ignoreFailure([&] {
        saver->setRootFolder(option(QStringLiteral("StringFileCreatePath")));
        saver->setTaskFolder(QStringLiteral("Frames"));
        saver->setFileName(QStringLiteral("frames.htm"));
    });
    QString written;
    errors::ignoreFailure([&] {
        if (!page_)
            return;
        written = saver->SaveText(page_->BuildFrameSelectHTML(), false, false);
        if (!written.isEmpty())
            frameFiles_ << written;
    });
    errors::ignoreFailure([&] {
        if (!written.isEmpty())
            form_->view().navigate(written);
    });
}

void CFormBrowserHelper::ShowLinks()
{
    GM_TRY {
        std::shared_ptr<WebPage> page = page_;
        CFrmTextHelper(form_).ShowHrefs(page, QString());
    }
    GM_CATCH("CFormBrowserHelper.ShowLinks")
}

void CFormBrowserHelper::ShowEmailLinks()
{
    GM_TRY {
        std::shared_ptr<WebPage> page = page_;
        CFrmTextHelper(form_).EmailsHrefs(page, QString());
    }
    GM_CATCH("CFormBrowserHelper.ShowEmailLinks")
}

void CFormBrowserHelper::ShowCookies()
{
    GM_TRY {
        CFrmTextHelper(form_).Cookies(pageAddress());
    }
    GM_CATCH("CFormBrowserHelper.ShowCookies")
}

void CFormBrowserHelper::ShowHeaders()
{
    GM_TRY {
        CFrmTextHelper(form_).Headers(pageAddress());
    }
    GM_CATCH("CFormBrowserHelper.ShowHeaders")
}
