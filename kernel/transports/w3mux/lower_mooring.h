// A lower mooring: where an endpoint's channels on one lower transport info listen for connections.
#pragma once

#include "transports/w3mux/creator.h"
#include "transports/w3mux/mux.h"

namespace wex::w3mux {

struct LTm {
  const char* name() const { return text.c_str(); }

  Endpoint& endpoint;
  const String text;  // the lower transport info that was asked for
  OwnedMutex mutex = {};
  wex_Mooring* lower = nullptr;
  OwnedTinfo reached_by = {};  // what the lower mooring reported
  uint32_t channels = 0;       // under the global lock
};

// These two are called holding wex_cmu and the global lock. Until it is started a new LTm is the caller's,
// and `lower` holds its mooring. Starting makes both the listener's, which ends once it finds no channels.
Owned<LTm> ltm_create(const Mc& mc, Endpoint& endpoint, bool buffered, LowerMooring& lower,
                      wex_Passport* passport, wex_Error* err);
bool ltm_start(Owned<LTm>& ltm, LowerMooring& lower, wex_Error* err);

}  // namespace wex::w3mux
