/*
 * Gives the interface's virtual destructor its one out-of-line definition.
 */
#include "platform/xml/ISaxHandler.h"

ISaxHandler::~ISaxHandler() = default;
