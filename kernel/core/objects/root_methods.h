// Both ends of the root type's methods that ask whether an object exists and what it is.
#pragma once

#include <wex/object.h>

namespace wex {

// The most specific type defined here among those that the surrogate's server reports for it, or null.
// Called with no lock held.
wex_Class* _wex_FindClassViaRPC(wex_Object* surrogate, wex_Error* err);

// As wex_PingObject, where a new connection goes to the runtime's watcher unless `new_connection` is given.
// A surrogate that has not answered by `deadline`, if that is given, counts as gone.
bool Ping(wex_Object* object, wex_Connection** new_connection = nullptr,
          const wex_FineTime* deadline = nullptr);

}  // namespace wex
