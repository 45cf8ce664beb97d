// When the fast roads of the kernel's core may be taken: those of a connection's locks and input handler, of
// a call's wait for its reply and its end, and of finding a request's target in its server. Each is either
// its slow road's first step or makes the slow road's change of state through the same helper, and none
// prints a trace: while any trace is on, every step of the core takes its slow road. Leaving a server is a
// step of the locks, which gives its mutexes back in place only where MutexesInPlace() says so.
#pragma once

#include "runtime/fast_roads.h"

namespace wex {

[[gnu::always_inline]] inline bool CoreRoadsOpen() { return FastRoadsOpen(); }

}  // namespace wex
