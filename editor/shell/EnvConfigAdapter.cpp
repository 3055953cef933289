/*
 * Each call forwards to a temporary CEnvConfig of its own, so the adapter carries nothing between
 * calls.
 */
#include "editor/shell/EnvConfigAdapter.h"

#include "shared/env/CEnvConfig.h"

bool EnvConfigAdapter::isFirstRun() { return CEnvConfig().IsFirstRun(); }

bool EnvConfigAdapter::doFirstRunConfigTasks() { return CEnvConfig().DoFirstRunConfigTasks(); }

void EnvConfigAdapter::startSql(const QString& cnStr) { CEnvConfig().StartSQL(cnStr); }
