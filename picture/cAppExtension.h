// One application extension of a loaded GIF picture: its identifier and the
// data of its first sub-block.
#pragma once

#include <QString>

#include "platform/runtime/Export.h"

class GM_EXPORT cAppExtension {
public:
    const QString& ApplicationIdentifier() const { return identifier_; }
    void setApplicationIdentifier(const QString& v) { identifier_ = v; }
    const QString& ApplicationData() const { return data_; }
    void setApplicationData(const QString& v) { data_ = v; }

private:
    QString identifier_;
    QString data_;
};
