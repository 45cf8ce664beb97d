// What the core needs from the layers above it. kernel/builtins.cpp supplies it.
#pragma once

#include <wex/identity.h>
#include <wex/object.h>

#include <span>

namespace wex {

template <class Procedure>
struct Named {
  const char* name;
  Procedure procedure;
};

// The entries that each registry starts with, in order.
std::span<const Named<wex_ProtocolCreatorProc>> BuiltinProtocols();
std::span<const Named<wex_TransportCreatorProc>> BuiltinTransports();
std::span<const Named<wex_SBHParser>> BuiltinSchemes();
std::span<const wex_IdentityType* const> BuiltinIdentityTypes();

// Asks a new surrogate's server, in the way that its protocol has, for the most specific type known here.
// Called with no lock held, on an object that is in no table yet. Null when it cannot tell, and then with the
// failure in `err` if the server could not be reached.
wex_Class* DiscoverType(wex_Object* surrogate, wex_Class* static_type, wex_Error* err);

}  // namespace wex
