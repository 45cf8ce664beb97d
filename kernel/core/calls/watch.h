// Watching outgoing connections while no call expects anything on them, so that one which the server closes
// is closed here too before a call fails on it.
#pragma once

#include "core/connections/connection_record.h"

namespace wex {

// For whoever has just stopped using a connection and still holds the record: closes a doomed one that has no
// calls left and, in a program without threads, has the main loop watch an idle outgoing one. The server is
// entered. Unlocks, and writes to `err` only a first failure.
void SettleAfterUse(Connection& connection, wex_Error* err);

// For whoever is about to start a call on an outgoing connection and holds the record: with threads, reads
// what has come while it lay idle without its watcher, which may close it. The server is entered. Unlocks.
void CatchUpOnInput(Connection& connection);

}  // namespace wex
