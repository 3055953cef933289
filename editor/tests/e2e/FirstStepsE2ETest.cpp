// The editor as a newcomer meets it: started as the program starts (the real
// property windows, row-count window, wizard pane, message boxes and result
// windows), then Help > Glenmarrow Help > First steps followed step by step
// with a person's input only: mouse drags in the page sent to the web view's
// focus proxy at the on-screen places of the first and last characters, and
// clicks and keys on menus and widgets. A step that cannot be done that way
// fails the test. Runs under its own X server.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSlider>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QToolBar>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <algorithm>
#include <functional>

#include <signal.h>
#include <sys/types.h>
#include <xcb/xcb.h>

#include <cstdlib>

#include "editor/app/EditorStart.h"
#include "editor/browser/BrowserPage.h"
#include "editor/browser/WebEngineBrowser.h"
#include "editor/shell/Browser.h"
#include "editor/shell/CBrowserHelper.h"
#include "editor/shell/EditorGlobals.h"
#include "editor/shell/RichPane.h"
#include "editor/shell/TreeCtrl.h"
#include "editor/testrun/HotLink.h"
#include "editor/wizards/frmDPageWizPane.h"
#include "impexp/KestrovaImpExp.h"
#include "impexp/samples/SampleBookList.h"
#include "platform/html/HtmlDocument.h"
#include "platform/paths/Paths.h"
#include "platform/pump/EventPump.h"
#include "platform/workbook/Workbook.h"
#include "shared/design/DocHandle.h"
#include "shared/design/IDocPlugin.h"
#include "shared/design/UI_Attrib.h"
#include "shared/design/UI_Attributes.h"
#include "shared/design/UI_DataPage.h"
#include "shared/design/UI_Entity.h"
#include "shared/design/TestRunStore.h"
#include "shared/rulesdb/Settings.h"
#include "tests/support/FileBytes.h"
#include "tests/support/OpenpyxlReader.h"
#include "tests/support/OpenpyxlScript.h"
#include "tests/support/RulesDbFixture.h"
#include "tests/support/editor/TopLevelWindows.h"
#include "tests/support/net/ScriptedHttpServer.h"

namespace {

bool waitFor(const std::function<bool()>& done, int ms = 20000) { return pump::EventPump::instance().waitFor(ms, done); }

void settle(int ms) { pump::EventPump::instance().waitFor(ms, [] { return false; }); }

QString bare(QString caption) { return caption.remove(QLatin1Char('&')); }

// The help's steps as the program ships them, one text per list item: those
// of the page `file`, or with `section` those of the first list after the
// heading of that id.
QStringList helpSteps(const QString& file = QStringLiteral("first-steps.html"), const QString& section = QString())
{
    QFile f(paths::resourceRoot() + QStringLiteral("/help/") + file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QString html = QString::fromUtf8(f.readAll());
    if (!section.isEmpty()) {
        const qsizetype from = html.indexOf(QStringLiteral("id=\"%1\"").arg(section));
        const qsizetype to = from < 0 ? -1 : html.indexOf(QLatin1String("</ol>"), from);
        html = to < 0 ? QString() : html.mid(from, to - from);
    }
    QStringList steps;
    for (qsizetype at = html.indexOf(QLatin1String("<li>")); at >= 0; at = html.indexOf(QLatin1String("<li>"), at + 1)) {
        const qsizetype end = html.indexOf(QLatin1String("</li>"), at);
        QString step = html.mid(at + 4, end - at - 4);
        step.replace(QRegularExpression(QStringLiteral("<[^>]*>")), QString());
        step.replace(QLatin1String("&gt;"), QLatin1String(">")).replace(QLatin1String("&amp;"), QLatin1String("&"));
        steps << step.simplified();
    }
    return steps;
}

// Answers the windows the program opens on top of the editor, as a person
// would: every 40 ms it looks at the active modal window (and the modeless
// windows it is told of) and hands it to the handler for its object name
// or class. A handler only looks and posts its clicks, so a window it opens
// in turn is answered too. Windows nobody expects are recorded and closed.
class Hands : public QObject {
public:
    using Handler = std::function<void(QWidget*)>;
    Hands()
    {
        timer_.setInterval(40);
        connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
        timer_.start();
    }
    void on(const QString& name, Handler h) { handlers_[name] = std::move(h); }
    QStringList seen;
    QStringList unexpected;

    // A click posted to the event loop: it may open a modal window.
    static void post(std::function<void()> f) { QTimer::singleShot(0, qApp, std::move(f)); }

private:
    void tick()
    {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible())
            return;
        QString name = w->objectName();
        if (qobject_cast<QMessageBox*>(w))
            name = QStringLiteral("QMessageBox");
        if (w != last_) {
            last_ = w;
            seen << name;
        }
        if (busy_.contains(w))
            return;
        auto it = handlers_.find(name);
        if (it == handlers_.end()) {
            QString text = name;
            if (auto* box = qobject_cast<QMessageBox*>(w))
                text += QStringLiteral(": ") + box->text();
            unexpected << text;
            busy_ << w;
            post([w = QPointer<QWidget>(w)] {
                if (w)
                    w->close();
            });
            return;
        }
        // One handler run at a time per window; it clears the mark when done.
        busy_ << w;
        QPointer<QWidget> guard(w);
        post([this, guard, h = it->second] {
            if (!guard)
                return;
            h(guard);
            busy_.removeAll(guard.data());
        });
    }

    QTimer timer_;
    QPointer<QWidget> last_;
    // Guarded: a window that went is never mistaken for a new one made at its address.
    QList<QPointer<QWidget>> busy_;
    std::map<QString, Handler> handlers_;
};

void click(QWidget* w, QPoint at = QPoint(-1, -1))
{
    ASSERT_TRUE(w && w->isVisible() && w->isEnabled()) << (w ? w->objectName().toStdString() : "null");
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at.x() < 0 ? w->rect().center() : at);
}

// The middle of a check box's box, where a person clicks it.
QPoint checkBoxIndicator(QCheckBox* box)
{
    QStyleOptionButton opt;
    opt.initFrom(box);
    opt.text = box->text();
    return box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, box).center();
}

// Where a key typed now goes in a window: its focus widget (the window need
// not be the active one under a display without a window manager).
QWidget* focusIn(QWidget* window)
{
    QWidget* focus = QApplication::focusWidget();
    return focus && focus->window() == window->window() ? focus : window->window()->focusWidget();
}

// Clicks the first visible, enabled link of a step wizard with one of the captions.
bool clickLink(QWidget* wizard, const QStringList& captions)
{
    for (HotLink* l : wizard->findChildren<HotLink*>())
        if (l->isVisible())
    for (const QString& caption : captions)
        for (HotLink* l : wizard->findChildren<HotLink*>())
            if (l->isVisible() && l->isEnabled() && l->caption() == caption) {
                QTest::mouseClick(l, Qt::LeftButton, Qt::NoModifier, l->rect().center());
                return true;
            }
    return false;
}

// A field dragged over in the page, from the first character of `from` to
// the last of `to`; a non-empty endTag is what the field's End Tag must
// start with once the wizard's slider has moved it there.
struct FieldDrag {
    FieldDrag(QString from, QString to, QString endTag = QString())
        : from(std::move(from)), to(std::move(to)), endTag(std::move(endTag))
    {
    }
    QString from;
    QString to;
    QString endTag;
};

