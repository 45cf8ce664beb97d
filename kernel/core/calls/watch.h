// Watching outgoing connections while no call expects anything on them, so that one which the server closes
// is closed here too before a call fails on it.
#pragma once

#include "core/connections/connection_record.h"

namespace wex {

// For whoever has just stopped using a connection and still holds the record: closes a doomed one that has no
// calls left and, in a program without threads, has the main loop watch an idle outgoing one. The server is
// entered. Unlocks, and writes to `err` only a first failure.
void SettleAfterUse(Connection& connection, wex_Error* err);

}  // namespace wex
