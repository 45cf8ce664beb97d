// A connection's call lock, I/O lock and wait, and the steps by which a call takes and gives them back.

#include "core/connections/budget.h"
#include "core/connections/connection_steps.h"
#include "runtime/trace.h"

#define TRACE_LOCK(...) (TracingAll(kTraceLock | kTraceConnection) ? wex_DebugPrintf(__VA_ARGS__) : void())

namespace wex {
namespace {

bool LockIsTaken(wex_Error* err) {
  if (Ok(err)) Raise(err, kBadLocks);
  return false;
}

}  // namespace

void Connection::StepAsideSlowly(wex_Call& call, wex_Error* err) {
  PushAndReleaseConnIO(err);
  if (calls_overlap()) {
    GoOutstanding(call);
    ReleaseConnCall(call);
  }
  wex_ReleaseConnWait(call);
  call.ca_flags.phase = wex_phase_between;
}

bool Connection::ResumeSlowly(wex_Call& call, wex_Error* err, Where where) {
  if (holder_ == &call) {
    if (!EnterConnIO(err)) return false;
  } else {
    if (!FullEnterConnCallAndWait(call, Wants::kCallLock, err, where)) return false;
    Withdraw(call);
  }
  call.ca_flags.phase = wex_phase_io;
  return true;
}

void Connection::ReleaseSlowly(wex_Call& call, wex_Error* err) {
  const wex_LockPhase phase = std::exchange(call.ca_flags.phase, wex_phase_unlocked);
  if (phase == wex_phase_io) PushAndReleaseConnIO(err);
  if (holder_ == &call) {
    ReleaseConnCall(call);
  } else if (phase == wex_phase_between) {
    Withdraw(call);
    LocksChanged();
  }
  wex_ReleaseConnWait(call);
}

// Takes the call lock and, if wanted, the wait in one step, and then the I/O lock.
bool Connection::FullEnterConnCallAndWait(wex_Call& call, Wants wants, wex_Error* err, Where where) {
  const char* wanted = wants == Wants::kCallLockAndWait ? "CW" : "C";
  if (holder_ == &call || (!condition_ && (CallLockTaken(wants) || io_held_))) return LockIsTaken(err);
  while (CallLockTaken(wants)) {
    TRACE_LOCK("FullEnterConnCallAndWait(%p, %p, %s)@%s:%d waits for %p and/or %p.\n", this, &call, wanted,
               where.file, where.line, holder_, waiter_);
    AwaitChange();
    TRACE_LOCK("FullEnterConnCallAndWait(%p, %p, %s)@%s:%d resumes at %p and/or %p.\n", this, &call, wanted,
               where.file, where.line, holder_, waiter_);
  }
  TRACE_LOCK("FullEnterConnCallAndWait(%p, %p, %s)@%s:%d succeeds (qrl=SN #%u).\n", this, &call, wanted,
             where.file, where.line, call.ca_queued_reply ? call.ca_SN : 0);
  TakeCallLock(call, wants);
  return EnterConnIO(err);
}

void Connection::ReleaseConnCall(const wex_Call& call) {
  TRACE_LOCK("ReleaseConnCall(%p, %p, holder=%p)\n", this, &call, holder_);
  GiveBackCallLock();
  LocksChanged();
}

bool Connection::EnterConnIO(wex_Error* err) {
  while (io_held_) {
    if (!condition_) return LockIsTaken(err);
    TRACE_LOCK("EnterConnIO(%p) waiting.\n", this);
    AwaitChange();
    TRACE_LOCK("EnterConnIO(%p) resuming.\n", this);
  }
  TRACE_LOCK("EnterConnIO(%p) succeeds.\n", this);
  TakeIoLock();
  return true;
}

void Connection::PushAndReleaseConnIO(wex_Error* err) {
  TRACE_LOCK("PushAndReleaseConnIO(%p)\n", this);
  if (!NothingPending()) {
    if (server->closing) push_pending_ = true;
    _wex_FinishConnPush(err);
    if (server->closing || (close_asked_ && !waiter_)) Close(wex_close_done);
  }
  GiveBackIoLock();
  LocksChanged();
}

void Connection::_wex_FinishConnPush(wex_Error* err) {
  if (!push_pending_) return;
  if (std::exchange(unpushed, false) && !closing()) {
    LocalError failure;
    PushTransport(&failure);
    if (Failed(&failure)) Close(wex_close_error);
    failure.MergeInto(err);
  }
  push_pending_ = false;
}

void Connection::Push(wex_Error* err) {
  if (closed_ || (!io_held_ && !unpushed)) return;
  push_pending_ = true;
  if (!io_held_ && EnterConnIO(err)) PushAndReleaseConnIO(err);
}

void Connection::TraceTakeConnWait(const wex_Call& call, Where where) const {
  wex_DebugPrintf("wex_TakeConnWait(conn=%p, call=%p)@%s:%d\n", this, &call, where.file, where.line);
}

void Connection::wex_ReleaseConnWait(const wex_Call& call, Where where) {
  if (waiter_ != &call) return;
  TRACE_LOCK("wex_ReleaseConnWait(conn=%p, call=%p)@%s:%d\n", this, &call, where.file, where.line);
  GiveBackWait();
  // Whoever is using the transport closes it as it gives back the I/O lock.
  if (close_asked_ && !io_held_) Close(wex_close_done);
  // Input has come, most likely: this is the last connection that should be closed for lying idle.
  if (listed_ == Listed::kIdle) Unlist();
  LocksChanged();
}

void Connection::Withdraw(const wex_Call& call) {
  wex_Call** link = &outstanding_;
  while (*link != &call) link = &(*link)->ca_next;
  *link = call.ca_next;
}

wex_Call* Connection::CallAwaiting(uint32_t serial) const {
  wex_Call* call = outstanding_;
  while (call && (call->ca_SN != serial || call->ca_queued_reply)) call = call->ca_next;
  return call;
}

// Keeps the list of idle connections true, and wakes whoever waits for a lock.
void Connection::LocksChanged() {
  if (idle() && transport->tr_fds > 0) {
    if (listed_ != Listed::kIdle) ListAsIdle();
  } else if (listed_ != Listed::kNo && (closed_ || transport->tr_fds <= 0)) {
    Unlist();
  }
  NoteChange();
}

// Puts the connection last in the list, unless it is there already, having been kept while in use; the one
// that was kept there is then no longer where its call would put it.
void Connection::ListAsIdle() {
  if (listed_ == Listed::kNo) {
    if (Connection* last = idle_connections.last(); last && last->listed_ == Listed::kInUse) last->Unlist();
    idle_connections.PushBack(*this);
  }
  listed_ = Listed::kIdle;
  NoteBudgetEased();
}

void Connection::Unlist() {
  idle_connections.Remove(*this);
  listed_ = Listed::kNo;
}

void Connection::AwaitChange() { WaitEntered(condition_.get(), *server, nullptr); }

}  // namespace wex
