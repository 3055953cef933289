// The program that the end-of-program test runs as a child process: the
// editor exactly as Orlenkit runs it (EditorStart::runProgram), driven from
// inside by its own commands, as a person would click them. An automated run
// over two addresses (GM_CHILD_PAGE, a page of the datapage's table, then
// GM_CHILD_SLOW, a page that does not answer) is started, paused once the
// first page is extracted, started again from its first address, and the
// window is closed while the second address loads. "closing" on standard
// output marks the close; the parent reads the exit status.
#include <QMainWindow>
#include <QTimer>
#include <cstdio>

#include "editor/app/EditorStart.h"
#include "editor/shell/Browser.h"
#include "editor/shell/CBrowserHelper.h"
#include "editor/shell/EditorGlobals.h"
#include "editor/shell/IBrowserView.h"
#include "editor/shell/RichPane.h"
#include "editor/tests/e2e/ListedAddresses.h"

namespace {

void say(const char* line)
{
    std::fprintf(stdout, "%s\n", line);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    return EditorStart::runProgram(argc, argv, [](Browser& window) {
        EditorGlobals::setWebToolWindows(std::make_shared<ListedAddresses>(
            QStringList{qEnvironmentVariable("GM_CHILD_PAGE"), qEnvironmentVariable("GM_CHILD_SLOW")}));
        const QString page = qEnvironmentVariable("GM_CHILD_PAGE");
        const QString slow = qEnvironmentVariable("GM_CHILD_SLOW");
        auto* step = new QTimer(&window);
        auto* stage = new int(0);
        QObject::connect(step, &QTimer::destroyed, [stage] { delete stage; });
        step->setInterval(50);
        QObject::connect(step, &QTimer::timeout, &window, [&window, step, stage, page, slow] {
            CBrowserHelper* const helper = window.Helper();
            const QString pane = window.selPane().Text();
            switch (*stage) {
            case 0:  // the datapage open on its sample page: the run starts
                if (!helper->IsPageComplete() || !helper->HasActiveDPage())
                    return;
                say("starting");
                window.toolClick(QStringLiteral("ID_AutomationWizard"));
                *stage = 1;
                return;
            case 1:  // the first page extracted: paused, then the same list again
                if (!pane.contains(page + QStringLiteral(" Extraction Complete.")))
                    return;
                window.toolClick(QStringLiteral("ID_Pause"));
                say(helper->isPaused() ? "paused" : "not paused");
                window.toolClick(QStringLiteral("ID_AutomationWizard"));
                *stage = 2;
                return;
            case 2:  // the run started again (its log starts afresh), its first page
                     // extracted, the second address loading: the window closes
                if (!pane.contains(page + QStringLiteral(" Extraction Complete.")) ||
                    !pane.contains(QStringLiteral("Navigating to ") + slow) || !window.browser().isLoading())
                    return;
                say("closing");
                step->stop();
                window.window()->close();
                return;
            }
        });
        step->start();
    });
}
