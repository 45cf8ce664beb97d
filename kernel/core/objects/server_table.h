// The table of servers by id: every server that exists and is not banked. It is under wex_cmu.
#pragma once

#include "core/objects/server.h"

namespace wex {

// Null when there is none. The server is not entered.
wex_Server* ServerWithId(std::string_view id);

void RemoveFromServerTable(const wex_Server& server);

}  // namespace wex
