// The in-memory transport runs a server's handlers on its clients' threads, and a close on another thread may
// overtake one that is just being entered. A handler's last call lets the runtime free what the handler uses,
// so it waits for such runs.
#pragma once

#include <wex/main_loop.h>

namespace wex {

// Runs the handler that `slot` names, if any. The slot is under wex_trmu; the caller holds no mutex.
void RunHandler(wex_Closure* const& slot);

// Has the main loop run `last_call` once nobody is running `handler`, which is in no slot any more. Takes
// wex_trmu.
void QueueAfterRuns(const wex_Closure* handler, wex_Closure& last_call);

}  // namespace wex
