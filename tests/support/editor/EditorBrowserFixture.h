// The editor's browser window over a fake web view, with a fresh rules
// database, a template folder, recorded property windows and the given kind
// of test-run windows, and helpers to open a page, select on it and mark up
// its price table.
#pragma once

#include <gtest/gtest.h>

#include <QComboBox>
#include <QString>
#include <QTemporaryDir>
#include <memory>

#include "editor/shell/Browser.h"
#include "editor/shell/CBrowserHelper.h"
#include "editor/shell/EditorGlobals.h"
#include "editor/shell/RichPane.h"
#include "editor/shell/frmTblCount.h"
#include "platform/html/TextRange.h"
#include "shared/design/IDocPlugin.h"
#include "tests/support/RulesDbFixture.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/editor/EditorTestGlobals.h"
#include "tests/support/editor/FakeBrowserView.h"
#include "tests/support/editor/PriceTablePage.h"
#include "tests/support/editor/RecordingWindows.h"
#include "tests/support/editor/TopLevelRecorder.h"

template <class RunWindows>
class EditorBrowserFixture : public ::testing::Test {
protected:
    // The start page: a paragraph and a table of four priced rows.
    static QString startPage() { return PriceTablePage::html(); }

    void SetUp() override
    {
        ASSERT_TRUE(templates.isValid());
        props = std::make_shared<RecordingPropertyWindows>();
        runs = std::make_shared<RunWindows>();
        EditorTestGlobals::setUp(templates.path() + "/", "http://127.0.0.1:9/start", props, runs);
        view = new FakeBrowserView;
        browser = std::make_unique<Browser>(view);
        browser->load();
    }

    void TearDown() override
    {
        browser.reset();
        EditorTestGlobals::tearDown();
    }

    CBrowserHelper& helper() { return *browser->Helper(); }
    std::shared_ptr<IDocPlugin> plugin() { return EditorGlobals::CurrentDocPlugin(); }

    void openStartPage()
    {
        ASSERT_EQ(view->lastAddress(), QStringLiteral("http://127.0.0.1:9/start"));
        view->completeWithHtml(startPage());
        ASSERT_TRUE(plugin());
    }

    void newDatapage()
    {
        browser->toolClick("ID_NewDatapage");
        ASSERT_TRUE(view->offlineLoads().last());
        view->completeWithFile(view->lastAddress());
    }

    // The user selects stream text from first to last on the page.
    void userSelects(const QString& first, const QString& last)
    {
        auto doc = view->Document();
        html::TextRange all(doc->model(), 0, 0);
        all.moveEnd(html::Unit::Character, 999999);
        const QString text = all.text();
        const qint32 start = qint32(text.indexOf(first));
        const qint32 end = qint32(text.indexOf(last, start) + last.size());
        view->inner().userSelects(html::TextRange(doc->model(), start, end));
    }

    void paneSelects(const QString& what, bool caretOnly = false)
    {
        PriceTablePage::paneSelects(browser->selPane(), what, caretOnly);
    }

    // The start page's table as the active dataset: its rows selected from
    // Apple to 1.20, the caret before the first row (at `rowStart` in the
    // pane), "4" in the count dialog. Callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    void addPriceTable(const QString& rowStart = QStringLiteral("<tr><td>Apple"))
    {
        userSelects("Apple", "1.20");
        paneSelects(rowStart, true);
        browser->toolClick("ID_AddTable");
        frmTblCount* dlg = helper().countDialog();
        ASSERT_NE(dlg, nullptr);
        const int four = dlg->cmbOccurCounts()->findText("4");
        ASSERT_GE(four, 0);
        dlg->cmbOccurCounts()->setCurrentIndex(four);
        dlg->clickOK();
        ASSERT_TRUE(plugin()->ActiveEnt());
    }

    // The fields Apple and 1.20 in the active dataset.
    void addPriceFields()
    {
        for (const QString& value : {QStringLiteral("Apple"), QStringLiteral("1.20")}) {
            paneSelects(value);
            browser->toolClick("ID_AddField");
        }
    }

    // A new datapage on the start page with one dataset of four rows and the
    // fields Apple and 1.20, not saved. Callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void buildFourRowDatapage()
    {
        ASSERT_NO_FATAL_FAILURE(openStartPage());
        ASSERT_NO_FATAL_FAILURE(newDatapage());
        ASSERT_NO_FATAL_FAILURE(addPriceTable());
        addPriceFields();
    }

    RulesDbFixture db;
    TopLevelRecorder top;
    ScriptedPrompter prompter;
    QTemporaryDir templates;
    std::shared_ptr<RecordingPropertyWindows> props;
    std::shared_ptr<RunWindows> runs;
    FakeBrowserView* view = nullptr;
    std::unique_ptr<Browser> browser;
};
