// The editor's test-run windows: the modal progress window of one run, the
// result window of one dataset of a test run, and the shared query tool.
#pragma once

#include "editor/shell/ITestRunWindows.h"

class TestRunWindows : public ITestRunWindows {
public:
    void runProgress(const ProgressRequest& request, QWidget* owner) override;
    void showResult(const ResultRequest& request, IEditorHost& host) override;
    void showSqlEditor(QWidget* owner) override;
};
