// Stands in for the environment set-up until the environment library
// implements IEnvConfig: the first start creates the rules database on the
// own server, writes the path options under the data root and creates the
// folders; later starts open the rules database and check its settings.
#pragma once

#include "editor/shell/IEnvConfig.h"

class InterimEnvConfig : public IEnvConfig {
public:
    bool isFirstRun() override;
    bool doFirstRunConfigTasks() override;
    void startSql(const QString& cnStr) override;
};