class FirstStepsE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite() { KestrovaImpExp::initialise(); }

    void SetUp() override
    {
        ASSERT_TRUE(work.isValid());
        Settings().PutOption(QStringLiteral("TemplatePath"), Variant(work.path() + QStringLiteral("/templates/")),
                             Settings::DataType::Str);
        QDir().mkpath(work.path() + QStringLiteral("/templates"));
        hands.on(QStringLiteral("frmShowError"), [this](QWidget* w) {
            errors << w->findChildren<QWidget*>().size();
            w->close();
        });
        // Every property wizard is taken through with its defaults (the
        // field's End Tag moved where a test seeks one).
        hands.on(QStringLiteral("frmDPagePropsWiz"), [](QWidget* w) { clickLink(w, {"Finish", "Next>", "Next >"}); });
        hands.on(QStringLiteral("frmNewFieldWiz"), [this](QWidget* w) { fieldWizard(w); });
        hands.on(QStringLiteral("frmiTblPropsWiz"), [this](QWidget* w) { datasetWizard(w); });
        // The test run's progress window closes itself when the run ends.
        hands.on(QStringLiteral("frmDPageProgress"), [](QWidget*) {});
        start = std::make_unique<EditorStart>(QStringList{}, [this] { return view = new WebEngineBrowser(); });
        ASSERT_TRUE(start->window() && view);
        editor = start->window();
        editor->window()->resize(1200, 900);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor->window()));
        ASSERT_TRUE(waitFor([&] { return editor->Helper()->IsPageComplete(); }));
    }

    void TearDown() override
    {
        // A result window owns windows of its own (its debugger's menu):
        // they go with it, and read as null by the time the walk reaches them.
        for (const QPointer<QWidget>& w : topLevelWindows())
            if (w && w->objectName() == QLatin1String("frmDisplayTbl"))
                delete w.data();
        start.reset();
        TestRunStore::dropAllLeft();
        EXPECT_EQ(hands.unexpected, QStringList());
        EXPECT_EQ(errors.size(), 0);
    }

    // The error window comes up within 5 s saying each of texts; a click on
    // its OK closes it.
    void closeTheErrorWindowSaying(const QStringList& texts)
    {
        QPointer<QWidget> told;
        ASSERT_TRUE(waitFor([&] {
            for (const QPointer<QWidget>& w : topLevelWindows())
                if (w && w->objectName() == QLatin1String("frmShowError") && w->isVisible())
                    told = w;
            return !told.isNull();
        }, 5000)) << "no error window";
        auto* text = told->findChild<QPlainTextEdit*>(QStringLiteral("txtSimpleErr"));
        ASSERT_TRUE(text);
        for (const QString& t : texts)
            EXPECT_TRUE(text->toPlainText().contains(t)) << text->toPlainText().toStdString();
        click(told->findChild<QPushButton*>(QStringLiteral("lnkOK")));
        ASSERT_TRUE(waitFor([&] { return !told || !told->isVisible(); }, 3000));
    }

    // The dataset wizard: its destination step gets the store a person
    // picks (SQLite file, or the workbook the wizard starts with, its path
    // typed), the rest keeps the defaults.
    void datasetWizard(QWidget* w)
    {
        auto* sqlite = w->findChild<QRadioButton*>(QStringLiteral("optAccessDB"));
        auto* file = w->findChild<QLineEdit*>(QStringLiteral("txtExcelFileName"));
        if (!storePath.isEmpty() && sqlite && sqlite->isVisible() && !storeTyped) {
            if (!storeIsWorkbook)
                click(sqlite);
            ASSERT_TRUE(waitFor([&] { return file->isVisible() && file->isEnabled(); }, 3000));
            click(file);
            QWidget* focus = focusIn(w);
            ASSERT_TRUE(focus);
            QTest::keyClick(focus, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(focus, storePath);
            storeTyped = true;
        }
        clickLink(w, {"Finish", "Next>", "Next >"});
    }

    // On the field wizard's tag step, while the End Tag does not start with
    // endTagSought, one move of its slider as a person makes it: a click on
    // the slider's handle (which leaves its value), then the Right key. At
    // most kMostEndTagMoves moves; every other step as with the defaults.
    void fieldWizard(QWidget* w)
    {
        auto* slider = w->findChild<QSlider*>(QStringLiteral("sldEndTagLength"));
        auto* tag = w->findChild<QLabel*>(QStringLiteral("lblEndTagVal"));
        if (!endTagSought.isEmpty() && slider && tag && slider->isVisible() && !tag->text().startsWith(endTagSought) &&
            endTagMoves < kMostEndTagMoves) {
            QStyleOptionSlider opt;
            opt.initFrom(slider);
            opt.orientation = slider->orientation();
            opt.minimum = slider->minimum();
            opt.maximum = slider->maximum();
            opt.sliderPosition = slider->sliderPosition();
            opt.sliderValue = slider->value();
            opt.singleStep = slider->singleStep();
            opt.pageStep = slider->pageStep();
            opt.subControls = QStyle::SC_All;
            const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, slider);
            const int before = slider->value();
            click(slider, handle.center());
            EXPECT_EQ(slider->value(), before) << "a click on the handle moved the slider";
            QWidget* focus = focusIn(w);
            ASSERT_EQ(focus, slider) << "the slider has no focus after a click on its handle";
            endTagsShown << tag->text();
            QTest::keyClick(focus, Qt::Key_Right);
            ++endTagMoves;
            return;
        }
        if (!endTagSought.isEmpty() && slider && tag && slider->isVisible())
            endTagsShown << tag->text();
        if (auto* said = w->findChild<QLabel*>(QStringLiteral("lblNoStartTag")); said && said->isVisible())
            noStartTagSaid << said->text();
        clickLink(w, {"Finish", "Next>", "Next >"});
    }

    // A menu command, chosen with the mouse along its path of captions.
    void choose(const QStringList& path)
    {
        QMenuBar* bar = editor->window()->menuBar();
        QAction* top = nullptr;
        for (QAction* a : bar->actions())
            if (bare(a->text()) == path[0])
                top = a;
        ASSERT_TRUE(top && top->isEnabled()) << path.join(" > ").toStdString() << " is not available";
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(top).center());
        QMenu* menu = top->menu();
        ASSERT_TRUE(waitFor([&] { return menu->isVisible(); }, 3000));
        for (int i = 1; i < path.size(); ++i) {
            QAction* item = nullptr;
            for (QAction* a : menu->actions())
                if (bare(a->text()) == path[i] && a->isVisible())
                    item = a;
            ASSERT_TRUE(item && item->isEnabled()) << path.join(" > ").toStdString() << " is not available";
            const QPoint at = menu->actionGeometry(item).center();
            if (item->menu()) {
                QTest::mouseMove(menu, at);
                QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, at);
                menu = item->menu();
                ASSERT_TRUE(waitFor([&] { return menu->isVisible(); }, 3000));
            } else {
                QPointer<QMenu> m(menu);
                Hands::post([m, at] {
                    if (m)
                        QTest::mouseClick(m, Qt::LeftButton, Qt::NoModifier, at);
                });
                settle(300);
            }
        }
    }

    // A toolbar button, clicked.
    void press(const QString& caption)
    {
        for (QToolBar* bar : editor->window()->findChildren<QToolBar*>())
            for (QAction* a : bar->actions())
                if (bare(a->text()) == caption && bar->widgetForAction(a)) {
                    QWidget* b = bar->widgetForAction(a);
                    ASSERT_TRUE(b->isVisible() && b->isEnabled()) << caption.toStdString() << " is not available";
                    QPointer<QWidget> g(b);
                    Hands::post([g] {
                        if (g)
                            QTest::mouseClick(g, Qt::LeftButton, Qt::NoModifier, g->rect().center());
                    });
                    settle(300);
                    return;
                }
        FAIL() << "no toolbar button " << caption.toStdString();
    }

    // Where the first character of `from` and the last of `to` stand on the
    // screen, in the view's coordinates, read from the page's layout; a
    // `from` out of sight is scrolled to the middle of the view first, as a
    // person scrolls to what they mean to select.
    bool placesOf(const QString& from, const QString& to, QPoint* first, QPoint* last)
    {
        const QString js = QStringLiteral(R"((function (from, to, scope) {
  function find(text, fromEnd, reveal) {
    var root = document.querySelector(scope) || document.body;
    var w = document.createTreeWalker(root, NodeFilter.SHOW_TEXT), n;
    while ((n = w.nextNode())) {
      var at = n.data.indexOf(text);
      if (at >= 0) {
        var r = document.createRange();
        var c = fromEnd ? at + text.length - 1 : at;
        r.setStart(n, c); r.setEnd(n, c + 1);
        var b = r.getBoundingClientRect();
        if (reveal && (b.top < 0 || b.bottom > window.innerHeight)) {
          n.parentElement.scrollIntoView({ block: 'center' });
          b = r.getBoundingClientRect();
        }
        return [b.left, b.top, b.width, b.height];
      }
    }
    return null;
  }
  var a = find(from, false, true), b = find(to, true, false);
  return a && b ? a.concat(b) : null;
})(%1, %2, %3))")
                               .arg(quoted(from), quoted(to), quoted(dragScope));
        QVariant answer;
        bool done = false;
        // A world of its own: the page's and the editor's scripts stay untouched.
        view->page()->runJavaScript(js, QWebEngineScript::UserWorld + 7, [&](const QVariant& v) {
            answer = v;
            done = true;
        });
        if (!waitFor([&] { return done; }, 5000))
            return false;
        const QVariantList r = answer.toList();
        if (r.size() != 8)
            return false;
        const double zoom = view->view()->zoomFactor();
        *first = QPoint(int((r[0].toDouble() + 1) * zoom), int((r[1].toDouble() + r[3].toDouble() / 2) * zoom));
        *last = QPoint(int((r[4].toDouble() + r[6].toDouble() - 1) * zoom), int((r[5].toDouble() + r[7].toDouble() / 2) * zoom));
        return true;
    }

    static QString quoted(const QString& s)
    {
        QString q = s;
        q.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\''), QLatin1String("\\'"));
        return QLatin1Char('\'') + q + QLatin1Char('\'');
    }

    // A person's drag from the first character of `from` to the last of
    // `to`: press, several moves with the button held, release.
    void drag(const QString& from, const QString& to)
    {
        QPoint a, b;
        ASSERT_TRUE(placesOf(from, to, &a, &b)) << from.toStdString() << " .. " << to.toStdString();
        QWidget* target = view->view()->focusProxy();
        ASSERT_TRUE(target);
        // No click first: a press on text that is already selected (the
        // row, when a field is selected next) starts a new selection too.
        // The pause keeps the press from counting as a double click.
        settle(QApplication::doubleClickInterval() + 200);
        QTest::mouseMove(target, a);
        settle(50);
        QTest::mousePress(target, Qt::LeftButton, Qt::NoModifier, a);
        settle(50);
        for (int i = 1; i <= 6; ++i) {
            QTest::mouseMove(target, a + (b - a) * i / 6);
            settle(30);
        }
        QTest::mouseRelease(target, Qt::LeftButton, Qt::NoModifier, b);
        settle(200);
    }

    QString paneText() { return editor->selPane().Text(); }

    static QString straightQuotes(QString s)
    {
        return s.replace(QChar(0x201C), QLatin1Char('"')).replace(QChar(0x201D), QLatin1Char('"'));
    }

    // The rows of the result window's grid, each as its cells joined by "|".
    QStringList resultRows(const QStringList& columns)
    {
        QWidget* result = nullptr;
        waitFor([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == QLatin1String("frmDisplayTbl") && w->isVisible())
                    result = w;
            return result != nullptr;
        }, 30000);
        if (!result)
            return {QStringLiteral("no result window")};
        auto* grid = result->findChild<QTableView*>(QStringLiteral("grdExtraction"));
        QAbstractItemModel* m = grid ? grid->model() : nullptr;
        if (!m)
            return {QStringLiteral("no grid")};
        std::vector<int> at;
        for (int i = 0; i < m->columnCount(); ++i)
            if (columns.isEmpty() || columns.contains(m->headerData(i, Qt::Horizontal).toString()))
                at.push_back(i);
        QStringList rows;
        for (int r = 0; r < m->rowCount(); ++r) {
            QStringList cells;
            for (int c : at)
                cells << m->index(r, c).data().toString();
            rows << cells.join(QLatin1Char('|'));
        }
        return rows;
    }

    // The help's steps from closing the wizard pane to a new datapage on the
    // page in the browser (already loaded by the caller's step).
    void answerTheSaveQuestion()
    {
        hands.on(QStringLiteral("QMessageBox"), [](QWidget* w) {
            auto* box = static_cast<QMessageBox*>(w);
            // The save question before a test run: yes.
            if (QAbstractButton* yes = box->button(QMessageBox::Yes))
                QTest::mouseClick(yes, Qt::LeftButton);
            else if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                QTest::mouseClick(ok, Qt::LeftButton);
        });
    }

    void closeTheWizardPane()
    {
        const QStringList steps = helpSteps();
        ASSERT_GE(steps.size(), 7) << "First steps not found in the help";
        // The wizard pane the program opens at its start: closed first.
        if (auto* pane = editor->window()->findChild<frmDPageWizPane*>()) {
            ASSERT_TRUE(steps[0].contains("Close")) << "the help does not say how to leave the wizard pane";
            click(pane->link(QStringLiteral("lnkShowHide")));
            ASSERT_TRUE(waitFor([&] { return !editor->window()->findChild<frmDPageWizPane*>(); }, 5000));
        }
    }

    // An address typed into the address box, then Enter, as a person opens
    // a page: keys go to the widget that has the focus.
    void typeAddress(const QString& address)
    {
        click(editor->urlCombo()->lineEdit());
        QWidget* focus = focusIn(editor->window());
        ASSERT_TRUE(focus);
        QTest::keyClick(focus, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(focus, address);
        QTest::keyClick(focus, Qt::Key_Return);
    }

    // A local file's address typed, and the page complete.
    void typeAddressOf(const QString& file)
    {
        typeAddress(QUrl::fromLocalFile(file).toString());
        if (HasFatalFailure())
            return;
        const QString name = QFileInfo(file).fileName();
        ASSERT_TRUE(waitFor([&] { return editor->Helper()->IsPageComplete() && view->LocationURL().endsWith(name); }))
            << view->LocationURL().toStdString();
    }

    // Datapage > New, its wizard taken through; then the rows marked up:
    // the row dragged over, the count picked, each field dragged over and added.
    void markUp(const QString& rowFrom, const QString& rowTo, const QString& count, const QStringList& fields)
    {
        std::vector<FieldDrag> spans;
        for (const QString& value : fields)
            spans.emplace_back(value, value);
        markUp(rowFrom, rowTo, count, spans);
    }

    // The same with each field dragged over; the Selection Pane then
    // selects the field's HTML, which starts and ends with its texts as the
    // pane shows text (typographic double quotes straight).
    void markUp(const QString& rowFrom, const QString& rowTo, const QString& count, const std::vector<FieldDrag>& fields)
    {
        choose({"Datapage", "New"});
        ASSERT_TRUE(waitFor([&] { return hands.seen.contains("frmDPagePropsWiz") && !QApplication::activeModalWidget(); }, 30000))
            << hands.seen.join(",").toStdString();
        ASSERT_TRUE(waitFor([&] { return editor->Helper()->IsPageComplete(); }));
        if (beforeRowDrag)
            beforeRowDrag();
        if (HasFatalFailure())
            return;

        // The row dragged over with the mouse: the Selection Pane follows.
        drag(rowFrom, rowTo);
        ASSERT_TRUE(waitFor([&] { return paneText().contains(rowFrom) && paneText().contains(rowTo); }))
            << paneText().toStdString();

        // Dataset > Add: the row-count window offers the count.
        choose({"Dataset", "Add"});
        QWidget* counts = nullptr;
        ASSERT_TRUE(waitFor([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == QLatin1String("frmTblCount") && w->isVisible())
                    counts = w;
            return counts != nullptr;
        }, 5000));
        auto* list = counts->findChild<QComboBox*>(QStringLiteral("cmbOccurCounts"));
        ASSERT_TRUE(waitFor([&] { return list->isEnabled() && list->count() > 0; }, 10000));
        const int at = list->findText(count);
        QStringList offered;
        for (int i = 0; i < list->count(); ++i)
            offered << list->itemText(i);
        ASSERT_GE(at, 0) << "offered " << offered.join(",").toStdString() << " for " << paneText().toStdString();
        click(list, QPoint(list->width() - 8, list->height() / 2));  // its arrow
        ASSERT_TRUE(waitFor([&] { return list->view()->isVisible(); }, 3000));
        settle(800);  // a release right after the list opened only closes it again
        QTest::mouseClick(list->view()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          list->view()->visualRect(list->model()->index(at, 0)).center());
        ASSERT_TRUE(waitFor([&] { return list->currentText() == count; }, 3000)) << list->currentText().toStdString();
        QPointer<QWidget> ok(counts->findChild<QPushButton*>(QStringLiteral("cmdOK")));
        Hands::post([ok] {
            if (ok)
                QTest::mouseClick(ok, Qt::LeftButton);
        });
        ASSERT_TRUE(waitFor([&] { return hands.seen.contains("frmiTblPropsWiz") && !QApplication::activeModalWidget(); }, 30000))
            << hands.seen.join(",").toStdString();
        EXPECT_TRUE(storeTyped);

        // The fields, each selected in the page.
        for (const auto& [from, to, endTag] : fields) {
            endTagSought = endTag;
            drag(from, to);
            const auto selected = [&] {
                const QString t = editor->selPane().SelText();
                return from == to ? t == from : t.startsWith(straightQuotes(from)) && t.endsWith(straightQuotes(to));
            };
            ASSERT_TRUE(waitFor(selected, 5000)) << from.toStdString() << " .. " << to.toStdString() << " in "
                                                 << paneText().toStdString();
            const int before = hands.seen.count("frmNewFieldWiz");
            choose({"Field", "Add"});
            ASSERT_TRUE(waitFor([&] { return hands.seen.count("frmNewFieldWiz") > before && !QApplication::activeModalWidget(); }, 30000))
                << hands.seen.join(",").toStdString();
            endTagSought.clear();
        }
    }

    // Extract To Database, then the rows of the store's file.
    QStringList extractToDatabase(int expected)
    {
        choose({"Datapage", "Extract To Database"});
        QStringList stored;
        waitFor([&] {
            stored = sqliteRows(storePath);
            return stored.size() >= expected;
        }, 30000);
        return stored;
    }

    // Every row of every table of an SQLite file, cells joined by "|".
    static QStringList sqliteRows(const QString& file)
    {
        if (!QFile::exists(file))
            return {};
        QStringList rows;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("e2e-check"));
            db.setDatabaseName(file);
            if (db.open()) {
                for (const QString& table : db.tables()) {
                    QSqlQuery q(db);
                    q.exec(QStringLiteral("SELECT * FROM \"%1\"").arg(table));
                    while (q.next()) {
                        QStringList cells;
                        for (int i = 0; i < q.record().count(); ++i)
                            cells << q.value(i).toString();
                        rows << cells.join(QLatin1Char('|'));
                    }
                }
                db.close();
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("e2e-check"));
        return rows;
    }

    RulesDbFixture db;
    QTemporaryDir work;
    Hands hands;
    QList<int> errors;
    QString storePath;  // the SQLite file typed into the dataset wizard; "" keeps its default store
    bool storeIsWorkbook = false;  // storePath is a workbook: the wizard's first store, Excel Spreadsheet
    bool storeTyped = false;
    static constexpr int kMostEndTagMoves = 12;
    QString endTagSought;     // the field wizard's slider moves until the End Tag starts with it
    int endTagMoves = 0;      // moves made so far
    QStringList endTagsShown; // the End Tag before each move and once left
    QStringList noStartTagSaid;  // what the field wizard's Tags step said of a missing start tag
    std::function<void()> beforeRowDrag;  // on the new datapage's page, before its row is dragged over
    QString dragScope = QStringLiteral("body");  // drags find their texts under this element (a CSS selector)
    WebEngineBrowser* view = nullptr;
    std::unique_ptr<EditorStart> start;
    Browser* editor = nullptr;
};

