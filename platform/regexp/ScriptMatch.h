// One match of a ScriptRegExp pass, as the script engine's match object
// reports it. A plain value: the texts are copies taken from the subject the
// caller passed, so they stay valid after the regular expression is gone.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

struct ScriptMatch {
    qint32 FirstIndex = 0;  // 0-based position in the subject, in UTF-16 units
    qint32 Length = 0;      // in UTF-16 units; 0 for an empty match
    QString Value;
    QStringList SubMatches;  // groups 1..n in order; a group that took no part is ""
};
