/*
 * Defines the virtual destructor once, outside the header that declares it.
 */
#include "shared/text/ISerializable.h"

ISerializable::~ISerializable() = default;
