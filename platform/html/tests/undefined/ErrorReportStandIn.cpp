// The error module's entry as this executable has it: the parse's allocator
// is built here without the rest of the system, and the one report it can
// make (pages parsed without a clock) goes to standard error. The test
// checks that every parse had its clock, so a report here never passes
// unseen.
#include "errors/ExceptionHandler.h"

#include <cstdio>

namespace errors {

void ExceptionHandler::HandleError(const Failure& current, bool, bool, const QString& label, const Variant&,
                                   const QString&, const QString&)
{
    std::fprintf(stderr, "%s: %s\n", qUtf8Printable(label), qUtf8Printable(current.description()));
}

}  // namespace errors
