// The creator of sessions and channel moorings for one transport info.
#pragma once

#include "transports/filter.h"
#include "transports/w3mux/layer.h"

namespace wex::w3mux {

struct Mc : FilterCreator {
  Mc(OwnedCreator below, String below_text, Layer parsed);

  const String lower_text;  // the layers below
  const Layer layer;
};

// Opens a session, over a connection that there is to the endpoint if possible. Called holding no lock.
wex_Transport* mc_CreateTransport(wex_TransportCreator* self, wex_Boolean buffered, int32_t* descriptors,
                                  wex_Passport* passport, wex_Error* err);

// Called holding wex_cmu.
wex_Mooring* w3mux_Mc_CreateMooring(wex_TransportCreator* self, wex_TransportInfo* actual,
                                    wex_Boolean buffered, int32_t* descriptors, wex_Passport* passport,
                                    wex_Error* err);

}  // namespace wex::w3mux
