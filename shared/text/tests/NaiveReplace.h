// Reference form of CString's in-place Replace for the randomized
// comparisons: one replacement at a time, the whole text rebuilt and,
// without case, upper-cased anew before every search; and the page text
// that older datapages were made on. Quadratic; for short texts and small
// pages only.
#pragma once

#include <QString>

namespace naive {

inline QString asciiUpper(QString text)
{
    for (QChar& c : text) {
        if (c.unicode() >= 'a' && c.unicode() <= 'z')
            c = QChar(c.unicode() - 32);
    }
    return text;
}

// startPos must be at least 1 (the reference does not model the errors).
inline QString replace(QString content, const QString& searchText, const QString& replacement,
                       qsizetype startPos, bool caseSensitive)
{
    const QString search = caseSensitive ? searchText : asciiUpper(searchText);
    const qsizetype m = search.size();
    const qsizetype L0 = content.size();
    // Folding the text cannot change where a search text without ASCII
    // letters matches, so such searches skip the upper-cased copy.
    const bool fold = !caseSensitive && search != search.toLower();
    qsizetype pos = startPos;
    while (pos <= L0) {
        const QString target = fold ? asciiUpper(content) : content;
        const qsizetype hit = target.indexOf(search, pos - 1) + 1;
        if (hit == 0)
            break;
        content.replace(hit - 1, m, replacement);
        pos = hit + 1;
    }
    return content;
}

// Page text as datapages stored before line breaks were read as blanks
// were made on: three passes taking out CR LF, CR and LF, each resuming one
// unit after the start of its last hit, so a run of breaks can leave one.
inline QString breaksTakenOut(QString text)
{
    text = replace(text, QStringLiteral("\r\n"), QString(), 1, false);
    text = replace(text, QStringLiteral("\r"), QString(), 1, false);
    text = replace(text, QStringLiteral("\n"), QString(), 1, false);
    return text;
}

}  // namespace naive
