// The kernel's mutex operations: the technique's, with traces and with its errors put in the kernel's terms.
// Every call passes through here several times, so all that is rare stands apart in cold procedures.
#include <atomic>
#include <cstring>

#include "runtime/lock.h"
#include "runtime/lock_technique.h"
#include "runtime/single_threaded.h"
#include "runtime/threads/techniques.h"
#include "runtime/trace.h"

namespace wex {
namespace {

using MutexSlot = void (*)(wex_Mutex*, wex_Error*);

constinit std::atomic<bool> acquired_before = false;

bool Traced(const wex_Mutex* mutex) { return Tracing(kTraceLock) && mutex != wex_debugmu; }

[[gnu::cold]] void NoteFirstAcquire(const wex_Mutex* mutex) {
  _wex_InitDebugging();
  if (mutex == wex_debugmu || acquired_before.exchange(true)) return;
  NoteLockTechnique();
  if (!Tracing(kTraceLock)) return;
  const std::pair<const char*, void*> globals[] = {{"wex_otmu", wex_otmu},       {"wex_cmu", wex_cmu},
                                                   {"wex_prmu", wex_prmu},       {"wex_trmu", wex_trmu},
                                                   {"wex_gcmu", wex_gcmu},       {"wex_daimu", wex_daimu},
                                                   {"wex_debugmu", wex_debugmu}, {"wex_cvtomu", wex_cvtomu}};
  for (const auto& [name, address] : globals) wex_DebugPrintf("%s = %p\n", name, address);
}

void BeforeAcquire(const wex_Mutex* mutex) {
  if (!acquired_before.load(std::memory_order_relaxed)) NoteFirstAcquire(mutex);
}

[[gnu::cold]] void TraceOperation(const char* operation, wex_Mutex* mutex) {
  const LockNames names = NamesOf(mutex);
  wex_DebugPrintf("%s:  %p (%s %s)\n", operation, static_cast<void*>(mutex), names.kind, names.name);
}

[[gnu::cold]] void TraceWork(const char* operation, wex_Mutex* mutex, bool hard, Where where,
                             const char* ending) {
  const LockNames names = NamesOf(mutex);
  wex_DebugPrintf("%s(%p (%s %s) %s) @ %s:%d%s\n", operation, static_cast<void*>(mutex), names.kind,
                  names.name, hard ? "hard" : "soft", Printable(where.file), where.line, ending);
}

[[gnu::always_inline]] inline void RunOrAssert(const char* operation, MutexSlot slot, wex_Mutex* mutex,
                                               Where where = {}) {
  if (Traced(mutex)) TraceOperation(operation, mutex);
  wex_Error outcome;
  Succeed(&outcome);
  slot(mutex, &outcome);
  if (Failed(&outcome)) Unhandled(&outcome, where);
}

bool RunOrRaise(MutexSlot slot, wex_Mutex* mutex, bool hard, wex_Error* err, Where where) {
  LocalError outcome;
  slot(mutex, &outcome);
  if (Ok(&outcome)) return true;
  if (hard) {
    wex_FreeErrp(err);
    return Raise(err, kBrokenLocks, 0, where);
  }
  if (outcome.type == kBadLocks) return Raise(err, kBadLocks, 0, where);
  return Raise(err, kInternal,
               outcome.type == kBadParam ? internal_minor::kInvalidMutex : internal_minor::kUnhandled, where);
}

// Each call takes and gives back a dozen mutexes or more. While one of the kernel's own techniques serves and
// the fast roads are open, that is done in place, by the step that the technique itself would take: without
// threads a mutex is a flag, and with them it is the system's. The technique's record is left to what is
// rare: the first acquire, a trace, a broken rule (which it reports), and a technique of the runtime's own.
[[gnu::always_inline]] inline bool AcquireInPlace(wex_Mutex* mutex) {
  if (!mutex) return false;
  switch (MutexesInPlace()) {
    case InPlaceMutexes::kFlags: return static_cast<single_threaded::Mutex*>(mutex)->LockUnlessHeld();
    case InPlaceMutexes::kSystem: return AsOSMutex(mutex).LockUnlessHeld();
    case InPlaceMutexes::kNone: return false;
  }
  return false;
}

[[gnu::always_inline]] inline bool ReleaseInPlace(wex_Mutex* mutex) {
  if (!mutex) return false;
  switch (MutexesInPlace()) {
    case InPlaceMutexes::kFlags: return static_cast<single_threaded::Mutex*>(mutex)->UnlockIfHeld();
    case InPlaceMutexes::kSystem: return AsOSMutex(mutex).UnlockIfHeld();
    case InPlaceMutexes::kNone: return false;
  }
  return false;
}

[[gnu::noinline]] void AcquireSlowly(wex_Mutex* mutex) {
  BeforeAcquire(mutex);
  RunOrAssert("_wex_AcquireMutex", LockTechnique().lt_acquire, mutex);
}

[[gnu::noinline]] void ReleaseSlowly(wex_Mutex* mutex) {
  RunOrAssert("_wex_ReleaseMutex", LockTechnique().lt_release, mutex);
}

}  // namespace

constinit std::atomic<InPlaceMutexes> in_place_mutexes = InPlaceMutexes::kNone;
constinit std::atomic<bool> conditions_in_place = false;

void NoteLockTechnique() {
  const wex_LockTech& technique = LockTechnique();
  const auto uses = [&](const wex_LockTech& own) {
    return technique.lt_acquire == own.lt_acquire && technique.lt_release == own.lt_release &&
           technique.lt_hold == own.lt_hold;
  };
  InPlaceMutexes in_place = InPlaceMutexes::kNone;
  if (acquired_before && uses(single_threaded::kTechnique)) in_place = InPlaceMutexes::kFlags;
  if (acquired_before && uses(kOSLockTech)) in_place = InPlaceMutexes::kSystem;
  in_place_mutexes = in_place;
  // A technique that cannot time a wait has its conditions wrapped.
  conditions_in_place = technique.lt_notify == kOSLockTech.lt_notify && technique.lt_timed_wait;
}

// Where the pair could not be done in place, each is done as it would be alone, which reports a breach.
void AcquireBothSlowly(wex_Mutex* outer, wex_Mutex* inner) {
  wex_AcquireMutex(outer);
  wex_AcquireMutex(inner);
}

void ReleaseBothSlowly(wex_Mutex* inner, wex_Mutex* outer) {
  wex_ReleaseMutex(inner);
  wex_ReleaseMutex(outer);
}

wex_Mutex* CreateMutex(const wex_LockTech& technique, const char* kind, const char* name) {
  wex_Mutex* mutex = technique.lt_mcreate(kind, name);
  if (Tracing(kTraceLock) && std::strcmp(Printable(name), "debugmu") != 0) {
    wex_DebugPrintf("wex_CreateMutex(%s %s) => %p\n", Printable(kind), Printable(name),
                    static_cast<void*>(mutex));
  }
  return mutex;
}

void MutexDeleter::operator()(wex_Mutex* mutex) const {
  LocalError outcome;
  wex_DestroyMutex(mutex, &outcome);
  outcome.MustBeOk();
}

}  // namespace wex

