// Deferred work: a stack of closures, of which each firing of one kernel alarm runs the latest.

#include <optional>

#include "runtime/fine_time.h"
#include "runtime/lock.h"
#include "runtime/main_loop.h"
#include "runtime/trace.h"

namespace wex {
namespace {

// Under wex_daimu.
constinit wex_Closure* latest = nullptr;
// The time of the first closure ever: always past, so the alarm is due at once without a look at the clock.
constinit std::optional<wex_FineTime> soon;

void InvokeASoon(void* /*rock*/) {
  wex_Closure closure;
  {
    Lock lock(wex_daimu);
    // With threads, an earlier firing may have run the closure that this one was set for.
    if (!latest) return;
    closure = *latest;
    latest = closure.next;
  }
  if (closure.next) SetKernelAlarm(kDeferredWorkAlarm, *soon, InvokeASoon);
  WEX_TRACE(kTraceMainLoop, "InvokeASoon %p(%p)\n", closure.proc, closure.rock);
  closure.proc(closure.rock);
}

}  // namespace
}  // namespace wex

using namespace wex;

wex_Boolean wex_DoSoon(wex_Closure* closure, wex_Error* err) {
  if (!wex_EnterMutexWork(wex_daimu, false, err, __FILE__, __LINE__)) return false;
  closure->next = std::exchange(latest, closure);
  if (!soon) soon = wex_FineTime_Now();
  if (!wex_ExitMutexWork(wex_daimu, true, err, __FILE__, __LINE__)) return false;
  SetKernelAlarm(kDeferredWorkAlarm, *soon, InvokeASoon);
  return Succeed(err);
}
