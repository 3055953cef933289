// The program that the locked-workbook test runs as a child process: the
// editor exactly as Orlenkit runs it (EditorStart::runProgram) on the sample
// datapage, whose dataset is sent to the workbook GM_CHILD_BOOK, which
// another program holds open (its lock file beside it). Driven with the
// mouse as a person does it: Datapage > Extract To Database chosen from the
// menu bar, then the automated run over GM_CHILD_PAGES (addresses, one a
// line) from Tools > Basic Automation Wizard.
// Standard output: "window <name>" for any window that came up and waited
// for the user (closed at once), "extract: <line>" for the pane's newest line
// after Extract To Database (and "the pane holds the page's markup" if it
// does), "pane: <line>" for the run's lines, newest first, then "done".
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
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
#include "tests/support/WorkbookCnStr.h"

namespace {

void say(const QString& line)
{
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

QString bare(QString text)
{
    return text.remove(u'&').section(u'\t', 0, 0).trimmed();
}

// The window that waits for the user, if any: a modal window other than a
// progress window at work, or the error window.
QWidget* waitingWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == QLatin1String("frmShowError"))
            return w;
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible())
        return nullptr;
    if (modal->objectName() == QLatin1String("frmDPageProgress")) {
        auto* ok = modal->findChild<QPushButton*>(QStringLiteral("cmdOK"));
        return ok && ok->isVisible() ? modal : nullptr;
    }
    return modal;
}

// A menu command chosen with the mouse: the menu bar's caption clicked, then
// the item's, each once it is on screen.
void choose(QMainWindow* main, const QString& top, const QString& item)
{
    QMenuBar* bar = main->menuBar();
    for (QAction* a : bar->actions()) {
        if (bare(a->text()) != top || !a->menu())
            continue;
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(a).center());
        QPointer<QMenu> menu(a->menu());
        auto* poll = new QTimer(main);
        poll->setInterval(50);
        QObject::connect(poll, &QTimer::timeout, main, [menu, item, poll] {
            if (!menu || !menu->isVisible())
                return;
            poll->deleteLater();
            for (QAction* i : menu->actions())
                if (bare(i->text()) == item && i->isVisible() && i->isEnabled()) {
                    const QPoint at = menu->actionGeometry(i).center();
                    QTest::mouseMove(menu, at);
                    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, at);
                    return;
                }
            say(QStringLiteral("no menu item ") + item);
        });
        poll->start();
        return;
    }
    say(QStringLiteral("no menu ") + top);
}

}  // namespace

int main(int argc, char** argv)
{
    return EditorStart::runProgram(argc, argv, [](Browser& window) {
        EditorGlobals::setWebToolWindows(std::make_shared<ListedAddresses>(
            qEnvironmentVariable("GM_CHILD_PAGES").split(u'\n', Qt::SkipEmptyParts)));
        const QString book = qEnvironmentVariable("GM_CHILD_BOOK");
        auto* step = new QTimer(&window);
        auto* stage = new int(0);
        QObject::connect(step, &QTimer::destroyed, [stage] { delete stage; });
        step->setInterval(50);
        QObject::connect(step, &QTimer::timeout, &window, [&window, step, stage, book] {
            CBrowserHelper* const helper = window.Helper();
            auto* main = qobject_cast<QMainWindow*>(window.window());
            const QString pane = window.selPane().Text();
            if (QWidget* w = waitingWindow()) {
                say(QStringLiteral("window ") + w->objectName());
                w->close();
            }
            switch (*stage) {
            case 0: {  // the datapage open on its sample page, sent to the held workbook
                if (!helper->IsPageComplete() || !helper->HasActiveDPage() || !main)
                    return;
                auto dpage = EditorGlobals::CurrentDocPlugin()->ActiveDPage();
                dpage->Entities()->Item(Variant(qint32(1)))->setDBConnStr(workbookCnStr(book));
                dpage->SaveAll();
                window.selPane().setText(QString());
                *stage = 1;
                choose(main, QStringLiteral("Datapage"), QStringLiteral("Extract To Database"));
                return;
            }
            case 1: {  // its outcome said: then the automated run
                if (pane.isEmpty() || QApplication::activeModalWidget())
                    return;
                say(QStringLiteral("extract: ") + pane.section(QStringLiteral("\r\n"), 0, 0));
                if (pane.contains(QLatin1String("<html"), Qt::CaseInsensitive)
                    || pane.contains(QLatin1String("<table"), Qt::CaseInsensitive))
                    say(QStringLiteral("the pane holds the page's markup"));
                *stage = 2;
                choose(main, QStringLiteral("Tools"), QStringLiteral("Basic Automation Wizard"));
                return;
            }
            case 2: {  // the run over: its lines
                if (!pane.startsWith(QStringLiteral("Automation ")))
                    return;
                for (const QString& line : pane.split(QStringLiteral("\r\n")).mid(0, 8))
                    say(QStringLiteral("pane: ") + line);
                step->stop();
                say(QStringLiteral("done"));
                if (!qEnvironmentVariableIsSet("GM_CHILD_STAY"))  // set: left up to be looked at
                    QTimer::singleShot(0, &window, [&window] { window.window()->close(); });
                return;
            }
            }
        });
        step->start();
    });
}
