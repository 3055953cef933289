/*
 * Keeps one State object behind free functions, so editor code reaches shared objects without
 * passing them along. The getters for windows and rules fill an empty slot on first use, and the
 * setters simply overwrite the slot. The two factory functions differ: they store nothing they
 * make and fall back to working adapters when no factory is set. Registration therefore has to
 * come before the first call that needs the registered object. A returned reference does not keep
 * its object alive, so fetch it again after a setter or reset().
 */
#include "editor/shell/EditorGlobals.h"

#include "editor/shell/HiLiters.h"
#include "editor/shell/ImportExportAdapter.h"
#include "editor/shell/EnvConfigAdapter.h"
#include "editor/shell/IPropertyWindows.h"
#include "editor/shell/IWebToolWindows.h"
#include "platform/runtime/Failure.h"
#include "shared/design/IDocPlugin.h"
#include "editor/shell/ITestRunWindows.h"

namespace EditorGlobals {

namespace {

// The editor program registers the test-run windows at start-up (they live
// in a library this one does not link); without them a run cannot be shown.
class UnregisteredTestRunWindows : public ITestRunWindows {
public:
    void runProgress(const ProgressRequest&, QWidget*) override { unavailable(); }
    void showResult(const ResultRequest&, IEditorHost&) override { unavailable(); }
    void showSqlEditor(QWidget*) override { unavailable(); }

private:
    // Shared by the three overrides above, so a missing registration raises the same Failure
    // whichever window was asked for.
    [[noreturn]] static void unavailable()
    {
        throw Failure(5, QStringLiteral("EditorGlobals"), QStringLiteral("The test-run windows are not registered."));
    }
};

// Without registered property windows (tests of other windows) every dialog
// and wizard returns at once, the new-field wizard keeping its field.
class UnregisteredPropertyWindows : public IPropertyWindows {
public:
    std::shared_ptr<UI_Attrib> newFieldWizard(std::shared_ptr<UI_Attrib> attrib, QWidget*) override { return attrib; }
    void fieldDialog(std::shared_ptr<UI_Attrib>, QWidget*) override {}
    void dpageWizard(std::shared_ptr<UI_DataPage>, QWidget*) override {}
    void dpageDialog(std::shared_ptr<UI_DataPage>, QWidget*) override {}
    void dsetWizard(std::shared_ptr<UI_Entity>, QWidget*) override {}
    void dsetDialog(std::shared_ptr<UI_Entity>, QWidget*) override {}
    void showWizardPane(IEditorHost&) override {}
};

// The editor program registers its web tools at start-up (they live in a
// library this one does not link).
class UnregisteredWebToolWindows : public IWebToolWindows {
public:
    void showFormExplorer(const QString&, QWidget*) override { unavailable(); }
    std::shared_ptr<Task> automationWizard(std::shared_ptr<Task>, std::shared_ptr<Job>, QWidget*) override
    {
        // No return statement follows because unavailable() is [[noreturn]] and leaves by
        // exception.
        unavailable();
    }
    void showHrefs(const QString&) override { unavailable(); }
    void emailsHrefs(const QString&) override { unavailable(); }
    void headers(const QString&) override { unavailable(); }
    void cookies(const QString&) override { unavailable(); }

private:
    [[noreturn]] static void unavailable()
    {
        throw Failure(5, QStringLiteral("EditorGlobals"), QStringLiteral("The web tools are not registered."));
    }
};

// An empty member means "not registered" or "not made yet", and the getters test for exactly that.
// The window slots are shared pointers so that whoever registers an object, such as a test, can
// keep its own hold on it. The rules have a single owner, so they die with their slot.
struct State {
    std::shared_ptr<IDocPlugin> plugin;
    std::unique_ptr<HiLiters> hiliters;
    std::shared_ptr<ITestRunWindows> testRun;
    std::shared_ptr<IPropertyWindows> property;
    std::shared_ptr<IWebToolWindows> webTools;
    std::function<std::unique_ptr<IImportExport>()> importExport;
    std::function<std::unique_ptr<IEnvConfig>()> envConfig;
};

State& st()
{
    // Built on the first call rather than at program start, so it does not depend on the order in
    // which other files' statics are set up.
    static State s;
    return s;
}

}  // namespace

// Null until a plug-in is set. The caller gets its own share, so a plug-in replaced in the
// meantime lives on while that share is held.
std::shared_ptr<IDocPlugin> CurrentDocPlugin() { return st().plugin; }
void setCurrentDocPlugin(std::shared_ptr<IDocPlugin> plugin) { st().plugin = std::move(plugin); }

HiLiters& SharedHiLiters()
{
    if (!st().hiliters)
        st().hiliters = std::make_unique<HiLiters>();
    return *st().hiliters;
}

ITestRunWindows& testRunWindows()
{
    // The fallback is stored like a registered object; a later setTestRunWindows() replaces it,
    // and setting null brings a new one on the next call.
    if (!st().testRun)
        st().testRun = std::make_shared<UnregisteredTestRunWindows>();
    return *st().testRun;
}

IPropertyWindows& propertyWindows()
{
    if (!st().property)
        st().property = std::make_shared<UnregisteredPropertyWindows>();
    return *st().property;
}

IWebToolWindows& webToolWindows()
{
    if (!st().webTools)
        st().webTools = std::make_shared<UnregisteredWebToolWindows>();
    return *st().webTools;
}

std::unique_ptr<IImportExport> newImportExport()
{
    // Calling an empty std::function would throw, so it is tested first. The factory's result is
    // passed on unchecked, so a factory that returns null gives the caller null.
    if (st().importExport)
        return st().importExport();
    return std::make_unique<ImportExportAdapter>();
}

std::unique_ptr<IEnvConfig> newEnvConfig()
{
    if (st().envConfig)
        return st().envConfig();
    return std::make_unique<EnvConfigAdapter>();
}

// Overwriting the slot destroys the old object if nobody else holds it, and references taken from
// the getter then dangle.
void setTestRunWindows(std::shared_ptr<ITestRunWindows> w) { st().testRun = std::move(w); }
void setPropertyWindows(std::shared_ptr<IPropertyWindows> w) { st().property = std::move(w); }
void setWebToolWindows(std::shared_ptr<IWebToolWindows> w) { st().webTools = std::move(w); }
void setImportExportFactory(std::function<std::unique_ptr<IImportExport>()> f) { st().importExport = std::move(f); }
void setEnvConfigFactory(std::function<std::unique_ptr<IEnvConfig>()> f) { st().envConfig = std::move(f); }

// Assigning a fresh State empties all seven members at once, so a member added to State later is
// reset without a change here.
void reset() { st() = State(); }

}  // namespace EditorGlobals
