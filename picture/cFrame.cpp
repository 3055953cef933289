#include "picture/cFrame.h"
