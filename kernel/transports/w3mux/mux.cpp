/*
 * Holds the global mutex, made once and kept for the life of the process, and two helpers for
 * waiting on a condition and for changing a cohort's count of disabled waits.
 */
#include "transports/w3mux/mux.h"

namespace wex::w3mux {

wex_Mutex* GlobalLock() {
  static wex_Mutex* const mutex = wex_CreateMutex("w3mux", "globlock");
  WEX_ASSERT(mutex, "can't create w3mux globlock");
  return mutex;
}

void Await(const OwnedCondition& condition, wex_Mutex* mutex) {
  LocalError outcome;
  Wait(condition.get(), mutex, mutex, nullptr, &outcome);
  outcome.MustBeOk();
}

bool DeltaWaits(wex_WaitCohort* cohort, int32_t delta, const OwnedCondition& condition, wex_Mutex* mutex,
                wex_Error* err) {
  Lock lock(mutex);
  // Notifying before the count changes loses no wakeup: a woken waiter needs `mutex` to go on, and
  // by then the new count is in place.
  Notify(condition.get());
  return wex_DeltaCohortWaits(cohort, delta, err);
}

}  // namespace wex::w3mux