// What each step of the help must name for this test to be the help's road:
// the windows and commands the program shows, in the help's own words.
TEST(FirstStepsHelp, NamesWhatTheProgramShowsAtEachStep)
{
    const QStringList steps = helpSteps();
    const std::vector<std::pair<int, QStringList>> names = {
        {0, {"Close"}},
        {1, {"Home Page"}},
        {2, {"Datapage > New", "Datapage Properties Wizard", "Next>", "Finish"}},
        {3, {"with the mouse", "Selection Pane"}},
        {4, {"Dataset > Add", "Dataset Configuration Wizard", "Destination Datastore", "SQLite Database File"}},
        {5, {"Field > Add", "Field Configuration Wizard"}},
        {6, {"Datapage > Test Extraction", "Yes"}},
        {7, {"Datapage > Extract To Database"}},
    };
    ASSERT_GE(steps.size(), 8);
    for (const auto& [step, words] : names)
        for (const QString& w : words)
            EXPECT_TRUE(steps[step].contains(w)) << "step " << step + 1 << " does not name " << w.toStdString();
}

TEST_F(FirstStepsE2E, FollowsFirstStepsOnThePracticeTableIntoTheResultWindowAndAnSQLiteFile)
{
    storePath = work.path() + QStringLiteral("/fruit.sqlite");
    answerTheSaveQuestion();
    closeTheWizardPane();
    if (HasFatalFailure())
        return;

    // Home Page: the practice table.
    press(QStringLiteral("Home Page"));
    ASSERT_TRUE(waitFor([&] { return editor->Helper()->IsPageComplete() && view->LocationURL().endsWith("start.html"); }));

    markUp(QStringLiteral("Apple"), QStringLiteral("1.20"), QStringLiteral("4"), {QStringLiteral("Apple"), QStringLiteral("1.20")});
    if (HasFatalFailure())
        return;

    // Test Extraction: the result window lists the four rows.
    choose({"Datapage", "Test Extraction"});
    const QStringList rows = resultRows({});
    ASSERT_EQ(rows.size(), 4) << rows.join("\n").toStdString();
    const char* fruit[] = {"Apple", "Pear", "Fig", "Plum"};
    const char* price[] = {"1.20", "0.90", "3.00", "2.10"};
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(rows[i].contains(QLatin1String(fruit[i]) + QLatin1Char('|') + QLatin1String(price[i])))
            << rows[i].toStdString();

    // Extract To Database: the four rows in the SQLite file typed into the wizard.
    const QStringList stored = extractToDatabase(4);
    ASSERT_EQ(stored.size(), 4) << stored.join("\n").toStdString() << " seen " << hands.seen.join(",").toStdString();
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(stored[i].contains(QLatin1String(fruit[i]) + QLatin1Char('|') + QLatin1String(price[i])))
            << stored[i].toStdString();
}

// Twelve rows under a header row, names with accents and an ampersand: the
// page typed into the address box, the first data row selected.
TEST_F(FirstStepsE2E, MarksUpTwelveRowsUnderAHeaderRowFromTheFirstDataRow)
{
    const QStringList names = {"Zoë Ångström", "Smith &amp; Sons", "Ólafur Þórsson", "Chloé Dupré", "Carlos Núñez",
                               "Jürgen Weiß", "Łucja Żak", "Brown &amp; Daughters", "Søren Kierkegård",
                               "Anaïs Noël", "Đorđe Šćepanović", "İlkay Güç"};
    const QStringList cities = {"Malmö", "Leeds", "Reykjavík", "Nîmes", "Cádiz", "Köln", "Łódź", "York", "Århus",
                                "Besançon", "Niš", "İzmir"};
    QString html = QStringLiteral("<html><head><meta charset=\"utf-8\"><title>Members</title></head><body>\n"
                                  "<h1>Members</h1>\n<table border=\"1\">\n<tr><th>Name</th><th>City</th></tr>\n");
    for (int i = 0; i < names.size(); ++i)
        html += QStringLiteral("<tr><td>%1</td><td>%2</td></tr>\n").arg(names[i], cities[i]);
    html += QStringLiteral("</table>\n</body></html>\n");
    const QString file = work.path() + QStringLiteral("/members.html");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(html.toUtf8());
    }
    storePath = work.path() + QStringLiteral("/members.sqlite");
    answerTheSaveQuestion();
    closeTheWizardPane();
    if (HasFatalFailure())
        return;

    typeAddressOf(file);
    if (HasFatalFailure())
        return;

    markUp(QStringLiteral("Zoë"), QStringLiteral("Malmö"), QStringLiteral("12"),
           {QStringLiteral("Zoë Ångström"), QStringLiteral("Malmö")});
    if (HasFatalFailure())
        return;

    QStringList expected;
    for (int i = 0; i < names.size(); ++i)
        expected << QString(names[i]).replace(QLatin1String("&amp;"), QLatin1String("&")) + QLatin1Char('|') + cities[i];
    // The two fields come first in each row; the dataset's own columns follow.
    const auto fields = [](const QStringList& rows) {
        QStringList out;
        for (const QString& r : rows)
            out << r.section(QLatin1Char('|'), 0, 1);
        return out.join(QLatin1Char('\n')).toStdString();
    };
    choose({"Datapage", "Test Extraction"});
    EXPECT_EQ(fields(resultRows({})), expected.join(QLatin1Char('\n')).toStdString());
    EXPECT_EQ(fields(extractToDatabase(12)), expected.join(QLatin1Char('\n')).toStdString());
}

// What each step of the help's "Extracting into a sheet of your own" must
// name for the next test to be its road: the windows, tabs and boxes the
// program shows, in the help's own words.
TEST(OwnSheetHelp, NamesWhatTheProgramShowsAtEachStep)
{
    const QStringList steps = helpSteps(QStringLiteral("markup.html"), QStringLiteral("own-sheet"));
    const std::vector<std::pair<int, QStringList>> names = {
        {0, {"Datapage > Properties", "Auto-Check Data Object Names"}},
        {1, {"dataset's properties", "Dest. Table Name"}},
        {2, {"Metadata", "Document Id", "Source Address", "meta_doc_id", "meta_source_uri"}},
        {3, {"Field Properties", "Database", "Column Name", "header"}},
    };
    ASSERT_EQ(steps.size(), 4) << steps.join("\n").toStdString();
    for (const auto& [step, words] : names)
        for (const QString& w : words)
            EXPECT_TRUE(steps[step].contains(w)) << "step " << step + 1 << " does not name " << w.toStdString();
}

