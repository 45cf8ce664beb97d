// The lock technique: named mutexes and conditions that check the locking rules.

#include "platform/threads.h"
#include "runtime/fine_time.h"
#include "runtime/memory.h"
#include "runtime/text.h"
#include "runtime/threads/techniques.h"

namespace wex {
namespace {

// Carries out the lock technique on platform mutexes and conditions, each extended with a kind and
// a name for traces. The handles given out are pointers to these records, and Unwrap casts them
// back. Operations reject null arguments through Given, and Obeys turns a broken locking rule into
// kBadLocks. A wait enrols with the condition, unlocks the caller's mutexes, blocks, and takes
// them again before it returns.
struct Names {
  const char* kind() const { return Printable(kind_text.get()); }
  const char* name() const { return Printable(name_text.get()); }

  OwnedString kind_text;
  OwnedString name_text;
};

// The platform object must stay the first base: AsOSMutex and AsOSCondition cast the same handles
// straight to it.
struct NamedMutex : platform::Mutex, Names {};
struct NamedCondition : platform::Condition, Names {};

// The cast checks nothing, so a handle must come from this technique's own create functions.
NamedMutex* Unwrap(wex_Mutex* handle) { return reinterpret_cast<NamedMutex*>(handle); }
NamedCondition* Unwrap(wex_Condition* handle) { return reinterpret_cast<NamedCondition*>(handle); }

// Null when memory runs out.
template <class Record>
Record* CreateNamed(const char* kind, const char* name) {
  LocalError err;
  Owned<Record> record = New<Record>(&err);
  // A null kind or name is allowed and leaves its text null. If a copy fails, the next step is
  // skipped and `record` frees what was made so far.
  if (kind && Ok(&err)) record->kind_text = CopyString(kind, &err);
  if (name && Ok(&err)) record->name_text = CopyString(name, &err);
  return Ok(&err) ? record.release() : nullptr;
}

// Success is written to `err` here, so operations that have nothing else to check need not set it.
bool Given(bool present, wex_Error* err, Where where = {}) {
  if (!present) return Raise(err, kBadParam, bad_param_minor::kNull, where);
  return Succeed(err);
}

// Leaves `err` alone when the rule is kept, so callers run Given first.
bool Obeys(bool locking_rule, wex_Error* err, Where where = {}) {
  if (!locking_rule) return Raise(err, kBadLocks, 0, where);
  return true;
}

// The texts still belong to the record and last only until it is destroyed. They are null where
// none was given at creation.
template <class Handle>
void GetNames(Handle* handle, const char** kind, const char** name, wex_Error* err) {
  if (!Given(handle && kind && name, err)) return;
  *kind = Unwrap(handle)->kind_text.get();
  *name = Unwrap(handle)->name_text.get();
}

// Mutexes. Debug output takes wex_debugmu, which therefore is never traced.

void TraceMutex(const char* event, wex_Mutex* handle) {
  if (!TracingAll(kTraceThread | kTraceLock) || handle == wex_debugmu) return;
  wex_DebugPrintf("%s (mutex [%s %s])\n", event, Unwrap(handle)->kind(), Unwrap(handle)->name());
}

wex_Mutex* wexkt_LT_mcreate(const char* kind, const char* name) {
  // There is no handle to compare with wex_debugmu yet, so the name has to tell.
  const bool traced = std::string_view(Printable(name)) != "debugmu";
  if (traced) WEX_TRACE_THREAD(kTraceLock, "wexkt_LT_mcreate('%s','%s')\n", Printable(kind), Printable(name));
  auto* mutex = CreateNamed<NamedMutex>(kind, name);
  if (traced && mutex) WEX_TRACE_THREAD(kTraceLock, "wexkt_LT_mcreate succeeded: %p\n", mutex);
  return reinterpret_cast<wex_Mutex*>(mutex);
}

void wexkt_LT_acquire(wex_Mutex* handle, wex_Error* err) {
  if (!Given(handle, err)) return;
  TraceMutex("wexkt_LT_acquire: waiting for", handle);
  // A thread that already holds the mutex gets kBadLocks here instead of blocking on itself.
  if (!Obeys(Unwrap(handle)->LockUnlessHeld(), err)) return;
  TraceMutex("wexkt_LT_acquire: acquired", handle);
}

void wexkt_LT_hold(wex_Mutex* handle, wex_Error* err) {
  // A check only: the mutex is neither taken nor released.
  if (Given(handle, err)) Obeys(Unwrap(handle)->HeldByCaller(), err);
}

void wexkt_LT_release(wex_Mutex* handle, wex_Error* err) {
  if (!Given(handle, err)) return;
  // Traced while the mutex should still be held, since after the unlock another thread may destroy
  // it and its names.
  TraceMutex("wexkt_LT_release: releasing", handle);
  Obeys(Unwrap(handle)->UnlockIfHeld(), err);
}

void wexkt_LT_mdestroy(wex_Mutex* handle, wex_Error* err) {
  if (!Given(handle, err)) return;
  NamedMutex* mutex = Unwrap(handle);
  // The caller may destroy a mutex it holds, but a locked one must not be destroyed, so it is
  // unlocked first.
  if (mutex->HeldByCaller()) mutex->unlock();
  Delete(mutex);
}

// Conditions.

wex_Condition* wexkt_LT_ccreate(const char* kind, const char* name) {
  WEX_TRACE_THREAD(kTraceLock, "wexkt_LT_ccreate (\"%s\", \"%s\")\n", Printable(kind), Printable(name));
  auto* condition = CreateNamed<NamedCondition>(kind, name);
  if (!condition) return nullptr;
  WEX_TRACE_THREAD(kTraceLock, "wexkt_LT_ccreate (\"%s\", \"%s\") succeeded => %p\n", condition->kind(),
                   condition->name(), condition);
  return reinterpret_cast<wex_Condition*>(condition);
}

void wexkt_LT_notify(wex_Condition* handle, wex_Error* err) {
  if (!Given(handle, err)) return;
  NamedCondition* condition = Unwrap(handle);
  WEX_TRACE_THREAD(kTraceLock, "wexkt_LT_notify: notifying (condition %p[%s %s])\n", condition,
                   condition->kind(), condition->name());
  // Wakes all waiters, so each must test again what it waited for. Holding a mutex is not checked
  // here.
  condition->NotifyAll();
}

void wexkt_LT_cdestroy(wex_Condition* handle, wex_Error* err) {
  if (!Given(handle, err)) return;
  NamedCondition* condition = Unwrap(handle);
  // Traced first, because the names go with the record.
  WEX_TRACE_THREAD(kTraceLock, "wexkt_LT_cdestroy: condition %p[%s %s]\n", condition, condition->kind(),
                   condition->name());
  Delete(condition);
}

String Describe(const NamedMutex& mutex) { return Format("%p[%s %s]", &mutex, mutex.kind(), mutex.name()); }

// The traces of one wait. They are worded beforehand, since the condition may be gone when the wait ends.
class WaitTrace {
 public:
  WaitTrace(const NamedCondition& condition, const wex_FineTime* limit, const NamedMutex& inner,
            const NamedMutex* outer) {
    // Leaves the subject empty, which silences Print for this whole wait, even if tracing is
    // turned on meanwhile.
    if (!TracingAll(kTraceThread | kTraceLock)) return;
    subject_ = Format("%p[%s %s]", &condition, condition.kind(), condition.name());
    // A limit with ft_s 5 and ft_t 250 adds ", t.o.=5:250".
    if (limit) subject_ += Format(", t.o.=%d:%u", limit->ft_s, limit->ft_t);
    subject_ += outer ? " wrt mutexes " + Describe(inner) + " & " + Describe(*outer)
                      : " wrt mutex " + Describe(inner);
  }

