// The two ends of a connection within one process. A request's block goes to the server as it is, and the
// server's handler runs before the client's end of message returns; so the two ends take turns and need no
// lock. Only closing may happen on another thread.
#pragma once

#include <wex/transport.h>

#include <atomic>
#include <memory>

#include "transports/inmem/memory_transport.h"

namespace wex {

// The messages that are on their way to one end.
struct Inbox {
  Queue<MessageBlock> messages;
  std::atomic<bool> closed = false;  // that end has gone
};

// What the two ends share.
struct InmemLink {
  Inbox requests;
  Inbox replies;
  Queue<MessageBlock> spare;  // blocks that have been read, for writing again
  std::atomic<wex_Closure*> server_handler = nullptr;
};

using SharedLink = std::shared_ptr<InmemLink>;

enum class InmemSide { kClient, kServer };

wex_Transport* NewInmemTransport(SharedLink link, InmemSide side, wex_Error* err);

}  // namespace wex
