/*
 * Turns the event loop once, or does nothing while rollbackDepth() is above zero.
 */
#include "shared/jobs/JobYield.h"

#include "platform/pump/EventPump.h"
#include "shared/rulesdb/RulesTransaction.h"

namespace jobs {

void yieldOnce()
{
    if (RulesTransaction::rollbackDepth() > 0)
        return;
    pump::EventPump::instance().pumpOnce();
}

}  // namespace jobs
