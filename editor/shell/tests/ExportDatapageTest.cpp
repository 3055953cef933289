/*
 * Follows the export command from the file name it proposes to the exporter it calls, with a
 * recording exporter installed through EditorGlobals. One datapage is exported twice, first with
 * the file prompt cancelled and then with a path given.
 */
#include <gtest/gtest.h>

#include "editor/shell/Browser.h"
#include "editor/shell/CBrowserHelper.h"
#include "editor/shell/EditorGlobals.h"
#include "editor/shell/IImportExport.h"
#include "shared/design/UI_DataPage.h"
#include "tests/support/editor/EditorBrowserFixture.h"

namespace {

class RecordingExport : public IImportExport {
public:
    explicit RecordingExport(QStringList& calls) : calls_(calls) {}
    void exportDatapage(const QString& id, const QString& file) override
    {
        // Starts as true, so the record says "replace" only if a handler is set and clears the
        // flag; without a handler it says "cancelled".
        bool cancel = true;
        if (onExportOverwrite)
            onExportOverwrite(file, cancel);
        calls_ << "export " + id + " " + file + (cancel ? " cancelled" : " replace");
    }
    void import(const QString& file) override { calls_ << "import " + file; }
    void importPkg(const QString& file) override { calls_ << "importPkg " + file; }
    QString importedDPageId() const override { return QString(); }

private:
    // Refers to the test's own list, so the calls can still be read after the exporter is gone.
    QStringList& calls_;
};

using ExportDatapageTest = EditorBrowserFixture<RecordingTestRunWindows>;

TEST_F(ExportDatapageTest, ProposesTheDisplayNameKeepingTheCategoryAndCancelEndsSilently)
{
    QStringList calls;
    EditorGlobals::setImportExportFactory([&] { return std::make_unique<RecordingExport>(calls); });
    openStartPage();
    newDatapage();
    auto dpage = plugin()->ActiveDPage();
    dpage->setDisplayName("Shop\\Books/2026");
    dpage->SaveAll();

    prompter.queueFile(QString());  // Cancel
    helper().ExportDPage(dpage->DatapageId());
    ASSERT_EQ(prompter.questions().size(), 1u);
    // The backslash that separates the category stays while the slash becomes an underscore:
    // Shop\Books/2026 is proposed as Shop\Books_2026.dtp.
    EXPECT_EQ(prompter.questions()[0].initialPath, "Shop\\Books_2026.dtp");
    EXPECT_TRUE(calls.isEmpty());

    prompter.queueFile("/tmp/out.dtp");
    helper().ExportDPage(dpage->DatapageId());
    EXPECT_EQ(calls, QStringList{"export " + dpage->DatapageId() + " /tmp/out.dtp replace"});
    EXPECT_TRUE(top.reports().isEmpty()) << top.logText().toStdString();
}

}  // namespace
