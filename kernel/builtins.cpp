// The one place that names every built-in protocol, transport, reference scheme and identity type.
#include "core/builtins.h"

#include <array>

#include "core/objects/root_methods.h"

namespace wex {
namespace {

constexpr std::array<Named<wex_ProtocolCreatorProc>, 0> kProtocols{};

constexpr std::array<Named<wex_TransportCreatorProc>, 0> kTransports{};

constexpr std::array<Named<wex_SBHParser>, 0> kSchemes{};

constexpr std::array<const wex_IdentityType*, 0> kIdentityTypes{};

}  // namespace

std::span<const Named<wex_ProtocolCreatorProc>> BuiltinProtocols() { return kProtocols; }
std::span<const Named<wex_TransportCreatorProc>> BuiltinTransports() { return kTransports; }
std::span<const Named<wex_SBHParser>> BuiltinSchemes() { return kSchemes; }
std::span<const wex_IdentityType* const> BuiltinIdentityTypes() { return kIdentityTypes; }

wex_Class* DiscoverType(wex_Object* surrogate, wex_Class* /*static_type*/) {
  return _wex_FindClassViaRPC(surrogate);
}

}  // namespace wex