// The help's "Extracting into a sheet of your own" followed with a person's
// clicks and keys, on a workbook made by openpyxl whose sheet Types has the
// headers Name | Storage | Description | Range and whose sheet Notes holds a
// note. The dataset is first made into that workbook as First steps makes
// one, every wizard left at its defaults (Auto-Check on: the table _TYPES,
// the columns _SMALLINT and so on). Then each step of the section on the
// property windows, and Extract To Database: the page's ten rows stand
// under the user's four headers, no column is added beside them, and the
// note stays where it was.
TEST_F(FirstStepsE2E, FollowsTheOwnSheetStepsAndTheRowsStandUnderTheUsersHeaders)
{
    const QStringList headers = {"Name", "Storage", "Description", "Range"};
    const std::vector<QStringList> types = {
        {"smallint", "2 bytes", "small-range integer", "-32768 to +32767"},
        {"integer", "4 bytes", "typical choice for integer", "-2147483648 to +2147483647"},
        {"bigint", "8 bytes", "large-range integer", "-9223372036854775808 to +9223372036854775807"},
        {"decimal", "variable", "user-specified precision, exact", "up to 131072 digits before the point"},
        {"numeric", "variable", "user-specified precision, exact", "up to 16383 digits after the point"},
        {"real", "4 bytes", "variable-precision, inexact", "6 decimal digits precision"},
        {"double precision", "8 bytes", "variable-precision, inexact", "15 decimal digits precision"},
        {"smallserial", "2 bytes", "small autoincrementing integer", "1 to 32767"},
        {"serial", "4 bytes", "autoincrementing integer", "1 to 2147483647"},
        {"bigserial", "8 bytes", "large autoincrementing integer", "1 to 9223372036854775807"},
    };
    QString html = QStringLiteral("<html><head><meta charset=\"utf-8\"><title>Numeric Types</title></head><body>\n"
                                  "<h1>Numeric Types</h1>\n<table border=\"1\">\n<tr><th>Name</th><th>Storage Size</th>"
                                  "<th>Description</th><th>Range</th></tr>\n");
    for (const QStringList& t : types)
        html += QStringLiteral("<tr class=\"t\"><td>%1</td></tr>\n").arg(t.join(QStringLiteral("</td><td>")));
    html += QStringLiteral("</table>\n</body></html>\n");
    const QString page = work.path() + QStringLiteral("/types.html");
    writeBytes(page, html.toUtf8());
    storePath = work.path() + QStringLiteral("/types.xlsx");
    storeIsWorkbook = true;
    openpyxl_script::run(QStringLiteral("import sys, openpyxl\n"
                                        "wb = openpyxl.Workbook()\n"
                                        "ws = wb.active\n"
                                        "ws.title = 'Types'\n"
                                        "ws.append(['Name', 'Storage', 'Description', 'Range'])\n"
                                        "wb.create_sheet('Notes')['A1'] = 'my notes'\n"
                                        "wb.save(sys.argv[1])\n"),
                         {storePath});
    answerTheSaveQuestion();
    closeTheWizardPane();
    if (HasFatalFailure())
        return;
    typeAddressOf(page);
    if (HasFatalFailure())
        return;
    markUp(QStringLiteral("smallint"), QStringLiteral("+32767"), QStringLiteral("10"), types[0]);
    if (HasFatalFailure())
        return;

    // A tab of a property window, clicked on its tab bar.
    const auto openTab = [](QWidget* w, const QString& name) {
        auto* tabs = w->findChild<QTabWidget*>();
        QWidget* page = w->findChild<QWidget*>(name);
        ASSERT_TRUE(tabs && page) << name.toStdString();
        QTabBar* bar = tabs->tabBar();
        click(bar, bar->tabRect(tabs->indexOf(page)).center());
        ASSERT_TRUE(waitFor([&] { return page->isVisible(); }, 3000)) << name.toStdString();
    };
    // A box's text replaced as a person types over it.
    const auto typeOver = [](QWidget* w, const QString& box, const QString& text) {
        auto* edit = w->findChild<QLineEdit*>(box);
        ASSERT_TRUE(edit) << box.toStdString();
        click(edit);
        QWidget* focus = focusIn(w);
        ASSERT_EQ(focus, edit) << box.toStdString();
        QTest::keyClick(focus, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(focus, text);
        ASSERT_EQ(edit->text(), text) << box.toStdString();
    };
    const auto ok = [](QWidget* w) { click(w->findChild<QPushButton*>(QStringLiteral("cmdOK"))); };
    // A window of the tree's node of that caption, from the menu bar.
    const auto properties = [&](const QString& node, const QString& menu, const QString& window) {
        QTreeWidget* tree = editor->tree().widget();
        const QList<QTreeWidgetItem*> items = tree->findItems(node, Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_EQ(items.size(), 1) << node.toStdString();
        tree->scrollToItem(items[0]);
        settle(QApplication::doubleClickInterval() + 200);  // never a double click
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualItemRect(items[0]).center());
        ASSERT_TRUE(waitFor([&] { return tree->currentItem() == items[0]; }, 3000)) << node.toStdString();
        const int before = hands.seen.count(window);
        choose({menu, "Properties"});
        ASSERT_TRUE(waitFor([&] { return hands.seen.count(window) > before && !QApplication::activeModalWidget(); }, 30000))
            << hands.seen.join(",").toStdString();
    };

    // 1. Datapage > Properties: Auto-Check Data Object Names turned off.
    hands.on(QStringLiteral("frmDPageProps"), [&](QWidget* w) {
        openTab(w, QStringLiteral("Database"));
        auto* autoCheck = w->findChild<QCheckBox*>(QStringLiteral("chkCalcObjNames"));
        ASSERT_TRUE(autoCheck && autoCheck->isChecked());
        click(autoCheck, checkBoxIndicator(autoCheck));
        ASSERT_FALSE(autoCheck->isChecked());
        ok(w);
    });
    const int dpageWindows = hands.seen.count("frmDPageProps");
    choose({"Datapage", "Properties"});
    ASSERT_TRUE(waitFor([&] { return hands.seen.count("frmDPageProps") > dpageWindows && !QApplication::activeModalWidget(); },
                        30000))
        << hands.seen.join(",").toStdString();

    // 2. and 3. The dataset's properties: the sheet's name in Dest. Table
    // Name; on Metadata, every ticked column unticked.
    QStringList unticked;
    hands.on(QStringLiteral("frmiTblProps"), [&](QWidget* w) {
        openTab(w, QStringLiteral("Database"));
        EXPECT_TRUE(w->findChild<QLineEdit*>(QStringLiteral("txtTblName"))->text().startsWith(u'_'));
        typeOver(w, QStringLiteral("txtTblName"), QStringLiteral("Types"));
        openTab(w, QStringLiteral("Metadata"));
        auto* scroll = w->findChild<QScrollArea*>(QStringLiteral("SSScroll1"));
        ASSERT_TRUE(scroll);
        for (QCheckBox* box : w->findChildren<QCheckBox*>(QRegularExpression(QStringLiteral("^chkMetaFieldName_")))) {
            if (!box->isChecked())
                continue;
            scroll->ensureWidgetVisible(box);
            settle(50);
            unticked << box->text();
            click(box, checkBoxIndicator(box));
            EXPECT_FALSE(box->isChecked()) << box->text().toStdString();
        }
        ok(w);
    });
    properties(QStringLiteral("New Dataset"), QStringLiteral("Dataset"), QStringLiteral("frmiTblProps"));
    if (HasFatalFailure())
        return;
    EXPECT_EQ(unticked, (QStringList{"Document Id", "Source Address"}));

    // 4. Each field's Field Properties: on Database, the header it belongs under as its Column Name.
    QString header;
    hands.on(QStringLiteral("frmFldProps"), [&](QWidget* w) {
        openTab(w, QStringLiteral("Database"));
        EXPECT_TRUE(w->findChild<QLineEdit*>(QStringLiteral("txtColName"))->text().startsWith(u'_'));
        typeOver(w, QStringLiteral("txtColName"), header);
        ok(w);
    });
    for (qsizetype i = 0; i < headers.size(); ++i) {
        header = headers[i];
        properties(types[0][i], QStringLiteral("Field"), QStringLiteral("frmFldProps"));
        if (HasFatalFailure())
            return;
    }

    choose({"Datapage", "Extract To Database"});
    EXPECT_TRUE(waitFor([&] { return paneText().contains(QStringLiteral("10 rows written to Types")); }, 30000))
        << paneText().toStdString();
    openpyxl_reader::Sheet stored;
    waitFor([&] {
        stored = openpyxl_reader::read(storePath, QStringLiteral("Types"));
        return stored.ok && stored.rows.size() > 1;
    }, 30000);
    ASSERT_TRUE(stored.ok) << stored.error.toStdString();
    std::vector<QStringList> rows;
    for (const auto& row : stored.rows) {
        QStringList cells;
        for (const openpyxl_reader::Cell& c : row)
            cells << (c.present ? c.text : QStringLiteral("<none>"));
        rows.push_back(cells);
    }
    ASSERT_EQ(rows.size(), types.size() + 1);
    const auto line = [](const QStringList& cells) { return cells.join(u'|').toStdString(); };
    EXPECT_EQ(line(rows[0]), line(headers));
    for (size_t i = 0; i < types.size(); ++i)
        EXPECT_EQ(line(rows[i + 1]), line(types[i])) << "row " << i + 2;
    const openpyxl_reader::Sheet notes = openpyxl_reader::read(storePath, QStringLiteral("Notes"));
    ASSERT_TRUE(notes.ok) << notes.error.toStdString();
    ASSERT_EQ(notes.rows.size(), 1u);
    ASSERT_EQ(notes.rows[0].size(), 1u);
    EXPECT_EQ(notes.rows[0][0].text, QStringLiteral("my notes"));
}

// Pages no one on the project wrote, from the documentation Debian packages
// install (pages/README.md), marked up as First steps does: one dataset and
// two fields, the heading's visible text and the paragraph after it, each
// dragged over in the page. The paragraph's field is its HTML (code, links);
// the new field's default column type stores its text. Every stored row is
// compared with the page's reading by pages/read_pages.py, blanks collapsed
// as the page shows them and typographic double quotes straight, as the
// normalised page text holds them.
class RealPagesE2E : public FirstStepsE2E {
protected:
    // Each item of the page's reading as "heading|paragraph".
    static QStringList readingOf(const QString& name)
    {
        QFile f(QStringLiteral(GM_E2E_PAGES "/") + name + QStringLiteral(".tsv"));
        if (!f.open(QIODevice::ReadOnly))
            return {QStringLiteral("no reading of ") + name};
        QStringList items;
        for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            items << straightQuotes(line).replace(QLatin1Char('\t'), QLatin1Char('|'));
        return items;
    }

    // The first two cells of each row (the fields), blanks collapsed.
    static QStringList fieldsOf(const QStringList& rows)
    {
        QStringList out;
        for (const QString& r : rows)
            out << r.section(QLatin1Char('|'), 0, 0).simplified() + QLatin1Char('|') +
                       r.section(QLatin1Char('|'), 1, 1).simplified();
        return out;
    }

    void markUpPage(const QString& name, const QString& rowFrom, const QString& rowTo, const std::vector<FieldDrag>& fields)
    {
        const QStringList expected = readingOf(name);
        ASSERT_GE(expected.size(), 4) << expected.join("\n").toStdString();
        storePath = work.path() + QLatin1Char('/') + name + QStringLiteral(".sqlite");
        answerTheSaveQuestion();
        closeTheWizardPane();
        if (HasFatalFailure())
            return;
        typeAddressOf(QStringLiteral(GM_E2E_PAGES "/") + name + QStringLiteral(".html"));
        if (HasFatalFailure())
            return;

        markUp(rowFrom, rowTo, QString::number(expected.size()), fields);
        if (HasFatalFailure())
            return;
        choose({"Datapage", "Test Extraction"});
        EXPECT_EQ(fieldsOf(resultRows({})).join(QLatin1Char('\n')).toStdString(), expected.join(QLatin1Char('\n')).toStdString());
        EXPECT_EQ(fieldsOf(extractToDatabase(int(expected.size()))).join(QLatin1Char('\n')).toStdString(),
                  expected.join(QLatin1Char('\n')).toStdString());
    }
};

// Sections, each a heading and paragraphs that hold <code>, <em> and links.
TEST_F(RealPagesE2E, MarksUpAPageOfSectionsWhoseParagraphsHoldCodeAndLinks)
{
    // The row from the heading's number to the end of its first paragraph.
    markUpPage(QStringLiteral("python-policy-programs"), QStringLiteral("5.1."), QStringLiteral("name to use."),
               // The datapage shows the page's template copy: its typographic
               // double quotes are straight there.
               {{QStringLiteral("Interpreter directive"), QStringLiteral("Shebang\")")},
                {QStringLiteral("Executables written"), QStringLiteral("name to use.")}});
}

// A list of repeated items whose paragraphs break lines between words.
TEST_F(RealPagesE2E, MarksUpAListOfItemsWhoseTextBreaksLines)
{
    markUpPage(QStringLiteral("libffi-primitive-types"), QStringLiteral("ffi_type_void"),
               QStringLiteral("for return values."),
               {{QStringLiteral("ffi_type_void"), QStringLiteral("ffi_type_void")},
                {QStringLiteral("The type"), QStringLiteral("for return values.")}});
}

// Items whose description's first paragraph breaks its line before </p>,
// after text in most items and after an inline element's end tag in two
// ("Analogous to <code>...</code>"): the description made on the first item,
// its End Tag moved with the slider to the paragraph's end tag, gets every
// item's description.
TEST_F(RealPagesE2E, MarksUpItemsWhoseParagraphsEndInTextOrMarkupWithTheEndTagSlider)
{
    markUpPage(QStringLiteral("nettle-blowfish-cast128"), QStringLiteral("BLOWFISH_BLOCK_SIZE"), QStringLiteral("size, 8."),
               {{QStringLiteral("BLOWFISH_BLOCK_SIZE"), QStringLiteral("BLOWFISH_BLOCK_SIZE")},
                {QStringLiteral("The BLOWFISH"), QStringLiteral("size, 8."), QStringLiteral("</p")}});
    EXPECT_GT(endTagMoves, 0) << "the End Tag needed no move";
    ASSERT_FALSE(endTagsShown.isEmpty());
    EXPECT_TRUE(endTagsShown.last().startsWith(QStringLiteral("</p"))) << endTagsShown.join(" | ").toStdString();
}

// SQLite's opcode page as Debian's sqlite3-doc installs it (186 rows: an
// opcode's name, a description of one paragraph or more), marked up as a
// person does: the first row dragged over (289 offered, taken), the name and
// the description's first paragraph dragged over and added, the row start
// typed on the dataset's properties. The name's start tag is left empty by
// the inference: the Tags step and the Selection Pane say so, the name keeps
// its column, and Extract To Database stores the 119 rows whose description
// has its end tag, no empty one, and says what the others lacked.
TEST_F(FirstStepsE2E, TheOpcodePageKeepsAnUntaggedNameAndSaysWhatItsRowsLacked)
{
    storePath = work.path() + QStringLiteral("/opcodes.sqlite");
    answerTheSaveQuestion();
    closeTheWizardPane();
    if (HasFatalFailure())
        return;
    typeAddressOf(QStringLiteral(GM_OPCODE_PAGE));
    if (HasFatalFailure())
        return;
    // The table lies far down the datapage's page: the keys a person scrolls with.
    beforeRowDrag = [this] {
        QWidget* page = view->view()->focusProxy();
        ASSERT_TRUE(page);
        click(page, QPoint(page->width() / 2, 20));
        bool shown = false;
        for (int i = 0; i < 400 && !shown; ++i) {
            QPoint a, b;
            ASSERT_TRUE(placesOf(QStringLiteral("Abortable"), QStringLiteral("journal."), &a, &b));
            shown = a.y() > 20 && b.y() < page->height() - 20;
            if (!shown) {
                QTest::keyClick(page, b.y() > 2 * page->height() ? Qt::Key_PageDown : Qt::Key_Down);
                settle(30);
            }
        }
        ASSERT_TRUE(shown);
    };
    markUp(QStringLiteral("Abortable"), QStringLiteral("journal."), QStringLiteral("289"),
           std::vector<FieldDrag>{{QStringLiteral("Abortable"), QStringLiteral("Abortable")}});
    if (HasFatalFailure())
        return;
    EXPECT_EQ(noStartTagSaid, QStringList{QStringLiteral("no start tag was found; set one on Tags (Manual)")});
    EXPECT_TRUE(paneText().contains(
        QStringLiteral("Field Abortable: no start tag was found; set one on Tags (Manual).")))
        << paneText().toStdString();
    // The description's first paragraph: its start tag is found.
    drag(QStringLiteral("Verify"), QStringLiteral("builds."));
    ASSERT_TRUE(waitFor([&] { return editor->selPane().SelText().startsWith(QStringLiteral("Verify")); }, 5000))
        << paneText().toStdString();
    const int wizards = hands.seen.count("frmNewFieldWiz");
    choose({"Field", "Add"});
    ASSERT_TRUE(waitFor([&] { return hands.seen.count("frmNewFieldWiz") > wizards && !QApplication::activeModalWidget(); },
                        30000))
        << hands.seen.join(",").toStdString();
    EXPECT_EQ(noStartTagSaid.size(), 1);

    // The row start typed on the dataset's properties.
    hands.on(QStringLiteral("frmiTblProps"), [](QWidget* w) {
        auto* edit = w->findChild<QWidget*>(QStringLiteral("lnkEditInitStr"));
        auto* box = w->findChild<QPlainTextEdit*>(QStringLiteral("txtInitStr"));
        ASSERT_TRUE(edit && box);
        click(edit);
        ASSERT_TRUE(waitFor([&] { return box->isEnabled(); }, 3000));
        click(box);
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(box, QStringLiteral("<tr><td valign=\"top\" align=\"center\">"));
        click(edit);
        click(w->findChild<QPushButton*>(QStringLiteral("cmdOK")));
    });
    const int before = hands.seen.count("frmiTblProps");
    choose({"Dataset", "Properties"});
    ASSERT_TRUE(waitFor([&] { return hands.seen.count("frmiTblProps") > before && !QApplication::activeModalWidget(); },
                        30000))
        << hands.seen.join(",").toStdString();

    const QStringList rows = extractToDatabase(119);
    EXPECT_EQ(rows.size(), 119);
    for (const QString& row : rows) {
        // The name's column first, empty; the description never empty.
        ASSERT_TRUE(row.startsWith(u'|')) << row.toStdString();
        ASSERT_FALSE(row.section(u'|', 1, 1).isEmpty()) << row.toStdString();
    }
    EXPECT_TRUE(waitFor([&] { return paneText().contains(QStringLiteral("119 rows written")); }, 10000))
        << paneText().toStdString();
    const QString said = paneText();
    EXPECT_TRUE(said.contains(QStringLiteral("Column _ABORTABLE of New Dataset is empty: no start tag was found; set one "
                                             "on Tags (Manual).")))
        << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("is empty in 67 rows: its end tag <p was not found (rows 2, 13, 14,")))
        << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("67 rows of New Dataset were not written: none of their fields was found.")))
        << said.toStdString();
}

