// The test-run windows the editor opens: the modal progress window of one
// extraction, the modeless result window of one dataset of a test run, and
// the query tool. The test-run library implements it; the editor's main()
// registers it.
#pragma once

#include <QString>
#include <memory>

class DataPage;
class DPageDebugger;
class IEditorHost;
class QWidget;
class TestRunStore;
class UI_Entity;

struct ProgressRequest {
    std::shared_ptr<DataPage> Datapage;   // the run-time datapage to extract with
    bool IsRealExtraction = false;        // true: into the datapage's own store
    QString StatusText;
    std::shared_ptr<DPageDebugger> Debugger;  // test runs: attached and recording
    QString UniqueTblPrefix;
    QString ExtractionCnStr;
    // Nobody watches the run (an automated run): its progress window closes
    // when the run ends, whatever the run left out; the caller says that.
    bool Unattended = false;
};

struct ResultRequest {
    std::shared_ptr<UI_Entity> TblEnt;
    QString ExtractFrom;                    // the text that was extracted
    std::shared_ptr<DPageDebugger> Debugger;
    std::shared_ptr<TestRunStore> Store;    // shared by every result window of the run
};

class ITestRunWindows {
public:
    virtual ~ITestRunWindows() = default;
    virtual void runProgress(const ProgressRequest& request, QWidget* owner) = 0;  // modal
    virtual void showResult(const ResultRequest& request, IEditorHost& host) = 0;   // modeless
    virtual void showSqlEditor(QWidget* owner) = 0;
};
