#include "transports/w3mux/endpoint.h"

#include <wex/host.h>

#include "runtime/text.h"
#include "transports/w3mux/frame.h"

namespace wex::w3mux {
namespace {

// A key is the id inside its endpoint.
constinit Lazy<Map<std::string_view, Owned<Endpoint>>> endpoints;
constinit Lazy<String> default_id;

const char* LocalityName(Locality locality) { return locality == Locality::kLocal ? "local" : "non-local"; }

bool InventDefaultId(wex_Error* err) {
  if (!default_id->empty()) return true;
  const OwnedString unique(wex_InventID());
  if (!unique) return Raise(err, kNoMemory);
  *default_id = Format("wex-uuid:%s", unique.get());
  return true;
}

Endpoint* Register(std::string_view id, Locality locality, wex_Error* err) {
  Owned<Endpoint> endpoint = New<Endpoint>(err, String(id), locality);
  if (!endpoint) return nullptr;
  if (locality == Locality::kRemote) {
    endpoint->connected.reset(wex_CreateCondition("w3mux_endpoint", endpoint->id.c_str(), err));
    if (!endpoint->connected) return nullptr;
  }
  const std::string_view key = endpoint->id;
  return endpoints->emplace(key, std::move(endpoint)).first->second.get();
}

}  // namespace

Endpoint* endpoint_get(std::string_view id, Locality locality, wex_Error* err) {
  wex_HoldMutex(GlobalLock());
  if (id.empty() && locality == Locality::kLocal) {
    if (!InventDefaultId(err)) return nullptr;
    id = *default_id;
  }
  if (id.empty() || id.size() > kFieldMax) return Raise(err, kBadParam, bad_param_minor::kMuxEndpoint);

  const auto found = endpoints->find(id);
  if (found == endpoints->end()) return Register(id, locality, err);
  Endpoint& endpoint = *found->second;
  if (endpoint.locality != locality) {
    WEX_TRACE(kTraceW3mux, "WEX(w3mux:endpoint_get):  attempt to get %s endpoint <%s> as %s\n",
              LocalityName(endpoint.locality), endpoint.id.c_str(), LocalityName(locality));
    return Raise(err, kBadParam, bad_param_minor::kMuxEndpoint);
  }
  Succeed(err);
  return &endpoint;
}

void ReleaseIfUnused(Endpoint& remote) {
  if (remote.connections.empty() && remote.creators == 0) endpoints->erase(endpoints->find(remote.id));
}

std::optional<uint32_t> AssignChannel(Endpoint& local) {
  for (uint32_t channel = local.next_channel; channel <= kFieldMax; ++channel) {
    if (!local.channels.contains(channel)) return local.next_channel = channel;
  }
  return std::nullopt;
}

}  // namespace wex::w3mux
