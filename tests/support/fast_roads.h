// For a test that pins what a fast road itself does (that it is taken, or what it skips), which a build
// without fast roads does not have. Every other test runs in both builds.
#pragma once

#include <gtest/gtest.h>

namespace wex::test {

// Whether the kernel under test has fast roads. A test of the library's interface sees none of the kernel's
// headers, so this reads the build setting from which the kernel's own kFastRoadsBuilt comes.
#ifdef WEX_SLOW_ROADS
inline constexpr bool kWithFastRoads = false;
#else
inline constexpr bool kWithFastRoads = true;
#endif

}  // namespace wex::test

#define SKIP_WITHOUT_FAST_ROADS() \
  if (!::wex::test::kWithFastRoads) GTEST_SKIP() << "pins a fast road, and this build has none"
