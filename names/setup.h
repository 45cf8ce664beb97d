// Start-up: from the command line to a server that is ready to accept clients.
#pragma once

#include <optional>

#include "names/options.h"
#include "names/wexc32/object.h"

namespace wex::names {

// Says on standard error why it gives nothing. Once in a process.
std::optional<c32::Server> NamingImpl_Setup(Arguments arguments);

}  // namespace wex::names
