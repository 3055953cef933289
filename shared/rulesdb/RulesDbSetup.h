// Creation of the rules database on the system's own server: the registry
// value of the rules connection string, the catalog TallowindDB, then the
// schema and base-data scripts from the resource folder. Used by first-run
// set-up and by the tests' rules-database fixture alike.
#pragma once

#include <QString>

#include "platform/runtime/Export.h"

namespace RulesDbSetup {

// The rules connection string as first-run set-up writes it.
GM_EXPORT QString rulesCnStr();
// The same database in the data-shape form the category hierarchy reads.
GM_EXPORT QString shapeCnStr();
// Writes the registry value, creates the catalog and runs both scripts.
// Raises when a step fails; the catalog may then be partly built.
GM_EXPORT void createRulesDatabase();

}  // namespace RulesDbSetup
