// The string functions of the language runtime with their old edge rules.
// Positions and lengths count UTF-16 units and are 1-based; 0 means "not
// found". Invalid arguments (a start below 1, a negative length or count)
// raise Failure 5. Text compare ignores case; binary compare compares units.
#pragma once

#include <QChar>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "platform/runtime/Export.h"

namespace rt {

enum class CompareMethod { Binary, Text };

// First position of `find` in `text` at or after `start`. An empty `text`
// gives 0; an empty `find` gives `start` while start <= Len(text) + 1,
// else 0.
GM_EXPORT qsizetype InStr(qsizetype start, const QString& text, const QString& find,
                          CompareMethod compare = CompareMethod::Binary);
GM_EXPORT qsizetype InStr(const QString& text, const QString& find,
                          CompareMethod compare = CompareMethod::Binary);
// Last position of `find` that ends at or before `start` (-1: the end of the
// text; 0 or below -1 raise 5). An empty `text` or a start beyond its end
// gives 0; an empty `find` gives the start.
GM_EXPORT qsizetype InStrRev(const QString& text, const QString& find, qsizetype start = -1,
                             CompareMethod compare = CompareMethod::Binary);

// From `start` to the end, or `length` units from `start`; "" when start is
// beyond the end.
GM_EXPORT QString Mid(const QString& text, qsizetype start);
GM_EXPORT QString Mid(const QString& text, qsizetype start, qsizetype length);
GM_EXPORT QString Left(const QString& text, qsizetype length);
GM_EXPORT QString Right(const QString& text, qsizetype length);

// Replaces up to `count` (-1: all) non-overlapping occurrences, left to
// right, without rescanning the inserted text. The result starts at `start`:
// the units before it are dropped, and a start beyond the end gives "". An
// empty `find` or a count of 0 leaves the text (from `start`) unchanged.
GM_EXPORT QString Replace(const QString& text, const QString& find, const QString& replaceWith,
                          qsizetype start = 1, qsizetype count = -1,
                          CompareMethod compare = CompareMethod::Binary);

// Remove blanks (U+0020) only: tabs and line breaks stay.
GM_EXPORT QString Trim(const QString& text);
GM_EXPORT QString LTrim(const QString& text);
GM_EXPORT QString RTrim(const QString& text);

// Case mapping one character to one character, so the length never changes
// and positions found in the converted text hold in the original.
GM_EXPORT QString UCase(const QString& text);
GM_EXPORT QString LCase(const QString& text);
GM_EXPORT qsizetype Len(const QString& text);

// "" gives no parts; an empty delimiter gives the whole text as one part.
// `limit` -1 splits everywhere, otherwise the last of at most `limit` parts
// holds the rest (0 gives no parts; below -1 raises 5).
GM_EXPORT QStringList Split(const QString& text, const QString& delimiter = QStringLiteral(" "),
                            qsizetype limit = -1, CompareMethod compare = CompareMethod::Binary);
GM_EXPORT QString Join(const QStringList& parts, const QString& delimiter = QStringLiteral(" "));

// -1, 0 or 1.
GM_EXPORT int StrComp(const QString& a, const QString& b,
                      CompareMethod compare = CompareMethod::Binary);

GM_EXPORT QString Space(qsizetype count);
// `count` copies of `c`, or of the first unit of `text` (an empty text raises 5).
GM_EXPORT QString String(qsizetype count, QChar c);
GM_EXPORT QString String(qsizetype count, const QString& text);

}  // namespace rt
