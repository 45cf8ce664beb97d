/*
 * Remembers which connections have unsent output and sends it when a batcher is pushed or
 * released, or when a connection's alarm fires. Batching::Register puts a connection into a
 * pushable batcher's set and, for a timed batcher, sets the alarm kept in the connection itself.
 * Both roads end in PushPerConn, which sends the output and gives back one hold. Each place in a
 * set and each pending push time owns one such hold, and all of this state is guarded by wex_cmu.
 */
#include "core/calls/batcher.h"

#include "core/calls/call.h"
#include "core/calls/watch.h"
#include "runtime/fine_time.h"
#include "runtime/text.h"

struct wex_Batcher {
  // A zero timeout means that no alarm is set, and a batcher that is not pushable keeps its set
  // empty. Both fields are const, so they may be read without a lock.
  const wex_FineTime timeout;
  const bool pushable;
  wex::Set<wex::Connection*> connections;  // under wex_cmu: those it has output on, each held

  bool timed() const { return timeout > wex_FineTime{}; }
};

namespace wex {
namespace {

// The caller holds wex_cmu, and a hold on the connection which this gives back.
void PushPerConn(Connection& connection, bool for_alarm, wex_Error* err) {
  const ServerMutexLock lock(connection.server);
  WEX_TRACE(kTraceConnection, "%-20.20s(%p, forTime=%s, mucall=%p, ioing=%s)\n", "WEX ker PushPerConn",
            &connection, for_alarm ? "T" : "F", connection.holder(), connection.io_held() ? "T" : "F");
  // Clearing push_time marks the alarm's hold as spent, so that the next SetPushAlarm takes a new
  // one. A push from a batcher leaves a pending alarm alone; it still fires later and gives back
  // its own hold.
  if (for_alarm) {
    wex_UnsetAlarm(connection.push_alarm);  // it may have been moved while it was firing
    connection.push_time.reset();
  }
  connection.Push(err);
  SettleAfterUse(connection, err);
  // This comes last because the steps above still use the connection.
  connection.Unhold();
}

// The hold taken in SetPushAlarm keeps `rock` alive until this runs. No caller waits for the
// result, so a failure is dropped.
void _wex_BatchPushAlarm(void* rock) {
  const Lock lock(wex_cmu);
  LocalError ignored;
  PushPerConn(*static_cast<Connection*>(rock), true, &ignored);
}

// Only the earliest time counts. False when there is no memory for the alarm.
bool SetPushAlarm(Connection& connection, wex_FineTime time) {
  if (!connection.push_alarm) connection.push_alarm = wex_CreateAlarm();
  if (!connection.push_alarm) return false;
  if (connection.push_time && *connection.push_time <= time) return true;
  // One hold serves a pending alarm however often it is moved. With a push pending at 5, a request
  // for 7 changes nothing, and one for 3 moves the alarm without a second hold.
  if (!connection.push_time) connection.Hold();
  connection.push_time = time;
  wex_SetAlarm(connection.push_alarm, time, _wex_BatchPushAlarm, &connection);
  return true;
}

// Holding wex_cmu. The batcher is not touched after that has first been let go, so it may be released
// meanwhile.
void PushAll(wex_Batcher& batcher, wex_Error* err) {
  // The set is emptied first, so a connection that registers during the pushes goes into the fresh
  // set. The loop goes on after a failed push, since each hold has to be given back.
  const Set<Connection*> connections = std::exchange(batcher.connections, {});
  for (Connection* connection : connections) PushPerConn(*connection, false, err);
}

}  // namespace

void Batching::SetPushTime() {
  // The delay runs from the making of the Batching, not from the end of the message.
  if (batcher_->timed()) push_time_ = wex_FineTime_Now() + batcher_->timeout;
}

String Batching::Describe() const {
  const wex_FineTime timeout = batcher_ ? batcher_->timeout : wex_FineTime{};
  return Format("b=%p(%d:%u) @%d:%u", batcher_, timeout.ft_s, timeout.ft_t, push_time_.ft_s, push_time_.ft_t);
}

bool Batching::Register(wex_Call& call, wex_Error* err) const {
  Connection& connection = Connection::Of(call);
  const ServerLock lock(call.ca_server);
  // Only the first message on a connection since the last push inserts it and takes a hold;
  // further ones find it there already.
  if (batcher_->pushable && batcher_->connections.insert(&connection).second) connection.Hold();
  if (!batcher_->timed()) return true;
  if (!SetPushAlarm(connection, push_time_)) return Raise(err, kNoMemory);
  // The times differ when an earlier push was already pending, and then this message leaves with
  // that one.
  if (connection.push_time == push_time_) {
    WEX_TRACE_OUTGOING(kTraceConnection, "wex_FinishReq/Rep/Exn", call, "):  push alarm %p set to %d.%u\n",
                       connection.push_alarm, push_time_.ft_s, push_time_.ft_t);
  }
  return true;
}

// The alarm does the sending, so the caller need not leave its server. If no alarm can be made,
// the connection is closed at once instead.
void CloseAfterPush(Connection& connection) {
  connection.doomed = true;
  if (!SetPushAlarm(connection, wex_FineTime_Now())) connection.Close(wex_close_done);
}

}  // namespace wex

using namespace wex;

wex_Batcher* wex_CreateBatcher(wex_FineTime timeout, wex_Boolean pushable, wex_Error* err) {
  wex_Batcher* batcher = New<wex_Batcher>(err, timeout, pushable != 0).release();
  WEX_TRACE(kTraceConnection, "wex_CreateBatcher(%d:%u, %s) => %p\n", timeout.ft_s, timeout.ft_t,
            pushable ? "T" : "F", batcher);
  return batcher;
}

wex_Boolean wex_PushBatcher(wex_Batcher* batcher, wex_Error* err) {
  if (!batcher || !batcher->pushable) return Raise(err, kBadParam, bad_param_minor::kInvalid);
  Succeed(err);
  const Lock lock(wex_cmu);
  WEX_TRACE(kTraceConnection, "%-20.20s(%p, %zu conns active)\n", "wex_PushBatcher", batcher,
            batcher->connections.size());
  PushAll(*batcher, err);
  return Ok(err);
}

wex_Boolean wex_ReleaseBatcher(wex_Batcher* batcher, wex_Error* err) {
  if (!batcher) return Raise(err, kBadParam, bad_param_minor::kInvalid);
  Succeed(err);
  // Declared before the lock and so destroyed after it: the batcher is freed once wex_cmu has been
  // let go. Alarms still pending refer only to their connections, so they may outlive it.
  const Owned<wex_Batcher> released(batcher);
  const Lock lock(wex_cmu);
  WEX_TRACE(kTraceConnection | kTraceLock, "%s(%p, conns=%zu)\n", "wex_ReleaseBatcher", batcher,
            batcher->connections.size());
  PushAll(*batcher, err);
  return Ok(err);
}
