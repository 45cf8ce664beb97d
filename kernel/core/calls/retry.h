// Setting a client's call up again, so that its stub sends the request anew. The call holds the I/O lock and
// no mutex. Success is reported as transient; after any other error the call is still to be finished.
#pragma once

#include <wex/call.h>

namespace wex {

inline constexpr uint8_t kMostTries = 4;

// Follows the relocation that `err` holds.
void Relocate(wex_Call& call, wex_Connection** new_connection, wex_Error* err);

// For a call whose connection was lost before its request ran.
void Restart(wex_Call& call, wex_Connection** new_connection, wex_Error* err);

}  // namespace wex
