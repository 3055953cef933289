// Precompiled for the test executables: the core set plus GoogleTest, whose
// headers cost more to parse than most test files themselves.
#pragma once

#include "pch_core.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>
