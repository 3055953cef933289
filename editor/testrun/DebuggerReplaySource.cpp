/*
 * Passes replay requests on to a shared recorder and copies its current instruction into a
 * ReplayAction. A null recorder behaves like an empty one: texts are empty, steps report false and
 * there is no action. The step calls work on the recorder's own position, and current() then reads
 * whatever stands there.
 */
#include "editor/testrun/DebuggerReplaySource.h"

#include "shared/model/DPageDebugger.h"
#include "shared/model/ParserInstruction.h"

DebuggerReplaySource::DebuggerReplaySource(std::shared_ptr<DPageDebugger> debugger) : debugger_(std::move(debugger)) {}

QString DebuggerReplaySource::sourceText() const
{
    return debugger_ ? debugger_->SourceText() : QString();
}

void DebuggerReplaySource::stepFirst()
{
    if (debugger_)
        debugger_->StepFirst();
}

bool DebuggerReplaySource::stepNext(bool isTest)
{
    return debugger_ && debugger_->StepNext(isTest);
}

bool DebuggerReplaySource::stepBack(bool isTest)
{
    return debugger_ && debugger_->StepBack(isTest);
}

bool DebuggerReplaySource::stepNextRow(bool isTest)
{
    return debugger_ && debugger_->StepNextRow(isTest);
}

bool DebuggerReplaySource::stepBackRow(bool isTest)
{
    return debugger_ && debugger_->StepBackRow(isTest);
}

QString DebuggerReplaySource::recordNote() const
{
    return debugger_ ? debugger_->RecordNote() : QString();
}

std::optional<ReplayAction> DebuggerReplaySource::current() const
{
    // The count is tested first, so an empty record gives no action without asking for an
    // instruction.
    if (!debugger_ || debugger_->Count() == 0)
        return std::nullopt;
    std::shared_ptr<ParserInstruction> ci;
    try {
        ci = debugger_->CurrentInstruction();
    } catch (...) {
        return std::nullopt;  // the position lies outside the list
    }
    if (!ci)
        return std::nullopt;
    // The fields are copied out, so the result keeps its values when the recorder moves on.
    ReplayAction a;
    a.kind = qint32(ci->TokenType());
    a.message = ci->message();
    a.entityName = ci->EntityName();
    a.attribName = ci->AttribName();
    a.tokenValue = ci->TokenValue();
    a.length = ci->Length();
    a.startIndex = ci->StartIndex();
    return a;
}
