// How a single-threaded program waits for a descriptor: it runs the main loop from inside the wait, so that
// other sources and the alarms are still served. Their procedures may wait in turn, even for the same source.
//
// From the start of the outermost wait for a source until that wait returns, the source is "awaited": the
// handlers that were registered for it are set aside, and afterwards put back.
#pragma once

#include "runtime/loop/installed_loop.h"

namespace wex {

// Only the innermost wait for a source is told that it is ready. A time-out ends them all.
bool WaitInNestedLoop(Source source, bool* ready, const wex_FineTime* limit, wex_Error* err);

// Ends every wait on `fd`, in either direction, as not ready.
void InterruptNestedWaits(int fd);

// Ends the waits for a descriptor that is being closed, and frees its number for another use although they
// have yet to return. False when there were none.
bool FinishNestedWaits(Source source);

bool IsAwaited(Source source);

// For an awaited source: adds to the handlers to be put back, or takes the first of them away.
void SetAside(Source source, Handler handler);
std::optional<Handler> TakeSetAside(Source source);

}  // namespace wex
