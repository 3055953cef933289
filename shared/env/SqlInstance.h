// What a server start hands back: the own server reached under a data
// source name with a login. It only describes the start; callers may drop it.
#pragma once

#include <QString>

#include "platform/runtime/Export.h"

class GM_EXPORT SqlInstance {
public:
    SqlInstance(QString dataSourceName, QString userName)
        : dataSourceName_(std::move(dataSourceName)), userName_(std::move(userName)) {}

    QString DataSourceName() const { return dataSourceName_; }
    QString UserName() const { return userName_; }
    // 1: running. A start that returned an instance always found it running.
    qint32 Status() const { return 1; }

private:
    QString dataSourceName_;
    QString userName_;
};
