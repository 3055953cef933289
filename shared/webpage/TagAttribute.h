// One attribute of an element's start tag read as HTML reads it, for the
// scans that find elements in saved page text without building a document:
// a quoted value whole (blanks, line breaks and ">" included), character
// references decoded once, the first of two attributes of one name winning.
#pragma once

#include <QString>
#include <QStringView>
#include <optional>

#include "platform/runtime/Export.h"

class GM_EXPORT TagAttribute {
public:
    // The value of the attribute `name` (ASCII letters in any case) of the
    // start tag that `tag` opens with ("<a href=...>", anything after its
    // ">" ignored): the text between its quotes, or up to a blank or ">"
    // where unquoted; "" for an attribute without a value; none where the
    // tag has no such attribute. A tag cut off inside a quoted value gives
    // the value up to the end of `tag`. Linear in the tag: one pass over
    // it, and a value holding "&" decoded by the page parser once.
    static std::optional<QString> value(QStringView tag, QStringView name);
};
