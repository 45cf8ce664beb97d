// The inside of a wait cohort, for the code that waits on its members.
#pragma once

#include <wex/wait_cohort.h>

#include <atomic>

#include "runtime/lock.h"

// Changed under wex_cmu.
struct wex_WaitCohort {
  std::atomic<int32_t> waits;     // disables in force
  wex::OwnedCondition condition;  // notified when `waits` becomes 0 or stops being 0
  int32_t count;                  // references
  bool permanent;
  std::atomic<uint32_t> lifts = 0;  // disables that have ended
};

namespace wex {

// Needs no mutex. A single-threaded program has null cohorts, which are never disabled.
inline bool WaitsDisabled(const wex_WaitCohort* cohort) { return cohort && cohort->waits != 0; }

// Needs no mutex. A change shows that a disable has ended since the last look.
inline uint32_t DisablesLifted(const wex_WaitCohort* cohort) { return cohort ? cohort->lifts.load() : 0; }

// Blocks while the cohort's waits are disabled. Called holding no mutex; takes wex_cmu only to wait.
bool AwaitWaitsEnabled(wex_WaitCohort* cohort, wex_Error* err);

// Adds references to a cohort, if there is one. Called holding wex_cmu.
inline bool AddCohortReferences(wex_WaitCohort* cohort, int32_t delta, wex_Error* err, Where where = {}) {
  return cohort ? wex_DeltaWaitCohortRefCount(cohort, delta, err, where.file, where.line) : Succeed(err);
}

}  // namespace wex
