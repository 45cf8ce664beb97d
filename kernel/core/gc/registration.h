// The client's side of distributed garbage collection: telling a collectible surrogate's server that this
// process wants the object, or no longer does.
#pragma once

#include <wex/object.h>

namespace wex {

// Called with no lock held. Failure is GcRegFailed.
bool _wex_RegisterGCInterest(wex_Object& surrogate, wex_Error* err);
bool _wex_UnregisterGCInterest(wex_Object& surrogate, wex_Error* err);

}  // namespace wex
