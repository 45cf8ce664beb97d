// A connection as its protocol sees it. The locks, counts and lists of the call road are in the record that
// derives from this one; a pickle format is a connection that has nothing more.
#pragma once

#include <wex/call.h>
#include <wex/connection.h>
#include <wex/protocol.h>
#include <wex/transport.h>

// Fixed from creation on, except that the transport goes when the connection closes.
struct wex_Connection {
  const wex_Protocol* protocol;
  const char* pinfo;
  void* protocol_data;
  wex_Transport* transport;
  wex_Server* server;
  wex_Port* port;           // incoming: the port that accepted it; outgoing: null
  const char* peer_info;    // incoming
  wex_TransportInfo tinfo;  // outgoing
  // Whether records are only their fields, so that their entry points need not reach the protocol.
  bool bare_records;

  bool incoming() const { return port != nullptr; }
};

namespace wex {

inline const wex_Protocol& ProtocolOf(const wex_Call* call) { return *call->ca_connection->protocol; }

// Whether records in the protocol's messages are only their fields: it has no record slots.
inline bool HasBareRecords(const wex_Protocol& protocol) {
  return !protocol.pr_output_record && !protocol.pr_input_record && !protocol.pr_end_record &&
         !protocol.pr_size_of_record;
}

// The caller holds wex_cmu, the server's mutex and the connection's I/O lock. With `contact_failed`, the
// server's contact info is marked as failed. A call that is waiting for input completes the close.
void _wex_CloseIoingConnection(wex_Connection* connection, bool contact_failed, wex_CloseReason reason);
// The same for a caller that holds the I/O lock only.
void _wex_EnterAndCloseConnection(wex_Connection* connection, bool contact_failed, wex_CloseReason reason);

// Closes the server's connections on which no call is in progress; of a banked server, all on which none is
// reading or writing. The caller holds wex_cmu and the server's mutex, which are not let go.
void _wex_CloseIdleConnections(wex_Server& server);

// Gives a connection that the kernel opened for a call of its own to the runtime's watcher. Called with no
// lock.
bool _wex_PassNewOutgoingConnection(wex_Connection* connection, wex_Error* err);

// Keeps a reply, whose bytes it takes over, for answering the request should that arrive again.
bool _wex_CacheReply(wex_Call* call, wex_Message reply, wex_Error* err);

}  // namespace wex
