// The kernel's condition operations, and the time limits it supplies for a technique that has none.
#include <atomic>

#include "runtime/fine_time.h"
#include "runtime/lock.h"
#include "runtime/lock_technique.h"
#include "runtime/main_loop.h"
#include "runtime/text.h"
#include "runtime/threads/techniques.h"
#include "runtime/trace.h"

namespace wex {
namespace {

// What the kernel hands out in place of the condition of a technique that cannot time a wait.
struct WrappedCondition : wex_Condition {
  explicit WrappedCondition(wex_Condition* wrapped) : inner(wrapped) {}

  wex_Condition* inner;
  std::atomic<int32_t> waiters = 0;  // who may each hold a different mutex
};

WrappedCondition* WrapperOf(wex_Condition* condition) {
  return LockTechnique().lt_timed_wait ? nullptr : static_cast<WrappedCondition*>(condition);
}

wex_Condition* Unwrap(wex_Condition* condition) {
  const WrappedCondition* wrapper = WrapperOf(condition);
  return wrapper ? wrapper->inner : condition;
}

// The limit of one wait. Under wex_cvtomu.
struct TimeLimit : wex_MXAEntry {
  wex_Condition* condition;
  bool notify_failed;
};

void Expire(TimeLimit& limit);
using TimeLimits = TimerRing<TimeLimit, kConditionTimeOutAlarm, &wex_cvtomu, Expire>;

// The waiter may not have reached the technique's wait yet, and would then miss the notification. So that is
// repeated until the waiter has come back and withdrawn its limit.
void Expire(TimeLimit& limit) {
  constexpr wex_FineTime kRepeatAfter = FromMilliseconds(10);
  LocalError outcome;
  if (!wex_CondNotify(limit.condition, &outcome)) limit.notify_failed = true;
  TimeLimits::Set(limit, wex_FineTime_Now() + kRepeatAfter);
}

bool WaitInTechnique(wex_Condition* condition, wex_Mutex* m, wex_Mutex* m2, const wex_FineTime* limit) {
  WrappedCondition* wrapper = WrapperOf(condition);
  LocalError outcome;
  if (wrapper) ++wrapper->waiters;
  LockTechnique().lt_wait(Unwrap(condition), m, m2, limit, &outcome);
  if (wrapper) --wrapper->waiters;
  return Ok(&outcome);
}

bool WaitUnderAlarm(wex_Condition* condition, wex_Mutex* m, wex_Mutex* m2, wex_FineTime time) {
  TimeLimit limit = {{}, condition, false};
  {
    Lock lock(wex_cvtomu);
    TimeLimits::Set(limit, time);
  }
  const bool waited = WaitInTechnique(condition, m, m2, nullptr);
  Lock lock(wex_cvtomu);
  TimeLimits::Clear(limit);
  return waited && !limit.notify_failed;
}

wex_Condition* Wrap(wex_Condition* inner, wex_Error* err) {
  Owned<WrappedCondition> wrapper = New<WrappedCondition>(err, inner);
  if (!wrapper) {
    LocalError ignored;
    LockTechnique().lt_cdestroy(inner, &ignored);
  }
  return wrapper.release();
}

[[gnu::cold]] void TraceOperation(const char* operation, wex_Condition* condition) {
  const LockNames names = NamesOf(Unwrap(condition));
  wex_DebugPrintf("%s:  %p (%s %s)\n", operation, static_cast<void*>(condition), names.kind, names.name);
}

[[gnu::cold]] void TraceWait(wex_Condition* condition, void* m, void* m2, const wex_FineTime* limit,
                             Where where) {
  const LockNames names = NamesOf(Unwrap(condition));
  const String time = limit ? Format("%d:%u", limit->ft_s, limit->ft_t) : "infinite";
  wex_DebugPrintf("wex_CMWait2:  c = %p (%s %s), m = %p, m2= %p, t.o.=%s at %s:%d\n",
                  static_cast<void*>(condition), names.kind, names.name, m, m2, time.c_str(),
                  Printable(where.file), where.line);
}

wex_Error SuccessOrCantCondition(bool succeeded) {
  wex_Error result = wex_success_err;
  if (!succeeded) Raise(&result, wex_ET_CantCondition);
  return result;
}

}  // namespace

wex_Condition* _wex_CreateCondition(const char* kind, const char* name, wex_Error* err) {
  _wex_EndLockTechPhase();
  return WEX_CHECK(_wex_CanCondition(), err) ? wex_CreateCondition(kind, name, err) : nullptr;
}

bool _wex_CondDestroy(wex_Condition* condition, wex_Error* err) {
  _wex_EndLockTechPhase();
  if (!WEX_CHECK(LockTechnique().lt_cdestroy, err)) return false;
  WrappedCondition* wrapper = WrapperOf(condition);
  if (!WEX_CHECK(!wrapper || wrapper->waiters == 0, err)) return false;
  if (Tracing(kTraceLock)) TraceOperation("_wex_CondDestroy", condition);
  LocalError outcome;
  LockTechnique().lt_cdestroy(Unwrap(condition), &outcome);
  if (!WEX_CHECK(Ok(&outcome), err)) return false;
  Delete(wrapper);
  return Succeed(err);
}

void ConditionDeleter::operator()(wex_Condition* condition) const {
  LocalError already_reported;  // by the check action
  _wex_CondDestroy(condition, &already_reported);
}

void NotifySlowly(wex_Condition* condition) {
  wex_Error outcome;
  if (!wex_CondNotify(condition, &outcome)) Unhandled(&outcome);
}

}  // namespace wex

