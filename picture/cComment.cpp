#include "picture/cComment.h"
