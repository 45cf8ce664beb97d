/*
 * Keeps a list of the handler runs in progress, each a record on the stack of the thread that runs
 * it. A last call that arrives meanwhile is chained to such a run; when that run ends, the call is
 * offered again and moves on to another run, or to the main loop once none is left.
 */
#include "core/connections/handler_runs.h"

#include "runtime/intrusive_list.h"
#include "runtime/lock.h"

namespace wex {
namespace {

struct Run : ListLink<Run> {
  const wex_Closure* handler = nullptr;  // only compared: the handler may free it
  wex_Closure* last_calls = nullptr;     // a chain of those that wait for this run
};

constinit IntrusiveList<Run> runs;  // under wex_trmu

bool LeaveToRun(const wex_Closure* handler, wex_Closure& last_call) {
  const Lock lock(wex_trmu);
  for (Run& run : runs) {
    if (run.handler != handler) continue;
    last_call.next = std::exchange(run.last_calls, &last_call);
    return true;
  }
  return false;
}

}  // namespace

void RunHandler(wex_Closure* const& slot) {
  Run run;
  {
    const Lock lock(wex_trmu);
    if (!slot) return;
    // Copied before the mutex is let go, because the slot may be cleared and the closure freed
    // while the procedure runs.
    const wex_Closure handler = *slot;
    run.handler = slot;
    runs.PushFront(run);
    {
      const Unlock unlock(wex_trmu);
      handler.proc(handler.rock);
    }
    runs.Remove(run);
  }
  while (wex_Closure* last_call = run.last_calls) {
    // Read first, since QueueAfterRuns may link the call into another run's chain.
    run.last_calls = last_call->next;
    QueueAfterRuns(run.handler, *last_call);
  }
}

void QueueAfterRuns(const wex_Closure* handler, wex_Closure& last_call) {
  if (LeaveToRun(handler, last_call)) return;
  LocalError err;
  wex_DoSoon(&last_call, &err);
  err.MustBeOk();
}

}  // namespace wex
