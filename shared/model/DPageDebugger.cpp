/*
 * Turns the parser signals of a datapage into a replayable list of actions and moves a cursor over
 * it. RecordExtraction clears the record and must come before the run; the datapage's signals then
 * append actions until its completion signal stops the recording and puts the cursor on the first
 * one. While recording, position_ counts the next action, and afterwards it is the cursor that the
 * Step methods move and CurrentInstruction reads. Texts are shared through one table, and every
 * addition is charged to a byte budget that closes the record when it runs out.
 */
#include "shared/model/DPageDebugger.h"

#include "errors/ExceptionHandler.h"
#include "platform/runtime/Failure.h"
#include "shared/model/DataPage.h"
#include "shared/model/ParserInstruction.h"
#include "shared/model/TextSearch.h"

DPageDebugger::DPageDebugger() = default;

// The connected lambdas write to this object's members, so the links are cut before those members
// are destroyed.
DPageDebugger::~DPageDebugger()
{
    disconnect(actionConnection_);
    disconnect(completeConnection_);
}

const DPageDebugger::Action& DPageDebugger::at(qint32 position) const
{
    if (position < 1 || position > Count())
        raiseRuntime(9);
    return actions_[size_t(position - 1)];
}

// Rebuilds a full instruction from the compact entry. A value marked kOnPage is cut out of
// baseText_ again: start 105 and length 4 read the characters at offsets 104 to 107. Other texts
// come from the table by id.
std::shared_ptr<ParserInstruction> DPageDebugger::CurrentInstruction() const
{
    GM_TRY {
        if (actions_.empty())
            return nullptr;
        const Action& a = at(position_);
        auto instruction = std::make_shared<ParserInstruction>();
        instruction->setTokenType(a.kind);
        instruction->setStartIndex(a.start);
        instruction->setTokenValue(a.value == kOnPage ? baseText_.view().mid(a.start - 1, a.valueLength).toString()
                                                      : texts_[size_t(a.value)]);
        instruction->setEntityName(texts_[size_t(a.entity)]);
        instruction->setAttribName(texts_[size_t(a.attrib)]);
        instruction->setMessage(texts_[size_t(a.message)]);
        if (a.sourceBegin >= 0)
            instruction->setSourceSlice(baseText_.mid(a.sourceBegin, a.sourceLength));
        return instruction;
    } GM_CATCH("DPageDebugger.CurrentInstruction")
}

QString DPageDebugger::RecordNote() const
{
    if (!full_)
        return QString();
    return QStringLiteral("The replay holds the first %1 actions of this run: its record is full.").arg(Count());
}

// The first refusal is final: full_ stays set, so a later, smaller item is refused too and the
// record has no gaps. An amount that lands exactly on the limit still fits.
bool DPageDebugger::spend(qint64 bytes)
{
    if (full_ || recordBytes_ + bytes > kMaxRecordBytes) {
        full_ = true;
        return false;
    }
    recordBytes_ += bytes;
    return true;
}

// The -1 for a full record equals kOnPage, but the two never mix in the record: a refusal sets
// full_, and AddNewParserInstruction then drops the whole action.
qint32 DPageDebugger::textId(const QString& text)
{
    const auto found = textIds_.constFind(text);
    if (found != textIds_.constEnd())
        return found.value();
    // A text costs its characters and about as much again for its table entries.
    if (!spend(qint64(text.size()) * 2 + 64))
        return -1;
    // The id is the size before the push, which is the index the text gets.
    const qint32 id = qint32(texts_.size());
    texts_.push_back(text);
    textIds_.insert(text, id);
    return id;
}

// Going back, the first EntityInit met opens the row the cursor is in, the second the row before
// it. With rows starting at 1 and 5 and the cursor at 7, it passes 5 and lands on 1. With IsTest
// the answer is given without moving, as in the other Step methods.
bool DPageDebugger::StepBackRow(bool IsTest)
{
    GM_TRY {
        if (position_ <= 1)
            return false;
        qint32 seen = 0;
        for (qint32 i = position_ - 1; i >= 1; --i) {
            if (at(i).kind == EntityInit && ++seen == 2) {
                if (!IsTest)
                    position_ = i;
                return true;
            }
        }
        return false;
    } GM_CATCH("DPageDebugger.StepBackRow(IsTest)", IsTest)
}

