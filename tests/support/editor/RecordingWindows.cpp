/*
 * Replaces the editor's modal windows with calls that return by themselves. The property windows
 * log the call and give back a preset outcome, while the test-run window really runs the
 * extraction on the current document's source text. Results handed over for display are kept, and
 * their stored rows can then be read back from the database.
 */
#include "tests/support/editor/RecordingWindows.h"

#include "editor/shell/EditorGlobals.h"
#include "errors/ExceptionHandler.h"
#include "platform/data/Connection.h"
#include "shared/design/IDocPlugin.h"
#include "shared/model/DPageDebugger.h"
#include "shared/design/TestRunStore.h"
#include "shared/design/UI_Entity.h"
#include "shared/model/DataPage.h"
#include "shared/model/OutputTableName.h"

std::shared_ptr<UI_Attrib> RecordingPropertyWindows::newFieldWizard(std::shared_ptr<UI_Attrib> attrib, QWidget*)
{
    calls << "newFieldWizard";
    // A null result plays the user's cancel; otherwise the field comes back unchanged, as if
    // accepted at once. The call is logged in both cases.
    return cancelNewField ? nullptr : attrib;
}

void RecordingPropertyWindows::dpageWizard(std::shared_ptr<UI_DataPage>, QWidget*)
{
    calls << "dpageWizard";
    if (duringDpageWizard)
        duringDpageWizard();
}

void RecordingTestRunWindows::runProgress(const ProgressRequest& request, QWidget* owner)
{
    calls << (request.IsRealExtraction ? "runProgress(real)" : "runProgress(test)");
    Q_UNUSED(owner);
    // Runs the extraction as the progress window would, without a window.
    GM_TRY {
        auto plugin = EditorGlobals::CurrentDocPlugin();
        if (!plugin || !request.Datapage)
            return;
        QString text = plugin->SourceText();
        if (request.IsRealExtraction) {
            request.Datapage->Extract(text, false);
        } else {
            if (request.Debugger) {
                request.Debugger->setDataPage(request.Datapage);
                request.Debugger->setSourceText(text);
                // The debugger needs its page and source text set before it records, and it
                // records ahead of the test extraction below.
                request.Debugger->RecordExtraction();
            }
            request.Datapage->Extract(text, true, db::Recordset(), Variant(request.ExtractionCnStr),
                                      Variant(request.UniqueTblPrefix));
        }
    }
    GM_TOP_CATCH("frmDPageProgress.Form_Activate")
}

QStringList RecordingTestRunWindows::storedRows(size_t i) const
{
    // at() throws std::out_of_range when no result with this index was shown.
    const ResultRequest& result = results.at(i);
    db::Connection out(result.Store->cnStr());
    // The name is worked out from the store's prefix and the kind of database, so it must be asked
    // of the connection just opened.
    const QString table = OutputTableName(result.TblEnt->TableName(), true, result.Store->prefix(), out.kind());
    QStringList lines;
    for (const auto& row : out.execute("SELECT * FROM " + out.quoteIdentifier(table), {}).rows()) {
        QStringList cells;
        for (const auto& v : row)
            cells << v.toString();
        // A row with the cells Apple and 1.20 becomes "Apple|1.20".
        lines << cells.join('|');
    }
    return lines;
}
