// Opening a session to a peer's endpoint.
#include "core/connections/budget.h"
#include "transports/w3mux/creator.h"
#include "transports/w3mux/endpoint.h"
#include "transports/w3mux/session.h"

namespace wex::w3mux {
namespace {

// Null with success when the connection has no room for another session. Called with the LTt locked.
Mt* OpenSession(LTt& ltt, const Layer& layer, wex_Error* err) {
  Succeed(err);
  const std::optional<uint32_t> id = NextSessionId(ltt);
  if (!id) return nullptr;
  const bool by_name = layer.channel == 0 && !layer.name.empty();
  const std::optional<uint32_t> channel = by_name ? ltt_intern_atom(ltt, layer.name, err) : layer.channel;
  return channel ? ltt_new_session(ltt, *id, *channel, err) : nullptr;
}

// Null with success when no connection will do. Called holding the global lock.
Mt* OpenOnExisting(const Endpoint& remote, const Layer& layer, wex_Error* err) {
  Succeed(err);
  for (LTt* ltt : remote.connections) {
    LTtLock lock(*ltt);
    if (ltt->broken) continue;
    if (Mt* mt = OpenSession(*ltt, layer, err); mt || Failed(err)) return mt;
  }
  return nullptr;
}

// Only looks: a creator's caller has already closed what could be closed, and has counted the new transport's
// descriptors as taken.
bool mc_check_dfds() {
  Lock lock(wex_cmu);
  if (wex_fdstaken <= wex_fdbudget) return true;
  WEX_TRACE(kTraceW3mux, "wex_w3mux(mc_check_dfds):  FD budget exhausted.\n");
  return false;
}

// Null with success when there is none.
Endpoint* EndpointToAnnounce(const char* text, const wex_Passport* passport, wex_Error* err) {
  Succeed(err);
  if (!passport) {
    WEX_TRACE(kTraceW3mux, "WEX(w3mux:ltt_create \"%s\"):  no my_endpoint value.\n", text);
    return nullptr;
  }
  WEX_TRACE(kTraceW3mux,
            "WEX(w3mux:ltt_create \"%s\"):  checking passport for endpoint to send to other side...\n", text);
  const char* id = EndpointIdIn(passport);
  if (!id) {
    WEX_TRACE(kTraceW3mux, "WEX(w3mux:ltt_create \"%s\"):  no endpoint in passport.\n", text);
    return nullptr;
  }
  WEX_TRACE(kTraceW3mux, "WEX(w3mux:ltt_create \"%s\"):  endpoint in passport is <%s>\n", text, id);
  Lock lock(GlobalLock());
  return endpoint_get(id, Locality::kLocal, err);
}

Mt* OpenFirstSession(LTt& ltt, const Layer& layer, wex_Error* err) {
  LTtLock lock(ltt);
  if (Mt* mt = OpenSession(ltt, layer, err)) return mt;
  Forgive(err);
  return Raise(err, kNoResources, no_resources_minor::kMuxSessions);
}

// The reader starts last, so that a failure leaves no thread to be stopped. Called holding no lock.
Mt* OpenOnNew(const Mc& mc, Endpoint& remote, int32_t* descriptors, wex_Passport* passport, wex_Error* err) {
  if (!mc_check_dfds()) {
    WEX_TRACE(
        kTraceW3mux,
        "wex_w3mux(mc_CreateTransport):  file descriptor budget exhausted; can't create conn to \"%s\"\n",
        mc.lower_text.c_str());
    return Raise(err, kNoResources, no_resources_minor::kDescriptorBudget);
  }
  Endpoint* local = EndpointToAnnounce(mc.lower_text.c_str(), passport, err);
  if (Failed(err)) return nullptr;

  wex_TransportCreator* below = mc.lower.get();
  LowerTransport lower(below->tcr_createTransport(below, /*buffered=*/true, descriptors, passport, err),
                       {descriptors});
  if (!lower) return nullptr;
  const LTtRef ltt = ltt_create(lower.get(), mc.lower_text, local, &remote, err);
  if (!ltt) return nullptr;
  std::unique_ptr<Mt, Abandon> session(OpenFirstSession(*ltt, mc.layer, err), {descriptors});
  if (!session || !ltt_start(ltt, err)) return nullptr;
  std::ignore = lower.release();
  return session.release();
}

// One thread at a time connects to an endpoint, and the others then share what it has made. Called holding
// the global lock.
Mt* Open(const Mc& mc, Endpoint& remote, int32_t* descriptors, wex_Passport* passport, wex_Error* err) {
  for (;;) {
    if (Mt* mt = OpenOnExisting(remote, mc.layer, err); mt || Failed(err)) return mt;
    if (!remote.connecting) break;
    Await(remote.connected, GlobalLock());
  }
  remote.connecting = true;
  const OnExit done([&remote] {
    remote.connecting = false;
    Notify(remote.connected.get());
  });
  Unlock unlock(GlobalLock());
  return OpenOnNew(mc, remote, descriptors, passport, err);
}

}  // namespace

wex_Transport* mc_CreateTransport(wex_TransportCreator* self, wex_Boolean /*buffered*/, int32_t* descriptors,
                                  wex_Passport* passport, wex_Error* err) {
  const Mc& mc = *static_cast<Mc*>(self);
  *descriptors = 0;
  if (mc.layer.channel > kFieldMax) return Raise(err, kBadParam, bad_param_minor::kMuxChannel);

  Lock lock(GlobalLock());
  Endpoint* remote = endpoint_get(mc.layer.endpoint, Locality::kRemote, err);
  if (!remote) return nullptr;
  ++remote->creators;
  Mt* mt = Open(mc, *remote, descriptors, passport, err);
  --remote->creators;
  ReleaseIfUnused(*remote);
  if (!mt) return nullptr;
  WEX_TRACE(kTraceW3mux, "wex_w3mux(Mt_CreateTransport):  created outgoing mux session %s(%u=>%u)\n",
            mt->ltt->name(), mt->id, mt->channel);
  return mt;
}

}  // namespace wex::w3mux
