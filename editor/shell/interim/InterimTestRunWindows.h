// Stands in for the test-run windows until a window library implements
// ITestRunWindows: a modal progress box without Cancel that runs the
// extraction when shown and closes when it returns; a plain result window
// that reads the run's table once into a read-only grid and releases its
// share of the run's store when it closes; the query tool says it is not
// available yet.
#pragma once

#include "editor/shell/ITestRunWindows.h"

class InterimTestRunWindows : public ITestRunWindows {
public:
    void runProgress(const ProgressRequest& request, QWidget* owner) override;
    void showResult(const ResultRequest& request, IEditorHost& host) override;
    void showSqlEditor(QWidget* owner) override;
};
