// When the protocols take their fast roads.
//
// Every encoding has steps that read or write a message's usual fields at once, where they lie in the
// transport's buffer, or that keep what the last message of a connection worked out. Each is the first part
// of its step, or keeps what the step's slow road would find; none prints a trace, so all of them stand aside
// while any trace is on, or in a build without fast roads.
#pragma once

#include "runtime/fast_roads.h"

namespace wex {

// Whether the fast roads of the protocols, those over the web's among them, may be taken.
[[gnu::always_inline]] inline bool MessagesAtOnce() { return FastRoadsOpen(); }

}  // namespace wex
