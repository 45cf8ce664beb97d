/*
 * Puts a waiter to sleep with wex_trmu released, on a condition or in a nested run of the main
 * loop, and wakes both kinds from Ring.
 */
#include "transports/inmem/doorbell.h"

namespace wex {

bool Doorbell::Await(const wex_FineTime* limit, wex_Error* err) {
  if (!_wex_CanCondition()) return AwaitInMainLoop(limit, err);
  if (!condition_) condition_.reset(wex_CreateCondition("inmem", "doorbell", err));
  return condition_ && Wait(condition_.get(), wex_trmu, wex_trmu, limit, err);
}

void Doorbell::Ring() {
  Notify(condition_.get());
  for (wex_Boolean* stop : stops_) wex_ExitMainLoop(stop);
}

bool Doorbell::AwaitInMainLoop(const wex_FineTime* limit, wex_Error* err) {
  wex_Boolean stop = false;
  wex_Alarm* alarm = nullptr;
  if (limit) {
    alarm = wex_CreateAlarm();
    if (!alarm) return Raise(err, kNoMemory);
    const auto time_out = [](void* cell) { wex_ExitMainLoop(static_cast<wex_Boolean*>(cell)); };
    wex_SetAlarm(alarm, *limit, time_out, &stop);
  }
  // Code run by the loop may wait here too. Nested runs return innermost first, so the pop below
  // removes this run's own flag before `stop` goes out of scope.
  stops_.push_back(&stop);
  {
    const Unlock unlock(wex_trmu);
    wex_RunMainLoop(&stop);
  }
  stops_.pop_back();
  if (alarm) wex_DestroyAlarm(alarm);
  return Succeed(err);
}

}  // namespace wex
