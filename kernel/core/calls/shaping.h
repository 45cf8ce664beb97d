// Serializers and pipelines, which shape how calls share connections. Both are under wex_cmu, a serializer
// under its server's mutex as well, and go when the runtime has released them and their last call has
// finished.
#pragma once

#include "core/connections/connection_record.h"

struct wex_Pipeline {
  int32_t users = 0;
  bool live = true;
};

struct wex_Serializer {
  wex_Server* server;                     // held
  wex::Connection* connection = nullptr;  // which names the serializer in turn
  int32_t users = 0;
  bool live = true;
  bool connecting = false;        // one of its calls is opening a connection
  wex::OwnedCondition connected;  // made when another first has to wait for that
};

namespace wex {

// Count a call, for as long as it lasts, as a user of the two, either of which may be null.
inline void StartUsing(wex_Call& call, wex_Serializer* serializer, wex_Pipeline* pipeline) {
  call.ca_serializer = serializer;
  call.ca_pipeline = pipeline;
  if (serializer) ++serializer->users;
  if (pipeline) ++pipeline->users;
}
void StopUsingSerializerAndPipeline(wex_Call& call);
// Most calls have neither.
inline void StopUsing(wex_Call& call) {
  if (call.ca_serializer || call.ca_pipeline) StopUsingSerializerAndPipeline(call);
}

// This may free the connection.
void Unbind(wex_Serializer& serializer);

}  // namespace wex
