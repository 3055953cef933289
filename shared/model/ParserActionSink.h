// Receiver of a field's parser actions handed to Attrib::Extract by the one
// dataset that is really extracting it: the dataset relays them without
// connecting and disconnecting to each field in turn. Skip-map trials pass
// no sink, so their actions go nowhere but the field's own signal.
#pragma once

#include <QString>

#include "platform/runtime/TextSlice.h"
#include "shared/model/TokenTypeEnum.h"

class ParserActionSink {
public:
    virtual ~ParserActionSink() = default;
    virtual void fieldParserAction(const QString& AttribName, TokenTypeEnum TokenType, qint32 StartIndex,
                                   const QString& TokenValue, const TextSlice& SourceText,
                                   const QString& message) = 0;
};
