// When the kernel's fast roads may be taken.
//
// A fast road does what its step's general road would do, for the cases that come on every call, at less
// cost. Each layer asks one predicate of its own whether its fast roads apply, and every such predicate
// starts from FastRoadsOpen(). Only the general roads print traces, so while any trace is on every step takes
// its general road: what a trace shows is then the whole road, whichever flag was asked for. A build with
// WEX_SLOW_ROADS has no fast roads at all, so that the tests can run the general roads alone.
#pragma once

#include "runtime/trace.h"

namespace wex {

#ifdef WEX_SLOW_ROADS
inline constexpr bool kFastRoadsBuilt = false;
#else
inline constexpr bool kFastRoadsBuilt = true;
#endif

// Whether fast roads are built in and no trace is on.
[[gnu::always_inline]] inline bool FastRoadsOpen() {
  return kFastRoadsBuilt && __builtin_expect(DebugMask() == 0, 1);
}

}  // namespace wex