using namespace wex;

wex_Boolean wex_CanCondition() { return _wex_CanCondition(); }

wex_Condition* wex_CreateCondition(const char* kind, const char* name, wex_Error* err) {
  _wex_InitDebugging();
  _wex_EndLockTechPhase();
  if (!_wex_CanCondition()) return Raise(err, kBadParam, bad_param_minor::kThreading);
  WEX_TRACE(kTraceLock, "wex_CreateCondition:  %s, %s\n", Printable(kind), Printable(name));
  wex_Condition* condition = LockTechnique().lt_ccreate(kind, name);
  if (!condition) return Raise(err, kNoMemory);
  Succeed(err);
  if (!LockTechnique().lt_timed_wait) condition = Wrap(condition, err);
  WEX_TRACE(kTraceLock, "wex_CreateCondition:  => %p\n", static_cast<void*>(condition));
  return condition;
}

wex_Error wex_DestroyCondition(wex_Condition* condition) {
  LocalError outcome;
  return SuccessOrCantCondition(_wex_CondDestroy(condition, &outcome));
}

wex_Boolean wex_CondNotify(wex_Condition* condition, wex_Error* err) {
  if (!LockTechnique().lt_notify) {
    _wex_EndLockTechPhase();
    return Raise(err, kBrokenLocks);
  }
  if (Tracing(kTraceLock)) TraceOperation("_wex_CondNotify", condition);
  Succeed(err);
  LockTechnique().lt_notify(Unwrap(condition), err);
  if (Ok(err)) return true;
  wex_FreeErrp(err);
  return Raise(err, kBrokenLocks);
}

wex_Error wex_NotifyCondition(wex_Condition* condition) {
  LocalError outcome;
  return SuccessOrCantCondition(wex_CondNotify(condition, &outcome));
}

wex_Boolean wex_CMWait2Full(wex_Condition* condition, wex_Mutex* m, wex_Mutex* m2, const wex_FineTime* limit,
                            wex_Error* err, const char* file, int line) {
  _wex_EndLockTechPhase();
  if (!LockTechnique().lt_wait) return Raise(err, kBrokenLocks, 0, {file, line});
  if (Tracing(kTraceLock)) TraceWait(condition, m, m2, limit, {file, line});
  const bool waited = limit && !LockTechnique().lt_timed_wait ? WaitUnderAlarm(condition, m, m2, *limit)
                                                              : WaitInTechnique(condition, m, m2, limit);
  if (!waited) return Raise(err, kBrokenLocks, 0, {file, line});
  return Succeed(err);
}
