/*
 * Raises a failure in inner, whose catch starts the report, and lets the catch in fail extend it.
 * Calling initialise first gives that report's header this library's name and version.
 */
#include "errors/tests/CrossLibrary.h"

#include "errors/ExceptionHandler.h"

namespace crosslib {

namespace {

void inner(int depth)
{
    GM_TRY { throw Failure(1234, "CLibInner.Work", "deep failure"); }
    GM_CATCH("CLibInner.Work(depth)", depth)
}

}  // namespace

void initialise()
{
    errors::setIdentity(errors::DeliverableIdentity{QStringLiteral("Kestrova_Shared"), 4, 5, 6,
                                                    [] { return QString(); }, false});
}

void fail(int depth)
{
    // Declared before the try because the catch block reads it.
    const QString name = QStringLiteral("lib");
    GM_TRY { inner(depth); }
    GM_CATCH("CLibOuter.Run(name)", name)
}

}  // namespace crosslib