// A cell written as two block lines: the row dragged over and added as a
// dataset, then a drag from the first word of the cell's first line to the
// last of its second. The Selection Pane shows the row's caret, as for a
// row; Field > Add takes the span dragged over, named with a blank where
// the lines meet, and every row's cell is extracted.
TEST_F(FirstStepsE2E, AddsAFieldDraggedAcrossTheTwoBlockLinesOfACell)
{
    storePath = work.path() + QStringLiteral("/days.sqlite");
    answerTheSaveQuestion();
    closeTheWizardPane();
    if (HasFatalFailure())
        return;
    QByteArray page = "<html><head><title>Days</title></head><body><h1>Days</h1><table>\n";
    for (int i = 1; i <= 4; ++i) {
        const QByteArray n = QByteArray::number(i);
        page += "<tr><td>Item " + n + "</td><td><div class=\"line\">Sun " + n + ", Mon;</div>"
                "<div class=\"line\">So " + n + ", Mo.</div></td></tr>\n";
    }
    page += "</table></body></html>\n";
    const QString file = work.path() + QStringLiteral("/days.html");
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(page);
    }
    typeAddressOf(file);
    if (HasFatalFailure())
        return;
    markUp(QStringLiteral("Item 1"), QStringLiteral("So 1, Mo."), QStringLiteral("4"), QStringList{QStringLiteral("Item 1")});
    if (HasFatalFailure())
        return;

    drag(QStringLiteral("Sun 1"), QStringLiteral("So 1, Mo."));
    ASSERT_TRUE(waitFor([&] { return !paneText().contains(QStringLiteral("Item 1")) && paneText().contains(QStringLiteral("Sun 1")) &&
                                     paneText().contains(QStringLiteral("So 1, Mo.")); }, 5000))
        << paneText().toStdString();
    EXPECT_EQ(editor->selPane().SelLength(), 0);  // the row's caret
    const int before = hands.seen.count("frmNewFieldWiz");
    choose({"Field", "Add"});
    ASSERT_TRUE(waitFor([&] { return hands.seen.count("frmNewFieldWiz") > before && !QApplication::activeModalWidget(); }, 30000))
        << hands.seen.join(",").toStdString() << " " << paneText().toStdString();
    const auto field = EditorGlobals::CurrentDocPlugin()->ActiveAttrib();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->DisplayName(), QStringLiteral("Sun 1, Mon; So 1, Mo."));

    choose({"Datapage", "Test Extraction"});
    const QStringList rows = resultRows({});
    ASSERT_EQ(rows.size(), 4) << rows.join("\n").toStdString();
    for (int i = 0; i < 4; ++i) {
        const QString n = QString::number(i + 1);
        EXPECT_TRUE(rows[i].contains(QStringLiteral("Item ") + n)) << rows[i].toStdString();
        EXPECT_TRUE(rows[i].contains(QStringLiteral("Sun ") + n + QStringLiteral(", Mon;"))) << rows[i].toStdString();
        EXPECT_TRUE(rows[i].contains(QStringLiteral("So ") + n + QStringLiteral(", Mo."))) << rows[i].toStdString();
    }
}

// Python's logging page as Debian installs it (python3.11-doc), served over
// http, its LogRecord table marked up with the mouse: the "args" row as a
// dataset, its three cells as fields. A click on each field's node in the
// tree marks on the live page the text of that field's own cell, where the
// run cuts it. Then Datapage > Open, chosen in its list with the mouse:
// opening the datapage shows its field again; opening another datapage
// leaves nothing of the first in the Selection Pane.
TEST_F(FirstStepsE2E, TheLivePageMarksEachFieldsOwnCellAndDatapageOpenLeavesNothingOfTheOneClosed)
{
    const QString installed = QStringLiteral("/usr/share/doc/python3.11/html/library/logging.html");
    QFile page(installed);
    ASSERT_TRUE(page.open(QIODevice::ReadOnly)) << installed.toStdString() << " (python3.11-doc, scripts/setup)";
    const QByteArray bytes = page.readAll();
    ScriptedHttpServer web(80, 240000);
    web.script("/library/logging.html", {ScriptedAnswer::ok(bytes, "Content-Type: text/html; charset=utf-8\r\n")});
    // What the page loads beside it is not there, as on a server without it.
    const QRegularExpression linked(QStringLiteral("(?:src|href)=\"\\.\\./(_static/[^\"?#]+)"));
    for (auto m = linked.globalMatch(QString::fromUtf8(bytes)); m.hasNext();)
        web.script("/" + m.next().captured(1).toUtf8(), {ScriptedAnswer::ok("", {}, 404, "Not Found")});
    web.script("/favicon.ico", {ScriptedAnswer::ok("", {}, 404, "Not Found")});

    storePath = work.path() + QStringLiteral("/logrecord.sqlite");
    answerTheSaveQuestion();
    QString openId;  // the datapage Datapage > Open picks in its list
    hands.on(QStringLiteral("frmOpenDataPage"), [&openId](QWidget* w) {
        auto* grid = w->findChild<QTableView*>(QStringLiteral("grdDPages"));
        QAbstractItemModel* m = grid->model();
        int idColumn = -1;
        for (int c = 0; c < m->columnCount(); ++c)
            if (m->headerData(c, Qt::Horizontal).toString() == QLatin1String("datapage_id"))
                idColumn = c;
        for (int r = 0; idColumn >= 0 && r < m->rowCount(); ++r)
            if (m->index(r, idColumn).data().toString() == openId) {
                const QModelIndex cell = m->index(r, idColumn);
                grid->scrollTo(cell);
                QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, grid->visualRect(cell).center());
                QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("cmdOK")), Qt::LeftButton);
                return;
            }
        QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("cmdCancel")), Qt::LeftButton);
    });
    closeTheWizardPane();
    if (HasFatalFailure())
        return;
    const QString address = web.url("/library/logging.html");
    typeAddress(address);
    ASSERT_TRUE(waitFor([&] { return editor->Helper()->IsPageComplete() && view->LocationURL() == address; }, 30000))
        << view->LocationURL().toStdString();

    const QString format = QString::fromUtf8("You shouldn’t need to format this yourself.");
    const QString description = QStringLiteral(
        "The tuple of arguments merged into msg to produce message, or a dict whose values are used for the merge "
        "(when there is only one argument, and it is a dictionary).");
    dragScope = QStringLiteral("#logrecord-attributes");
    markUp(QStringLiteral("args"), QStringLiteral("dictionary)."), QStringLiteral("155"),
           std::vector<FieldDrag>{{QStringLiteral("args"), QStringLiteral("args")},
                                  {QString::fromUtf8("You shouldn’t"), QStringLiteral("yourself.")},
                                  {QStringLiteral("The tuple"), QStringLiteral("dictionary).")}});
    if (HasFatalFailure())
        return;
    auto plugin = [] { return EditorGlobals::CurrentDocPlugin(); };
    const auto dataset = plugin()->ActiveEnt();
    ASSERT_TRUE(dataset);
    const auto fields = dataset->Attributes();
    ASSERT_EQ(fields->Count(), 3);
    const QStringList cells = {QStringLiteral("args"), format, description};

    // The page's selection, blanks collapsed as the page shows them.
    auto liveMark = [&] {
        QString text;
        bool done = false;
        view->page()->runJavaScript(QStringLiteral("window.getSelection().toString()"), QWebEngineScript::UserWorld + 7,
                                    [&](const QVariant& v) {
                                        text = v.toString();
                                        done = true;
                                    });
        waitFor([&] { return done; }, 5000);
        return text.simplified();
    };
    auto clickNode = [&](const QString& key) {
        QTreeWidget* tree = editor->tree().widget();
        QTreeWidgetItem* item = editor->tree().item(key);
        ASSERT_TRUE(item) << key.toStdString();
        tree->scrollToItem(item);
        settle(QApplication::doubleClickInterval() + 200);  // never a double click
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualItemRect(item).center());
    };
    // Each field from the tree, after its dataset (the page's mark then
    // moves), the format last: the Selection Pane then marks it too.
    auto showsEachField = [&](const char* when) {
        for (qint32 i : {1, 3, 2}) {
            clickNode(QStringLiteral("E_") + dataset->Id());
            ASSERT_TRUE(waitFor([&] { return liveMark() != cells[i - 1]; }, 5000)) << when;
            clickNode(QStringLiteral("A_") + fields->Item(Variant(i))->Id());
            ASSERT_TRUE(waitFor([&] { return liveMark() == cells[i - 1]; }, 5000))
                << when << ": the page marks \"" << liveMark().toStdString() << "\" for \"" << cells[i - 1].toStdString() << '"';
        }
        EXPECT_EQ(editor->selPane().SelText(), format) << when;
    };
    ASSERT_NO_FATAL_FAILURE(showsEachField("before saving"));
    const QString first = plugin()->ActiveDPage()->DatapageId();

    // A second datapage on the same page, then the first opened again.
    choose({"Datapage", "New"});
    ASSERT_TRUE(waitFor([&] { return hands.seen.count("frmDPagePropsWiz") >= 2 && !QApplication::activeModalWidget(); }, 30000))
        << hands.seen.join(",").toStdString();
    ASSERT_TRUE(waitFor([&] { return editor->Helper()->IsPageComplete(); }));
    const QString second = plugin()->ActiveDPage()->DatapageId();
    ASSERT_NE(second, first);
    openId = first;
    choose({"Datapage", "Open..."});
    ASSERT_TRUE(waitFor([&] {
        return editor->Helper()->IsPageComplete() && plugin()->ActiveDPage() &&
               plugin()->ActiveDPage()->DatapageId() == first && editor->tree().keys().contains("A_" + fields->Item(Variant(1))->Id());
    }, 30000)) << hands.seen.join(",").toStdString();
    ASSERT_NO_FATAL_FAILURE(showsEachField("after reopening"));

    // The other datapage opened: nothing of the first stays shown.
    openId = second;
    choose({"Datapage", "Open..."});
    ASSERT_TRUE(waitFor([&] {
        return editor->Helper()->IsPageComplete() && plugin()->ActiveDPage() && plugin()->ActiveDPage()->DatapageId() == second;
    }, 30000)) << hands.seen.join(",").toStdString();
    settle(500);
    EXPECT_EQ(paneText(), QString());
    EXPECT_FALSE(editor->tree().keys().contains("E_" + dataset->Id()));
    EXPECT_EQ(editor->window()->findChild<QLabel*>(QStringLiteral("pnlIEStatus"))->text(), CBrowserHelper::kPageDoneStatus);
}

