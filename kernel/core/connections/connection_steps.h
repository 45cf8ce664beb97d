// The four steps by which a call takes and gives back a connection's call lock, I/O lock and wait, each with
// its fast road.
//
// A fast road is taken where CoreRoadsOpen() and the locks stand as they do on most calls, and does nothing
// otherwise. It makes its slow road's change of state (connection_locks.cpp) through the same helpers, and
// where the slow road gives back each lock with a look at the list of idle connections and a wake-up of its
// own, the fast road gives them back together, with one of each.
#pragma once

#include "core/connections/connection_record.h"
#include "core/core_roads.h"

namespace wex {

inline bool Connection::Seize(wex_Call& call, Wants wants, wex_Error* err, Where where) {
  if (!TookAtOnce(call, wants) && !FullEnterConnCallAndWait(call, wants, err, where)) return false;
  if (!incoming()) ClearInputHandler();
  call.ca_flags.phase = wex_phase_io;
  return true;
}

inline void Connection::StepAside(wex_Call& call, wex_Error* err) {
  if (!SteppedAsideAtOnce(call)) StepAsideSlowly(call, err);
}

inline bool Connection::Resume(wex_Call& call, wex_Error* err, Where where) {
  return ResumedAtOnce(call) || ResumeSlowly(call, err, where);
}

inline void Connection::Release(wex_Call& call, wex_Error* err) {
  if (!ReleasedAtOnce(call)) ReleaseSlowly(call, err);
}

inline bool Connection::StepAsideInPlace(wex_Call& call) {
  return BothFreeWithoutThreads(wex_cmu, server->mutex.get()) && SteppedAsideAtOnce(call);
}

inline bool Connection::ResumeInPlace(wex_Call& call) {
  return BothFreeWithoutThreads(wex_cmu, server->mutex.get()) && ResumedAtOnce(call);
}

// The changes of state.

inline bool Connection::CallLockTaken(Wants wants) const {
  return holder_ || (wants == Wants::kCallLockAndWait && waiter_);
}

inline void Connection::TakeCallLock(const wex_Call& call, Wants wants) {
  holder_ = &call;
  if (wants == Wants::kCallLockAndWait) waiter_ = &call;
}

// As a call takes the call lock or the I/O lock.
inline void Connection::StopIdling() {
  if (listed_ != Listed::kIdle) return;
  if (idle_connections.last() == this) {
    listed_ = Listed::kInUse;
  } else {
    Unlist();
  }
}

inline void Connection::TakeIoLock() {
  io_held_ = true;
  StopIdling();
}

// The list of idle connections and the wake-up are left to the caller, which may give back more than one.
inline void Connection::GiveBackIoLock() { io_held_ = false; }
inline void Connection::GiveBackCallLock() { holder_ = nullptr; }

// Takes the call lock, the wait if wanted, and the I/O lock, where they are all free.
inline bool Connection::TookFree(wex_Call& call, Wants wants) {
  if (CallLockTaken(wants) || io_held_) return false;
  TakeCallLock(call, wants);
  TakeIoLock();
  return true;
}

// For a call that gives back the call lock between its two messages, which keeps it busy meanwhile.
inline void Connection::GoOutstanding(wex_Call& call) { call.ca_next = std::exchange(outstanding_, &call); }

// Lets the next follower wait.
inline void Connection::GiveBackWait() {
  waiter_ = nullptr;
  followers.OfferWait();
}

// The fast roads.

// FullEnterConnCallAndWait, for locks that are all free, as an idle connection's are.
inline bool Connection::TookAtOnce(wex_Call& call, Wants wants) {
  return CoreRoadsOpen() && TookFree(call, wants);
}

// StepAsideSlowly with nothing pending. A call that keeps the call lock, or is outstanding, keeps the
// connection busy, so the list of idle connections stays as it is: the wake-up is all that is left to do.
inline bool Connection::SteppedAsideAtOnce(wex_Call& call) {
  if (!CoreRoadsOpen() || holder_ != &call || !io_held_ || !NothingPending()) return false;
  GiveBackIoLock();
  if (calls_overlap()) {
    GoOutstanding(call);
    GiveBackCallLock();
  }
  if (waiter_ == &call) GiveBackWait();
  NoteChange();
  call.ca_flags.phase = wex_phase_between;
  return true;
}

// ResumeSlowly, where the locks that the call gave back are free. Only a push or another thread can hold the
// I/O lock of a call that kept the call lock.
inline bool Connection::ResumedAtOnce(wex_Call& call) {
  if (!CoreRoadsOpen()) return false;
  if (holder_ == &call) {
    if (io_held_) return false;
    TakeIoLock();
  } else {
    if (!TookFree(call, Wants::kCallLock)) return false;
    Withdraw(call);
  }
  call.ca_flags.phase = wex_phase_io;
  return true;
}

// ReleaseSlowly, for the end of most calls: from I/O with the call lock, with nothing pending.
inline bool Connection::ReleasedAtOnce(wex_Call& call) {
  if (!CoreRoadsOpen() || call.ca_flags.phase != wex_phase_io || holder_ != &call || !NothingPending()) {
    return false;
  }
  call.ca_flags.phase = wex_phase_unlocked;
  GiveBackIoLock();
  GiveBackCallLock();
  if (waiter_ == &call) GiveBackWait();
  LocksChanged();
  return true;
}

}  // namespace wex
