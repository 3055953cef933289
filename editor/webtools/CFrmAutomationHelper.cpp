/*
 * Runs the pages of a wizard that turns the user's choice into the document sources of a task. The
 * view's mode selects the path: PopulateCtrls fills and shows the page for it, Validate checks
 * what was entered, and SaveValues passes control to one builder, which makes DocSource objects
 * and replaces the task's sources with them. Workbooks, SQL statements and data page fields become
 * SQL sources, while typed addresses and a folder become path sources. The field mode reads a tree
 * that SelectDPage fills. The view and its task hold the shared state, so the view has to be set
 * before any method that calls form().
 */
#include "editor/webtools/CFrmAutomationHelper.h"

#include <QDir>
#include <QFileInfo>

#include "editor/shell/Tree.h"
#include "editor/shell/TreeCtrl.h"
#include "editor/webtools/ExcelListsAdapter.h"
#include "editor/webtools/IAutomationWizardView.h"
#include "editor/webtools/IWizardTask.h"
#include "editor/webtools/WizardNavigation.h"
#include "errors/ExceptionHandler.h"
#include "platform/data/Connection.h"
#include "platform/data/StoreResolver.h"
#include "platform/pump/EventPump.h"
#include "platform/runtime/Failure.h"
#include "platform/runtime/StringFunctions.h"
#include "shared/design/CHTMLPlugin.h"
#include "shared/design/UI_Attrib.h"
#include "shared/design/UI_DataPage.h"
#include "shared/design/UI_Entity.h"
#include "shared/jobs/DocSource.h"
#include "shared/model/Attrib.h"
#include "shared/rulesdb/CConnectionString.h"
#include "shared/rulesdb/Settings.h"

