#include "editor/testrun/TestRunWindows.h"

#include "editor/shell/IEditorHost.h"
#include "editor/testrun/frmDPageProgress.h"
#include "editor/testrun/SQLEditor.h"
#include "editor/testrun/frmDisplayTbl.h"

void TestRunWindows::runProgress(const ProgressRequest& request, QWidget* owner)
{
    // Heap-allocated and deleted after exec(): handlers of the run may still
    // be on the stack when the window closes itself.
    auto* w = new frmDPageProgress(owner);
    w->setDatapage(request.Datapage);
    w->setIsRealExtraction(request.IsRealExtraction);
    w->setStatusText(request.StatusText);
    w->setDebugger(request.Debugger);
    w->setUniqueTblPrefix(request.UniqueTblPrefix);
    w->setExtractionCnStr(request.ExtractionCnStr);
    w->setUnattended(request.Unattended);
    w->exec();
    delete w;
}

void TestRunWindows::showResult(const ResultRequest& request, IEditorHost& host)
{
    auto* w = new frmDisplayTbl(request.TblEnt, request.ExtractFrom, request.Debugger, request.Store, &host,
                                host.editorWindow());
    w->load();
    w->show();
}

void TestRunWindows::showSqlEditor(QWidget* owner)
{
    SQLEditor::showShared(owner);
}
