// The text of a query file. Query files are plain UTF-8; older ones may be
// rich text, which is read down to its plain text (paragraphs, line breaks,
// tabs, Windows-1252 and Unicode escapes; font and colour tables and
// destination groups skipped). Bytes that are not valid UTF-8 are read as
// Windows-1252.
#pragma once

#include <QByteArray>
#include <QString>

class QueryFileText {
public:
    // A file's bytes as query text: rich text when it starts with "{\rtf",
    // else UTF-8, else Windows-1252 byte by byte.
    static QString decode(const QByteArray& bytes);
    // The plain text of a rich-text document; unknown control words are
    // dropped, unbalanced braces end the document.
    static QString rtfToPlain(const QByteArray& rtf);
};
