// The field tools on a documentation page's attribute table, in the editor
// with the web engine, the tree and the dialogs driven by mouse events: a
// field shown from the tree is marked in the Selection Pane where the run
// cuts it, Field Properties left with Cancel leaves the saved datapage
// unchanged, and a short drag of the wizard's End Tag slider moves the tag by
// a few characters without widening the wizard.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QWebEngineScript>

#include "editor/browser/BrowserPage.h"
#include "editor/browser/SelectionBridge.h"
#include "editor/browser/tests/EditorWindowTest.h"
#include "editor/shell/CBrowserHelper.h"
#include "editor/shell/DataPageTree.h"
#include "editor/shell/RichPane.h"
#include "editor/shell/TreeCtrl.h"
#include "editor/shell/frmTblCount.h"
#include "editor/testrun/HotLink.h"
#include "editor/wizards/PropertyWindows.h"
#include "editor/wizards/StepStack.h"
#include "editor/wizards/TagLengthSlider.h"
#include "editor/wizards/frmNewFieldWiz.h"
#include "editor/wizards/tests/ModalWatcher.h"
#include "platform/pump/EventPump.h"
#include "shared/design/UI_Attrib.h"
#include "shared/design/UI_DataPage.h"
#include "shared/design/UI_Entity.h"
#include "tests/support/FileBytes.h"

namespace {

QByteArray loggingLogRecordPage() { return fileBytes(QStringLiteral(GM_LOGGING_PAGE)); }

const QString kFormat = QString::fromUtf8("You shouldn’t need to format this yourself.");

}  // namespace

class FieldToolsE2E : public EditorWindowTest {
protected:
    FieldToolsE2E() : EditorWindowTest(loggingLogRecordPage()) {}

    static bool waitFor(const std::function<bool()>& done, int ms = 20000)
    {
        return pump::EventPump::instance().waitFor(ms, done);
    }

    void SetUp() override
    {
        EditorWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        startEditor();
        if (HasFatalFailure())
            return;
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window->window()));
        completed = std::make_unique<QSignalSpy>(window.get(), &IEditorHost::pageCompleted);
        ASSERT_TRUE(waitFor([&] { return completed->count() >= 1; }));
        ASSERT_TRUE(waitFor([&] { return !view->bridge()->token().isEmpty(); }));
    }

    void TearDown() override
    {
        completed.reset();
        EditorWindowTest::TearDown();
    }

    RichPane& pane() { return window->selPane(); }

    // Selects in the page through the bridge's hook and waits for the pane.
    void pageSelects(const QString& selector, int index, const QString& mode)
    {
        const QString before = pane().Text();
        bool done = false;
        const QString js = QStringLiteral("window.__gmTestSelect('%1', %2, '%3')").arg(selector).arg(index).arg(mode);
        view->page()->runJavaScript(js, QWebEngineScript::ApplicationWorld, [&](const QVariant&) { done = true; });
        ASSERT_TRUE(waitFor([&] { return done; })) << js.toStdString();
        ASSERT_TRUE(waitFor([&] { return pane().Text() != before && !pane().Text().isEmpty(); }, 5000))
            << js.toStdString() << " left " << before.toStdString();
    }

    // A new datapage on the page: the attribute table's rows as a dataset
    // and its first body row's "Format" cell as a field.
    void formatField()
    {
        const int before = completed->count();
        window->toolClick("ID_NewDatapage");
        ASSERT_TRUE(waitFor([&] { return completed->count() > before; }));
        ASSERT_TRUE(waitFor([&] { return !view->bridge()->token().isEmpty(); }));
        pageSelects("tbody tr", 0, "node");
        window->toolClick("ID_AddTable");
        ASSERT_TRUE(waitFor([&] { return window->Helper()->countDialog() != nullptr; }, 5000));
        frmTblCount* dlg = window->Helper()->countDialog();
        QComboBox* counts = dlg->cmbOccurCounts();
        // The body's six rows and the heading row open with the same tag.
        ASSERT_TRUE(waitFor([&] { return counts->findText("7") >= 0; }, 10000));
        counts->setCurrentIndex(counts->findText("7"));
        dlg->clickOK();
        ASSERT_TRUE(plugin()->ActiveEnt()) << prompter.asked().join('\n').toStdString();

        pageSelects("tbody td", 1, "contents");
        ASSERT_EQ(pane().SelText(), kFormat) << pane().Text().toStdString();
        window->toolClick("ID_AddField");
        ASSERT_TRUE(waitFor([&] { return plugin()->ActiveAttrib() != nullptr; }, 5000))
            << prompter.asked().join('\n').toStdString() << top.logText().toStdString();
        ASSERT_EQ(plugin()->ActiveAttrib()->AttributeText(), kFormat);
    }

    // Clicks (or double-clicks) the tree node of key as a person does.
    void clickNode(const QString& key, bool twice = false)
    {
        QTreeWidget* tree = window->tree().widget();
        QTreeWidgetItem* item = window->tree().item(key);
        ASSERT_TRUE(item) << key.toStdString();
        tree->scrollToItem(item);
        const QPoint at = tree->visualItemRect(item).center();
        if (twice)
            QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        else
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }

    // The editor's own property windows from here on (the datapage was made
    // with recording ones).
    void realPropertyWindows()
    {
        EditorGlobals::setPropertyWindows(
            std::make_shared<PropertyWindows>([this]() -> IEditorHost* { return window.get(); }));
    }

    std::unique_ptr<QSignalSpy> completed;
};

