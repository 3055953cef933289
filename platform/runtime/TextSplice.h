// Replaces spans of a text in one pass: the edits of a document (an XML
// part, a statement's text) are gathered first, whatever their order, and
// applied together. Used by the workbook writer for every part it changes
// and by the model for its stored texts. Linear in the text and the edits
// (plus sorting the edits); edits that overlap are refused, never applied
// one over another.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <vector>

#include "platform/runtime/Export.h"

class GM_EXPORT TextSplice {
public:
    // One replacement of [start, end) of the text; an insertion when
    // start == end.
    struct Edit {
        qsizetype start, end;
        QString text;
    };

    // The text with every edit made. Edits may come in any order; two at
    // the same place keep their order (insertions there come before a
    // replacement that starts there). False, leaving *out untouched, when
    // an edit overlaps another or lies outside the text.
    static bool apply(QStringView text, std::vector<Edit> edits, QString* out);
    // As apply, as UTF-8.
    static bool applyUtf8(QStringView text, std::vector<Edit> edits, QByteArray* out);
};
