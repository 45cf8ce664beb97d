// The descriptor budget, which is kept by closing the connections that have been idle longest.

#include "core/connections/budget.h"

#include <algorithm>

#include "core/connections/connection_record.h"
#include "core/connections/port_record.h"
#include "runtime/fd_wait.h"
#include "runtime/fine_time.h"
#include "runtime/trace.h"

namespace wex {
namespace {

constexpr int32_t kFirstBudget = 16;
constexpr uint32_t kLargestBudget = 256;
constexpr wex_FineTime kPatienceForRoom = {1, 0};
constexpr wex_FineTime kPatienceForNewBudget = {10, 0};

// The next to close, unless those that are closing already will bring the count down to `goal`. The list's
// last member may be in use, and is then passed over.
Connection* NextToClose(int32_t goal) {
  int32_t excess = wex_fdstaken - goal;
  for (Connection& connection : idle_connections) {
    if (connection.idle() && connection.closing()) excess -= connection.transport->tr_fds;
  }
  if (excess <= 0) return nullptr;
  for (Connection& connection : idle_connections) {
    // Without threads, a waiter cannot finish the close before this returns.
    if (connection.idle() && !connection.closing() && (!connection.waiter() || _wex_CanCondition())) {
      return &connection;
    }
  }
  return nullptr;
}

void CloseIdleDownTo(int32_t goal) {
  while (Connection* connection = NextToClose(goal)) {
    const ServerMutexLock lock(connection->server);
    const HeldConnection held(*connection);
    if (connection->waiter()) {
      WEX_TRACE(kTraceConnection, "_wex_ReduceFdsTo requesting connection %p to close.\n", connection);
    } else {
      WEX_TRACE(kTraceConnection, "_wex_ReduceFdsTo calling _wex_CloseIoingConnection( %p, wex_FALSE)\n",
                connection);
    }
    connection->_wex_CloseConnection(wex_close_resources);
  }
}

void TraceReduction(int32_t goal, const wex_FineTime* deadline) {
  if (!deadline)
    return wex_DebugPrintf("_wex_ReduceFdsTo: goal %d, wex_fdbudget is %d\n", goal, wex_fdbudget);
  wex_DebugPrintf("_wex_ReduceFdsTo: goal %d, wex_fdbudget is %d, usage=%d, T.O.=%d:%u\n", goal, wex_fdbudget,
                  wex_fdstaken, deadline->ft_s, deadline->ft_t);
}

}  // namespace

constinit int32_t wex_fdbudget = kFirstBudget;
constinit int32_t wex_fdstaken = 0;
constinit uint64_t descriptors_given_back = 0;

void _wex_AddFdsTaken(int32_t delta, Where where) {
  WEX_TRACE(kTraceConnection, "wex_fdstaken(was %d) += %d at %s:%d\n", wex_fdstaken, delta, where.file,
            where.line);
  wex_fdstaken += delta;
  if (delta >= 0) return;
  ++descriptors_given_back;
  NoteBudgetEased();
}

// Whenever a connection falls idle; almost always there is nobody to tell.
void NoteBudgetEased() {
  if (_wex_connCountChg) Notify(_wex_connCountChg);
  if (!paused_ports.empty()) Port::ResumePausedPorts();
}

bool _wex_ReduceFdsTo(int32_t goal, const wex_FineTime* deadline, wex_Error* err) {
  if (Tracing(kTraceConnection)) TraceReduction(goal, deadline);
  for (;;) {
    CloseIdleDownTo(goal);
    if (wex_fdstaken <= goal || open_connections == 0 || !_wex_CanCondition()) return Succeed(err);
    if (deadline && wex_FineTime_Now() >= *deadline) return Succeed(err);
    if (!Wait(_wex_connCountChg, wex_cmu, wex_cmu, deadline, err)) return false;
  }
}

wex_FineTime DescriptorDeadline() { return wex_FineTime_Now() + kPatienceForRoom; }

bool MakeRoomForDescriptors(int32_t count, wex_Error* err) {
  if (WithinBudget(count)) return Succeed(err);
  const wex_FineTime deadline = DescriptorDeadline();
  return _wex_ReduceFdsTo(wex_fdbudget - count, &deadline, err) && WithinBudget(count);
}

void ReserveWakeUpDescriptors(uint32_t count) {
  _wex_AddFdsTaken(static_cast<int32_t>(count));
  CloseIdleDownTo(wex_fdbudget);
}

}  // namespace wex

using namespace wex;

uint32_t wex_GetFDBudget() {
  const Lock lock(wex_cmu);
  return static_cast<uint32_t>(wex_fdbudget);
}

uint32_t wex_SetFDBudget(uint32_t budget) {
  const wex_FineTime deadline = wex_FineTime_Now() + kPatienceForNewBudget;
  const Lock lock(wex_cmu);
  if (budget > kLargestBudget) {
    WEX_TRACE(kTraceConnection, "wex_SetFDBudget(%u) limiting to FD_SETSIZE which is %u\n", budget,
              kLargestBudget);
  }
  const auto goal = static_cast<int32_t>(std::min(budget, kLargestBudget));
  LocalError err;
  _wex_ReduceFdsTo(goal, &deadline, &err);
  err.MustBeOk();
  wex_fdbudget = std::max(goal, wex_fdstaken);
  NoteBudgetEased();
  return static_cast<uint32_t>(wex_fdbudget);
}
