// The editor's command dispatcher: a tool id, compared exactly, selects one
// call of the command target; ids of menus, address tools and unknown ids do
// nothing. Failures reach the caller, which reports them at the top level.
#pragma once

#include <QString>

class ICommandTarget;

namespace CommandDispatcher {

// True when the id names an action (whether or not it did anything).
// state is the tool's two-state value, read for "ID_Source".
bool dispatch(const QString& id, ICommandTarget& target, qint32 state = 0);

}  // namespace CommandDispatcher
