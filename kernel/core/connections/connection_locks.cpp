// A connection's call lock, I/O lock and wait, and the steps by which a call takes and gives them back.

#include "core/connections/budget.h"
#include "core/connections/connection_record.h"
#include "runtime/trace.h"

#define TRACE_LOCK(...) (TracingAll(kTraceLock | kTraceConnection) ? wex_DebugPrintf(__VA_ARGS__) : void())

namespace wex {
namespace {

bool LockIsTaken(wex_Error* err) {
  if (Ok(err)) Raise(err, kBadLocks);
  return false;
}

}  // namespace

bool Connection::Seize(wex_Call& call, Wants wants, wex_Error* err, Where where) {
  if (!TookAtOnce(call, wants) && !FullEnterConnCallAndWait(call, wants, err, where)) return false;
  if (!incoming()) ClearInputHandler();
  call.ca_flags.phase = wex_phase_io;
  return true;
}

void Connection::StepAside(wex_Call& call, wex_Error* err) {
  if (SteppedAsideAtOnce(call)) return;
  PushAndReleaseConnIO(err);
  if (calls_overlap()) {
    call.ca_next = std::exchange(outstanding_, &call);
    ReleaseConnCall(call);
  }
  wex_ReleaseConnWait(call);
  call.ca_flags.phase = wex_phase_between;
}

bool Connection::ResumeSlowly(wex_Call& call, wex_Error* err, Where where) {
  if (holder_ == &call) {
    if (!EnterConnIO(err)) return false;
  } else {
    const Wants wants = Wants::kCallLock;
    if (!TookAtOnce(call, wants) && !FullEnterConnCallAndWait(call, wants, err, where)) return false;
    Withdraw(call);
  }
  call.ca_flags.phase = wex_phase_io;
  return true;
}

void Connection::Release(wex_Call& call, wex_Error* err) {
  if (ReleasedAtOnce(call)) return;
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

// The end of most calls: all three locks go back together, with one look at the list of idle connections and
// one wake-up, where each would have had its own. That is so when there is nothing to push or to close, and
// nothing to trace: a port that the budget paused may register with the main loop as the list changes.
bool Connection::ReleasedAtOnce(wex_Call& call) {
  if (call.ca_flags.phase != wex_phase_io || holder_ != &call || !GivesBackQuietly() ||
      Tracing(kTraceLock | kTraceMainLoop)) {
    return false;
  }
  call.ca_flags.phase = wex_phase_unlocked;
  io_held_ = false;
  holder_ = nullptr;
  OfferWaitOf(call);
  LocksChanged();
  return true;
}

// The middle of most calls: the I/O lock, the call lock where calls overlap, and the wait go back together,
// with one wake-up where each would have had its own. That is so when there is nothing to push or to close,
// and nothing to trace. A call that holds the call lock or is outstanding keeps the connection busy, so the
// list of idle connections stays as it is.
bool Connection::SteppedAsideAtOnce(wex_Call& call) {
  if (holder_ != &call || !io_held_ || !GivesBackQuietly() || Tracing(kTraceLock)) return false;
  io_held_ = false;
  if (calls_overlap()) {
    call.ca_next = std::exchange(outstanding_, &call);
    holder_ = nullptr;
  }
  OfferWaitOf(call);
  NoteChange();
  call.ca_flags.phase = wex_phase_between;
  return true;
}

// Whether giving back the I/O lock has nothing to do but let it go: no push is pending, and no close is asked
// or due.
bool Connection::GivesBackQuietly() const { return !push_pending_ && !close_asked_ && !server->closing; }

// Lets the next follower wait, if `call` held the wait.
void Connection::OfferWaitOf(const wex_Call& call) {
  if (waiter_ != &call) return;
  waiter_ = nullptr;
  followers.OfferWait();
}

// What FullEnterConnCallAndWait does for a connection whose locks are all free, as an idle one's are, when
// nothing is traced.
bool Connection::TookAtOnce(wex_Call& call, Wants wants) {
  const bool with_wait = wants == Wants::kCallLockAndWait;
  if (holder_ || io_held_ || (with_wait && waiter_) || Tracing(kTraceLock)) return false;
  holder_ = &call;
  if (with_wait) waiter_ = &call;
  io_held_ = true;
  StopIdling();
  return true;
}

// Takes the call lock and, if wanted, the wait in one step, and then the I/O lock.
bool Connection::FullEnterConnCallAndWait(wex_Call& call, Wants wants, wex_Error* err, Where where) {
  const bool with_wait = wants == Wants::kCallLockAndWait;
  const char* wanted = with_wait ? "CW" : "C";
  auto taken = [&] { return holder_ || (with_wait && waiter_); };
  if (holder_ == &call || (!condition_ && (taken() || io_held_))) return LockIsTaken(err);
  while (taken()) {
    TRACE_LOCK("FullEnterConnCallAndWait(%p, %p, %s)@%s:%d waits for %p and/or %p.\n", this, &call, wanted,
               where.file, where.line, holder_, waiter_);
    AwaitChange();
    TRACE_LOCK("FullEnterConnCallAndWait(%p, %p, %s)@%s:%d resumes at %p and/or %p.\n", this, &call, wanted,
               where.file, where.line, holder_, waiter_);
  }
  TRACE_LOCK("FullEnterConnCallAndWait(%p, %p, %s)@%s:%d succeeds (qrl=SN #%u).\n", this, &call, wanted,
             where.file, where.line, call.ca_queued_reply ? call.ca_SN : 0);
  holder_ = &call;
  if (with_wait) waiter_ = &call;
  return EnterConnIO(err);
}

void Connection::ReleaseConnCall(const wex_Call& call) {
  TRACE_LOCK("ReleaseConnCall(%p, %p, holder=%p)\n", this, &call, holder_);
  holder_ = nullptr;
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
  io_held_ = true;
  StopIdling();
  return true;
}

void Connection::PushAndReleaseConnIO(wex_Error* err) {
  TRACE_LOCK("PushAndReleaseConnIO(%p)\n", this);
  if (server->closing) push_pending_ = true;
  _wex_FinishConnPush(err);
  if (server->closing || (close_asked_ && !waiter_)) Close(wex_close_done);
  io_held_ = false;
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
  waiter_ = nullptr;
  followers.OfferWait();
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

// As a call takes the call lock or the I/O lock.
void Connection::StopIdling() {
  if (listed_ != Listed::kIdle) return;
  if (idle_connections.last() == this) {
    listed_ = Listed::kInUse;
  } else {
    Unlist();
  }
}

void Connection::Unlist() {
  idle_connections.Remove(*this);
  listed_ = Listed::kNo;
}

void Connection::AwaitChange() { WaitEntered(condition_.get(), *server, nullptr); }

}  // namespace wex
