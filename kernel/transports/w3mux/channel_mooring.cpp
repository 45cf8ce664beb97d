#include "transports/w3mux/channel_mooring.h"

#include "runtime/text.h"
#include "runtime/wait_cohort.h"
#include "transports/w3mux/endpoint.h"
#include "transports/w3mux/lower_mooring.h"
#include "transports/w3mux/session.h"

namespace wex::w3mux {
namespace {

// For one lower connection.
constexpr uint32_t kMaxPendingRequests = 1024;

Mm& Self(wex_Mooring* self) { return *static_cast<Mm*>(self); }

// Whether no older session has the request's id. Called with its LTt locked.
bool Acceptable(const Request& request) { return !ltt_find_session(*request.ltt, request.session_id); }

// Called with the LTm locked.
bool HasAcceptableRequest(const Mm& mm) {
  for (const Request& request : mm.requests) {
    LTtLock lock(*request.ltt);
    if (Acceptable(request)) return true;
  }
  return false;
}

// Takes the request out of both its lists. Called with its LTm and its LTt locked.
void Withdraw(Request& request) {
  SessionSlot& slot = request.ltt->slots[request.session_id];
  if (slot.newest == &request) slot.newest = nullptr;
  slot.requests.Remove(request);
  --request.ltt->pending_requests;
  request.mooring.requests.Remove(request);
}

// The peer info of the session that accepting `request` opens; null, and the request lost, on failure.
OwnedString PeerInfoOf(const Mm& mm, const Request& request, wex_Error* err) {
  const LTt& ltt = *request.ltt;
  OwnedString peer =
      CopyString(Format("w3mux ch%u s%u over <%s>", mm.channel, request.session_id, ltt.name()), err);
  if (!peer) {
    WEX_TRACE(kTraceW3mux,
              "wex_w3mux(Mm_AcceptConn \"%s\":%u):  can't form peerinfo, err <%s>, causes loss of connection "
              "request from \"%s\"\n",
              mm.ltm.name(), mm.channel, ErrorName(err), ltt.name());
  }
  return peer;
}

// Called with the LTm and the request's LTt locked. A failure loses the request.
Mt* Accept(const Mm& mm, Owned<Request> request, char** peer_info, wex_Error* err) {
  LTt& ltt = *request->ltt;
  Withdraw(*request);
  WEX_TRACE(kTraceW3mux, "wex_w3mux(Mm_AcceptConn \"%s\":%u):  processing conn req from \"%s\"...\n",
            mm.ltm.name(), mm.channel, ltt.name());
  OwnedString peer = PeerInfoOf(mm, *request, err);
  if (!peer) return nullptr;
  Mt* mt = mt_create(ltt, request->session_id, mm.channel, err);
  if (!mt) {
    WEX_TRACE(kTraceW3mux,
              "wex_w3mux(Mm_AcceptConn \"%s\":%u):  err <%s> in call to mt_create causes loss of connection "
              "request from \"%s\"\n",
              mm.ltm.name(), mm.channel, ErrorName(err), ltt.name());
    return nullptr;
  }
  mt->inbox.Swap(request->inbox);
  WEX_TRACE(
      kTraceW3mux,
      "wex_w3mux(Mm_AcceptConn \"%s\":%u):  accepted conn req for session %u=>%u from \"%s\", %u bytes in %u "
      "chunks received already\n",
      mm.ltm.name(), mm.channel, mt->id, mm.channel, ltt.name(), mt->inbox.bytes(), mt->inbox.count());
  if (peer_info) *peer_info = peer.release();
  return mt;
}

int32_t w3mux_Mm_DFd(wex_Mooring* self, wex_Boolean for_accept) {
  if (for_accept) return 0;
  const LTm& ltm = Self(self).ltm;
  Lock lock(GlobalLock());
  return ltm.channels > 1 ? 0 : ltm.lower->mo_dfd(ltm.lower, /*for_accept=*/false);
}

wex_Boolean w3mux_Mm_SetReqHandler(wex_Mooring* /*self*/, wex_Closure* /*handler*/, wex_Error* /*err*/) {
  Fatal("Attempt to set w3mux mooring connection request handler; w3mux only works in threaded runtimes\n");
}

wex_Boolean Mm_WaitForConnReq(wex_Mooring* self, wex_Boolean* disabled, wex_Error* err) {
  const Mm& mm = Self(self);
  wex_Mutex* mutex = mm.ltm.mutex.get();
  Lock lock(mutex);
  while (!WaitsDisabled(mm.mo_wc) && !HasAcceptableRequest(mm)) {
    WEX_TRACE(kTraceW3mux,
              "wex_w3mux(Mm_WaitForConnReq):  mux mooring \"%s\":%u waiting for connection requests\n",
              mm.ltm.name(), mm.channel);
    if (!Wait(mm.changed.get(), mutex, mutex, nullptr, err)) return false;
  }
  *disabled = WaitsDisabled(mm.mo_wc);
  return Succeed(err);
}

wex_Boolean Mm_DisableReqWait(wex_Mooring* self, wex_Error* err) {
  return DeltaWaits(self->mo_wc, 1, Self(self).changed, Self(self).ltm.mutex.get(), err);
}

wex_Boolean Mm_EnableReqWait(wex_Mooring* self, wex_Error* err) {
  return DeltaWaits(self->mo_wc, -1, Self(self).changed, Self(self).ltm.mutex.get(), err);
}

wex_Transport* Mm_AcceptConn(wex_Mooring* self, char** peer_info, int32_t* descriptors,
                             wex_Passport* /*passport*/, wex_Error* err) {
  const Mm& mm = Self(self);
  *descriptors = 0;
  Succeed(err);
  Lock lock(mm.ltm.mutex.get());
  for (Request& request : mm.requests) {
    const LTtRef ltt = request.ltt;  // the request's reference may be the last
    LTtLock ltt_lock(*ltt);
    if (Acceptable(request)) return Accept(mm, Owned<Request>(&request), peer_info, err);
  }
  return nullptr;
}

void DropRequests(Mm& mm) {
  Lock lock(mm.ltm.mutex.get());
  for (Request& pending : mm.requests) {
    const Owned<Request> request(&pending);
    LTtLock ltt_lock(*request->ltt);
    Withdraw(*request);
  }
}

wex_Boolean Mm_Close(wex_Mooring* self, int32_t* descriptors, wex_Error* err) {
  Lock lock(GlobalLock());
  const Owned<Mm> mm(&Self(self));
  mm->ltm.endpoint.channels.erase(mm->channel);
  mm->ltm.endpoint.named_channels.erase(mm->name);
  --mm->ltm.channels;
  DropRequests(*mm);
  *descriptors = 0;
  return Succeed(err);
}

constexpr wex_Mooring kChannelMooring = {
    .mo_dfd = w3mux_Mm_DFd,
    .mo_set_req_handler = w3mux_Mm_SetReqHandler,
    .mo_wait_for_req = Mm_WaitForConnReq,
    .mo_disable_req_wait = Mm_DisableReqWait,
    .mo_enable_req_wait = Mm_EnableReqWait,
    .mo_accept_client = Mm_AcceptConn,
    .mo_close = Mm_Close,
};

List<Mm*> MooringsWaitingFor(LTt& ltt, uint32_t session_id) {
  LTtLock lock(ltt);
  List<Mm*> moorings;
  for (const Request& request : ltt.slots[session_id].requests) moorings.push_back(&request.mooring);
  return moorings;
}

}  // namespace

Owned<Mm> Mm::Create(LTm& ltm, const Layer& layer, wex_Error* err) {
  Owned<Mm> mm = New<Mm>(err, kChannelMooring, ltm, layer.channel, layer.name);
  if (!mm) return nullptr;
  mm->changed.reset(wex_CreateCondition(Format("w3mux_Mm_%u", mm->channel).c_str(), ltm.name(), err));
  if (!mm->changed) return nullptr;
  mm->mo_wc = wex_CreateWaitCohort(Format("w3muxport_%u", mm->channel).c_str(), "wait_cohort",
                                   /*permanent=*/false, err);
  if (!mm->mo_wc) return nullptr;
  return mm;
}

Mm::~Mm() {
  LocalError outcome;
  AddCohortReferences(mo_wc, -1, &outcome);
  outcome.MustBeOk();
}

void RegisterChannel(Mm& mm) {
  mm.ltm.endpoint.channels[mm.channel] = &mm;
  if (!mm.name.empty()) mm.ltm.endpoint.named_channels[mm.name] = &mm;
  ++mm.ltm.channels;
}

bool QueueRequest(Mm& mm, LTt& ltt, Owned<Chunk> first) {
  LocalError no_memory;
  Owned<Request> made = New<Request>(&no_memory, ltt.shared_from_this(), mm, first->header.session());
  if (!made || !made->inbox.Add(std::move(first))) return false;

  Lock lock(mm.ltm.mutex.get());
  LTtLock ltt_lock(ltt);
  if (ltt.pending_requests == kMaxPendingRequests) return false;
  Request& request = *made.release();
  SessionSlot& slot = ltt.slots[request.session_id];
  slot.newest = &request;
  slot.requests.PushBack(request);
  ++ltt.pending_requests;
  mm.requests.PushBack(request);
  Notify(mm.changed.get());
  return true;
}

void WakeMoorings(LTt& ltt, uint32_t session_id) {
  Lock global(GlobalLock());
  for (const Mm* mm : MooringsWaitingFor(ltt, session_id)) {
    Lock lock(mm->ltm.mutex.get());
    Notify(mm->changed.get());
  }
}

}  // namespace wex::w3mux
