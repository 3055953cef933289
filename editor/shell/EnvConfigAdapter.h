// The editor's environment over the shared library's CEnvConfig: first-run
// decision, first-run set-up and the start of the own server. The server
// object the start returns is not kept.
#pragma once

#include "editor/shell/IEnvConfig.h"

class EnvConfigAdapter : public IEnvConfig {
public:
    bool isFirstRun() override;
    bool doFirstRunConfigTasks() override;
    void startSql(const QString& cnStr) override;
};
