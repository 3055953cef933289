// Bounds on XML from outside (stored statements and settings texts, received
// reports) checked before the text reaches a DOM builder or a handler: the
// DOM builder's time grows faster than the nesting depth, and no document
// the system reads or writes nests deeply or runs to many megabytes. One
// streaming pass, linear in the text; stateless.
#pragma once

#include <QString>
#include <optional>

#include "platform/runtime/Export.h"

class GM_EXPORT XmlBounds {
public:
    static constexpr qsizetype kMaxLength = 16 * 1024 * 1024;  // UTF-16 units
    static constexpr int kMaxDepth = 256;                      // elements open at once

    // Where and how a text breaks a bound.
    struct Breach {
        QString message;  // "the elements are nested deeper than 256 levels"
        qint64 line = 0;  // 1-based; 0 for a text too long as a whole
        qint64 column = 0;
    };

    // The first bound the text breaks; nullopt when it breaks none. Text
    // that is malformed before breaking a bound passes: the caller's own
    // parser reports the fault as it always has.
    static std::optional<Breach> check(const QString& text);
    // For readers that track the depth themselves.
    static QString depthMessage();
};
