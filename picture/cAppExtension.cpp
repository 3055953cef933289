#include "picture/cAppExtension.h"
