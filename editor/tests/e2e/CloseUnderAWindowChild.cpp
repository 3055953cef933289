// The program that the close-button test runs as a child process: the editor
// exactly as Orlenkit runs it (EditorStart::runProgram), driven from inside by
// its own commands, as a person would click them. GM_CHILD_CASE says which
// window is up when the test presses the editor window's close button:
//   held   -- first an automated run over GM_CHILD_PAGES (addresses, one a
//             line) into the workbook GM_CHILD_BOOK, whose folder turns into a
//             file once the first page is extracted; its pane's lines are
//             written out once it ends. Then, the folder back, Extract To
//             Database into that store, whose folder turns into a file again
//             once the extraction is under way: the progress window that says
//             the rows it did not store.
//   dialog -- Help > About.
// Standard output: "waiting on <window>" for any window that held up the run,
// "pane: <line>" for the run's lines, newest first, then "up <window>
// <editor window id>" once the window is up.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <memory>

#include "editor/app/EditorStart.h"
#include "editor/shell/Browser.h"
#include "editor/shell/CBrowserHelper.h"
#include "editor/shell/EditorGlobals.h"
#include "editor/shell/RichPane.h"
#include "editor/tests/e2e/ListedAddresses.h"
#include "shared/design/IDocPlugin.h"
#include "shared/design/UI_DataPage.h"
#include "shared/design/UI_Entities.h"
#include "shared/design/UI_Entity.h"
#include "shared/model/DataPage.h"
#include "tests/support/WorkbookCnStr.h"

namespace {

void say(const QString& line)
{
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// The window that waits for the user, if any: a modal window other than a
// progress window at work.
QWidget* waitingWindow()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible())
        return nullptr;
    if (modal->objectName() == QLatin1String("frmDPageProgress")) {
        auto* ok = modal->findChild<QPushButton*>(QStringLiteral("cmdOK"));
        return ok && ok->isVisible() ? modal : nullptr;
    }
    return modal;
}

}  // namespace

int main(int argc, char** argv)
{
    return EditorStart::runProgram(argc, argv, [](Browser& window) {
        EditorGlobals::setWebToolWindows(std::make_shared<ListedAddresses>(
            qEnvironmentVariable("GM_CHILD_PAGES").split(u'\n', Qt::SkipEmptyParts)));
        const bool held = qEnvironmentVariable("GM_CHILD_CASE") == QLatin1String("held");
        const QString book = qEnvironmentVariable("GM_CHILD_BOOK");
        const QString first = qEnvironmentVariable("GM_CHILD_PAGES").section(u'\n', 0, 0);
        auto* step = new QTimer(&window);
        auto* stage = new int(0);
        QObject::connect(step, &QTimer::destroyed, [stage] { delete stage; });
        step->setInterval(50);
        QObject::connect(step, &QTimer::timeout, &window, [&window, step, stage, held, book, first] {
            CBrowserHelper* const helper = window.Helper();
            const QString pane = window.selPane().Text();
            if (*stage == 1 || *stage == 2) {
                if (QWidget* w = waitingWindow()) {
                    say(QStringLiteral("waiting on ") + w->objectName());
                    w->close();
                }
            }
            switch (*stage) {
            case 0: {  // the datapage open on its sample page
                if (!helper->IsPageComplete() || !helper->HasActiveDPage())
                    return;
                if (!held) {
                    *stage = 3;
                    QTimer::singleShot(0, &window, [&window] { window.toolClick(QStringLiteral("ID_About")); });
                    return;
                }
                auto dpage = EditorGlobals::CurrentDocPlugin()->ActiveDPage();
                dpage->Entities()->Item(Variant(qint32(1)))->setDBConnStr(workbookCnStr(book));
                dpage->SaveAll();
                window.toolClick(QStringLiteral("ID_AutomationWizard"));
                *stage = 1;
                return;
            }
            case 1: {  // the first page stored: the workbook's folder turns into a file
                if (!pane.contains(first + QStringLiteral(" Extraction Complete.")))
                    return;
                const QString folder = QFileInfo(book).path();
                QFile blocker(folder);
                if (!QDir().rename(folder, folder + QStringLiteral(".moved")) || !blocker.open(QIODevice::WriteOnly))
                    say(QStringLiteral("the store could not be broken"));
                *stage = 2;
                return;
            }
            case 2: {  // the run over: its lines; then Extract To Database into the
                       // store mended, which breaks again once the extraction is under way
                if (!pane.startsWith(QStringLiteral("Automation ")))
                    return;
                for (const QString& line : pane.split(QStringLiteral("\r\n")).mid(0, 12))
                    say(QStringLiteral("pane: ") + line);
                const QString folder = QFileInfo(book).path();
                if (!QFile::remove(folder) || !QDir().rename(folder + QStringLiteral(".moved"), folder))
                    say(QStringLiteral("the store could not be mended"));
                auto run = EditorGlobals::CurrentDocPlugin()->ActiveDPage()->DataPage();
                auto broken = std::make_shared<bool>(false);
                QObject::connect(run.get(), &DataPage::OnProgressChange, &window, [broken, folder](qint32, qint32) {
                    if (*broken)
                        return;
                    *broken = true;
                    QFile blocker(folder);
                    if (!QDir().rename(folder, folder + QStringLiteral(".moved")) || !blocker.open(QIODevice::WriteOnly))
                        say(QStringLiteral("the store could not be broken"));
                });
                *stage = 3;
                QTimer::singleShot(0, &window, [&window] { window.toolClick(QStringLiteral("ID_ExtractToDatabase")); });
                return;
            }
            case 3: {  // the window up: the test presses the close button
                QWidget* up = waitingWindow();
                if (!up)
                    return;
                step->stop();
                say(QStringLiteral("up %1 %2").arg(up->objectName()).arg(window.window()->windowHandle()->winId()));
                return;
            }
            }
        });
        step->start();
    });
}
