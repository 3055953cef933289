/*
 * Holds the one registered factory in a function-local static, ready whenever setFactory is first
 * called; create raises 91 if the factory is absent or returns null.
 */
#include "shared/uri/IUriListDocSource.h"

#include "platform/runtime/Failure.h"

namespace {

IUriListDocSource::Factory& factory()
{
    static IUriListDocSource::Factory instance;
    return instance;
}

}  // namespace

IUriListDocSource::~IUriListDocSource() = default;

void IUriListDocSource::setFactory(Factory f)
{
    factory() = std::move(f);
}

std::shared_ptr<IUriListDocSource> IUriListDocSource::create()
{
    std::shared_ptr<IUriListDocSource> source;
    if (factory())
        source = factory()();
    if (!source)
        raiseRuntime(91);
    return source;
}
