// For a test that pins what a fast road itself does (that it is taken, or what it skips), which a build
// without fast roads does not have. Every other test runs in both builds.
#pragma once

#include <gtest/gtest.h>

#include "runtime/fast_roads.h"

#define SKIP_WITHOUT_FAST_ROADS() \
  if (!::wex::kFastRoadsBuilt) GTEST_SKIP() << "pins a fast road, and this build has none"
