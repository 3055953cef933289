/*
 * Keeps the interface's one non-inline member here, giving its vtable a single home on ABIs with
 * key functions.
 */
#include "shared/design/IDocPlugin.h"

IDocPlugin::~IDocPlugin() = default;
