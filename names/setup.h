// Start-up: from the command line to a server that accepts clients.
#pragma once

#include "names/options.h"

namespace wex::names {

// Says on standard error why it is false. Once in a process.
bool NamingImpl_Setup(Arguments arguments);

// After a set-up that succeeded: serves clients for as long as the port is open.
void NamingImpl_RunMainLoop();

}  // namespace wex::names
