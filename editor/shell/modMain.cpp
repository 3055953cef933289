/*
 * Starts the editor, describes its state for reports and closes its windows. Main prepares the
 * database first, then sets the proxy, reads the arguments and only then builds the browser
 * window, because the proxy option is read from that database. Main records the window through
 * setEditorWindow, and GetEditorStateInfo reads it from there. Failures are mostly reported or
 * swallowed where they occur, so that one failed step need not stop the rest.
 */
#include "editor/shell/modMain.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPointer>
#include <QWidget>

#include "editor/shell/Browser.h"
#include "editor/shell/CBrowserHelper.h"
#include "editor/shell/EditorGlobals.h"
#include "editor/shell/IEnvConfig.h"
#include "editor/shell/IImportExport.h"
#include "editor/shell/StartArguments.h"
#include "errors/ExceptionHandler.h"
#include "platform/http/HttpSettings.h"
#include "platform/paths/Paths.h"
#include "platform/prompt/Prompter.h"
#include "platform/pump/EventPump.h"
#include "shared/design/IDocPlugin.h"
#include "shared/design/UI_DataPage.h"
#include "shared/design/UI_Entity.h"
#include "shared/rulesdb/Settings.h"

namespace modMain {

namespace {

QPointer<QObject>& editorWindow()
{
    // A QPointer turns null when the window is destroyed, so later readers never see a dangling
    // pointer.
    static QPointer<QObject> w;
    return w;
}

// Reports the failure being handled at the top level with a position text.
void reportAt(const QString& position)
{
    errors::reportTopLevel("modMain.Main", errors::argValues(), position);
}

// The HTTP transport takes its proxy only from the option "HttpProxy"
// (absent or empty: direct). Without a readable rules database the
// transport keeps going direct.
void applyHttpProxy()
{
    QString proxy;
    try {
        const Variant v = Settings().GetOption(QStringLiteral("HttpProxy"));
        if (!v.isEmpty() && !v.isNull())
            proxy = v.toString();
    } catch (...) {
    }
    // Assigned even when reading failed or the option is absent; the empty string then means a
    // direct connection.
    http::httpSettings().proxy = proxy;
}

}  // namespace

QString usageText()
{
    const QString crlf = QStringLiteral("\r\n");
    return QStringLiteral("Usage: Orlenkit [-d DatapageID]") + crlf + crlf + QStringLiteral("Parameters: ") + crlf +
           QStringLiteral("\t-d DatapageID\tLoads the Datapage specified by its Globally Unique ID in the Editor.") +
           crlf + QStringLiteral("\t-?\t\tShows this help menu dialog.") + crlf + crlf + QStringLiteral("Example: ") +
           crlf + QStringLiteral("\tOrlenkit -d \"C67AFE84-D9B5-4CD4-A1A7-B7EC35A52924\"");
}

// Failures are swallowed: showing the help must not itself end in an error.
void ShowCmdLineHelp()
{
    try {
        prompt::Prompter::current().messageBox(usageText(), prompt::Buttons::OK, prompt::Icon::None, kUsageTitle);
    } catch (...) {
    }
}

void ImportSamplePkgs()
{
    const QDir folder(paths::resourceRoot() + QStringLiteral("/Samples"));
    if (!folder.exists())
        return;  // nothing to import
    // Sorting by name without regard to case gives the packages a fixed import order.
    for (const QString& name : folder.entryList(QDir::Files, QDir::Name | QDir::IgnoreCase)) {
        if (!name.endsWith(QLatin1String(".tpk"), Qt::CaseInsensitive))
            continue;
        // Each package has its own try, so a broken one is reported and the next is still
        // imported.
        try {
            auto io = EditorGlobals::newImportExport();
            io->importPkg(folder.filePath(name));
        } catch (const Failure& f) {
            // reportAt reports the exception being handled. Throwing a new Failure here and
            // catching it at once makes that the one with the file name in its text, while number
            // and source are kept.
            try {
                throw Failure(f.number(), f.source(),
                              QStringLiteral("Could not import the Sample Package ") + name + f.description());
            } catch (...) {
                reportAt(QStringLiteral("In Samples Import"));
            }
        } catch (...) {
            reportAt(QStringLiteral("In Samples Import"));
        }
    }
}

void setEditorWindow(Browser* window) { editorWindow() = window; }

// Returns nullptr after showing the help, after a failed first-run set-up, or when an exception
// comes before the window is built. A failure after that point is reported, but the window is
// still returned.
Browser* Main(const QStringList& arguments, const std::function<IBrowserView*()>& makeView)
{
    Browser* window = nullptr;
    try {
        {
            // The inner block destroys env before the browser is created.
            auto env = EditorGlobals::newEnvConfig();
            if (env->isFirstRun()) {
                pump::EventPump::instance().pumpOnce();
                bool setUp = false;
                try {
                    setUp = env->doFirstRunConfigTasks();
                } catch (...) {
                    // Without its set-up the editor cannot start.
                    reportAt(QStringLiteral("In DoFirstRunConfigTasks"));
                    // The report has to be made inside the handler, before this return ends the
                    // start.
                    return nullptr;
                }
                // The samples go only into a database whose set-up completed.
                if (setUp)
                    ImportSamplePkgs();
            } else {
                pump::EventPump::instance().pumpOnce();
                try {
                    env->startSql(QString());
                } catch (...) {
                    // Unlike a failed first-run set-up, this is only reported and the start goes
                    // on.
                    reportAt(QStringLiteral("In Starting SQL Server"));
                }
            }
        }
        applyHttpProxy();
        // Read after the database work, so even a call for help goes through the set-up.
        const StartArguments args = StartArguments::parse(arguments);
        if (args.showHelp) {
            ShowCmdLineHelp();
            return nullptr;
        }
        window = new Browser(makeView());
        // Recorded before load, so that state reports made while loading can already find the
        // window.
        setEditorWindow(window);
        window->load();
        window->show();
        // A datapage id wins over an archive path; with neither, the wizard pane opens.
        if (!args.dpageId.isEmpty())
            window->Helper()->LoadDPage(args.dpageId);
        else if (!args.archivePath.isEmpty())
            window->ImportAndShowDpgFile(args.archivePath);
        else
            window->Helper()->LaunchDPageWizPane(false);
    } catch (...) {
        errors::reportTopLevel("modMain.Main", errors::argValues());
    }
    return window;
}

// Builds the text from independent parts, each in its own try, so one that throws leaves the
// others in place. A part whose object is null is left out.
QString GetEditorStateInfo()
{
    QString text;
    auto plugin = EditorGlobals::CurrentDocPlugin();
    try {
        if (plugin && plugin->ActiveDPage())
            text += QStringLiteral(" DPage Url: ") + plugin->ActiveDPage()->TemplateURL();
    } catch (...) {
    }
    try {
        if (plugin && plugin->ActiveEnt())
            text += QStringLiteral(" DSet Cnstr: ") + plugin->ActiveEnt()->DBConnStr();
    } catch (...) {
    }
    try {
        // The cast gives null when no window was set or it has been destroyed, which skips this
        // part.
        if (auto* b = qobject_cast<Browser*>(editorWindow().data())) {
            text += QStringLiteral(" Brower Url: ") + b->urlCombo()->currentText();
            text += QStringLiteral(" Is Page Complete: ") +
                    (b->Helper() && b->Helper()->IsPageComplete() ? QStringLiteral("True") : QStringLiteral("False"));
        }
    } catch (...) {
    }
    return text;
}

}  // namespace modMain

namespace modUnloadApp {

// Collects the visible windows before closing any, since closing one may delete others; the
// QPointers then read null and are skipped. An exception from one close does not keep the rest
// open.
void UnloadApp()
{
    const auto windows = QApplication::topLevelWidgets();
    QList<QPointer<QWidget>> open;
    for (QWidget* w : windows)
        if (w->isVisible())
            open << w;
    for (const auto& w : open) {
        try {
            if (w)
                w->close();
        } catch (...) {
        }
    }
}

}  // namespace modUnloadApp
