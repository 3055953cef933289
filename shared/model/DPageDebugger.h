// Records the parser actions of one datapage's test extraction, with
// positions made absolute in the extracted text, and steps through them by
// action or by row for the editor's replay. The editor makes one recorder
// per test run; a second recording on one recorder starts afresh. One thread.
//
// The record is compact and bounded: an action is a fixed-size entry of
// positions and ids; a value that stands on the page at its position is
// kept as that position, and names, tags, messages and values found
// nowhere on the page are kept once each in a table of texts. A run's
// record takes at most kMaxRecordBytes (entries plus texts); once full it
// records no more actions (IsFull) and the replay steps through those it
// holds. The extraction itself never depends on what the record holds.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <memory>
#include <vector>

#include "platform/runtime/Export.h"
#include "platform/runtime/TextSlice.h"
#include "shared/model/TokenTypeEnum.h"

class DataPage;
class ParserInstruction;

class GM_EXPORT DPageDebugger : public QObject {
    Q_OBJECT
public:
    // The most a run's record takes: its entries and its table of texts.
    static constexpr qint64 kMaxRecordBytes = 64LL * 1024 * 1024;

    DPageDebugger();
    ~DPageDebugger() override;

    // The action at Position; null when nothing is recorded; 9 when Position
    // lies outside the list (as while recording).
    std::shared_ptr<ParserInstruction> CurrentInstruction() const;
    void Quit() {}
    bool StepBackRow(bool IsTest = false);
    bool StepNextRow(bool IsTest = false);
    bool StepBack(bool IsTest = false);
    bool StepNext(bool IsTest = false);
    void StepFirst();
    void StepLast();
    void StartPlackback(QObject* rtb) { Q_UNUSED(rtb); }
    void RecordExtraction();
    QString SourceText() const { return sourceText_; }
    void setSourceText(const QString& vData) { sourceText_ = vData; }
    std::shared_ptr<::DataPage> DataPage() const { return page_; }
    void setDataPage(const std::shared_ptr<::DataPage>& vData);

    qint32 Position() const { return position_; }
    bool IsRecording() const { return isRecording_; }
    qint32 Count() const { return qint32(actions_.size()); }
    // True when the record filled up and later actions of the run were not kept.
    bool IsFull() const { return full_; }
    // What the replay says of a full record; "" when it holds the whole run.
    QString RecordNote() const;
    // The bytes the record takes, as counted against kMaxRecordBytes.
    qint64 RecordBytes() const { return recordBytes_; }

    // Library-internal.
    void StopRecording();
    void AddNewParserInstruction(const QString& EntityName, const QString& AttribName, TokenTypeEnum TokenType,
                                 qint32 StartIndex, const QString& TokenValue, const TextSlice& SourceText,
                                 const QString& message);

private:
    // One recorded action. Texts are ids into texts_; kOnPage for the value
    // means the page's own text at start (baseText_, 1-based) of valueLength.
    struct Action {
        qint32 start = 0;        // 1-based absolute position; -1 for the not-found kinds
        qint32 value = 0;        // id in texts_, or kOnPage
        qint32 valueLength = 0;
        qint32 entity = 0;
        qint32 attrib = 0;
        qint32 message = 0;
        qint32 sourceBegin = -1;  // 0-based in baseText_; -1: no source text kept
        qint32 sourceLength = 0;
        TokenTypeEnum kind = EntityInit;
    };
    static constexpr qint32 kOnPage = -1;

    const Action& at(qint32 position) const;
    // The id of text in texts_, added when new; -1 when the record is full.
    qint32 textId(const QString& text);
    bool spend(qint64 bytes);

    QString sourceText_;
    std::vector<Action> actions_;  // in recording order; position p is actions_[p - 1]
    std::vector<QString> texts_;
    QHash<QString, qint32> textIds_;
    qint64 recordBytes_ = 0;
    bool full_ = false;
    qint32 position_ = 0;  // 1-based; while recording, the number of the next action
    bool isRecording_ = false;
    TextSlice baseText_;   // the first EntityInit's text; absolute positions index it
    qint32 fieldBase_ = 0; // 1-based start in baseText_ of the latest field row text; 0 none
    std::shared_ptr<::DataPage> page_;
    QMetaObject::Connection actionConnection_;
    QMetaObject::Connection completeConnection_;
};
