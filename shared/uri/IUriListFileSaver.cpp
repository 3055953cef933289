/*
 * Keeps a single replaceable factory for the whole process; create calls it on each request and
 * raises 91 when none is set or it yields no saver.
 */
#include "shared/uri/IUriListFileSaver.h"

#include "platform/runtime/Failure.h"

namespace {

IUriListFileSaver::Factory& factory()
{
    static IUriListFileSaver::Factory instance;
    return instance;
}

}  // namespace

IUriListFileSaver::~IUriListFileSaver() = default;

void IUriListFileSaver::setFactory(Factory f)
{
    factory() = std::move(f);
}

std::shared_ptr<IUriListFileSaver> IUriListFileSaver::create()
{
    std::shared_ptr<IUriListFileSaver> saver;
    if (factory())
        saver = factory()();
    if (!saver)
        raiseRuntime(91);
    return saver;
}
