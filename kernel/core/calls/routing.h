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

// The serial numbers of a connection's calls run from 1 to this, and then start again.
constexpr uint32_t kLargestSerial = 0xFFFFFF;

// Counts and numbers the call, and has the protocol set it up. A connection that the runtime must begin to
// watch goes to `*new_connection`. A failure leaves the call without a connection.
inline bool JoinConnection(wex_Call& call, Seized seized, wex_Connection** new_connection, wex_Error* err) {
  Connection& connection = *seized.connection;
  connection.AddCall();
  if (!connection.protocol->pr_concurrent_requests) connection.pipeline = call.ca_pipeline;
  if (connection.next_serial > kLargestSerial) connection.next_serial = 1;
  call.ca_SN = connection.next_serial++;
  SetConnection(call, &connection);
  const bool joined = connection.protocol->pr_init_call(&call, err);

  if (seized.opened) {
    connection.lsrCares = joined && _wex_CanCondition() && !wex_IsInmemConnection(&connection);
    if (connection.lsrCares) *new_connection = &connection;
    if (!joined) connection.doomed = true;  // nobody would watch it
  }
  if (joined) return true;
  connection.Release(call, err);
  SetConnection(call, nullptr);
  LeaveConnection(connection, err);
  return false;
}

}  // namespace wex
