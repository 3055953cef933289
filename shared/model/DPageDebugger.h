// Records the parser actions of one datapage's test extraction, with
// positions made absolute in the extracted text, and steps through them by
// action or by row for the editor's replay. Actions keep their source text as
// slices of the page. The editor makes one recorder per test run; a second
// recording on one recorder starts afresh. One thread.
#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "platform/runtime/Export.h"
#include "platform/runtime/KeyedCollection.h"
#include "platform/runtime/TextSlice.h"
#include "shared/model/TokenTypeEnum.h"

class DataPage;
class ParserInstruction;

class GM_EXPORT DPageDebugger : public QObject {
    Q_OBJECT
public:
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
    qint32 Count() const { return qint32(actions_.count()); }

    // Library-internal.
    void StopRecording();
    void AddNewParserInstruction(const QString& EntityName, const QString& AttribName, TokenTypeEnum TokenType,
                                 qint32 StartIndex, const QString& TokenValue, const TextSlice& SourceText,
                                 const QString& message);

private:
    std::shared_ptr<ParserInstruction> at(qint32 position) const;

    QString sourceText_;
    KeyedCollection<std::shared_ptr<ParserInstruction>> actions_;  // keys "1", "2", ... in recording order
    qint32 position_ = 0;  // 1-based; while recording, the number of the next action
    bool isRecording_ = false;
    TextSlice baseText_;   // the first EntityInit's text; absolute positions index it
    qint32 fieldBase_ = 0; // 1-based start in baseText_ of the latest field row text; 0 none
    std::shared_ptr<::DataPage> page_;
    QMetaObject::Connection actionConnection_;
    QMetaObject::Connection completeConnection_;
};