TEST_F(FieldToolsE2E, AFieldShownFromTheTreeIsMarkedWhereTheRunCutsIt)
{
    ASSERT_NO_FATAL_FAILURE(formatField());
    const auto field = plugin()->ActiveAttrib();
    const QString datasetKey = QStringLiteral("E_") + plugin()->ActiveEnt()->Id();
    const QString fieldKey = QStringLiteral("A_") + field->Id();

    // Another selection first, so the field's own click refills the pane.
    clickNode(datasetKey);
    ASSERT_TRUE(waitFor([&] { return !pane().Text().contains(kFormat) || pane().SelText() != kFormat; }, 5000));
    clickNode(fieldKey);
    ASSERT_TRUE(waitFor([&] { return pane().Text().contains(kFormat); }, 5000)) << pane().Text().toStdString();
    EXPECT_EQ(pane().SelText(), kFormat) << pane().Text().toStdString() << " at " << pane().SelStart();
    QString page = plugin()->SourceText();
    EXPECT_EQ(field->Extract(page), pane().SelText());

    // The run cuts the same characters on the first row.
    prompter.queueAnswer(prompt::Answer::Yes);  // save the changes first
    window->toolClick("ID_DPageTestExtraction");
    ASSERT_EQ(runs->results.size(), 1u) << top.logText().toStdString();
    const QStringList rows = runs->storedRows(0);
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_TRUE(rows[0].contains(kFormat)) << rows.join('\n').toStdString();
    EXPECT_TRUE(top.reports().isEmpty()) << top.logText().toStdString();
}

