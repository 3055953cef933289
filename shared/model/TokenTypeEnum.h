// The kinds of parser action that fields and datasets report while they cut
// a row; the values are published and stored by recorders, so they never change.
#pragma once

#include <QMetaType>

enum TokenTypeEnum : qint32 {
    EntityInit = 0,
    FieldValue = 1,
    FieldStartTag = 2,
    FieldEndTag = 3,
    FilteredFieldValue = 4,
    FieldStartTagNotFound = 5,
    FieldEndTagNotFound = 6,
};

Q_DECLARE_METATYPE(TokenTypeEnum)
