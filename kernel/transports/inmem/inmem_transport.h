// The two ends of a connection within one process. A message's block goes to the other end as it is. If the
// server has a handler, that runs before the client's end of message returns; a server without one may read
// later, or on a thread of its own.
#pragma once

#include <wex/transport.h>

#include <memory>

#include "transports/inmem/doorbell.h"
#include "transports/inmem/memory_transport.h"

namespace wex {

// The messages that are on their way to one end.
struct Inbox {
  Queue<MessageBlock> messages;
  Doorbell bell;
  int32_t disables = 0;  // of that end's waits
  bool closed = false;   // that end has gone
};

enum class InmemSide { kClient, kServer };

// What the two ends share. Under wex_trmu.
struct InmemLink {
  Inbox& InboxOf(InmemSide side) { return side == InmemSide::kClient ? replies : requests; }
  Inbox& InboxOpposite(InmemSide side) { return side == InmemSide::kClient ? requests : replies; }

  void CloseEnd(InmemSide side) {
    InboxOf(side).closed = true;
    InboxOpposite(side).bell.Ring();
  }

  Inbox requests;
  Inbox replies;
  Queue<MessageBlock> spare;  // blocks that have been read, for writing again
  wex_Closure* server_handler = nullptr;
};

using SharedLink = std::shared_ptr<InmemLink>;

wex_Transport* NewInmemTransport(SharedLink link, InmemSide side, wex_Error* err);

// Has the main loop run a procedure, for a caller that holds mutexes. What the procedure captures is kept
// until then.
template <class Procedure>
void RunSoon(Procedure procedure) {
  struct Errand {
    wex_Closure closure;
    Procedure procedure;
  };
  const auto run = [](void* rock) { Owned<Errand>(static_cast<Errand*>(rock))->procedure(); };
  Errand* errand = MustNew<Errand>(wex_Closure{.proc = run}, std::move(procedure)).release();
  errand->closure.rock = errand;
  LocalError err;
  wex_DoSoon(&errand->closure, &err);
  err.MustBeOk();
}

}  // namespace wex
