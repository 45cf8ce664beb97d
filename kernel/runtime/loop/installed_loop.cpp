// Installing a main loop, and passing each operation on to it.

#include "runtime/loop/installed_loop.h"

#include <array>
#include <atomic>

#include "runtime/fast_roads.h"
#include "runtime/fine_time.h"
#include "runtime/lock.h"
#include "runtime/loop/default_loop.h"
#include "runtime/trace.h"

namespace wex {
namespace {

// The default loop's kernel alarms are static, so that a program that installs nothing sets nothing up.
constinit std::array<DefaultAlarm, kKernelAlarmCount> static_alarms = {};

// Settled at start-up.
constinit const wex_MainLoop* installed = &kDefaultLoop;
// Each slot starts at the static alarm of the same index, seen through its wex_Alarm base, so
// SetKernelAlarm needs no creation step until wex_SetMainLoop refills the slots.
constinit std::array<wex_Alarm*, kKernelAlarmCount> kernel_alarms = [] {
  std::array<wex_Alarm*, kKernelAlarmCount> alarms = {};
  for (size_t i = 0; i < alarms.size(); ++i) alarms[i] = &static_alarms[i];
  return alarms;
}();
// Turns true at the first call of Loop() and is not set back, which is how wex_SetMainLoop knows
// that an operation has already reached a loop.
constinit std::atomic<bool> in_use = false;

// The loop, which from now on cannot be replaced.
const wex_MainLoop& Loop() {
  if (!in_use.load(std::memory_order_relaxed)) in_use = true;
  return *installed;
}

// Whether the nested waits' fast roads apply.
bool LoopInPlace() { return installed == &kDefaultLoop && FastRoadsOpen(); }

}  // namespace

constinit SignalCallback _wex_SignalCallbackHandler = {};

bool RegisterWithLoop(Source source, Handler handler) {
  _wex_InitDebugging();
  WEX_TRACE(kTraceMainLoop, "wex_Register%sSource (%d, %p(%p))\n", source.direction_name(), source.fd,
            handler.proc, handler.rock);
  const bool input = source.direction == kInput;
  // Even looking up the slot goes through Loop(), so a first registration settles the choice of
  // loop. A loop may leave the slot null, which the assertion below catches.
  const auto slot = input ? Loop().ml_register_input : Loop().ml_register_output;
  WEX_ASSERT(slot,
             input ? "RegisterInputSource in threaded runtime" : "RegisterOutputSource in threaded runtime");
  return slot(source.fd, handler.proc, handler.rock);
}

std::optional<Handler> UnregisterFromLoop(Source source) {
  WEX_TRACE(kTraceMainLoop, "wex_Unregister%sSource (%d)\n", source.direction_name(), source.fd);
  const auto slot = source.direction == kInput ? Loop().ml_unregister_input : Loop().ml_unregister_output;
  Handler handler = {};
  // A null slot counts as nothing registered. WaitInNewChain, which removes handlers until none is
  // left, needs the empty result to end its loop.
  if (!slot || !slot(source.fd, &handler.proc, &handler.rock)) return std::nullopt;
  return handler;
}

// An installed loop knows no changes but registrations and removals, which the traces show.
std::optional<Handler> TakeOverInPlace(Source source, Handler handler, Readiness readiness) {
  if (!LoopInPlace()) return std::nullopt;
  return TakeOverDefaultSource(source, handler, readiness);
}

bool ReplaceInPlace(Source source, Handler from, Handler to) {
  return LoopInPlace() && ReplaceDefaultHandler(source, from, to);
}

// A first turn in place needs a registered source, whose registration settled the loop.
FirstTurn TakeFirstTurnInPlace(Source source) {
  if (!LoopInPlace()) return FirstTurn::kNotTaken;
  return TakeFirstDefaultTurnFor(source);
}

void SetKernelAlarm(KernelAlarm alarm, wex_FineTime time, wex_AlarmProc proc) {
  // This too passes through Loop(): a wex_DoSoon before wex_SetMainLoop sets the deferred-work
  // alarm, which marks the loop as in use, and the later call then fails its assertion.
  wex_SetAlarm(kernel_alarms[alarm], time, proc, nullptr);
}

void UnsetKernelAlarm(KernelAlarm alarm) { wex_UnsetAlarm(kernel_alarms[alarm]); }

void ExpireEntries(const wex_MXAlarm& ring, wex_Mutex* const* mutex) {
  std::optional<Lock> lock;
  // Where there is a mutex, it is held until the function returns, so the ring's invoke procedure
  // runs and the ring is rearmed under it.
  if (mutex) lock.emplace(*mutex);
  wex_MXAProc(wex_FineTime_Now(), &ring);
}

}  // namespace wex

using namespace wex;

void wex_SetMainLoop(const wex_MainLoop* loop) {
  _wex_InitDebugging();
  WEX_TRACE(kTraceMainLoop, "wex_SetMainLoop:  theMainLoop = %p, ml = %p, mlPhase = %d\n", installed, loop,
            in_use.load());
  WEX_ASSERT(loop, "setting NIL MainLoop");
  WEX_ASSERT(!in_use, "MainLoop already set");
  installed = loop;
  // This must follow the assignment, since wex_CreateAlarm() asks the installed loop; any earlier,
  // the slots would get alarms of the old one. It also marks the loop as in use, so a second
  // wex_SetMainLoop fails.
  for (wex_Alarm*& alarm : kernel_alarms) alarm = wex_CreateAlarm();
}

void wex_RunMainLoop(wex_Boolean* stop) {
  WEX_TRACE(kTraceMainLoop, "wex_RunMainLoop(%p): start\n", stop);
  Loop().ml_run(stop);
  WEX_TRACE(kTraceMainLoop, "wex_RunMainLoop(%p): finish\n", stop);
}

void wex_ExitMainLoop(wex_Boolean* stop) {
  WEX_TRACE(kTraceMainLoop, "wex_ExitMainLoop(%p)\n", stop);
  Loop().ml_exit(stop);
}

// Creating an alarm settles the loop, so later calls that set, unset or destroy it reach the loop
// that made it.
wex_Alarm* wex_CreateAlarm() { return Loop().ml_create_alarm(); }

void wex_SetAlarm(wex_Alarm* alarm, wex_FineTime time, wex_AlarmProc proc, void* rock) {
  Loop().ml_set_alarm(alarm, time, proc, rock);
}

void wex_UnsetAlarm(wex_Alarm* alarm) { Loop().ml_unset_alarm(alarm); }

void wex_DestroyAlarm(wex_Alarm* alarm) { Loop().ml_destroy_alarm(alarm); }

wex_Boolean wex_SetSignalCallbackHandler(wex_SignalCallbackHandler handler, void* rock,
                                         wex_SignalCallbackHandler* old_handler, void** old_rock,
                                         wex_Error* err) {
  // Handler and rock change as a pair, and a caller that keeps both old values can put them back
  // later. Either output may be null.
  const SignalCallback old = std::exchange(_wex_SignalCallbackHandler, {handler, rock});
  if (old_handler) *old_handler = old.handler;
  if (old_rock) *old_rock = old.rock;
  return Succeed(err);
}