using namespace wex;

wex_Mutex* wex_CreateMutex(const char* kind, const char* name) {
  _wex_InitDebugging();
  _wex_EndLockTechPhase();
  return CreateMutex(LockTechnique(), kind, name);
}

wex_Boolean wex_DestroyMutex(wex_Mutex* mutex, wex_Error* err) {
  if (Tracing(kTraceLock)) {
    const LockNames names = NamesOf(mutex);
    wex_DebugPrintf("_wex_DestroyMutex(%p (%s %s))\n", static_cast<void*>(mutex), names.kind, names.name);
  }
  Succeed(err);
  LockTechnique().lt_mdestroy(mutex, err);
  return Ok(err);
}

void wex_AcquireMutex(wex_Mutex* mutex) {
  if (!AcquireInPlace(mutex)) AcquireSlowly(mutex);
}

void wex_HoldMutex(wex_Mutex* mutex) {
  if (!HeldInPlace(mutex)) RunOrAssert("_wex_HoldMutex", LockTechnique().lt_hold, mutex);
}

void wex_ReleaseMutex(wex_Mutex* mutex) {
  if (!ReleaseInPlace(mutex)) ReleaseSlowly(mutex);
}

wex_Boolean wex_EnterMutexWork(wex_Mutex* mutex, wex_Boolean hard, wex_Error* err, const char* file,
                               int line) {
  if (AcquireInPlace(mutex)) return hard || Succeed(err);
  BeforeAcquire(mutex);
  if (Traced(mutex)) TraceWork("wex_EnterMutex", mutex, hard, {file, line}, ")");
  return RunOrRaise(LockTechnique().lt_acquire, mutex, hard, err, {file, line}) && (hard || Succeed(err));
}

wex_Boolean wex_ExitMutexWork(wex_Mutex* mutex, wex_Boolean hard, wex_Error* err, const char* file,
                              int line) {
  if (ReleaseInPlace(mutex)) return true;
  if (Traced(mutex)) TraceWork("wex_ExitMutex", mutex, hard, {file, line}, "");
  return RunOrRaise(LockTechnique().lt_release, mutex, hard, err, {file, line});
}
