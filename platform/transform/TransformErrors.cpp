/*
 * Throws the engine's failures, all with kSource as their source.
 */
#include "platform/transform/TransformErrors.h"

namespace transform::err {

void raise(qint32 number, const QString& description)
{
    throw Failure(number, kSource, description);
}

}  // namespace transform::err
