// Calls on a context that is served elsewhere.
#pragma once

#include "names/cos_naming.h"

namespace wex::names {

// Has `context` carry out the request, and waits for its answer. `server` is the program's own.
CORBA_Environment PassOn(const c32::Object& context, const NameRequest& request, const c32::Server& server);

}  // namespace wex::names