// The wizard pane the program opens at its start, with a person's drag: its
// "Next >" comes on once a row is selected in the page, and the row count
// it then offers is the table's.
TEST_F(FirstStepsE2E, TheWizardPaneGoesOnOnceARowIsDraggedOver)
{
    auto* pane = editor->window()->findChild<frmDPageWizPane*>();
    ASSERT_TRUE(pane) << "the wizard pane is not open at the start";
    press(QStringLiteral("Home Page"));
    ASSERT_TRUE(waitFor([&] { return editor->Helper()->IsPageComplete() && view->LocationURL().endsWith("start.html"); }));
    click(pane->link(QStringLiteral("lnkNext1")));
    ASSERT_TRUE(waitFor([&] { return pane->link(QStringLiteral("lnkNext2"))->isVisible(); }, 5000));
    QPointer<QWidget> next2(pane->link(QStringLiteral("lnkNext2")));
    Hands::post([next2] {
        if (next2)
            QTest::mouseClick(next2, Qt::LeftButton);
    });
    ASSERT_TRUE(waitFor([&] { return pane->currentKey() == QLatin1String("Step2") && !QApplication::activeModalWidget(); }, 30000))
        << pane->currentKey().toStdString() << " " << hands.seen.join(",").toStdString();
    HotLink* next3 = pane->link(QStringLiteral("lnkNext3"));
    ASSERT_TRUE(waitFor([&] { return editor->Helper()->IsPageComplete(); }));
    EXPECT_FALSE(next3->isEnabled());
    drag(QStringLiteral("Apple"), QStringLiteral("1.20"));
    ASSERT_TRUE(waitFor([&] { return next3->isEnabled(); }, 5000)) << paneText().toStdString();
    click(next3);
    QComboBox* counts = pane->cboOccurCt();
    ASSERT_TRUE(waitFor([&] { return counts->isEnabled() && counts->count() > 0; }, 10000));
    EXPECT_GE(counts->findText(QStringLiteral("4")), 0);
}

// A page the HTML layer refuses, opened in the running editor beside its web
// engine while the datapage made on the practice table is open: the parse,
// on a worker thread, is left when its processor time runs out, and the
// window answers meanwhile (a click on a menu opens it within 1.5 s, every
// 3 s until the read ends). The editor then says that the page could not be
// read, with the reason and the page's address, in its error window and in
// the status strip. Datapage > New and, after a drag over the page's text, Dataset >
// Add say so too, and no template is written. Back on the practice table,
// the datapage test-runs as before.
TEST_F(FirstStepsE2E, SaysAPageTooComplexToParseCouldNotBeReadAndGoesOn)
{
    storePath = work.path() + QStringLiteral("/fruit.sqlite");
    answerTheSaveQuestion();
    closeTheWizardPane();
    if (HasFatalFailure())
        return;
    press(QStringLiteral("Home Page"));
    ASSERT_TRUE(waitFor([&] { return editor->Helper()->IsPageComplete() && view->LocationURL().endsWith("start.html"); }));
    markUp(QStringLiteral("Apple"), QStringLiteral("1.20"), QStringLiteral("4"), {QStringLiteral("Apple"), QStringLiteral("1.20")});
    if (HasFatalFailure())
        return;
    const QDir templates(work.path() + QStringLiteral("/templates"));
    const QStringList written = templates.entryList(QDir::Files);

    // Half a megabyte of text, every character of which makes gumbo look
    // for "encoding" among 40,000 attributes: minutes of its time.
    QByteArray hostile = "<html><body><p>Annotations</p><math><annotation-xml";
    for (int i = 0; hostile.size() < 256 * 1024; ++i)
        hostile += " a" + QByteArray::number(i);
    hostile += ">" + QByteArray(256 * 1024, 'x') + "</annotation-xml></math></body></html>";
    const QString file = work.path() + QStringLiteral("/annotations.html");
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(hostile);
    }
    typeAddress(QUrl::fromLocalFile(file).toString());
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitFor([&] { return view->isReading(); })) << view->LocationURL().toStdString();
    EXPECT_EQ(editor->window()->findChild<QLabel*>(QStringLiteral("pnlIEStatus"))->text(),
              CBrowserHelper::kPageBeingReadStatus);
    QMenuBar* bar = editor->window()->menuBar();
    QAction* viewMenu = nullptr;
    for (QAction* a : bar->actions())
        if (bare(a->text()) == QLatin1String("View"))
            viewMenu = a;
    ASSERT_TRUE(viewMenu && viewMenu->menu());
    // Each click is due 3 s after the one before; the time is counted from
    // when it was due, so a window that did not answer shows as a late menu.
    QElapsedTimer clock;
    clock.start();
    int clicks = 0;
    for (qint64 due = 0; view->isReading(); due += 3000) {
        waitFor([&] { return clock.elapsed() >= due || !view->isReading(); }, 4000);
        if (!view->isReading())
            break;
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(viewMenu).center());
        ASSERT_TRUE(waitFor([&] { return viewMenu->menu()->isVisible(); }, 1500)) << "click " << clicks;
        EXPECT_LT(clock.elapsed() - due, 1500) << "click " << clicks;
        ++clicks;
        viewMenu->menu()->hide();
    }
    EXPECT_GE(clicks, 2);
    ASSERT_TRUE(waitFor([&] { return editor->Helper()->IsPageComplete() && view->LocationURL().endsWith("annotations.html"); }));
    ASSERT_TRUE(view->Document());
    EXPECT_EQ(view->Document()->failure(), html::tooComplexText());

    ASSERT_NO_FATAL_FAILURE(closeTheErrorWindowSaying({html::tooComplexText(), view->LocationURL()}));
    const QString said = CBrowserHelper::kPageNotReadText + html::tooComplexText();
    EXPECT_EQ(editor->window()->findChild<QLabel*>(QStringLiteral("pnlIEStatus"))->text(), said);

    choose({"Datapage", "New"});
    ASSERT_TRUE(waitFor([&] { return paneText().startsWith(QStringLiteral("No datapage was made. ") + said); }, 5000))
        << paneText().left(300).toStdString();
    drag(QStringLiteral("Annotations"), QStringLiteral("Annotations"));
    choose({"Dataset", "Add"});
    ASSERT_TRUE(waitFor([&] { return paneText().startsWith(QStringLiteral("No dataset was added. ") + said); }, 5000))
        << paneText().left(300).toStdString();
    EXPECT_EQ(templates.entryList(QDir::Files), written);

    press(QStringLiteral("Home Page"));
    ASSERT_TRUE(waitFor([&] { return editor->Helper()->IsPageComplete() && view->LocationURL().endsWith("start.html"); }));
    EXPECT_EQ(view->Document()->failure(), QString());
    choose({"Datapage", "Test Extraction"});
    const QStringList rows = resultRows({});
    ASSERT_EQ(rows.size(), 4) << rows.join("\n").toStdString();
    EXPECT_TRUE(rows[0].contains(QLatin1String("Apple|1.20"))) << rows[0].toStdString();
}

// A web page that its server answers once and then cuts off: the browser
// shows it whole, while the editor's own read of it finds the connection
// dropped. Typed into the address box, it is told within 60 s, in the log
// with the page's address and the reason, in the error window and in the
// status strip.
TEST_F(FirstStepsE2E, SaysAPageWhoseSecondReadFailed)
{
    ScriptedHttpServer web(16, 120000);
    ScriptedAnswer dropped;
    dropped.close = true;
    web.script("/practice", {ScriptedAnswer::ok("<html><body><p>Apple 1.20</p></body></html>",
                                                "Content-Type: text/html; charset=utf-8\r\n"),
                             dropped});
    web.script("/favicon.ico", {ScriptedAnswer::ok("", {}, 404, "Not Found")});
    closeTheWizardPane();
    if (HasFatalFailure())
        return;
    const QString address = web.url("/practice");
    typeAddress(address);
    if (HasFatalFailure())
        return;
    const QString reason = QStringLiteral("The connection with the server was terminated abnormally");
    const QString told = QStringLiteral("The page ") + address + QStringLiteral(" could not be read: ") + reason;
    QFile log(paths::dataRoot() + QStringLiteral("/LogFile.txt"));
    ASSERT_TRUE(waitFor([&] {
        if (!log.open(QIODevice::ReadOnly))
            return false;
        const bool said = QString::fromUtf8(log.readAll()).contains(told);
        log.close();
        return said;
    }, 60000)) << "no report in " << log.fileName().toStdString();

    ASSERT_NO_FATAL_FAILURE(closeTheErrorWindowSaying({told}));
    EXPECT_EQ(editor->window()->findChild<QLabel*>(QStringLiteral("pnlIEStatus"))->text(),
              CBrowserHelper::kPageNotReadText + reason);
    int reads = 0;
    for (const RecordedRequest& r : web.requests())
        reads += r.target == "/practice" ? 1 : 0;
    EXPECT_EQ(reads, 2);  // the browser's, then the editor's
}
// Its own suite, run after the others: in one test process the first
// mark-up that follows a killed renderer has been seen to get no selection
// report from the page now and then.
class ViewEndsE2E : public FirstStepsE2E {};

// The renderer of the page view killed, as the system's memory killer or a
// person would kill it: within 30 s the editor has written a report naming
// the page to LogFile.txt, shows it in its error window, says it in the
// status strip, and offers to load the page again; "Yes" loads it again
// and the status strip is clear.
TEST_F(ViewEndsE2E, SaysWhenThePageViewsRendererIsKilledAndLoadsThePageAgain)
{
    closeTheWizardPane();
    if (HasFatalFailure())
        return;
    press(QStringLiteral("Home Page"));
    ASSERT_TRUE(waitFor([&] { return editor->Helper()->IsPageComplete() && view->LocationURL().endsWith("start.html"); }));
    QStringList offers;
    hands.on(QStringLiteral("QMessageBox"), [&offers](QWidget* w) {
        auto* box = static_cast<QMessageBox*>(w);
        offers << box->text();
        if (QAbstractButton* yes = box->button(QMessageBox::Yes))
            QTest::mouseClick(yes, Qt::LeftButton);
    });
    const QString shown = view->LocationURL();
    const QString log = paths::dataRoot() + QStringLiteral("/LogFile.txt");
    const qint64 logged = QFileInfo(log).size();
    const qint64 renderer = view->page()->renderProcessPid();
    ASSERT_GT(renderer, 0);

    ASSERT_EQ(::kill(pid_t(renderer), SIGKILL), 0);
    // How the engine names the end (killed, crashed) is its own: the report
    // names the page, and that its renderer ended.
    const QString said = QStringLiteral("The view of the page ") + shown + QStringLiteral(" stopped: its renderer");
    auto reportLogged = [&] {
        QFile f(log);
        if (!f.open(QIODevice::ReadOnly) || !f.seek(qMax<qint64>(logged, 0)))
            return false;
        return QString::fromUtf8(f.readAll()).contains(said);
    };
    ASSERT_TRUE(waitFor(reportLogged, 30000)) << "no report of " << said.toStdString() << " in " << log.toStdString();
    ASSERT_NO_FATAL_FAILURE(closeTheErrorWindowSaying({said}));

    // The offer, answered "Yes": the page is loaded again.
    ASSERT_TRUE(waitFor([&] { return !offers.isEmpty(); }, 10000));
    ASSERT_EQ(offers.size(), 1);
    EXPECT_TRUE(offers[0].startsWith(said) && offers[0].endsWith(QStringLiteral(".\r\nLoad the page again?")))
        << offers[0].toStdString();
    ASSERT_TRUE(waitFor([&] {
        return editor->Helper()->IsPageComplete() && view->page()->renderProcessPid() > 0 &&
               view->page()->renderProcessPid() != renderer;
    }, 20000));
    EXPECT_EQ(view->LocationURL(), shown);
    EXPECT_EQ(editor->window()->findChild<QLabel*>(QStringLiteral("pnlIEStatus"))->text(), CBrowserHelper::kPageDoneStatus);
    EXPECT_EQ(offers.size(), 1);
}


