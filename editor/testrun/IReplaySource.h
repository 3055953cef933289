// What the step-by-step replay reads of a recorder: the recorded source text,
// the step operations (with IsTest they only report whether the step is
// possible) and the action at the current position. The editor's adapter
// wraps DPageDebugger; tests use a scripted list.
#pragma once

#include <QString>
#include <optional>

struct ReplayAction {
    qint32 kind = 0;  // TokenTypeEnum value, 0 to 6
    QString message;
    QString entityName;
    QString attribName;
    QString tokenValue;
    qint32 length = 0;
    qint32 startIndex = 0;  // 1-based in the source text; -1 for the not-found kinds
};

class IReplaySource {
public:
    virtual ~IReplaySource() = default;
    virtual QString sourceText() const = 0;
    virtual void stepFirst() = 0;
    virtual bool stepNext(bool isTest) = 0;
    virtual bool stepBack(bool isTest) = 0;
    virtual bool stepNextRow(bool isTest) = 0;
    virtual bool stepBackRow(bool isTest) = 0;
    // The action at the position; none when nothing is recorded.
    virtual std::optional<ReplayAction> current() const = 0;
    // What the replay says at the last action it holds when the record of
    // the run is not whole; "" when it is.
    virtual QString recordNote() const { return {}; }
};
