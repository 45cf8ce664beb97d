// The protocols by name.
#include "core/connections/registries.h"
#include "core/registry.h"

namespace wex {
namespace {

// Built on first use, so a call from another file's static initialiser still finds the registry
// constructed.
auto& Protocols() {
  static Registry registry(BuiltinProtocols());
  return registry;
}

}  // namespace

const wex_Protocol* _wex_GetProtocolFromInfo(const char* pinfo) {
  const auto* entry = pinfo ? Protocols().Find(pinfo) : nullptr;
  if (!entry) return nullptr;
  LocalError err;
  // The creator runs at each lookup and gets the whole info, not just the name. Its error goes no
  // further than the trace, so callers see a plain null.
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
  auto* entry = Protocols().SlotFor(name);
  // No slot means a full table, and a slot with a name means a second registration. Without
  // `replace` the entry stays, and the error carries both the procedure in place and the refused
  // one.
  if (!entry) {
    Raise(&err, wex_ET_MaxCountExceeded);
    err.u.max_count = kRegistrySize;
  } else if (entry->name && !replace) {
    Raise(&err, wex_ET_ProtocolAlreadyRegistered);
    err.u.protocol = {name, entry->procedure, creator};
  } else {
    *entry = {name, creator};
  }
  return err;
}

const char* wex_DefaultProtocolInfo(void) { return "sunrpc"; }
