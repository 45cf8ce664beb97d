// The protocols by name. It takes no lock: registration comes before calls begin.
#include <algorithm>
#include <array>

#include "core/builtins.h"
#include "core/connections/registries.h"
#include "core/connections/transport_info.h"
#include "runtime/text.h"

namespace wex {
namespace {

constexpr uint32_t kMaxProtocols = 10;

// Filled from the front; a free entry has no name.
using Registry = std::array<Named<wex_ProtocolCreatorProc>, kMaxProtocols>;

Registry& Protocols() {
  static Registry registry = [] {
    Registry presets = {};
    std::ranges::copy(BuiltinProtocols(), presets.begin());
    return presets;
  }();
  return registry;
}

}  // namespace

const wex_Protocol* _wex_GetProtocolFromInfo(const char* pinfo) {
  if (!pinfo) return nullptr;
  const auto* entry = std::ranges::find_if(Protocols(), [key = RegistryName(pinfo)](const auto& candidate) {
    return candidate.name && EqualIgnoringCase(candidate.name, key);
  });
  if (entry == Protocols().end()) return nullptr;
  LocalError err;
  const wex_Protocol* protocol = entry->procedure(pinfo, &err);
  if (Ok(&err)) return protocol;
  wex_DebugPrintf("_wex_GetProtocolFromInfo:  Can't find protocol with pinfo string <%p>!\n",
                  static_cast<const void*>(pinfo));
  return nullptr;
}

}  // namespace wex

using namespace wex;

wex_Error wex_RegisterProtocol(const char* name, wex_ProtocolCreatorProc creator, wex_Boolean replace) {
  wex_Error err = {};
  auto* entry = std::ranges::find_if(Protocols(), [name](const auto& candidate) {
    return !candidate.name || std::string_view(candidate.name) == name;
  });
  if (entry == Protocols().end()) {
    Raise(&err, wex_ET_MaxCountExceeded);
    err.u.max_count = kMaxProtocols;
  } else if (!entry->name) {
    *entry = {name, creator};
  } else if (replace) {
    entry->procedure = creator;
  } else {
    Raise(&err, wex_ET_ProtocolAlreadyRegistered);
    err.u.protocol = {name, entry->procedure, creator};
  }
  return err;
}

const char* wex_DefaultProtocolInfo(void) { return "sunrpc"; }
