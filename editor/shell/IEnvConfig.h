// The environment set-up the start routine uses: whether this is the first
// start, the first-run set-up, and the start of the rules database.
#pragma once

#include <QString>

class IEnvConfig {
public:
    virtual ~IEnvConfig() = default;
    virtual bool isFirstRun() = 0;
    // True on success; raises its failures.
    virtual bool doFirstRunConfigTasks() = 0;
    // Opens the rules database (cnStr empty: the stored one) and checks it; raises.
    virtual void startSql(const QString& cnStr) = 0;
};