// The editor's end as the program's: its window closed (with Alt+F4 or the
// close button) while a page is loading, then the editor taken down. Its
// page view, its current plug-in and what the plug-in holds (the datapage,
// the document) all go while the application object and its web engine
// still stand; none is left for the statics destroyed after main returns.
class EditorEndE2E : public FirstStepsE2E {};

TEST_F(EditorEndE2E, TakesDownItsPageAndItsPlugInBeforeTheApplicationGoes)
{
    closeTheWizardPane();
    if (HasFatalFailure())
        return;
    press(QStringLiteral("Home Page"));
    ASSERT_TRUE(waitFor([&] { return editor->Helper()->IsPageComplete() && view->LocationURL().endsWith("start.html"); }));
    const std::weak_ptr<IDocPlugin> plugin = EditorGlobals::CurrentDocPlugin();
    ASSERT_FALSE(plugin.expired());
    const QPointer<QWebEnginePage> page(view->page());
    ASSERT_TRUE(page);

    // A page that never answers is loading as the window closes.
    ScriptedHttpServer web(4, 60000);
    ScriptedAnswer silent = ScriptedAnswer::ok("<html><body><p>late</p></body></html>");
    silent.delayMs = 30000;
    web.script("/slow", {silent});
    bool closed = false;
    QObject::connect(editor, &Browser::windowClosed, [&closed] { closed = true; });
    typeAddress(web.url("/slow"));
    ASSERT_TRUE(waitFor([&] { return view->isLoading(); }, 10000));
    ASSERT_TRUE(editor->window()->close());
    EXPECT_TRUE(closed);

    start.reset();
    editor = nullptr;
    view = nullptr;
    EXPECT_FALSE(page);
    EXPECT_TRUE(plugin.expired());
    EXPECT_FALSE(EditorGlobals::CurrentDocPlugin());
}


// The environment of the editor program run as a child process on a home of
// its own (its first start sets up the rules database and the sample datapage).
QProcessEnvironment childEnvironment(const QTemporaryDir& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        env.insert(QString::fromLatin1(name), home.filePath(QString::fromLatin1(name).toLower()));
    env.insert(QStringLiteral("GLENMARROW_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("GLENMARROW_CONFIG_DIR"), home.filePath(QStringLiteral("config")));
    return env;
}

// The editor program started as a child with env, on the sample datapage.
void startChild(QProcess& child, const QString& program, const QProcessEnvironment& env)
{
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(program, {QStringLiteral("-d"), SampleBookList::kDatapageId});
}

// Whether the child ends within 5 s; one that does not is killed. *afterMs:
// how long it took.
bool endsWithinFiveSeconds(QProcess& child, qint64* afterMs)
{
    QElapsedTimer since;
    since.start();
    const bool ended = waitFor([&] { return child.state() == QProcess::NotRunning; }, 5000);
    *afterMs = since.elapsed();
    if (!ended) {
        child.kill();
        child.waitForFinished(5000);
    }
    return ended;
}

// What a child editor said until it printed "done" (or ended, or 150 s
// passed), read to its end; whether it then ended by itself within 5 s; what
// it wrote to its error channel.
struct ChildRun {
    QString said;
    bool ended = false;
    QByteArray errors;
};

void runChild(ChildRun& run, const QString& program, const QProcessEnvironment& env)
{
    QProcess child;
    startChild(child, program, env);
    ASSERT_TRUE(child.waitForStarted(10000));
    waitFor([&] {
        run.said += QString::fromUtf8(child.readAllStandardOutput());
        return run.said.contains(QLatin1String("done\n")) || child.state() == QProcess::NotRunning;
    }, 150000);
    qint64 endedAfterMs = 0;
    run.ended = endsWithinFiveSeconds(child, &endedAfterMs);
    run.said += QString::fromUtf8(child.readAllStandardOutput());
    run.errors = child.readAllStandardError();
}

// The program's end, as Orlenkit runs it, in a child process on a home of its
// own (its first start sets up the rules database and the sample datapage):
// an automated run over the sample page and a page that never answers,
// paused once the first page is extracted, started again, and the window
// closed while the second page loads. The process ends by itself within 5 s
// with status 0 (not a crash, not left running), and the rows are the first
// page's twice: nothing is written after the close.
TEST(ProgramEndE2E, ClosingTheWindowDuringARunStartedAgainAfterAPauseEndsTheProgramWithStatusZero)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString page = home.filePath(QStringLiteral("book-list.html"));
    ASSERT_TRUE(QFile::copy(paths::resourceRoot() + QStringLiteral("/Samples/") + SampleBookList::kPageFile, page));
    ScriptedHttpServer web(8, 120000);
    ScriptedAnswer silent = ScriptedAnswer::ok("<html><body><p>late</p></body></html>");
    silent.delayMs = 100000;
    web.script("/slow", {silent});

    QProcessEnvironment env = childEnvironment(home);
    env.insert(QStringLiteral("GM_CHILD_PAGE"), page);
    env.insert(QStringLiteral("GM_CHILD_SLOW"), web.url("/slow"));
    QProcess child;
    startChild(child, QStringLiteral(GM_CLOSING_CHILD), env);
    ASSERT_TRUE(child.waitForStarted(10000));
    QByteArray said;
    const bool closing = waitFor([&] {
        said += child.readAllStandardOutput();
        return said.contains("closing\n") || child.state() == QProcess::NotRunning;
    }, 120000);
    qint64 endedAfterMs = 0;
    const bool ended = endsWithinFiveSeconds(child, &endedAfterMs);
    said += child.readAllStandardOutput();
    const QByteArray errors = child.readAllStandardError();
    ASSERT_TRUE(closing) << "the child never closed its window; it said: " << said.toStdString();
    EXPECT_EQ(said, QByteArray("starting\npaused\nclosing\n"));
    ASSERT_TRUE(ended) << "still running 5 s after its window closed";
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << "ended " << endedAfterMs << " ms after the close; "
                                                          << errors.right(2000).toStdString();
    EXPECT_EQ(child.exitCode(), 0) << errors.right(2000).toStdString();

    // The first page's books, stored once per run over it.
    const QString store = home.filePath(QStringLiteral("data/databases/")) + SampleBookList::kCatalog +
                          QStringLiteral(".sqlite");
    qint64 rows = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("e2e-end"));
        db.setDatabaseName(store);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(SampleBookList::kTable)) && q.next())
                rows = q.value(0).toLongLong();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("e2e-end"));
    EXPECT_EQ(rows, 10) << store.toStdString();
}

// What a window manager sends when its close button (or Alt+F4) is pressed
// on window: a WM_PROTOCOLS client message naming WM_DELETE_WINDOW, through
// the X server of this test's display.
bool pressCloseButton(quint32 window)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    bool sent = false;
    if (!xcb_connection_has_error(c)) {
        quint32 atoms[2] = {0, 0};
        const char* names[2] = {"WM_PROTOCOLS", "WM_DELETE_WINDOW"};
        for (int i = 0; i < 2; ++i) {
            xcb_intern_atom_reply_t* reply =
                xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, quint16(qstrlen(names[i])), names[i]), nullptr);
            if (reply)
                atoms[i] = reply->atom;
            std::free(reply);
        }
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atoms[0];
        event.data.data32[0] = atoms[1];
        event.data.data32[1] = XCB_CURRENT_TIME;
        if (atoms[0] && atoms[1]) {
            xcb_generic_error_t* error = xcb_request_check(
                c, xcb_send_event_checked(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event)));
            sent = !error;
            std::free(error);
        }
    }
    xcb_disconnect(c);
    return sent;
}

// The editor window's close button pressed while a window is up over it, in
// the program as Orlenkit runs it (a child process): the program ends within
// 5 s with status 0. In the "held" case the window is the progress window
// of an Extract To Database that says the rows it did not store, after an
// automated run whose workbook could no longer be written from its second
// page on: that run waited on no window, named each page not stored with the
// store's reason and went on to its end, which lists them; the workbook kept
// the first page's rows.
class CloseButtonE2E : public ::testing::TestWithParam<const char*> {};

TEST_P(CloseButtonE2E, EndsTheProgramWhateverWindowIsUp)
{
    const bool held = QLatin1String(GetParam()) == QLatin1String("held");
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString first = home.filePath(QStringLiteral("book-list.html"));
    ASSERT_TRUE(QFile::copy(paths::resourceRoot() + QStringLiteral("/Samples/") + SampleBookList::kPageFile, first));
    QFile sample(first);
    ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
    // The second page comes late: the store is broken before it is read.
    ScriptedHttpServer web(8, 120000);
    ScriptedAnswer late = ScriptedAnswer::ok(sample.readAll());
    ScriptedAnswer third = late;
    late.delayMs = 1500;
    web.script("/second", {late});
    web.script("/third", {third});
    const QString book = home.filePath(QStringLiteral("books/prices.xlsx"));
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("books"))));
    const QStringList pages = {first, web.url("/second"), web.url("/third")};

    QProcessEnvironment env = childEnvironment(home);
    env.insert(QStringLiteral("GM_CHILD_CASE"), QString::fromLatin1(GetParam()));
    env.insert(QStringLiteral("GM_CHILD_PAGES"), pages.join(u'\n'));
    env.insert(QStringLiteral("GM_CHILD_BOOK"), book);
    QProcess child;
    startChild(child, QStringLiteral(GM_CLOSE_CHILD), env);
    ASSERT_TRUE(child.waitForStarted(10000));
    QString said;
    QStringList up;
    waitFor([&] {
        said += QString::fromUtf8(child.readAllStandardOutput());
        for (const QString& line : said.split(u'\n'))
            if (line.startsWith(QLatin1String("up ")))
                up = line.split(u' ');
        return up.size() == 3 || child.state() == QProcess::NotRunning;
    }, 120000);
    const bool pressed = up.size() == 3 && pressCloseButton(up[2].toUInt());
    qint64 endedAfterMs = 0;
    const bool ended = endsWithinFiveSeconds(child, &endedAfterMs);
    said += QString::fromUtf8(child.readAllStandardOutput());
    const QByteArray errors = child.readAllStandardError();
    ASSERT_TRUE(pressed) << "no window came up; the child said: " << said.toStdString();
    EXPECT_EQ(up[1], held ? QStringLiteral("frmDPageProgress") : QStringLiteral("frmAbout"));
    ASSERT_TRUE(ended) << "still running 5 s after the close button; it said: " << said.toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << "ended " << endedAfterMs << " ms after the close; "
                                                          << errors.right(2000).toStdString();
    EXPECT_EQ(child.exitCode(), 0) << errors.right(2000).toStdString();
    if (!held)
        return;

    EXPECT_FALSE(said.contains(QLatin1String("waiting on"))) << said.toStdString();
    QStringList pane;
    for (const QString& line : said.split(u'\n'))
        if (line.startsWith(QLatin1String("pane: ")))
            pane << line.mid(6);
    ASSERT_GE(pane.size(), 6) << said.toStdString();
    EXPECT_TRUE(pane[0].startsWith(QLatin1String("Automation Complete! "))) << pane[0].toStdString();
    EXPECT_TRUE(pane[0].endsWith(QStringLiteral(" 2 pages were not stored whole: %1, %2.").arg(pages[1], pages[2])))
        << pane[0].toStdString();
    const QString noFolder = QStringLiteral(" was not stored: Error creating table for Samples\\Book List.Books: "
                                            "The folder of the workbook \"%1\" does not exist.").arg(book);
    EXPECT_EQ(pane[1], pages[2] + noFolder);
    EXPECT_EQ(pane[3], pages[1] + noFolder);
    EXPECT_EQ(pane[5], first + QStringLiteral(" Extraction Complete."));
    // The first page's five books under their header, as another program
    // reads the workbook.
    const openpyxl_reader::Sheet stored = openpyxl_reader::read(home.filePath(QStringLiteral("books.moved/prices.xlsx")));
    ASSERT_TRUE(stored.ok) << stored.error.toStdString();
    EXPECT_EQ(stored.rows.size(), 6u);
}

