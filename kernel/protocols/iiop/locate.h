// Telling a client where an object lives, and being told. The caller holds the connection's I/O lock, and no
// mutex is held while the peer is read from or written to.
#pragma once

#include <wex/call.h>

#include "runtime/memory.h"

namespace wex {

// Answers a LocateRequest, whose message has been ended.
bool _IIOP_SendLocateReply(wex_Call* call, uint32_t request_id, const String& key, wex_Error* err);

// Asks the server's relocation procedure, once for each incoming connection; the packet stands after the id
// of a Request or a LocateRequest. True when the message is not to be served: it has been answered with a
// forward, or `err` is set.
bool ForwardIfRelocated(wex_Call* call, uint32_t request_id, wex_Error* err);

// Reads the IOR of a forward, ends the message and raises relocate; or raises what went wrong.
void _IIOP_ReadForwardIOR(wex_Call* call, wex_Error* err);

}  // namespace wex
