// The editor's start routine: environment set-up (first run with the sample
// packages, or the rules database's start), the command line, the editor
// window and its first task; the usage box; the editor-state text of error
// reports; closing every window at the end.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class Browser;
class IBrowserView;

namespace modMain {

inline const QString kUsageTitle = QStringLiteral("Orlenkit");
QString usageText();

// Runs the start routine over the arguments (without the program path); the
// view factory makes the window's browser. Returns the shown window, or
// nullptr when none was created (usage box, failed set-up). The caller owns it.
Browser* Main(const QStringList& arguments, const std::function<IBrowserView*()>& makeView);
void ShowCmdLineHelp();
// Imports every ".tpk" of the samples folder in name order regardless of
// case; each failure is reported.
void ImportSamplePkgs();
// " DPage Url: ..." etc.; "" with no plug-in and no editor window.
QString GetEditorStateInfo();
// The window GetEditorStateInfo reads; set by Main.
void setEditorWindow(Browser* window);

}  // namespace modMain

namespace modUnloadApp {

// Closes every window open when the call begins, each once; failures are skipped.
void UnloadApp();

}  // namespace modUnloadApp
