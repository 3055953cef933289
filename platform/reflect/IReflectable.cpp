/*
 * Gives IReflectable's destructor its single out-of-line definition.
 */
#include "platform/reflect/IReflectable.h"

IReflectable::~IReflectable() = default;
