/*
 * Holds the interface's one out-of-line definition, its defaulted virtual destructor.
 */
#include "shared/text/ICloneable.h"

ICloneable::~ICloneable() = default;
