// Finding or opening the connection that an outgoing call is to use, and setting the call up on it.
// The caller has entered the server; all of these may let go of the mutexes for a while.
#pragma once

#include "core/calls/call.h"

namespace wex {

// A connection whose call lock and I/O lock have been taken for a call; none after a failure.
struct Seized {
  Connection* connection = nullptr;
  bool opened = false;  // for this call
};

// One that leads to the call's server, when the call's serializer lets it go ahead.
Seized SeizeConnection(wex_Call& call, wex_Error* err);
// One that leads where a relocation points.
Seized SeizeConnectionTo(wex_Call& call, const char* pinfo, wex_TransportInfo tinfo, wex_Error* err);

// Counts and numbers the call, and has the protocol set it up. A connection that the runtime must begin to
// watch goes to `*new_connection`. A failure leaves the call without a connection.
bool JoinConnection(wex_Call& call, Seized seized, wex_Connection** new_connection, wex_Error* err);

}  // namespace wex