  void Print(const char* before, const char* after) const {
    if (!subject_.empty()) wex_DebugPrintf("wexkt_LT_wait: %s %s%s\n", before, subject_.c_str(), after);
  }

 private:
  String subject_;
};

// `outer` is null when the caller holds only one mutex.
void AwaitNotification(NamedCondition& condition, NamedMutex& inner, NamedMutex* outer,
                       const wex_FineTime* limit) {
  const WaitTrace trace(condition, limit, inner, outer);
  trace.Print("waiting on condition", outer ? "." : "");
  // Enrolling must come before the unlocks. A notifier can run as soon as the mutexes are free,
  // and its notification would be missed if this thread had no ticket yet.
  const platform::Condition::Ticket ticket = condition.Enrol();
  inner.unlock();
  if (outer) outer->unlock();
  // The limit is a point in time, not a duration. The result is dropped, so the caller is not told
  // whether a notification or the time-out ended the wait.
  condition.Wait(ticket, limit ? std::optional(ToMilliseconds(*limit)) : std::nullopt);
  if (outer) {
    trace.Print("resuming from wait on cond", "; relocking lower one.");
    // The outer mutex is taken back before the inner one, the reverse of the unlocking. Taking the
    // inner one first could deadlock with a thread that holds the outer and wants the inner.
    outer->lock();
    trace.Print("resuming from wait on cond", "; relocking higher one.");
  }
  inner.lock();
  trace.Print("resumed from wait on cond", ".");
}

void wexkt_LT_wait(wex_Condition* handle, wex_Mutex* m, wex_Mutex* m2, const wex_FineTime* limit,
                   wex_Error* err) {
  // Both mutexes are required; a caller with only one passes it twice.
  if (!Given(handle && m && m2, err)) return;
  NamedCondition& condition = *Unwrap(handle);
  NamedMutex& inner = *Unwrap(m);
  NamedMutex& outer = *Unwrap(m2);
  // With the limit already past, the mutexes are not released at all, nor is it checked that they
  // are held, and `err` keeps the success from Given.
  if (limit && *limit < wex_FineTime_Now()) {
    WaitTrace(condition, limit, inner, &outer).Print("wait on condition", " initially timed out.");
  } else if (Obeys(inner.HeldByCaller() && outer.HeldByCaller(), err)) {
    // The same mutex given twice becomes a null outer, as it would otherwise be unlocked and
    // relocked twice.
    AwaitNotification(condition, inner, m == m2 ? nullptr : &outer, limit);
  }
}

}  // namespace

// Built at compile time, so it can be used while other static objects are still being initialised.
constinit const wex_LockTech kOSLockTech = {
    .lt_timed_wait = true,
    .lt_mcreate = wexkt_LT_mcreate,
    .lt_mnames = GetNames<wex_Mutex>,
    .lt_acquire = wexkt_LT_acquire,
    .lt_hold = wexkt_LT_hold,
    .lt_release = wexkt_LT_release,
    .lt_mdestroy = wexkt_LT_mdestroy,
    .lt_ccreate = wexkt_LT_ccreate,
    .lt_cnames = GetNames<wex_Condition>,
    .lt_notify = wexkt_LT_notify,
    .lt_cdestroy = wexkt_LT_cdestroy,
    .lt_wait = wexkt_LT_wait,
};

}  // namespace wex
