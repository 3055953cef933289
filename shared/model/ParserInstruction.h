// One recorded parser action of a test extraction, as the recorder keeps it
// for the editor's replay: its kind, texts and absolute position. The action's
// source text stays a slice of the page until someone asks for it, so a
// recording never copies the page once per action. Value-like, one thread.
#pragma once

#include <QString>

#include "platform/runtime/Export.h"
#include "platform/runtime/TextSlice.h"
#include "shared/model/TokenTypeEnum.h"

class GM_EXPORT ParserInstruction {
public:
    TokenTypeEnum TokenType() const { return tokenType_; }
    void setTokenType(TokenTypeEnum v) { tokenType_ = v; }
    QString message() const { return message_; }
    void setMessage(const QString& v) { message_ = v; }
    QString EntityName() const { return entityName_; }
    void setEntityName(const QString& v) { entityName_ = v; }
    QString AttribName() const { return attribName_; }
    void setAttribName(const QString& v) { attribName_ = v; }
    // The only place where the slice becomes a text of its own.
    QString SourceText() const { return sourceText_.toString(); }
    void setSourceText(const QString& v) { sourceText_ = TextSlice(v); }
    void setSourceSlice(const TextSlice& v) { sourceText_ = v; }
    const TextSlice& sourceSlice() const { return sourceText_; }
    QString TokenValue() const { return tokenValue_; }
    void setTokenValue(const QString& v) { tokenValue_ = v; }
    qint32 Length() const { return qint32(tokenValue_.size()); }
    qint32 StartIndex() const { return startIndex_; }
    void setStartIndex(qint32 v) { startIndex_ = v; }

private:
    TokenTypeEnum tokenType_ = EntityInit;
    QString message_;
    QString entityName_;
    QString attribName_;
    TextSlice sourceText_;  // shares the page's buffer; empty for most actions
    QString tokenValue_;
    qint32 startIndex_ = 0;  // 1-based in the recorded text; -1 for not-found actions
};
