// The two ways to a TCP connection: connecting to a layer's address, and listening on it.
#pragma once

#include <wex/transport.h>

#include "transports/tcp/tcp_layer.h"

namespace wex {

// A connected socket; the caller holds no mutex. `self` is the transport that traces name.
platform::Descriptor _tcp_Connect(const wex_Transport* self, const TcpLayer& layer, wex_Error* err);

// A mooring that takes one descriptor and whose transports have buffers of `buffer_size`. `actual` may be
// null. The caller holds wex_cmu. `self` is the creator that traces name.
wex_Mooring* _tcp_CreateMooring(const wex_TransportCreator* self, const TcpLayer& layer, uint32_t buffer_size,
                                wex_TransportInfo* actual, wex_Error* err);

// Raises what it means that the system gave no socket.
Failure RaiseNoSocket(platform::SocketError error, wex_Error* err);

// Turns off the delay of small sends and sizes the system's buffers, for a connection made here or one that
// `accepted_by` took. Failure is only traced.
void TuneConnection(int socket, const wex_Mooring* accepted_by);

}  // namespace wex
