// Precompiled for the editor's test executables: the test set plus the Qt
// Widgets headers of cmake/pch_widgets.h.
#pragma once

#include "pch_test.h"
#include "pch_widgets.h"