TEST_F(FieldToolsE2E, FieldPropertiesLeftWithCancelLeavesTheSavedDatapageUnchanged)
{
    ASSERT_NO_FATAL_FAILURE(formatField());
    const auto field = plugin()->ActiveAttrib();
    prompter.queueAnswer(prompt::Answer::Yes);  // save the changes first
    window->toolClick("ID_DPageTestExtraction");
    ASSERT_EQ(runs->results.size(), 1u) << top.logText().toStdString();
    ASSERT_FALSE(plugin()->ActiveDPage()->IsAnythingDirty());
    const QStringList askedBefore = prompter.asked();

    realPropertyWindows();
    ModalWatcher watcher;
    bool cancelled = false;
    watcher.on(QStringLiteral("frmFldProps"), [&cancelled](QWidget* w) {
        QTimer::singleShot(100, w, [w, &cancelled] {
            // The End Tag slider is moved on the tags page, then the dialog
            // is left with Cancel.
            w->findChild<QTabWidget*>()->setCurrentWidget(w->findChild<QWidget*>(QStringLiteral("Tags")));
            auto* slider = w->findChild<TagLengthSlider*>(QStringLiteral("sldEndTagLength"));
            const QPoint from = slider->handleRect().center();
            QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, from);
            QTest::mouseMove(slider, from + QPoint(20, 0));
            QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, from + QPoint(40, 0));
            auto* cancel = w->findChild<QPushButton*>(QStringLiteral("cmdCancel"));
            QTest::mouseClick(cancel, Qt::LeftButton);
            cancelled = true;
        });
    });
    clickNode(QStringLiteral("A_") + field->Id(), true);
    ASSERT_TRUE(cancelled) << watcher.seen.join(',').toStdString();
    EXPECT_TRUE(watcher.seen.contains("frmFldProps"));
    EXPECT_FALSE(plugin()->ActiveDPage()->IsAnythingDirty());

    // Neither a test run nor closing the window asks to save.
    window->toolClick("ID_DPageTestExtraction");
    EXPECT_EQ(runs->results.size(), 2u) << top.logText().toStdString();
    EXPECT_EQ(prompter.asked(), askedBefore);
    EXPECT_TRUE(window->closeWindow());
    EXPECT_EQ(prompter.asked(), askedBefore);
    EXPECT_TRUE(top.reports().isEmpty()) << top.logText().toStdString();
}

TEST_F(FieldToolsE2E, AShortDragOfTheEndTagSliderMovesTheTagByAFewCharacters)
{
    ASSERT_NO_FATAL_FAILURE(formatField());
    realPropertyWindows();
    ModalWatcher watcher;
    int before = -1;
    int after = -1;
    QString tagBefore;
    QString tagAfter;
    QSize sizeBefore;
    QSize sizeAfter;
    watcher.on(QStringLiteral("frmNewFieldWiz"), [&](QWidget* w) {
        QTimer::singleShot(100, w, [&, w] {
            auto* wiz = static_cast<frmNewFieldWiz*>(w);
            for (int i = 0; i < 3 && wiz->tbsWizard()->currentKey() != QLatin1String("Tags"); ++i)
                wiz->DoEnter();
            auto* slider = w->findChild<TagLengthSlider*>(QStringLiteral("sldEndTagLength"));
            auto* tag = w->findChild<QLabel*>(QStringLiteral("lblEndTagVal"));
            if (wiz->tbsWizard()->currentKey() == QLatin1String("Tags") && slider && tag) {
                QApplication::processEvents();
                before = slider->value();
                tagBefore = tag->text();
                sizeBefore = w->size();
                const QPoint from = slider->handleRect().center();
                QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, from);
                for (int i = 1; i <= 4; ++i)
                    QTest::mouseMove(slider, from + QPoint(38 * i / 4, 0));
                QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, from + QPoint(38, 0));
                QApplication::processEvents();
                after = slider->value();
                tagAfter = tag->text();
                sizeAfter = w->size();
            }
            wiz->link(QStringLiteral("lnkCancel"))->click();
        });
    });
    // A second field, the row's description, through the field wizard.
    pageSelects("tbody td", 2, "contents");
    ASSERT_FALSE(pane().SelText().isEmpty());
    window->toolClick("ID_AddField");
    ASSERT_TRUE(waitFor([&] { return after >= 0; }, 10000)) << watcher.seen.join(',').toStdString();
    EXPECT_GE(after - before, 2) << tagBefore.toStdString() << " -> " << tagAfter.toStdString();
    EXPECT_LE(after - before, 5) << tagBefore.toStdString() << " -> " << tagAfter.toStdString();
    EXPECT_LE(tagAfter.size(), tagBefore.size() + 5) << tagAfter.toStdString();
    EXPECT_GT(tagAfter.size(), tagBefore.size()) << tagAfter.toStdString();
    EXPECT_EQ(sizeAfter, sizeBefore);
    EXPECT_TRUE(top.reports().isEmpty()) << top.logText().toStdString();
}
