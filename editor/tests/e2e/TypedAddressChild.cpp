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
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>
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

// Types text into the address box, replacing what it shows or, with
// `onTheEnd`, after it (the caret taken to the end with the End key).
void type(Browser& window, const QString& address, bool onTheEnd = false)
{
    QLineEdit* edit = window.urlCombo()->lineEdit();
    QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, edit->rect().center());
    QTest::keyClick(edit, onTheEnd ? Qt::Key_End : Qt::Key_A, onTheEnd ? Qt::NoModifier : Qt::ControlModifier);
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
            // What a window over the editor's shows, in one line.
            const auto boxText = [](QWidget* w) {
                QStringList texts{w->windowTitle()};
                for (const QLabel* label : w->findChildren<QLabel*>())
                    texts << label->text();
                for (const QTextEdit* edit : w->findChildren<QTextEdit*>())
                    texts << edit->toPlainText();
                for (const QPlainTextEdit* edit : w->findChildren<QPlainTextEdit*>())
                    texts << edit->toPlainText();
                return texts.join(QStringLiteral(" | ")).replace(u'\n', QLatin1String(" | "));
            };
            if (QWidget* w = QApplication::activeModalWidget()) {
                // The boxes the appended text raises say what they show.
                say((script->stage <= 1 ? QStringLiteral("box ") : QStringLiteral("window ") + w->objectName() + u' ')
                    + boxText(w));
                w->close();
                return;
            }
            if (script->stage == 1) {
                for (QWidget* w : QApplication::topLevelWidgets()) {
                    if (w->isVisible() && w != window.window() && !w->windowTitle().isEmpty()) {
                        say(QStringLiteral("box ") + boxText(w));
                        w->close();
                    }
                }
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
                // An address typed onto the end of the start page's local
                // path: read as a file, which is not there.
                say(QStringLiteral("box-before ") + window.urlCombo()->currentText());
                script->ticks = 0;
                type(window, QStringLiteral("alice:Hunter2pw@127.0.0.1:8616/http.html"), true);
                break;
            case 1:
                if (script->ticks < 40)  // 2 s for the box and the strip to say it
                    return;
                say(QStringLiteral("appended ") + window.urlCombo()->currentText());
                say(QStringLiteral("appended-status ") + window.window()->findChild<QLabel*>(QStringLiteral("pnlIEStatus"))->text());
                say(QStringLiteral("appended-pane ") + window.selPane().Text().section(QStringLiteral("\r\n"), 0, 0));
                say(QStringLiteral("appended-title ") + window.window()->windowTitle());
                type(window, QStringLiteral("  site.test/list.asp?page=1 "));
                break;
            case 2:
                if (!shown(QStringLiteral("/list.asp?page=1")))
                    return;
                type(window, QStringLiteral("bücher.test/p"));
                break;
            case 3:
                if (!shown(QStringLiteral("/p")))
                    return;
                script->ticks = 0;
                type(window, QStringLiteral("intranet:8080/p"));
                break;
            case 4:
                if (script->ticks < 30)  // 1.5 s for anything that would load
                    return;
                say(QStringLiteral("refused ") + window.window()->findChild<QLabel*>(QStringLiteral("pnlIEStatus"))->text());
                say(QStringLiteral("pane ") + window.selPane().Text().section(QStringLiteral("\r\n"), 0, 0));
                say(QStringLiteral("still ") + location);
                script->ticks = 0;
                // Read as the scheme "alice": refused, its password unshown.
                type(window, QStringLiteral("alice:Hunter2pw@127.0.0.1:8616/http.html"));
                break;
            case 5:
                if (script->ticks < 30)
                    return;
                say(QStringLiteral("refused ") + window.window()->findChild<QLabel*>(QStringLiteral("pnlIEStatus"))->text());
                say(QStringLiteral("pane ") + window.selPane().Text().section(QStringLiteral("\r\n"), 0, 0));
                type(window, QStringLiteral("http://bob:Zq7hunter2@site.test/ui2"));
                break;
            case 6:
                if (!shown(QStringLiteral("/ui2")))
                    return;
                showsEverything();
                type(window, QStringLiteral("site.test/list.asp?page=1"));
                break;
            case 7: {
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
            case 8:
                if (!shown(QStringLiteral("/ui2")))
                    return;
                showsEverything();
                type(window, QStringLiteral(" 127.0.0.1:%1/codecs.html").arg(qEnvironmentVariable("GM_CHILD_LOOPBACK_PORT")));
                break;
            case 9:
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
