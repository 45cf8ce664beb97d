// The server's side of distributed garbage collection: which processes are interested in which objects, and
// pinging those processes to find the ones that have gone without saying so. A ping runs apart from the
// others, on one of a few pinging threads or as deferred work, and one that has no answer within the
// client's ping period counts as failed, so that a client that stops answering holds up nothing but its own
// interests, and a peer that names many callbacks costs a few threads, not one for each.
#include <wex/marshal.h>

#include <algorithm>
#include <deque>
#include <optional>

#include "core/gc/time_outs.h"
#include "core/objects/object.h"
#include "core/objects/root_methods.h"
#include "core/objects/root_stub.h"
#include "runtime/fine_time.h"
#include "runtime/lock.h"
#include "runtime/main_loop.h"
#include "runtime/trace.h"

namespace wex {
namespace {

// A process that is interested in objects of this one. The record gives back a hold as it goes, so it is
// destroyed with no lock held.
struct wex_GCClient : wex_MXAEntry {
  wex_GCClient(HeldObject object, wex_FineTime period)
      : wex_MXAEntry{}, callback(std::move(object)), ping_period(period) {}

  HeldObject callback;
  wex_FineTime ping_period;
  Set<wex_Object*> interests;
  bool being_pinged = false;   // then it is the pinger's to remove
  wex_Closure ping_work = {};  // the ping, when it is deferred
};

// All under wex_gcmu.
constinit wex_FineTime default_ping_period = {300, 0};
// The threads that ping, each of which goes on to the clients that became due while all of them were busy.
constexpr int kMostPingThreads = 16;
int ping_threads = 0;
constinit Lazy<std::deque<wex_GCClient*>> due_clients;
constinit Lazy<Map<const wex_Object*, Owned<wex_GCClient>>> Clients;  // by callback object
void SweepGCCallbacks(wex_GCClient& client);
using Pings = TimerRing<wex_GCClient, kGcPingAlarm, &wex_gcmu, SweepGCCallbacks>;

// Now plus `period`, short of the end of time.
wex_FineTime After(wex_FineTime period) {
  constexpr int64_t kEndOfTime = ToMilliseconds({INT32_MAX, 0});
  const int64_t due = ToMilliseconds(wex_FineTime_Now()) + ToMilliseconds(period);
  return FromMilliseconds(std::min(due, kEndOfTime));
}

void SchedulePing(wex_GCClient& client) { Pings::Set(client, After(client.ping_period)); }

// A new client takes over the hold on its callback object.
wex_GCClient& FindOrAddClient(HeldObject& callback) {
  Owned<wex_GCClient>& client = (*Clients)[callback.get()];
  if (!client) {
    client = MustNew<wex_GCClient>(std::move(callback), default_ping_period);
    SchedulePing(*client);
  }
  return *client;
}

Owned<wex_GCClient> RemoveClient(wex_GCClient& client) {
  Pings::Clear(client);
  return std::move(Clients->extract(client.callback.get()).mapped());
}

void TraceInterest(const char* change, const wex_Object& object, const wex_Object& callback) {
  WEX_TRACE(kTraceGc, "WEX:  %s GC interest in <%s/%s> from <%s/%s>\n", change, object.server->id.get(),
            object.instance_handle.get(), callback.server->id.get(), callback.instance_handle.get());
}

// The object's side of a dropped interest; the caller holds wex_gcmu.
void LoseClient(wex_Object& object, const wex_GCClient& client) {
  TraceInterest("dropping", object, *client.callback.get());
  const ServerLock lock(object.server);
  if (--object.remote_use.clients == 0) NoteRemoteUse(&object);
}

void AddGCInterest(wex_Object& object, HeldObject& callback) {
  TraceInterest("adding", object, *callback.get());
  const ServerLock lock(object.server, object.type);
  if (!FindOrAddClient(callback).interests.insert(&object).second) return;
  if (++object.remote_use.clients == 1) _wex_TouchedObj(object);
}

void DropGCInterest(wex_Object& object, HeldObject& callback) {
  Owned<wex_GCClient> departed;  // outlives the lock
  const Lock lock(wex_gcmu);
  const auto found = Clients->find(callback.get());
  if (found == Clients->end()) return;
  wex_GCClient& client = *found->second;
  if (client.interests.erase(&object) == 0) return;
  LoseClient(object, client);
  if (client.interests.empty() && !client.being_pinged) departed = RemoveClient(client);
}

// The callback object does not change while the client is being pinged, so this needs no lock.
bool AnswersPing(const wex_GCClient& client) {
  const wex_FineTime deadline = After(client.ping_period);
  const bool present = Ping(client.callback.get(), nullptr, &deadline);
  WEX_TRACE(kTraceGc, "WEX:  pinging gcCallback obj <%s/%s> => %s\n", client.callback->server->id.get(),
            client.callback->instance_handle.get(), present ? "Present" : "Gone");
  return present;
}

// After a ping, under wex_gcmu: the client is pinged again, or it goes with all its interests.
Owned<wex_GCClient> Settle(wex_GCClient& client, bool present) {
  client.being_pinged = false;
  if (present && !client.interests.empty()) {
    SchedulePing(client);
    return nullptr;
  }
  for (wex_Object* object : client.interests) LoseClient(*object, client);
  return RemoveClient(client);
}

void PingAndSettle(void* rock) {
  wex_GCClient& client = *static_cast<wex_GCClient*>(rock);
  const bool present = AnswersPing(client);
  Owned<wex_GCClient> departed;  // outlives the lock
  const Lock lock(wex_gcmu);
  departed = Settle(client, present);
}

// The next client waiting for a pinging thread; null, and the calling thread stops pinging, when none is.
wex_GCClient* NextDueClient() {
  const Lock lock(wex_gcmu);
  if (due_clients->empty()) {
    --ping_threads;
    return nullptr;
  }
  wex_GCClient* next = due_clients->front();
  due_clients->pop_front();
  return next;
}

// A pinging thread's: this client, then each that is waiting for a thread.
void PingInTurn(void* rock) {
  for (void* client = rock; client; client = NextDueClient()) PingAndSettle(client);
}

// On a pinging thread, or waiting for one, under wex_gcmu.
bool PingOnAThread(wex_GCClient& client) {
  if (!_wex_CanFork()) return false;
  if (ping_threads == kMostPingThreads) {
    due_clients->push_back(&client);
    return true;
  }
  LocalError err;
  ++ping_threads;
  if (wex_Fork(PingInTurn, &client, &err)) return true;
  --ping_threads;
  Forgive(&err);
  return false;
}

// Each client's ping is due at its own time, whatever becomes of the others' (it waits for a thread only
// while every pinging thread is busy): the ring's alarm is set again as soon as this returns.
void SweepGCCallbacks(wex_GCClient& client) {
  client.being_pinged = true;
  if (PingOnAThread(client)) return;
  LocalError err;
  client.ping_work = {.proc = PingAndSettle, .rock = &client};
  if (wex_DoSoon(&client.ping_work, &err)) return;
  Forgive(&err);
  const Unlock unlock(wex_gcmu);
  PingAndSettle(&client);
}

// A request to add or to drop the interest of the process whose callback object it names.
class InterestRequest : public RootRequest {
 public:
  using Change = void (*)(wex_Object& object, HeldObject& callback);
  explicit InterestRequest(Change change) : change_(change) {}

 private:
  void ReadArguments(wex_Call* call, wex_Error* err) override {
    wex_Object* callback = nullptr;
    wex_InputObjectID(call, &callback, /*discriminant=*/false, _wex_GcCallbackClass, err);
    if (Ok(err) && callback) callback_.emplace(callback, _wex_GcCallbackClass);
  }

  bool Perform(wex_Object& target) override {
    // Holding a collectible callback object would make this process a client of its client.
    if (!callback_ || callback_->get()->type->collectible) return false;
    if (target.collected_here()) change_(target, *callback_);
    return true;
  }

  Change change_;
  std::optional<HeldObject> callback_;
};

}  // namespace

void _wex_TrueRegisterGCInterest(wex_Call* call) { ServeRootRequest(call, InterestRequest(AddGCInterest)); }
void _wex_TrueUnregisterGCInterest(wex_Call* call) {
  ServeRootRequest(call, InterestRequest(DropGCInterest));
}

}  // namespace wex

wex_FineTime wex_SetDefaultGCPingPeriod(wex_FineTime period) {
  const wex::Lock lock(wex_gcmu);
  return std::exchange(wex::default_ping_period, period);
}
