// How an in-memory client finds its server: through the one mooring that its creator has made.
#include <wex/main_loop.h>

#include "core/connections/handler_runs.h"
#include "core/connections/transport_info.h"
#include "runtime/lock.h"
#include "runtime/text.h"
#include "runtime/trace.h"
#include "transports/creators.h"
#include "transports/inmem/inmem_transport.h"
#include "transports/stock_slots.h"

namespace wex {
namespace {

// Shared by a creator and its mooring, either of which may go first. Guarded by wex_trmu, since clients on
// several threads may connect at once.
struct Rendezvous {
  bool listening = false;
  wex_Closure* handler = nullptr;
  Queue<SharedLink> pending;  // opened by clients and not accepted yet
  bool turn_taken = false;    // a client is having itself accepted
  bool reminding = false;     // the main loop is to run the handler
  Doorbell turn_over;
};

using SharedRendezvous = std::shared_ptr<Rendezvous>;

struct InmemMooring : wex_Mooring {
  SharedRendezvous rendezvous;
};

struct InmemCreator : wex_TransportCreator {
  SharedRendezvous rendezvous;
};

InmemMooring& Self(wex_Mooring* self) { return *static_cast<InmemMooring*>(self); }
InmemCreator& Self(wex_TransportCreator* self) { return *static_cast<InmemCreator*>(self); }

// Like a socket, the mooring has the main loop run its handler for as long as clients are waiting.
void RemindOfPending(const SharedRendezvous& rendezvous) {
  {
    Lock lock(wex_trmu);
    if (rendezvous->pending.empty() || !rendezvous->handler) return;
    if (std::exchange(rendezvous->reminding, true)) return;
  }
  RunSoon([rendezvous] {
    RunHandler(rendezvous->handler);
    {
      Lock lock(wex_trmu);
      rendezvous->reminding = false;
    }
    RemindOfPending(rendezvous);
  });
}

wex_Boolean SetReqHandler(wex_Mooring* self, wex_Closure* handler, wex_Error* err) {
  {
    Lock lock(wex_trmu);
    Self(self).rendezvous->handler = handler;
  }
  RemindOfPending(Self(self).rendezvous);
  return Succeed(err);
}

// Clients are announced through the handler only.
wex_Boolean _inmem_WaitForReq(wex_Mooring* /*self*/, wex_Boolean* /*disabled*/, wex_Error* /*err*/) {
  Fatal("_inmem_WaitForReq");
}

SharedLink TakePending(Rendezvous& rendezvous) {
  Lock lock(wex_trmu);
  if (rendezvous.pending.empty()) return nullptr;
  SharedLink link = std::move(rendezvous.pending.front());
  rendezvous.pending.pop_front();
  return link;
}

wex_Transport* _inmem_AcceptClient(wex_Mooring* self, char** peer_info, int32_t* descriptors,
                                   wex_Passport* /*passport*/, wex_Error* err) {
  *descriptors = 0;
  Succeed(err);
  const SharedLink link = TakePending(*Self(self).rendezvous);
  if (!link) return nullptr;
  OwnedString peer = CopyString(Format("inmem(sd=%p)", link.get()), err);
  wex_Transport* transport = peer ? NewInmemTransport(link, InmemSide::kServer, err) : nullptr;
  if (!transport) {
    Lock lock(wex_trmu);
    link->CloseEnd(InmemSide::kServer);
    return nullptr;
  }
  WEX_TRACE(kTraceInmem, "WEX: _inmem_AcceptClient(%p): transport %p shared data %p\n", self, transport,
            link.get());
  if (peer_info) *peer_info = peer.release();
  return transport;
}

// Turns away the clients that are still waiting, and returns the handler.
wex_Closure* StopListening(Rendezvous& rendezvous) {
  Lock lock(wex_trmu);
  rendezvous.listening = false;
  for (const SharedLink& link : rendezvous.pending) link->CloseEnd(InmemSide::kServer);
  rendezvous.pending.clear();
  return std::exchange(rendezvous.handler, nullptr);
}

wex_Boolean _inmem_CloseMooring(wex_Mooring* self, int32_t* descriptors, wex_Error* err) {
  *descriptors = 0;
  wex_Closure* handler = StopListening(*Self(self).rendezvous);
  WEX_TRACE(kTraceInmem, "WEX: _inmem_CloseMooring(%p): req handler=%p{%p(%p)}\n", self, handler,
            handler ? reinterpret_cast<void*>(handler->proc) : nullptr, handler ? handler->rock : nullptr);
  if (handler) QueueAfterRuns(handler, *handler);
  Delete(&Self(self));
  return Succeed(err);
}

constexpr wex_Mooring kInmemMooring = {
    .mo_dfd = FixedDescriptors<0>,
    .mo_set_req_handler = SetReqHandler,
    .mo_wait_for_req = _inmem_WaitForReq,
    .mo_disable_req_wait = NothingToDo,
    .mo_enable_req_wait = NothingToDo,
    .mo_accept_client = _inmem_AcceptClient,
    .mo_close = _inmem_CloseMooring,
};

wex_Mooring* _inmem_CreateMooring(wex_TransportCreator* self, wex_TransportInfo* actual,
                                  wex_Boolean /*buffered*/, int32_t* descriptors, wex_Passport* /*passport*/,
                                  wex_Error* err) {
  *descriptors = 0;
  Owned<InmemMooring> mooring = New<InmemMooring>(err, kInmemMooring, Self(self).rendezvous);
  if (!mooring) return nullptr;
  if (actual) {
    *actual = _wex_PrefixTransportInfo("inmem_", nullptr, err).release();
    if (!*actual) return nullptr;
  }
  Lock lock(wex_trmu);
  WEX_ASSERT(!mooring->rendezvous->listening, "_inmem_CreateMooring");
  mooring->rendezvous->listening = true;
  WEX_TRACE(kTraceInmem, "WEX: _inmem_CreateMooring: ans=%p\n", mooring.get());
  return mooring.release();
}

// Clients on several threads take turns, so that each one's run of the handler accepts that client and no
// other. One that queues behind others takes no turn: the handler may go on to serve those, at any length.
wex_Transport* JoinQueue(Rendezvous& rendezvous, const SharedLink& link, bool* has_turn, wex_Error* err) {
  Lock lock(wex_trmu);
  while (rendezvous.turn_taken) {
    if (!rendezvous.turn_over.Await(nullptr, err)) return nullptr;
  }
  if (!rendezvous.listening) return Raise(err, kCommFailure, comm_failure_minor::kConnectRefused);
  wex_Transport* transport = NewInmemTransport(link, InmemSide::kClient, err);
  if (!transport) return nullptr;
  *has_turn = rendezvous.turn_taken = _wex_CanCondition() && rendezvous.pending.empty();
  rendezvous.pending.push_back(link);
  return transport;
}

void EndTurn(Rendezvous& rendezvous) {
  Lock lock(wex_trmu);
  rendezvous.turn_taken = false;
  rendezvous.turn_over.Ring();
}

wex_Transport* _inmem_CreateTransport(wex_TransportCreator* self, wex_Boolean /*buffered*/,
                                      int32_t* descriptors, wex_Passport* /*passport*/, wex_Error* err) {
  *descriptors = 0;
  const SharedRendezvous& rendezvous = Self(self).rendezvous;
  const SharedLink link = MustNewShared<InmemLink>();
  bool has_turn = false;
  wex_Transport* transport = JoinQueue(*rendezvous, link, &has_turn, err);
  if (!transport) return nullptr;
  WEX_TRACE(kTraceInmem, "WEX: _inmem_CreateTransport: Create outgoing transport %p sharedData %p\n",
            transport, link.get());
  RunHandler(rendezvous->handler);
  if (has_turn) EndTurn(*rendezvous);
  RemindOfPending(rendezvous);
  return transport;
}

void CloseCreator(wex_TransportCreator* self) { Delete(&Self(self)); }

constexpr wex_TransportCreator kInmemCreator = {
    .tcr_boundaried = true,
    .tcr_reliable = true,
    .tcr_dfd = FixedDescriptors<0>,
    .tcr_createTransport = _inmem_CreateTransport,
    .tcr_createMooring = _inmem_CreateMooring,
    .tcr_close = CloseCreator,
};

}  // namespace

wex_TransportCreator* _wex_inmem_TransportCreator(wex_TransportInfo /*tinfo*/, wex_Error* err) {
  return New<InmemCreator>(err, kInmemCreator, MustNewShared<Rendezvous>()).release();
}

}  // namespace wex
