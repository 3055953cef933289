// The replay's view of a test run's recorder. All result windows of a run
// share the recorder, so every call asks it afresh and nothing is cached.
#pragma once

#include <memory>

#include "editor/testrun/IReplaySource.h"

class DPageDebugger;

class DebuggerReplaySource : public IReplaySource {
public:
    explicit DebuggerReplaySource(std::shared_ptr<DPageDebugger> debugger);

    QString sourceText() const override;
    void stepFirst() override;
    bool stepNext(bool isTest) override;
    bool stepBack(bool isTest) override;
    bool stepNextRow(bool isTest) override;
    bool stepBackRow(bool isTest) override;
    std::optional<ReplayAction> current() const override;
    QString recordNote() const override;

private:
    std::shared_ptr<DPageDebugger> debugger_;
};