INSTANTIATE_TEST_SUITE_P(Windows, CloseButtonE2E, ::testing::Values("held", "dialog"));

// The editor on a workbook another program has open (its lock file beside
// it, as LibreOffice writes it), driven with the mouse in a child process:
// Extract To Database says in the pane that nothing was stored, why, and the
// lock file a person may remove, with no window waiting for a click and no
// page in the pane; the automated run over three pages goes on by itself,
// each page's line saying it was not stored and why, and its last line lists
// the three. The workbook and the lock file stay as they were.
TEST(LockedWorkbookE2E, AWorkbookOpenElsewhereIsSaidWithoutTheErrorWindowAndTheRunListsEveryPageNotStored)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString first = home.filePath(QStringLiteral("book-list.html"));
    ASSERT_TRUE(QFile::copy(paths::resourceRoot() + QStringLiteral("/Samples/") + SampleBookList::kPageFile, first));
    QFile sample(first);
    ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
    const QByteArray html = sample.readAll();
    ScriptedHttpServer web(8, 120000);
    web.script("/second", {ScriptedAnswer::ok(html)});
    web.script("/third", {ScriptedAnswer::ok(html)});
    const QStringList pages = {first, web.url("/second"), web.url("/third")};
    const QString book = home.filePath(QStringLiteral("prices.xlsx"));
    {
        wb::Workbook made;
        made.addSheet(QStringLiteral("Notes")).setCell(0, 0, QStringLiteral("kept"));
        made.write(book);
    }
    const QString lock = home.filePath(QStringLiteral(".~lock.prices.xlsx#"));
    const QByteArray theirs = ",Jane Doe,janes-pc,15.12.2026 01:00,file:///home/jane/.config/libreoffice/4;";
    writeBytes(lock, theirs);
    const QByteArray bookBefore = fileBytes(book);
    ASSERT_FALSE(bookBefore.isEmpty());

    QProcessEnvironment env = childEnvironment(home);
    env.insert(QStringLiteral("GM_CHILD_PAGES"), pages.join(u'\n'));
    env.insert(QStringLiteral("GM_CHILD_BOOK"), book);
    ChildRun run;
    ASSERT_NO_FATAL_FAILURE(runChild(run, QStringLiteral(GM_LOCKED_CHILD), env));
    const QString& said = run.said;
    ASSERT_TRUE(said.contains(QLatin1String("done\n"))) << said.toStdString() << run.errors.right(2000).toStdString();
    EXPECT_TRUE(run.ended);
    EXPECT_FALSE(said.contains(QLatin1String("window "))) << said.toStdString();

    const QString openThere = QStringLiteral("is open in another program by Jane Doe on janes-pc; close it there");
    const QString removable = QStringLiteral("removing the lock file \"%1\" lets the run write").arg(lock);
    QString extract;
    QStringList pane;
    for (const QString& line : said.split(u'\n')) {
        if (line.startsWith(QLatin1String("extract: ")))
            extract = line.mid(9);
        if (line.startsWith(QLatin1String("pane: ")))
            pane << line.mid(6);
    }
    EXPECT_TRUE(extract.startsWith(QLatin1String("Nothing was stored: "))) << extract.toStdString();
    EXPECT_TRUE(extract.contains(openThere) && extract.contains(removable)) << extract.toStdString();
    EXPECT_FALSE(said.contains(QLatin1String("the pane holds the page's markup"))) << said.toStdString();
    ASSERT_GE(pane.size(), 4) << said.toStdString();
    EXPECT_TRUE(pane[0].startsWith(QLatin1String("Automation Complete! "))) << pane[0].toStdString();
    EXPECT_TRUE(pane[0].endsWith(QStringLiteral(" 3 pages were not stored whole: %1, %2, %3.").arg(pages[0], pages[1], pages[2])))
        << pane[0].toStdString();
    for (const QString& page : pages) {
        const auto line = std::find_if(pane.begin(), pane.end(), [&](const QString& l) { return l.startsWith(page + " "); });
        ASSERT_NE(line, pane.end()) << page.toStdString() << " has no line: " << said.toStdString();
        EXPECT_TRUE(line->startsWith(page + QStringLiteral(" was not stored: ")) && line->contains(openThere))
            << line->toStdString();
    }
    EXPECT_EQ(fileBytes(book), bookBefore);
    EXPECT_EQ(fileBytes(lock), theirs);
}

// Addresses typed into the address box of the editor, run as Orlenkit runs
// it in a child process whose browser and own reads go through a proxy that
// names each request's host: each page is fetched where a run fetches the
// same row (no scheme is http://, the blanks around it go, a host past ASCII
// goes out in its IDNA form). A text the reader cannot read is said in the
// status strip and the Selection Pane and loads nothing. A password in the
// address goes with the page's requests, shows nowhere in the window or the
// stored history, and the page is there again, signed in, by the address the
// box's list shows. An address typed onto the end of the local path the box
// shows is part of the file's name: the file is not there, and neither what
// is said of it nor the box shows the password.
TEST(TypedAddressE2E, ATypedAddressIsFetchedWhereARunFetchesItAndItsPasswordShowsNowhere)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ScriptedHttpServer proxy(60, 150000);
    const QByteArray html = "Content-Type: text/html; charset=utf-8\r\n";
    const auto page = [&](const QByteArray& text) {
        return ScriptedAnswer::ok("<html><body><p>" + text + "</p></body></html>", html);
    };
    proxy.script("http://site.test/list.asp?page=1", {page("List")});
    proxy.script("http://xn--bcher-kva.test/p", {page("Books")});
    proxy.script("http://site.test/ui2", {ScriptedAnswer::ok("<html><body>Who?</body></html>",
                                                             html + "WWW-Authenticate: Basic realm=\"ui\"\r\n", 401,
                                                             "Unauthorized"),
                                          page("Signed in")});
    for (const QByteArray host : {"site.test", "xn--bcher-kva.test"})
        proxy.script("http://" + host + "/favicon.ico", {ScriptedAnswer::ok("", {}, 404, "Not Found")});
    // A host and port typed without a scheme, as a browser's address box
    // opens it; the browser reaches loopback without the proxy.
    ScriptedHttpServer loopback(20, 150000);
    const QByteArray codecs = "/codecs.html";
    loopback.script(codecs, {page("Codecs")});
    loopback.script("/favicon.ico", {ScriptedAnswer::ok("", {}, 404, "Not Found")});
    const QByteArray codecsAddress = "http://127.0.0.1:" + QByteArray::number(loopback.port()) + codecs;
    proxy.script(codecsAddress, {page("Codecs")});
    const QString via = QStringLiteral("127.0.0.1:%1").arg(proxy.port());
    QProcessEnvironment env = childEnvironment(home);
    env.insert(QStringLiteral("GM_CHILD_PROXY"), via);
    env.insert(QStringLiteral("GM_CHILD_LOOPBACK_PORT"), QString::number(loopback.port()));
    env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--disable-gpu --proxy-server=http://") + via);
    ChildRun run;
    ASSERT_NO_FATAL_FAILURE(runChild(run, QStringLiteral(GM_ADDRESS_CHILD), env));
    const QString& said = run.said;
    ASSERT_TRUE(said.contains(QLatin1String("done\n"))) << said.toStdString() << run.errors.right(3000).toStdString();
    EXPECT_TRUE(run.ended);
    const QStringList lines = said.split(u'\n', Qt::SkipEmptyParts);
    const auto linesOf = [&](const QString& kind) {
        QStringList out;
        for (const QString& line : lines)
            if (line.startsWith(kind + u' '))
                out << line.mid(kind.size() + 1);
        return out;
    };
    EXPECT_EQ(linesOf("window"), QStringList()) << said.toStdString();
    EXPECT_EQ(linesOf("failure"), QStringList(6, QString())) << said.toStdString();
    EXPECT_EQ(linesOf("loaded"), (QStringList{"http://site.test/list.asp?page=1", "http://xn--bcher-kva.test/p",
                                              "http://bob:Zq7hunter2@site.test/ui2", "http://site.test/list.asp?page=1",
                                              "http://bob:Zq7hunter2@site.test/ui2", QString::fromLatin1(codecsAddress)}))
        << said.toStdString();
    int codecsAsked = 0;
    for (const RecordedRequest& r : loopback.requests())
        codecsAsked += r.target == codecs ? 1 : 0;
    for (const RecordedRequest& r : proxy.requests())
        codecsAsked += r.target == codecsAddress ? 1 : 0;
    EXPECT_GE(codecsAsked, 1);

    const auto fetched = [&](const QByteArray& target) {
        QList<RecordedRequest> out;
        for (const RecordedRequest& r : proxy.requests())
            if (r.target == target)
                out << r;
        return out;
    };
    // The browser's fetch and the editor's own read of each page.
    for (const auto& [target, host] : {std::pair<QByteArray, QByteArray>{"http://site.test/list.asp?page=1", "site.test"},
                                       {"http://xn--bcher-kva.test/p", "xn--bcher-kva.test"}}) {
        EXPECT_GE(fetched(target).size(), 2) << target.constData();
        for (const RecordedRequest& r : fetched(target))
            EXPECT_EQ(r.header("Host"), host) << target.constData();
    }
    for (const RecordedRequest& r : proxy.requests())
        EXPECT_FALSE(r.target.contains("intranet")) << r.target.constData();

    const QString refusal = QStringLiteral("The address intranet:8080/p cannot be read: its scheme \"intranet\" is "
                                           "not one the browser opens; a web address starts with http:// or https://");
    // A text the reader takes for the scheme "alice" is refused without its password.
    const QString refusedAlice = QStringLiteral(
        "The address alice:****@127.0.0.1:8616/http.html cannot be read: its scheme \"alice\" is not one the browser "
        "opens; a web address starts with http:// or https://");
    EXPECT_EQ(linesOf("refused"), (QStringList{refusal, refusedAlice}));
    EXPECT_EQ(linesOf("pane"), (QStringList{refusal, refusedAlice}));
    EXPECT_FALSE(said.contains(QLatin1String("Hunter2pw"))) << said.toStdString();
    EXPECT_EQ(linesOf("still"), QStringList{"http://xn--bcher-kva.test/p"});
    const QStringList before = linesOf("box-before");
    ASSERT_EQ(before.size(), 1) << said.toStdString();
    EXPECT_TRUE(before[0].endsWith(QLatin1String(".html")) && !before[0].startsWith(QLatin1String("http")))
        << before[0].toStdString();
    EXPECT_EQ(linesOf("appended"), QStringList{before[0] + QStringLiteral("alice@127.0.0.1:8616/http.html")});
    for (const QString& kind : {QStringLiteral("appended-status"), QStringLiteral("appended-pane")})
        EXPECT_EQ(linesOf(kind), QStringList{"This page could not be read: File not found"}) << said.toStdString();
    // The error box names the file, the typed password masked (Enter read
    // again from the box's shown form goes to the same file).
    const QStringList boxes = linesOf("box");
    ASSERT_EQ(boxes.size(), 1) << said.toStdString();
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("The page ") + before[0]
                                  + QStringLiteral("alice:****@127.0.0.1:8616/http.html could not be read: File not found")))
        << said.toStdString();

    // Signed in: the address's user and password answered the site's
    // challenge (the first request asked without them), and no request
    // carried any other.
    const QByteArray authorization = "Basic " + QByteArray("bob:Zq7hunter2").toBase64();
    const QList<RecordedRequest> ui2 = fetched("http://site.test/ui2");
    ASSERT_GE(ui2.size(), 2) << said.toStdString();
    EXPECT_FALSE(ui2[0].hasHeader("Authorization"));
    EXPECT_EQ(ui2[1].header("Authorization"), authorization);
    for (const RecordedRequest& r : ui2)
        EXPECT_TRUE(!r.hasHeader("Authorization") || r.header("Authorization") == authorization);
    const QStringList shows = linesOf("shows");
    ASSERT_FALSE(shows.isEmpty());
    for (const QString& text : shows)
        EXPECT_FALSE(text.contains(QLatin1String("Zq7hunter2"))) << text.toStdString();
    EXPECT_TRUE(shows.contains(QStringLiteral("http://bob@site.test/ui2"))) << said.toStdString();
    EXPECT_EQ(linesOf("back"), QStringList{"http://bob@site.test/ui2"});
    EXPECT_EQ(proxy.problems(), QStringList());
}

}  // namespace
