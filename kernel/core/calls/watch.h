// Watching outgoing connections while no call expects anything on them, so that one which the server closes
// is closed here too before a call fails on it.
#pragma once

#include "core/connections/connection_record.h"
#include "platform/clock.h"

namespace wex {

// For whoever has just stopped using a connection and still holds the record: closes a doomed one that has no
// calls left and, in a program without threads, has the main loop watch an idle outgoing one. The server is
// entered. Unlocks, and writes to `err` only a first failure.
void SettleAfterUse(Connection& connection, wex_Error* err);

// While the watcher rests, a call looks for the server's close itself; but not so soon after the last call
// that a watcher could not have woken either.
constexpr int64_t kWakingMicroseconds = 100;

// With threads, whether an idle outgoing connection has lain long enough without its watcher for something
// to have come on it unread. The server is entered.
inline bool MayHaveUnreadInput(const Connection& connection) {
  if (!_wex_CanCondition() || !connection.idle() || connection.waiter()) return false;
  return platform::SteadyMicroseconds() - connection.last_used >= kWakingMicroseconds;
}

// For whoever is about to start a call on such a connection and holds the record: reads what has come, which
// may close it. The server is entered. Unlocks.
void CatchUpOnInput(Connection& connection);

}  // namespace wex
