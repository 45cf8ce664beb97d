// Endpoints: the names of this process and of its peers. Everything here is under the global lock, unless it
// says otherwise.
#pragma once

#include <wex/identity.h>

#include <optional>

#include "transports/w3mux/lower_mooring.h"

namespace wex::w3mux {

enum class Locality { kLocal, kRemote };

inline constexpr uint32_t kFirstAssignedChannel = 0x30000;

struct Endpoint {
  const String id;
  const Locality locality;

  // A local endpoint's.
  Map<uint32_t, Mm*> channels = {};
  Map<String, Mm*> named_channels = {};
  uint32_t next_channel = kFirstAssignedChannel;
  Map<String, Owned<LTm>> lower_moorings = {};  // by the text of the lower transport info

  // A peer's.
  List<LTt*> connections = {};    // each until its reader ends
  uint32_t creators = 0;          // threads that are opening a session to it
  bool connecting = false;        // one of them is making a lower connection, which the others wait for
  OwnedCondition connected = {};  // notified when that is over
};

// Finds or makes the endpoint. An empty id stands for the default local endpoint.
Endpoint* endpoint_get(std::string_view id, Locality locality, wex_Error* err);

// Frees a peer's endpoint if nothing uses it any more.
void ReleaseIfUnused(Endpoint& remote);

// The number for a channel mooring that leaves the choice to its endpoint.
std::optional<uint32_t> AssignChannel(Endpoint& local);

// The id in the passport's endpoint identity, or null. Needs no lock.
const char* EndpointIdIn(const wex_Passport* passport);

}  // namespace wex::w3mux
