/*
 * Creates, counts and signals wait cohorts. A cohort starts with one reference and is deleted by
 * the change that brings its count to 0. Disables are counted in `waits`, and AwaitWaitsEnabled
 * sleeps on the condition that is notified when that count reaches or leaves 0.
 */
#include "runtime/wait_cohort.h"

#include "runtime/memory.h"
#include "runtime/trace.h"

using namespace wex;

wex_WaitCohort* wex_CreateWaitCohort(const char* kind, const char* name, wex_Boolean permanent,
                                     wex_Error* err) {
  _wex_EndLockTechPhase();
  Succeed(err);
  // This null comes with success, so callers must look at `err` to tell it from a failure.
  if (!_wex_CanCondition()) return nullptr;
  OwnedCondition condition(_wex_CreateCondition(kind, name, err));
  if (!condition) return nullptr;
  wex_WaitCohort* cohort = New<wex_WaitCohort>(err, 0, std::move(condition), 1, permanent != 0).release();
  WEX_TRACE(kTraceConnection, "wex_CreateWaitCohort(%s %s) => %p\n", Printable(kind), Printable(name),
            cohort);
  return cohort;
}

wex_Boolean wex_DeltaWaitCohortRefCount(wex_WaitCohort* cohort, int32_t delta, wex_Error* err,
                                        const char* file, int line) {
  WEX_TRACE(kTraceConnection, "wex_DeltaWaitCohortRefCount(%p), count = %d + %d @ %s:%d\n", cohort,
            cohort->count, delta, Printable(file), line);
  const int32_t count = cohort->count + delta;
  // A delta of -1 on a count of 1 ends an ordinary cohort, but fails on a permanent one and leaves
  // its count at 1.
  if (!WEX_CHECK(count > 0 || (count == 0 && !cohort->permanent), err)) return false;
  cohort->count = count;
  if (count == 0) Delete(cohort);
  return Succeed(err);
}

wex_Boolean wex_DeltaCohortWaits(wex_WaitCohort* cohort, int32_t delta, wex_Error* err) {
  const int32_t before = cohort->waits;
  const int32_t after = before + delta;
  WEX_TRACE(kTraceConnection, "wex_DeltaCohortWaits(%p), waits = %d + %d\n", cohort, before, delta);
  if (!WEX_CHECK(after >= 0, err)) return false;
  // Raised before `waits` drops, so a reader without the mutex that sees the lower `waits` also
  // finds `lifts` changed.
  if (delta < 0) ++cohort->lifts;
  cohort->waits = after;
  // Going from 1 to 0 notifies; going from 2 to 1 does not, since waits remain disabled.
  if ((before == 0) != (after == 0)) return wex_CondNotify(cohort->condition.get(), err);
  return Succeed(err);
}

bool wex::AwaitWaitsEnabled(wex_WaitCohort* cohort, wex_Error* err) {
  if (!WaitsDisabled(cohort)) return Succeed(err);
  Lock lock(wex_cmu);
  // Tested again under wex_cmu, which guards changes to `waits`, so no notification slips in
  // between the test and the wait.
  while (WaitsDisabled(cohort)) {
    if (!Wait(cohort->condition.get(), wex_cmu, wex_cmu, nullptr, err)) return false;
  }
  return Succeed(err);
}
