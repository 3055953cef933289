// Recording stand-ins for the windows of other libraries: property windows
// that return at once and log each call, and test-run windows that run the
// extraction directly and keep each result request (with its
// share of the run's store) until the test releases them.
#pragma once

#include <QStringList>
#include <vector>

#include "editor/shell/IPropertyWindows.h"
#include "editor/shell/ITestRunWindows.h"

class RecordingPropertyWindows : public IPropertyWindows {
public:
    QStringList calls;
    bool cancelNewField = false;

    std::shared_ptr<UI_Attrib> newFieldWizard(std::shared_ptr<UI_Attrib> attrib, QWidget*) override;
    void fieldDialog(std::shared_ptr<UI_Attrib>, QWidget*) override { calls << "fieldDialog"; }
    void dpageWizard(std::shared_ptr<UI_DataPage>, QWidget*) override;
    void dpageDialog(std::shared_ptr<UI_DataPage>, QWidget*) override { calls << "dpageDialog"; }
    void dsetWizard(std::shared_ptr<UI_Entity>, QWidget*) override { calls << "dsetWizard"; }
    void dsetDialog(std::shared_ptr<UI_Entity>, QWidget*) override { calls << "dsetDialog"; }
    void showWizardPane(IEditorHost&) override { calls << "showWizardPane"; }

    // Runs inside dpageWizard (a completion fired while the wizard is open).
    std::function<void()> duringDpageWizard;
};

class RecordingTestRunWindows : public ITestRunWindows {
public:
    QStringList calls;
    std::vector<ResultRequest> results;

    void runProgress(const ProgressRequest& request, QWidget* owner) override;
    void showResult(const ResultRequest& request, IEditorHost&) override
    {
        calls << "showResult";
        results.push_back(request);
    }
    void showSqlEditor(QWidget*) override { calls << "showSqlEditor"; }

    // The rows that result i's run stored in its own output table, each as
    // its cells joined by '|', in the table's order.
    QStringList storedRows(size_t i) const;
};
