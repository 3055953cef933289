// The program that the typed-address test runs as a child process: the
// editor exactly as Orlenkit runs it (EditorStart::runProgram), its browser
// and its own reads going through the proxy GM_CHILD_PROXY ("127.0.0.1:<port>";
// the browser's is given on its command line by the test). Addresses are typed
// into the address box with the keyboard, one at a time, each followed by
// Enter, as a person types them:
//   "  site.test/list.asp?page=1 ", "bücher.test/p", "intranet:8080/p",
//   "alice:Hunter2pw@127.0.0.1:8616/http.html",
//   "http://bob:Zq7hunter2@site.test/ui2", "site.test/list.asp?page=1", the
//   address the box's list shows for the page with the password, then
//   " 127.0.0.1:<GM_CHILD_LOOPBACK_PORT>/codecs.html" as people paste it.
// Standard output: "loaded <address>" and "failure <reason>" for each page
// shown, "refused <status strip>" and "pane <newest line>" for each address
// that cannot be read, "shows <text>" for every text the window shows or
// stores of its addresses after a page with a password, "window <name>" for
// any window that waited for the user (closed at once), then "done".
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QTest>
#include <QTimer>
#include <cstdio>

#include "editor/app/EditorStart.h"
#include "editor/shell/AddressHistory.h"
#include "editor/shell/Browser.h"
#include "editor/shell/CBrowserHelper.h"
#include "editor/shell/IBrowserView.h"
#include "editor/shell/RichPane.h"
#include "platform/http/HttpSettings.h"
#include "shared/design/DocHandle.h"

namespace {

void say(const QString& line)
{
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

void type(Browser& window, const QString& address)
{
    QLineEdit* edit = window.urlCombo()->lineEdit();
    QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, edit->rect().center());
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    // A key per character; one past ASCII as a keyboard layout that has it
    // sends it (its key code and its text).
    for (const QChar c : address) {
        if (c.unicode() < 0x80)
            QTest::keyClick(edit, char(c.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key(c.toUpper().unicode()), QString(c), Qt::NoModifier);
    }
    QTest::keyClick(edit, Qt::Key_Return);
}

struct Script {
    int stage = 0;
    int ticks = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    return EditorStart::runProgram(argc, argv, [](Browser& window) {
        http::httpSettings().proxy = qEnvironmentVariable("GM_CHILD_PROXY");
        auto* step = new QTimer(&window);
        auto* script = new Script;
        QObject::connect(step, &QTimer::destroyed, [script] { delete script; });
        step->setInterval(50);
        QObject::connect(step, &QTimer::timeout, &window, [&window, step, script] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                say(QStringLiteral("window ") + w->objectName());
                w->close();
                return;
            }
            CBrowserHelper* const helper = window.Helper();
            const QString location = window.browser().LocationURL();
            const auto shown = [&](const QString& tail) {
                if (!helper->IsPageComplete() || !location.endsWith(tail) || window.browser().isLoading())
                    return false;
                say(QStringLiteral("loaded ") + location);
                const auto doc = window.browser().Document();
                say(QStringLiteral("failure ") + (doc ? doc->failure() : QStringLiteral("no document")));
                return true;
            };
            const auto showsEverything = [&] {
                QStringList texts{window.urlCombo()->currentText(),
                                  window.window()->findChild<QLabel*>(QStringLiteral("pnlIEStatus"))->text(),
                                  window.selPane().Text(), window.window()->windowTitle()};
                for (int i = 0; i < window.urlCombo()->count(); ++i)
                    texts << window.urlCombo()->itemText(i);
                texts << AddressHistory::read();
                for (const QString& t : texts)
                    say(QStringLiteral("shows ") + QString(t).replace(QLatin1String("\r\n"), QLatin1String(" | ")));
            };
            ++script->ticks;
            switch (script->stage) {
            case 0:
                if (!helper->IsPageComplete() || script->ticks < 20)
                    return;
                type(window, QStringLiteral("  site.test/list.asp?page=1 "));
                break;
            case 1:
                if (!shown(QStringLiteral("/list.asp?page=1")))
                    return;
                type(window, QStringLiteral("bücher.test/p"));
                break;
            case 2:
                if (!shown(QStringLiteral("/p")))
                    return;
                script->ticks = 0;
                type(window, QStringLiteral("intranet:8080/p"));
                break;
            case 3:
                if (script->ticks < 30)  // 1.5 s for anything that would load
                    return;
                say(QStringLiteral("refused ") + window.window()->findChild<QLabel*>(QStringLiteral("pnlIEStatus"))->text());
                say(QStringLiteral("pane ") + window.selPane().Text().section(QStringLiteral("\r\n"), 0, 0));
                say(QStringLiteral("still ") + location);
                script->ticks = 0;
                // Read as the scheme "alice": refused, its password unshown.
                type(window, QStringLiteral("alice:Hunter2pw@127.0.0.1:8616/http.html"));
                break;
            case 4:
                if (script->ticks < 30)
                    return;
                say(QStringLiteral("refused ") + window.window()->findChild<QLabel*>(QStringLiteral("pnlIEStatus"))->text());
                say(QStringLiteral("pane ") + window.selPane().Text().section(QStringLiteral("\r\n"), 0, 0));
                type(window, QStringLiteral("http://bob:Zq7hunter2@site.test/ui2"));
                break;
            case 5:
                if (!shown(QStringLiteral("/ui2")))
                    return;
                showsEverything();
                type(window, QStringLiteral("site.test/list.asp?page=1"));
                break;
            case 6: {
                if (!shown(QStringLiteral("/list.asp?page=1")))
                    return;
                QString back;
                for (int i = 0; i < window.urlCombo()->count(); ++i)
                    if (window.urlCombo()->itemText(i).endsWith(QLatin1String("/ui2")))
                        back = window.urlCombo()->itemText(i);
                say(QStringLiteral("back ") + back);
                type(window, back);
                break;
            }
            case 7:
                if (!shown(QStringLiteral("/ui2")))
                    return;
                showsEverything();
                type(window, QStringLiteral(" 127.0.0.1:%1/codecs.html").arg(qEnvironmentVariable("GM_CHILD_LOOPBACK_PORT")));
                break;
            case 8:
                if (!shown(QStringLiteral("/codecs.html")))
                    return;
                step->stop();
                say(QStringLiteral("done"));
                if (!qEnvironmentVariableIsSet("GM_CHILD_STAY"))  // set: left up to be looked at
                    QTimer::singleShot(0, &window, [&window] { window.window()->close(); });
                return;
            }
            ++script->stage;
        });
        step->start();
    });
}
