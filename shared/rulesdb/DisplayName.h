// The category and shown name of a datapage's or package's display name:
// "Shop\Books" is "Books" in category "Shop". Used by the category listings
// of datapages and packages.
#pragma once

#include <QString>

#include "platform/runtime/Export.h"

struct GM_EXPORT DisplayName {
    QString category;  // text before the first backslash, trimmed; "(Default)" when empty or absent
    QString name;      // text after it (all of it without one), further backslashes removed, trimmed

    static DisplayName split(const QString& displayName);
};
