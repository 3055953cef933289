// One comment extension of a loaded GIF picture.
#pragma once

#include <QString>

#include "platform/runtime/Export.h"

class GM_EXPORT cComment {
public:
    const QString& Text() const { return text_; }
    void setText(const QString& v) { text_ = v; }

private:
    QString text_;
};
