// Guards over the installed lock technique. A guard that cannot take or give back its mutex has met a
// broken locking rule, which is a fatal assertion.
//
// Lock order, outermost first: wex_gcmu, wex_cmu, a server's mutex, wex_prmu, wex_otmu;
// wex_cmu before wex_trmu; wex_cvtomu before wex_daimu; wex_debugmu innermost.
#pragma once

#include <wex/locks.h>

#include <atomic>
#include <memory>

#include "runtime/error.h"
#include "runtime/fast_roads.h"
#include "runtime/single_threaded.h"
#include "runtime/threads/techniques.h"
#include "runtime/trace.h"

namespace wex {

// The one test of the locks' fast roads: `technique_allows`, what the installed technique lets the kernel do
// in place of calling it, which is settled at start-up, holds only while fast roads are open.
template <class Allowed>
inline Allowed InPlace(const std::atomic<Allowed>& technique_allows) {
  return FastRoadsOpen() ? technique_allows.load(std::memory_order_relaxed) : Allowed{};
}

// How the kernel's mutexes may be taken and given back in place: as held flags (the built-in technique of a
// program without threads) or as the system's (the kernel's own technique for threads), once the first
// acquire has set up the debug output; or else only through the technique.
enum class InPlaceMutexes : uint8_t { kNone, kFlags, kSystem };
extern constinit std::atomic<InPlaceMutexes> in_place_mutexes;

inline InPlaceMutexes MutexesInPlace() { return InPlace(in_place_mutexes); }

// Whether the caller holds `mutex`, as far as can be told in place; false leaves it to the technique.
[[gnu::always_inline]] inline bool HeldInPlace(wex_Mutex* mutex) {
  if (!mutex) return false;
  switch (MutexesInPlace()) {
    case InPlaceMutexes::kFlags: return static_cast<single_threaded::Mutex*>(mutex)->held;
    case InPlaceMutexes::kSystem: return AsOSMutex(mutex).HeldByCaller();
    case InPlaceMutexes::kNone: return false;
  }
  return false;
}

// wex_HoldMutex, which asserts that the caller holds `mutex`, for the kernel's steps that ask on every call.
inline void HoldMutex(wex_Mutex* mutex) {
  if (!HeldInPlace(mutex)) wex_HoldMutex(mutex);
}

void AcquireBothSlowly(wex_Mutex* outer, wex_Mutex* inner);
void ReleaseBothSlowly(wex_Mutex* inner, wex_Mutex* outer);

// Takes two distinct mutexes in order (kTake), or gives them back, in place, when neither is held (or both
// are, to give back) as the rule requires; false, having done nothing, otherwise.
template <bool kTake>
inline bool BothInPlace(wex_Mutex* first, wex_Mutex* second) {
  const InPlaceMutexes in_place = MutexesInPlace();
  if (in_place == InPlaceMutexes::kFlags) {
    auto& one = *static_cast<single_threaded::Mutex*>(first);
    auto& other = *static_cast<single_threaded::Mutex*>(second);
    if (one.held == kTake || other.held == kTake) return false;
    one.held = other.held = kTake;
    return true;
  }
  if (in_place != InPlaceMutexes::kSystem) return false;
  const platform::Thread self = platform::CurrentThread();
  platform::Mutex& one = AsOSMutex(first);
  platform::Mutex& other = AsOSMutex(second);
  if (one.HeldBy(self) == kTake || other.HeldBy(self) == kTake) return false;
  if constexpr (kTake) {
    one.TakeFor(self);
    other.TakeFor(self);
  } else {
    one.unlock();
    other.unlock();
  }
  return true;
}

// Without threads, while nothing traces them: whether two mutexes are both free. A step that neither waits
// nor calls out may then run without them, since there is nobody for them to keep out and they would be free
// again after it.
inline bool BothFreeWithoutThreads(wex_Mutex* first, wex_Mutex* second) {
  if (MutexesInPlace() != InPlaceMutexes::kFlags) return false;
  return !static_cast<single_threaded::Mutex*>(first)->held &&
         !static_cast<single_threaded::Mutex*>(second)->held;
}

// The same as two acquires, or two releases, of two distinct mutexes in the order of the arguments. Mutexes
// that are taken and given back together on every call cost less so; a breach of the rule takes the way
// that reports it.
inline void AcquireBoth(wex_Mutex* outer, wex_Mutex* inner) {
  if (!BothInPlace<true>(outer, inner)) AcquireBothSlowly(outer, inner);
}

inline void ReleaseBoth(wex_Mutex* inner, wex_Mutex* outer) {
  if (!BothInPlace<false>(inner, outer)) ReleaseBothSlowly(inner, outer);
}

// Holds a mutex for a scope.
class [[nodiscard]] Lock {
 public:
  explicit Lock(wex_Mutex* mutex) : mutex_(mutex) { wex_AcquireMutex(mutex_); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  ~Lock() { wex_ReleaseMutex(mutex_); }

 private:
  wex_Mutex* mutex_;
};

// Lets go of a held mutex for a scope.
class [[nodiscard]] Unlock {
 public:
  explicit Unlock(wex_Mutex* mutex) : mutex_(mutex) { wex_ReleaseMutex(mutex_); }
  Unlock(const Unlock&) = delete;
  Unlock& operator=(const Unlock&) = delete;
  ~Unlock() { wex_AcquireMutex(mutex_); }

 private:
  wex_Mutex* mutex_;
};

// Runs a procedure when the scope ends.
template <class Procedure>
class [[nodiscard]] OnExit {
 public:
  explicit OnExit(Procedure procedure) : procedure_(std::move(procedure)) {}
  OnExit(const OnExit&) = delete;
  OnExit& operator=(const OnExit&) = delete;
  ~OnExit() { procedure_(); }

 private:
  Procedure procedure_;
};

struct MutexDeleter {
  void operator()(wex_Mutex* mutex) const;
};
struct ConditionDeleter {
  void operator()(wex_Condition* condition) const;
};
using OwnedMutex = std::unique_ptr<wex_Mutex, MutexDeleter>;
using OwnedCondition = std::unique_ptr<wex_Condition, ConditionDeleter>;

// Whether the runtime is threaded: only then do conditions exist.
inline bool _wex_CanCondition() { return LockTechnique().lt_ccreate != nullptr; }
bool _wex_CanFork();
void _wex_EndLockTechPhase();

wex_Condition* _wex_CreateCondition(const char* kind, const char* name, wex_Error* err);
bool _wex_CondDestroy(wex_Condition* condition, wex_Error* err);

// Whether the conditions are the kernel's own technique's, which a notify may then reach in place.
extern constinit std::atomic<bool> conditions_in_place;

void NotifySlowly(wex_Condition* condition);

// Wakes the condition's waiters; a single-threaded program has a null condition and nobody to wake. Most
// notifications find nobody waiting, which with the kernel's own technique costs a look at one flag.
inline void Notify(wex_Condition* condition) {
  if (!condition) return;
  if (InPlace(conditions_in_place)) {
    return AsOSCondition(condition).NotifyAll();
  }
  NotifySlowly(condition);
}

// Waits with `inner` and `outer` (which may be the same mutex) let go. True after a time-out as well.
inline bool Wait(wex_Condition* condition, wex_Mutex* inner, wex_Mutex* outer, const wex_FineTime* limit,
                 wex_Error* err, Where where = {}) {
  return wex_CMWait2Full(condition, inner, outer, limit, err, where.file, where.line);
}

// Under wex_cmu; null in a single-threaded program.
extern wex_Condition* _wex_connHandoffBuffChg;
extern wex_Condition* _wex_connCountChg;

}  // namespace wex
