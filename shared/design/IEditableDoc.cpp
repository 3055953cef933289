/*
 * Defines the destructor once, out of line, so implementers link to it instead of emitting copies.
 */
#include "shared/design/IEditableDoc.h"

IEditableDoc::~IEditableDoc() = default;