namespace {

// Joins the sample addresses and also splits the manual entry, so both sides depend on the same
// line break.
const QString kCrLf = QStringLiteral("\r\n");
// The leading space belongs to the mark: HighlightUrlFields both appends this text and tests for
// it at the end of a caption.
const QString kUrlMark = QStringLiteral(" (Url)");

QString option(const QString& name) { return Settings().GetOption(name).toString(); }

// The path up to its last separator ("" when it has none).
QString parentFolder(const QString& path)
{
    // Both kinds of slash count, and the later one wins, so a path that mixes them is still cut at
    // its last folder.
    const qsizetype at = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    if (at < 0)
        return {};
    // A separator in first place is kept, so "/Urls.xlsx" gives "/" rather than an empty string,
    // which folderExists would refuse. "C:/Lists/Urls.xlsx" gives "C:/Lists".
    return at == 0 ? path.left(1) : path.left(at);
}

// The test for an empty path makes a blank text box, or a file name without a folder, count as no
// folder.
bool folderExists(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

bool fileExists(const QString& path) { return !path.isEmpty() && QFileInfo(path).isFile(); }

// Gives null when the node's object is not a UI_Attrib, so callers have to test the result before
// they use it.
std::shared_ptr<UI_Attrib> fieldOf(TreeCtrl& tree, const QString& key)
{
    return std::dynamic_pointer_cast<UI_Attrib>(tree.Object(key));
}

bool isFieldKey(const QString& key) { return key.left(1).toUpper() == QLatin1String("A"); }

// Opens the bracket and doubles any "]" inside the name, but leaves the closing bracket to the
// caller, because a sheet name needs "$" before it. "Sheet1" becomes "[Sheet1", and fieldStatement
// then adds "$]".
QString bracketed(QString name) { return QLatin1Char('[') + name.replace(QLatin1Char(']'), QLatin1String("]]")); }

// Chooses only how names are quoted in fieldStatement. Access shares the SQL Server dialect, and
// any kind not listed falls back to Odbc. Excel workbooks don't get here, since fieldStatement
// handles them first.
db::Dialect dialectOf(db::StoreKind kind)
{
    switch (kind) {
    case db::StoreKind::MySql: return db::Dialect::MySql;
    case db::StoreKind::SqlServer:
    case db::StoreKind::Access: return db::Dialect::SqlServer;
    case db::StoreKind::OwnServer:
    case db::StoreKind::SqliteFile: return db::Dialect::Sqlite;
    default: return db::Dialect::Odbc;
    }
}

std::shared_ptr<DocSource> newSource(qint32 type, const QString& source)
{
    auto src = std::make_shared<DocSource>();
    src->setSourceType(type);
    src->setSource(source);
    return src;
}

}  // namespace

// A null argument is replaced by an ExcelListsAdapter, so excel_ is set from the start and the
// Excel builder uses it without a test. Passing another implementation swaps out the workbook
// handling.
CFrmAutomationHelper::CFrmAutomationHelper(std::shared_ptr<IExcelLists> excel)
    : excel_(excel ? std::move(excel) : std::make_shared<ExcelListsAdapter>())
{
}

CFrmAutomationHelper::~CFrmAutomationHelper() = default;

IAutomationWizardView& CFrmAutomationHelper::form() const
{
    // Fails with a Failure instead of dereferencing a null view, so callers can use the returned
    // reference without a check of their own.
    if (!form_)
        throw Failure::runtime(91, QStringLiteral("CfrmAutomationHelper"));
    return *form_;
}

QString CFrmAutomationHelper::defaultWorkbookPath(const QString& defaultDownloadPath)
{
    const QString name = QStringLiteral("New Microsoft Excel Worksheet.xlsx");
    // A separator is added only when the folder doesn't end with one, so "D:/Files" and
    // "D:/Files/" give the same path.
    if (defaultDownloadPath.endsWith(QLatin1Char('/')) || defaultDownloadPath.endsWith(QLatin1Char('\\')))
        return defaultDownloadPath + name;
    return defaultDownloadPath + QLatin1Char('/') + name;
}

QString CFrmAutomationHelper::sampleAddresses()
{
    return QStringLiteral("https://www.quillmoor.example/") + kCrLf +
           QStringLiteral("https://duckduckgo.com/?q=Quillmoor+Glenmarrow") + kCrLf +
           QStringLiteral("https://www.wikipedia.org/");
}

// Builds a statement that returns each distinct value of one column, leaving out empty strings and
// nulls. The connection string decides the quoting, so it must be the one the statement will run
// against.
QString CFrmAutomationHelper::fieldStatement(const QString& cnStr, const QString& column, const QString& table)
{
    const db::StoreKind kind = db::StoreResolver::resolve(cnStr).kind;
    // A worksheet is addressed as a table whose name ends in "$". Column "Link" on table "Sheet1"
    // gives SELECT DISTINCT [Link] FROM [Sheet1$] WHERE [Link] <> '' AND NOT [Link] IS NULL, with
    // line breaks between the clauses.
    if (kind == db::StoreKind::ExcelWorkbook) {
        const QString col = bracketed(column) + QLatin1Char(']');
        return QStringLiteral("SELECT DISTINCT ") + col + QStringLiteral(" ") + kCrLf + QStringLiteral("FROM ") +
               bracketed(table) + QStringLiteral("$] ") + kCrLf + QStringLiteral("WHERE  ") + col +
               QStringLiteral(" <> '' AND NOT ") + col + QStringLiteral(" IS NULL");
    }
    const db::Dialect dialect = dialectOf(kind);
    const QString col = db::Connection::quoteIdentifier(column, dialect);
    const QString tab = db::Connection::quoteIdentifier(table, dialect);
    return QStringLiteral("SELECT DISTINCT ") + col + QStringLiteral(" ") + kCrLf + QStringLiteral("FROM ") + tab +
           QStringLiteral(" ") + kCrLf + QStringLiteral("WHERE  ") + col + QStringLiteral("<> '' AND NOT ") + col +
           QStringLiteral(" IS NULL");
}

void CFrmAutomationHelper::InitForm()
{
    GM_TRY {
        form().task().ClearAll();
        form().SelectTabByKey(QStringLiteral("Welcome"));
    }
    GM_CATCH("CfrmAutomationHelper.InitForm")
}

// Sets the starting values of the page for the current mode and brings its tab to the front. It
// overwrites what the controls held, so calling it again discards the user's entries on that page.
// A mode without a case leaves the view as it is.
void CFrmAutomationHelper::PopulateCtrls()
{
    GM_TRY {
        IAutomationWizardView& f = form();
        switch (f.mode()) {
        case WizardNavigation::Excel:
            f.setText(QStringLiteral("txtExcelNew"), defaultWorkbookPath(option(QStringLiteral("DefaultDownloadPath"))));
            f.SelectTabByKey(QStringLiteral("Excel"));
            f.setValue(QStringLiteral("chkExcelFormulas"), true);
            f.setValue(QStringLiteral("chkExcelSampleData"), true);
            f.setValue(QStringLiteral("chkOpenExcelNow"), false);
            // Creating a workbook is the starting choice, so the controls for an existing file are
            // disabled below and those for a new one enabled. The two groups have to agree with
            // these two options.
            f.setValue(QStringLiteral("optCreateExcel"), true);
            f.setValue(QStringLiteral("optExistingExcel"), false);
            f.setEnabled(QStringLiteral("cmdExcelSaveAs"), true);
            f.setValue(QStringLiteral("chkColumnHeaders"), true);
            f.setEnabled(QStringLiteral("txtExcelExisting"), false);
            f.setEnabled(QStringLiteral("cmdExcelBrowse"), false);
            f.setEnabled(QStringLiteral("chkExcelExistingHasColHdrs"), false);
            f.setValue(QStringLiteral("chkExcelExistingHasColHdrs"), false);
            for (const char* name : {"txtExcelNew", "chkExcelFormulas", "chkExcelSampleData", "chkOpenExcelNow",
                                     "chkColumnHeaders"})
                f.setEnabled(QString::fromLatin1(name), true);
            f.setFocus(QStringLiteral("cmdExcelSaveAs"));
            break;
        case WizardNavigation::Manual: {
            f.SelectTabByKey(QStringLiteral("Manual"));
            f.setFocus(QStringLiteral("rtbManualEntry"));
            // The sample ends without a line break, so the eight added here leave seven blank
            // lines and an empty last one to type on. The whole text splits into 11 pieces, of
            // which the builder keeps the 3 addresses.
            f.setText(QStringLiteral("rtbManualEntry"), sampleAddresses() + kCrLf.repeated(8));
            break;
        }
        case WizardNavigation::Folder:
            f.SelectTabByKey(QStringLiteral("Folder"));
            f.setText(QStringLiteral("txtFolder"), option(QStringLiteral("DefaultDownloadPath")));
            f.setValue(QStringLiteral("chkSubFolders"), true);
            f.setEnabled(QStringLiteral("cmdFolderBrowse"), true);
            f.setFocus(QStringLiteral("cmdFolderBrowse"));
            break;
        case WizardNavigation::SQL:
            f.SelectTabByKey(QStringLiteral("SQL"));
            f.setText(QStringLiteral("txtCnStr"), CConnectionString().GetCnStr());
            f.setFocus(QStringLiteral("cmdCreateCnStr"));
            // [Column] and [Table] are placeholders for the user to replace; the statement is a
            // pattern, not one tied to the connection string above.
            f.setText(QStringLiteral("txtSQL"), QStringLiteral("SELECT [Column] ") + kCrLf +
                                                    QStringLiteral("FROM [Table] ") + kCrLf +
                                                    QStringLiteral("WHERE [Column] LIKE 'http://%'"));
            break;
        case WizardNavigation::DPage:
            f.SelectTabByKey(QStringLiteral("DPage"));
            // Only the tasks are sorted here. The field tree is filled later, when the user picks
            // a data page through SelectDPage.
            RefreshTaskList();
            break;
        default: break;
        }
    }
    GM_CATCH("CfrmAutomationHelper.PopulateCtrls")
}

// Checks the current page without changing anything. Four of the builders call it first and give
// up when it returns false; the field builder doesn't, because it finds out for itself whether a
// field is ticked.
bool CFrmAutomationHelper::Validate()
{
    GM_TRY {
        IAutomationWizardView& f = form();
        switch (f.mode()) {
        case WizardNavigation::Excel:
            if (f.value(QStringLiteral("optExistingExcel")) && !fileExists(f.text(QStringLiteral("txtExcelExisting"))))
                return false;
            // The workbook itself need not exist yet, but its folder must. A bare file name has no
            // parent folder and is therefore refused.
            if (f.value(QStringLiteral("optCreateExcel")) &&
                !folderExists(parentFolder(f.text(QStringLiteral("txtExcelNew")))))
                return false;
            return true;
        case WizardNavigation::Manual: {
            const QString text = f.text(QStringLiteral("rtbManualEntry"));
            if (text.isEmpty())
                return false;
            // The text needs at least one line break to pass: "a" splits into 1 piece and is
            // refused, while "a" followed by a break splits into 2 and is accepted.
            return text.split(kCrLf).size() != 1;
        }
        case WizardNavigation::Folder: return folderExists(f.text(QStringLiteral("txtFolder")));
        case WizardNavigation::SQL:
            return !f.text(QStringLiteral("txtCnStr")).isEmpty() && !f.text(QStringLiteral("txtSQL")).isEmpty();
        default: return true;
        }
    }
    GM_CATCH("CfrmAutomationHelper.Validate")
}

// Returns what the builder returned, so false means that the page's input was refused or the user
// declined. The display type is set after the builder, whatever its result; a mode without a
// builder returns before that. Manual and folder modes use PathGroup, matching their path sources,
// and the others SQLGroup.
bool CFrmAutomationHelper::SaveValues()
{
    GM_TRY {
        IAutomationWizardView& f = form();
        const qint32 mode = f.mode();
        bool built = false;
        switch (mode) {
        case WizardNavigation::Excel: built = BuildDocSrcFromExcel(); break;
        case WizardNavigation::Manual: built = BuildDocSrcFromManual(); break;
        case WizardNavigation::Folder: built = BuildDocSrcFromFolder(); break;
        case WizardNavigation::SQL: built = BuildDocSrcFromSQL(); break;
        case WizardNavigation::DPage: built = BuildDocSrcFromField(); break;
        default: return false;
        }
        const bool pathGroup = mode == WizardNavigation::Manual || mode == WizardNavigation::Folder;
        f.task().SetDisplaySrcType(pathGroup ? PathGroup : SQLGroup);
        return built;
    }
    GM_CATCH("CfrmAutomationHelper.SaveValues")
}

// Hands over the complete list in one call, so builders collect everything first. It returns true
// in every case, which lets a builder end with it.
bool CFrmAutomationHelper::finishBuild(std::vector<std::shared_ptr<DocSource>> sources)
{
    form().task().ReplaceSources(sources);
    return true;
}

// Besides testing the length, this reports the problem to the user, so a caller only has to stop.
// A source of exactly kMaxSourceLength characters is still accepted.
bool CFrmAutomationHelper::tooLong(const QString& source)
{
    if (source.size() <= kMaxSourceLength)
        return false;
    RaiseDocSourceIsTooLong(source);
    return true;
}

// Makes one SQL source from a new or an existing workbook. A new one is created on disk before the
// length check and before the task changes, so a refusal at that point leaves the file behind and
// the task's sources as they were.
bool CFrmAutomationHelper::BuildDocSrcFromExcel()
{
    GM_TRY {
        if (!Validate())
            return false;
        IAutomationWizardView& f = form();
        auto src = newSource(DocSource::SQL, QString());
        bool mustSaveAsManually = false;
        const bool create = f.value(QStringLiteral("optCreateExcel"));
        if (create) {
            const bool addSampleData = f.value(QStringLiteral("chkExcelSampleData"));
            const bool addSampleFormulas = f.value(QStringLiteral("chkExcelFormulas"));
            const bool useColumnHeaders = f.value(QStringLiteral("chkColumnHeaders"));
            const QString path = f.text(QStringLiteral("txtExcelNew"));
            // A file there is replaced only when the user agreed, here or in the Save As dialog.
            if (QFileInfo::exists(path) && path != f.confirmedNewWorkbook()) {
                // The question is skipped when this exact path was already confirmed in the view.
                // Any answer but Yes stops here, before the workbook is created and before the
                // task is touched.
                const prompt::Answer answer = f.prompter().messageBox(
                    QStringLiteral("The file '") + path + QStringLiteral("' already exists.  Do you want to replace it?"),
                    prompt::Buttons::YesNo, prompt::Icon::Exclamation, QStringLiteral("Browser Scraping Wizard"));
                if (answer != prompt::Answer::Yes)
                    return false;
            }
            src->setConnStr(excel_->GetExcelCnStr(path, useColumnHeaders));
            src->setSource(
                excel_->CreateFileList(addSampleData, addSampleFormulas, useColumnHeaders, path, mustSaveAsManually));
        } else {
            const QString path = f.text(QStringLiteral("txtExcelExisting"));
            // For an existing workbook, the header choice comes from its own check box, not from
            // the one used for new files.
            src->setConnStr(excel_->GetExcelCnStr(path, f.value(QStringLiteral("chkExcelExistingHasColHdrs"))));
            src->setSource(excel_->GetDefaultSelectStatement());
        }
        if (mustSaveAsManually) {
            // Reached only for a new workbook, since the flag starts as false and is passed to
            // CreateFileList alone. The source is still stored in the task after the user closes
            // this message.
            const QStringList lines{
                QStringLiteral("The excel file was created with some success, "),
                QStringLiteral("but it was created as an excel html file. To"),
                QStringLiteral("complete the process, you need to open the "),
                QStringLiteral("file and save it as a normal Excel spreadsheet."),
                QStringLiteral("Follow the steps below: "),
                QStringLiteral("    1. Open the .xls.htm file in Excel."),
                QStringLiteral("    2. Click File>Save As..."),
                QStringLiteral("    3. Remove the .htm extension from the file name."),
                QStringLiteral("    4. Select 'Microsoft Office Excel Workbook (*.xls)'"),
                QStringLiteral("        in the Save As Type list."),
                QStringLiteral("    5. Click Save."),
            };
            f.prompter().messageBox(lines.join(kCrLf), prompt::Buttons::OK, prompt::Icon::Information,
                                    QStringLiteral("Partial Success Creating Excel File"));
        }
        if (tooLong(src->Source()))
            return false;
        finishBuild({src});
        if (f.value(QStringLiteral("chkOpenExcelNow")) && create) {
            // Opens only a workbook that was just created. When it has to be saved by hand, the
            // file on disk has an extra extension, so "List.xls" is opened as "List.xls.htm".
            QString path = f.text(QStringLiteral("txtExcelNew"));
            if (mustSaveAsManually)
                path += QStringLiteral(".htm");
            excel_->LaunchExcel(path);
        }
        return true;
    }
    GM_CATCH("CfrmAutomationHelper.BuildDocSrcFromExcel")
}

// Makes one path source for each line that isn't blank, in the order typed and with duplicates
// kept. The task is changed only after the loop, so one line that is too long rejects the whole
// entry and no partial list is stored.
bool CFrmAutomationHelper::BuildDocSrcFromManual()
{
    GM_TRY {
        if (!Validate())
            return false;
        std::vector<std::shared_ptr<DocSource>> sources;
        const QStringList pieces = form().text(QStringLiteral("rtbManualEntry")).split(kCrLf);
        for (const QString& piece : pieces) {
            // Blanks only: a tab or another space character stays part of the address.
            const QString line = rt::Trim(piece);
            if (line.isEmpty())
                continue;
            if (tooLong(line))
                return false;
            sources.push_back(newSource(DocSource::path, line));
        }
        return finishBuild(std::move(sources));
    }
    GM_CATCH("CfrmAutomationHelper.BuildDocSrcFromManual")
}

// Stores the folder itself as a single source along with the subfolder choice; no files are listed
// at this point.
bool CFrmAutomationHelper::BuildDocSrcFromFolder()
{
    GM_TRY {
        if (!Validate())
            return false;
        IAutomationWizardView& f = form();
        auto src = newSource(DocSource::path, f.text(QStringLiteral("txtFolder")));
        src->setIncludeSubFolders(f.value(QStringLiteral("chkSubFolders")));
        if (tooLong(src->Source()))
            return false;
        return finishBuild({src});
    }
    GM_CATCH("CfrmAutomationHelper.BuildDocSrcFromFolder")
}

// Takes the connection string and statement as typed. Validate only makes sure that neither is
// empty, so a mistake in the SQL is not noticed here.
bool CFrmAutomationHelper::BuildDocSrcFromSQL()
{
    GM_TRY {
        if (!Validate())
            return false;
        IAutomationWizardView& f = form();
        auto src = newSource(DocSource::SQL, f.text(QStringLiteral("txtSQL")));
        src->setConnStr(f.text(QStringLiteral("txtCnStr")));
        if (tooLong(src->Source()))
            return false;
        return finishBuild({src});
    }
    GM_CATCH("CfrmAutomationHelper.BuildDocSrcFromSQL")
}

// Turns the ticked field of the data page tree into a SQL source. No ticked field gives false,
// whereas a field without an entity raises a Failure. The connection string is set first, because
// the statement is then built from the source's own ConnStr.
bool CFrmAutomationHelper::BuildDocSrcFromField()
{
    GM_TRY {
        auto field = GetSelectedAttrib(form().DPageTree());
        if (!field)
            return false;
        auto entity = field->UIEntity();
        if (!entity)
            throw Failure::runtime(91, QStringLiteral("CfrmAutomationHelper"));
        auto src = newSource(DocSource::SQL, QString());
        src->setConnStr(entity->DBConnStr());
        src->setSource(fieldStatement(src->ConnStr(), field->ColumnName(), entity->TableName()));
        return finishBuild({src});
    }
    GM_CATCH("CfrmAutomationHelper.BuildDocSrcFromField")
}

// The mode picks the caption. Field mode has none, and its builder doesn't call tooLong, so it
// doesn't lead here.
void CFrmAutomationHelper::RaiseDocSourceIsTooLong(const QString& Src)
{
    GM_TRY {
        IAutomationWizardView& f = form();
        QString caption;
        switch (f.mode()) {
        case WizardNavigation::Excel: caption = QStringLiteral("The path to the Excel file is too long."); break;
        case WizardNavigation::Manual: caption = QStringLiteral("One or more paths are too long."); break;
        case WizardNavigation::Folder: caption = QStringLiteral("The path to the Folder is too long."); break;
        case WizardNavigation::SQL: caption = QStringLiteral("The SQL statement is too long."); break;
        default: break;
        }
        f.showErrorDialog(caption, caption + QStringLiteral("The maximum length is 5500 characters.") + kCrLf + kCrLf +
                                       QStringLiteral("Source:  ") + Src);
    }
    GM_CATCH("CfrmAutomationHelper.RaiseDocSourceIsTooLong(Src)", Src)
}

// The tree has to be loaded before the highlighting, which walks the nodes that are in it.
void CFrmAutomationHelper::LoadDPageIntoTree(const std::shared_ptr<UI_DataPage>& DPage)
{
    GM_TRY {
        TreeCtrl& tree = form().DPageTree();
        std::shared_ptr<IDocPlugin> plugin = CHTMLPlugin::create();
        Tree().LoadDataPage(tree, DPage, plugin, QString());
        HighlightUrlFields(tree);
    }
    GM_CATCH("CfrmAutomationHelper.LoadDPageIntoTree(DPage)", QStringLiteral("UI_DataPage"))
}

// Colours the URL fields blue and marks their captions. It can run repeatedly on the same tree, as
// SetColTypeUrl does after a change: a caption "Link" becomes "Link (Url)" once and then stays so.
// Fields of other types are left alone, so an earlier mark isn't removed.
void CFrmAutomationHelper::HighlightUrlFields(TreeCtrl& treeCtrl)
{
    GM_TRY {
        for (QString key = treeCtrl.First(); !key.isEmpty(); key = treeCtrl.Next(key)) {
            if (!key.startsWith(QLatin1Char('A')))
                continue;
            auto field = fieldOf(treeCtrl, key);
            // The type is compared without regard to case, so "url" is highlighted as well.
            if (!field || field->ColumnType().toUpper() != QLatin1String("URL"))
                continue;
            treeCtrl.setForeColor(key, qRgb(0, 0, 255));
            const QString caption = treeCtrl.Caption(key);
            if (!caption.endsWith(kUrlMark))
                treeCtrl.setCaption(key, caption + kUrlMark);
        }
    }
    GM_CATCH("CfrmAutomationHelper.HighlightUrlFields(treeCtrl)", QStringLiteral("TreeCtrl"))
}

// The first ticked field in tree order wins and later ones are ignored. The result is null when
// nothing is ticked, and also when the first ticked node's object isn't a UI_Attrib.
std::shared_ptr<UI_Attrib> CFrmAutomationHelper::GetSelectedAttrib(TreeCtrl& treeCtrl)
{
    GM_TRY {
        for (QString key = treeCtrl.First(); !key.isEmpty(); key = treeCtrl.Next(key)) {
            if (key.startsWith(QLatin1Char('A')) && treeCtrl.Checked(key))
                return fieldOf(treeCtrl, key);
        }
        return nullptr;
    }
    GM_CATCH("CfrmAutomationHelper.GetSelectedAttrib(treeCtrl)", QStringLiteral("TreeCtrl"))
}

void CFrmAutomationHelper::RefreshTaskList()
{
    GM_TRY { form().task().SortTasks(); }
    GM_CATCH("CfrmAutomationHelper.RefreshTaskList")
}

// Lets the user choose a data page and fills the tree from it. An empty id or a failed load keeps
// the tree as it was, and the DPage tab is brought forward in either case.
void CFrmAutomationHelper::SelectDPage()
{
    IAutomationWizardView& f = form();
    const QString id = f.ShowOpenDPage(QStringLiteral("Open Datapage"));
    pump::EventPump::instance().pumpOnce();
    if (!id.isEmpty()) {
        auto page = UI_DataPage::create();
        if (page->Load(id))
            LoadDPageIntoTree(page);
    }
    f.SelectTabByKey(QStringLiteral("DPage"));
}

void CFrmAutomationHelper::DPageTreeRButtonDown(const QString& key, QPoint globalPos)
{
    if (key.isEmpty() || !isFieldKey(key))
        return;
    IAutomationWizardView& f = form();
    // The field is stored in the view before the menu opens, because SetColTypeUrl takes no
    // argument and works on whatever was remembered here.
    f.rememberedField() = fieldOf(f.DPageTree(), key);
    f.popupDpageMenu(globalPos);
}

// Changes the remembered field to type URL and saves it. Nothing happens without a remembered
// field or when the type is already "URL", which also leaves its type parameter untouched.
void CFrmAutomationHelper::SetColTypeUrl()
{
    IAutomationWizardView& f = form();
    std::shared_ptr<UI_Attrib> field = f.rememberedField();
    if (!field)
        return;
    auto attrib = field->Attrib();
    // This comparison is case-sensitive, unlike the one in HighlightUrlFields, so a type stored as
    // "url" is rewritten as "URL" and saved.
    if (!attrib || attrib->ColumnType() == QLatin1String("URL"))
        return;
    attrib->setColumnType(QStringLiteral("URL"));
    // The parameter belonged to the previous type, so it is emptied together with the change and
    // before the save.
    attrib->setColumnTypeParameter(QString());
    field->Save();
    HighlightUrlFields(f.DPageTree());
}
