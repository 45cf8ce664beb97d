// A channel mooring: where a port waits for the sessions that peers open on its channel.
#pragma once

#include "transports/w3mux/layer.h"
#include "transports/w3mux/lower_connection.h"

namespace wex::w3mux {

struct Mm : wex_Mooring {
  // Both are called holding wex_cmu.
  static Owned<Mm> Create(LTm& ltm, const Layer& layer, wex_Error* err);
  ~Mm();

  LTm& ltm;
  const uint32_t channel;
  const String name;                                // empty for none
  OwnedCondition changed = {};                      // by a request, a freed session id, or disabled waits
  IntrusiveList<Request, OfMooring> requests = {};  // oldest first
};

// Lets peers reach the mooring, until it is closed. Called holding the global lock.
void RegisterChannel(Mm& mm);

// Makes a request of a session's first chunk. False when there is no room for it. Called holding the global
// lock.
bool QueueRequest(Mm& mm, LTt& ltt, Owned<Chunk> first);

// Tells the moorings whose requests wait for a session id that it is free. Called holding no lock of w3mux.
void WakeMoorings(LTt& ltt, uint32_t session_id);

}  // namespace wex::w3mux
