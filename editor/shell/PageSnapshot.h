// What the explorer reads of the page a browser shows: the page's facts
// (shared/webpage), kept under this name for the explorer's view interface.
#pragma once

#include "shared/webpage/PageSnapshot.h"
