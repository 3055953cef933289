// Receiver of a dataset's parser actions handed to Entity::Extract by the
// datapage run that relays them: only the dataset being extracted reaches it,
// without connecting and disconnecting per row.
#pragma once

#include <QString>

#include "platform/runtime/TextSlice.h"
#include "shared/model/TokenTypeEnum.h"

class EntityActionSink {
public:
    virtual ~EntityActionSink() = default;
    virtual void entityParserAction(const QString& EntityName, const QString& AttribName, TokenTypeEnum TokenType,
                                    qint32 StartIndex, const QString& TokenValue, const TextSlice& SourceText,
                                    const QString& message) = 0;
};
