#include "picture/cTextExtension.h"
