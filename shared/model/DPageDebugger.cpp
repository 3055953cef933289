#include "shared/model/DPageDebugger.h"

#include "errors/ExceptionHandler.h"
#include "shared/model/DataPage.h"
#include "shared/model/ParserInstruction.h"
#include "shared/model/TextSearch.h"

DPageDebugger::DPageDebugger() = default;

DPageDebugger::~DPageDebugger()
{
    disconnect(actionConnection_);
    disconnect(completeConnection_);
}

std::shared_ptr<ParserInstruction> DPageDebugger::at(qint32 position) const
{
    return actions_.item(qsizetype(position));
}

std::shared_ptr<ParserInstruction> DPageDebugger::CurrentInstruction() const
{
    GM_TRY {
        if (actions_.count() == 0)
            return nullptr;
        return at(position_);
    } GM_CATCH("DPageDebugger.CurrentInstruction")
}

bool DPageDebugger::StepBackRow(bool IsTest)
{
    GM_TRY {
        if (position_ <= 1)
            return false;
        qint32 seen = 0;
        for (qint32 i = position_ - 1; i >= 1; --i) {
            if (at(i)->TokenType() == EntityInit && ++seen == 2) {
                if (!IsTest)
                    position_ = i;
                return true;
            }
        }
        return false;
    } GM_CATCH("DPageDebugger.StepBackRow(IsTest)", IsTest)
}

bool DPageDebugger::StepNextRow(bool IsTest)
{
    GM_TRY {
        const qint32 count = Count();
        if (position_ >= count)
            return false;
        for (qint32 i = position_ + 1; i <= count; ++i) {
            if (at(i)->TokenType() == EntityInit) {
                if (!IsTest)
                    position_ = i;
                return true;
            }
        }
        return false;
    } GM_CATCH("DPageDebugger.StepNextRow(IsTest)", IsTest)
}

bool DPageDebugger::StepBack(bool IsTest)
{
    if (position_ <= 1)
        return false;
    if (!IsTest)
        --position_;
    return true;
}

bool DPageDebugger::StepNext(bool IsTest)
{
    if (position_ >= Count())
        return false;
    if (!IsTest)
        ++position_;
    return true;
}

void DPageDebugger::StepFirst()
{
    position_ = 1;
}

void DPageDebugger::StepLast()
{
    position_ = Count();
}

void DPageDebugger::RecordExtraction()
{
    actions_.clear();
    isRecording_ = true;
    position_ = 1;
    fieldBase_ = 0;
    baseText_ = TextSlice();
}

void DPageDebugger::StopRecording()
{
    isRecording_ = false;
    position_ = 1;
}

void DPageDebugger::setDataPage(const std::shared_ptr<::DataPage>& vData)
{
    GM_TRY {
        disconnect(actionConnection_);
        disconnect(completeConnection_);
        page_ = vData;
        if (!vData)
            return;
        actionConnection_ = connect(vData.get(), &DataPage::OnParserAction, this,
                                    [this](const QString& EntityName, const QString& AttribName,
                                           TokenTypeEnum TokenType, qint32 StartIndex, const QString& TokenValue,
                                           const TextSlice& SourceText, const QString& message) {
                                        GM_TRY {
                                            if (isRecording_)
                                                AddNewParserInstruction(EntityName, AttribName, TokenType,
                                                                        StartIndex, TokenValue, SourceText, message);
                                        } GM_CATCH("DPageDebugger.m_Datapage_OnParserAction(EntityName,AttribName,"
                                                   "TokenType,StartIndex,TokenValue,Message)",
                                                   EntityName, AttribName, qint32(TokenType), StartIndex,
                                                   TokenValue, message)
                                    },
                                    Qt::DirectConnection);
        completeConnection_ = connect(vData.get(), &DataPage::OnExtractionComplete, this,
                                      [this] { StopRecording(); }, Qt::DirectConnection);
    } GM_CATCH("DPageDebugger.DataPage(vData)", vData)
}

void DPageDebugger::AddNewParserInstruction(const QString& EntityName, const QString& AttribName,
                                            TokenTypeEnum TokenType, qint32 StartIndex, const QString& TokenValue,
                                            const TextSlice& SourceText, const QString& message)
{
    GM_TRY {
        if (TokenType == EntityInit && position_ == 1)
            baseText_ = SourceText;
        // The row and remaining texts are slices of the recorded page, so their
        // offset is exact; the text search only serves texts from elsewhere
        // (and can land on an earlier copy in periodic text).
        auto locate = [&]() -> qint32 {
            const qsizetype offset = SourceText.offsetIn(baseText_);
            if (offset >= 0)
                return qint32(offset + 1);
            const qsizetype found =
                instrText(baseText_.view(), SourceText.view(), fieldBase_ > 0 ? fieldBase_ - 1 : 0);
            return qint32(found + 1);
        };
        qint32 base = 0;
        switch (TokenType) {
        case EntityInit:
            base = locate();
            break;
        case FieldStartTag:
            base = locate();
            fieldBase_ = base;
            break;
        case FieldValue:
        case FieldEndTag:
        case FilteredFieldValue:
            base = fieldBase_;
            break;
        case FieldStartTagNotFound:
        case FieldEndTagNotFound:
            base = 0;
            break;
        }
        auto instruction = std::make_shared<ParserInstruction>();
        instruction->setAttribName(AttribName);
        instruction->setEntityName(EntityName);
        instruction->setTokenType(TokenType);
        instruction->setStartIndex(StartIndex > 0 ? base + StartIndex - 1 : base + StartIndex);
        instruction->setTokenValue(TokenValue);
        instruction->setSourceSlice(SourceText);
        instruction->setMessage(message);
        actions_.add(instruction, QString::number(position_));
        ++position_;
    } GM_CATCH("DPageDebugger.AddNewParserInstruction(EntityName,AttribName,TokenType,StartIndex,"
               "TokenValue,Message)",
               EntityName, AttribName, qint32(TokenType), StartIndex, TokenValue, message)
}