// The scan starts one past the cursor, so a cursor standing on a row start goes on to the
// following row. In the last row it returns false and stays.
bool DPageDebugger::StepNextRow(bool IsTest)
{
    GM_TRY {
        const qint32 count = Count();
        if (position_ >= count)
            return false;
        for (qint32 i = position_ + 1; i <= count; ++i) {
            if (at(i).kind == EntityInit) {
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

// On an empty record this gives 0; CurrentInstruction tests for an empty list before it uses the
// position.
void DPageDebugger::StepLast()
{
    position_ = Count();
}

// position_ must return to 1 here, because AddNewParserInstruction takes the page text from an
// EntityInit only at that position.
void DPageDebugger::RecordExtraction()
{
    actions_ = {};
    texts_ = {};
    textIds_ = {};
    recordBytes_ = 0;
    full_ = false;
    isRecording_ = true;
    position_ = 1;
    fieldBase_ = 0;
    baseText_ = TextSlice();
}

// After recording, the position is one past the last action, so it goes back to 1 for the replay
// to start on a valid entry.
void DPageDebugger::StopRecording()
{
    isRecording_ = false;
    position_ = 1;
}

// The old page's links are cut first, so one recorder never takes actions from two pages; null
// only unlinks. Direct connections run the recording inside the emit, in step with the extraction.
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

// Makes a position that is relative to SourceText absolute: with a field base of 101, StartIndex 5
// gives 101 + 5 - 1 = 105. A StartIndex of 0 or less is added without the -1, so -1 on base 0
// stays -1.
void DPageDebugger::AddNewParserInstruction(const QString& EntityName, const QString& AttribName,
                                            TokenTypeEnum TokenType, qint32 StartIndex, const QString& TokenValue,
                                            const TextSlice& SourceText, const QString& message)
{
    GM_TRY {
        if (full_)
            return;
        if (TokenType == EntityInit && position_ == 1)
            baseText_ = SourceText;
        // The row and remaining texts are slices of the recorded page, so their
        // offset is exact; the text search only serves texts from elsewhere
        // (and can land on an earlier copy in periodic text).
        auto locate = [&]() -> qint32 {
            const qsizetype offset = SourceText.offsetIn(baseText_);
            if (offset >= 0)
                return qint32(offset + 1);
            // fieldBase_ is 1-based and the search offset 0-based, hence the -1; starting at the
            // latest field skips copies further up the page.
            const qsizetype found =
                instrText(baseText_.view(), SourceText.view(), fieldBase_ > 0 ? fieldBase_ - 1 : 0);
            return qint32(found + 1);
        };
        qint32 base = 0;
        switch (TokenType) {
        case EntityInit:
            base = locate();
            break;
        // The start tag's base is remembered, since the value and end tag that follow are placed
        // from it.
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
        Action a;
        a.kind = TokenType;
        a.start = StartIndex > 0 ? base + StartIndex - 1 : base + StartIndex;
        // A value is most often the page's own text where it was found: only
        // its length is kept then.
        const QStringView page = baseText_.view();
        const bool onPage = a.start >= 1 && a.start - 1 + TokenValue.size() <= page.size()
                            && page.mid(a.start - 1, TokenValue.size()) == TokenValue;
        a.value = onPage ? kOnPage : textId(TokenValue);
        a.valueLength = qint32(TokenValue.size());
        a.entity = textId(EntityName);
        a.attrib = textId(AttribName);
        a.message = textId(message);
        const qsizetype sourceBegin = SourceText.isEmpty() ? -1 : SourceText.offsetIn(baseText_);
        if (sourceBegin >= 0) {
            a.sourceBegin = qint32(sourceBegin);
            a.sourceLength = qint32(SourceText.length());
        }
        if (full_ || !spend(qint64(sizeof(Action))))
            return;
        actions_.push_back(a);
        ++position_;
    } GM_CATCH("DPageDebugger.AddNewParserInstruction(EntityName,AttribName,TokenType,StartIndex,"
               "TokenValue,Message)",
               EntityName, AttribName, qint32(TokenType), StartIndex, TokenValue, message)
}
