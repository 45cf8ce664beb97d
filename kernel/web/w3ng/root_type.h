// "HTTP-ng.RemoteObjectBase", and both ends of its one method, GetTypeHierarchy.
#pragma once

#include <wex/errors.h>

namespace wex::w3ng {

// Defines the type unless a runtime has, and gives the method the kernel's stub. Takes wex_otmu until it has
// once succeeded.
bool SetUpRootType(wex_Error* err);

}  // namespace wex::w3ng
