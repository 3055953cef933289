// The editor program's shared state: the current document plug-in, the
// highlighting rules, and the windows of other libraries the editor opens
// (registered by main(), replaced by recording fakes in tests). GUI thread only.
#pragma once

#include <functional>
#include <memory>

class HiLiters;
class IDocPlugin;
class IEnvConfig;
class IImportExport;
class IPropertyWindows;
class ITestRunWindows;
class IWebToolWindows;

namespace EditorGlobals {

std::shared_ptr<IDocPlugin> CurrentDocPlugin();
void setCurrentDocPlugin(std::shared_ptr<IDocPlugin> plugin);

// Created empty on first use; reset() drops it.
HiLiters& SharedHiLiters();

ITestRunWindows& testRunWindows();
IPropertyWindows& propertyWindows();
IWebToolWindows& webToolWindows();
// A new import/export object per operation.
std::unique_ptr<IImportExport> newImportExport();
std::unique_ptr<IEnvConfig> newEnvConfig();

// Registration; an empty value restores the unregistered fallback (test
// runs and web tools raise, property windows do nothing).
void setTestRunWindows(std::shared_ptr<ITestRunWindows> w);
void setPropertyWindows(std::shared_ptr<IPropertyWindows> w);
void setWebToolWindows(std::shared_ptr<IWebToolWindows> w);
void setImportExportFactory(std::function<std::unique_ptr<IImportExport>()> f);
void setEnvConfigFactory(std::function<std::unique_ptr<IEnvConfig>()> f);

// Drops the plug-in, the rules and every registration (tests).
void reset();

}  // namespace EditorGlobals
