#include "runtime/loop/default_loop.h"

#include <atomic>

#include "runtime/fine_time.h"
#include "runtime/lock.h"
#include "runtime/loop/source_table.h"
#include "runtime/loop/test_mode.h"
#include "runtime/memory.h"
#include "runtime/text.h"
#include "runtime/trace.h"

namespace wex {
namespace {

// The loop of a toolkit, into which sources and the earliest alarm are mirrored.
struct OutsideLoop {
  bool Register(Source source, Handler handler) const {
    return (source.direction == kInput ? register_input : register_output)(source.fd, handler.proc,
                                                                           handler.rock);
  }
  bool Unregister(Source source) const {
    return (source.direction == kInput ? unregister_input : unregister_output)(source.fd);
  }

  wex_SourceRegisterer register_input;
  wex_SourceUnregisterer unregister_input;
  wex_SourceRegisterer register_output;
  wex_SourceUnregisterer unregister_output;
  wex_AlarmSetter set_alarm;
  wex_AlarmCanceller cancel_alarm;
};

constinit std::optional<OutsideLoop> outside;
constinit SourceTable sources;

// Sources.

template <Direction kDirection>
wex_Boolean Default_UnregisterSource(int fd, wex_IOHandler* proc, void** rock) {
  const Source source = {fd, kDirection};
  const bool mirrored = !outside || outside->Unregister(source);
  const std::optional<Handler> handler = sources.Remove(source);
  *proc = handler ? handler->proc : nullptr;
  *rock = handler ? handler->rock : nullptr;
  if (handler) return mirrored;
  WEX_TRACE(kTraceMainLoop, "(WEX/Default_Unregister%sSource): FD %d not in table!\n",
            source.direction_name(), fd);
  return false;
}

template <Direction kDirection>
wex_Boolean Default_RegisterSource(int fd, wex_IOHandler proc, void* rock) {
  const Source source = {fd, kDirection};
  if (sources.full()) {
    WEX_TRACE(kTraceMainLoop, "(WEX/Default_Register%sSource): table full!\n", source.direction_name());
    return false;
  }
  sources.Add(source, {proc, rock});
  if (!outside || outside->Register(source, {proc, rock})) return true;
  Default_UnregisterSource<kDirection>(fd, &proc, &rock);
  return false;
}

// Alarms.

void DefaultMXA_ExtraAlarmProc(wex_FineTime now);

// Spares a turn the mutex and the clock. While it is false the ring is empty.
constinit std::atomic<bool> alarm_pending = false;

void DefaultMXA_Invoke(wex_MXAEntry* expired) {
  const DefaultAlarm alarm = *static_cast<DefaultAlarm*>(expired);
  Unlock unlock(wex_daimu);
  alarm.proc(alarm.rock);
}

void DefaultMXA_Arm(wex_FineTime time) {
  alarm_pending.store(true, std::memory_order_relaxed);
  if (outside) outside->set_alarm(time, DefaultMXA_ExtraAlarmProc);
}

void DefaultMXA_Disarm() {
  alarm_pending.store(false, std::memory_order_relaxed);
  if (outside) outside->cancel_alarm();
}

// Under wex_daimu.
constinit wex_MXAEntry sentinel = {&sentinel, &sentinel};
constexpr wex_MXAlarm kAlarms = {&sentinel, DefaultMXA_Invoke, DefaultMXA_Arm, DefaultMXA_Disarm};

void DefaultMXA_ExtraAlarmProc(wex_FineTime now) {
  Lock lock(wex_daimu);
  wex_MXAProc(now, &kAlarms);
}

// Read from the ring itself, which is not armed again while an alarm's procedure runs a nested loop.
std::optional<wex_FineTime> NextAlarmTime() {
  if (!alarm_pending.load(std::memory_order_relaxed)) return std::nullopt;
  Lock lock(wex_daimu);
  if (sentinel.next == &sentinel) return std::nullopt;
  return sentinel.next->time;
}

wex_Alarm* Default_CreateAlarm() { return MustNew<DefaultAlarm>().release(); }

void Default_SetAlarm(wex_Alarm* handle, wex_FineTime time, wex_AlarmProc proc, void* rock) {
  auto* alarm = static_cast<DefaultAlarm*>(handle);
  Lock lock(wex_daimu);
  alarm->proc = proc;
  alarm->rock = rock;
  wex_MXASet(&kAlarms, alarm, time);
}

void Default_UnsetAlarm(wex_Alarm* handle) {
  Lock lock(wex_daimu);
  wex_MXAClear(&kAlarms, static_cast<DefaultAlarm*>(handle));
}

void Default_DestroyAlarm(wex_Alarm* handle) {
  Default_UnsetAlarm(handle);
  Delete(static_cast<DefaultAlarm*>(handle));
}

// Running.

[[gnu::noinline]] void OnWaitFailed(platform::PollResult result) {
  WEX_ASSERT(result.interrupted(),
             Format("default mainloop:select failed, errno=%d=%s", result.error.number, result.error.text())
                 .c_str());
  if (_wex_SignalCallbackHandler) {
    WEX_TRACE(kTraceMainLoop, "(WEX/Default_RunMainLoop):  Calling signal handler callback\n");
    _wex_SignalCallbackHandler.Run();
  }
}

// In place in every kind of turn, so that the common one makes no call on its way to the poll.
[[gnu::always_inline]] inline void WaitForSourcesUntested(std::optional<int64_t> time_out, wex_FineTime now) {
  const platform::PollResult result = sources.Wait(time_out, now);
  if (result.failed()) OnWaitFailed(result);
}

[[gnu::noinline]] void WaitInTestMode(std::optional<int64_t> time_out, wex_FineTime now) {
  WaitForSourcesUntested(PerturbTimeOut(time_out), now);
  FeignRandomSourceReady(sources);
}

[[gnu::noinline]] bool TimeToWaitForAlarm(wex_FineTime& now, std::optional<int64_t>& time_out) {
  const auto next = NextAlarmTime();
  if (!next) return true;
  now = wex_FineTime_Now();
  if (*next <= now) return false;
  time_out = ToMilliseconds(*next) - ToMilliseconds(now);
  return true;
}

// How long a turn's wait may last: until the next alarm, if there is one. False when alarms are due. `now` is
// read only for an alarm. Most turns have none, and learn that from the flag alone.
inline bool TimeToWait(wex_FineTime& now, std::optional<int64_t>& time_out) {
  return !alarm_pending.load(std::memory_order_relaxed) || TimeToWaitForAlarm(now, time_out);
}

// A turn's wait, in test mode or not.
[[gnu::always_inline]] inline void WaitForSources(std::optional<int64_t> time_out, wex_FineTime now,
                                                  bool testing) {
  testing ? WaitInTestMode(time_out, now) : WaitForSourcesUntested(time_out, now);
}

[[gnu::always_inline]] inline void ServeOrWait(std::optional<int64_t> time_out, wex_FineTime now,
                                               bool testing) {
  if (!sources.DispatchOne()) WaitForSources(time_out, now, testing);
}

// The first turn of a wait's run while an alarm is set, out of line so that the usual one keeps less in its
// frame. An alarm that falls due during the wait is for the run to call before any handler.
[[gnu::noinline]] FirstTurn TakeFirstTurnBeforeAlarm(size_t index) {
  wex_FineTime now = {};
  std::optional<int64_t> time_out;
  if (!TimeToWaitForAlarm(now, time_out)) return FirstTurn::kNotTaken;
  WaitForSources(time_out, now, InTestMode());
  const bool alarms_due = time_out && !TimeToWait(now, time_out);
  return !alarms_due && sources.TakeIfNext(index) ? FirstTurn::kReady : FirstTurn::kWaited;
}

void TakeTurn(bool testing) {
  // Without an alarm the wait has no time-out, known here rather than carried through memory.
  if (!alarm_pending.load(std::memory_order_relaxed)) return ServeOrWait(std::nullopt, {}, testing);
  wex_FineTime now = {};
  std::optional<int64_t> time_out;
  if (!TimeToWaitForAlarm(now, time_out)) {
    WEX_TRACE(kTraceMainLoop, "(WEX/Default_RunMainLoop):  calling alarms.\n");
    DefaultMXA_ExtraAlarmProc(now);
    return;
  }
  ServeOrWait(time_out, now, testing);
}

// The cell is atomic because a signal handler or another thread may set it. Test mode, once read, stays as
// it is.
void Default_RunMainLoop(wex_Boolean* stop) {
  const std::atomic_ref stopped(*stop);
  stopped.store(false, std::memory_order_relaxed);
  const bool testing = InTestMode();
  while (!stopped.load(std::memory_order_acquire)) TakeTurn(testing);
}

void Default_ExitMainLoop(wex_Boolean* stop) {
  std::atomic_ref(*stop).store(true, std::memory_order_release);
}

}  // namespace

std::optional<Handler> TakeOverDefaultSource(Source source, Handler handler, Readiness readiness) {
  if (outside) return std::nullopt;
  return sources.ReplaceLone(source, handler, readiness == Readiness::kKeep);
}

bool ReplaceDefaultHandler(Source source, Handler from, Handler to) {
  return !outside && sources.Replace(source, from, to);
}

// Taken in place, the first turn of a run is one that finds no alarm due and nothing left to dispatch, and
// waits, as a turn of the run would, in test mode too. The next turn would look at the alarms again and then
// call the first handler whose source is ready. A signal's callback, which runs inside the wait, may end the
// waits for a source (an interrupted call, a closed descriptor), and only a run's chain hears that.
FirstTurn TakeFirstDefaultTurnFor(Source source) {
  if (outside || _wex_SignalCallbackHandler) return FirstTurn::kNotTaken;
  const std::optional<size_t> index = sources.FindLone(source);
  if (!index || sources.ReadyLeft()) return FirstTurn::kNotTaken;
  // As in a turn of the run: without an alarm the wait has no time-out, and no alarm can fall due in it.
  if (alarm_pending.load(std::memory_order_relaxed)) return TakeFirstTurnBeforeAlarm(*index);
  WaitForSources(std::nullopt, {}, InTestMode());
  return sources.TakeIfNext(*index) ? FirstTurn::kReady : FirstTurn::kWaited;
}

constinit const wex_MainLoop kDefaultLoop = {
    .ml_run = Default_RunMainLoop,
    .ml_exit = Default_ExitMainLoop,
    .ml_register_input = Default_RegisterSource<kInput>,
    .ml_unregister_input = Default_UnregisterSource<kInput>,
    .ml_register_output = Default_RegisterSource<kOutput>,
    .ml_unregister_output = Default_UnregisterSource<kOutput>,
    .ml_create_alarm = Default_CreateAlarm,
    .ml_set_alarm = Default_SetAlarm,
    .ml_unset_alarm = Default_UnsetAlarm,
    .ml_destroy_alarm = Default_DestroyAlarm,
};

}  // namespace wex

using namespace wex;

wex_Boolean wex_AddRegisterersToDefault(wex_SourceRegisterer register_input,
                                        wex_SourceUnregisterer unregister_input,
                                        wex_SourceRegisterer register_output,
                                        wex_SourceUnregisterer unregister_output, wex_AlarmSetter set_alarm,
                                        wex_AlarmCanceller cancel_alarm) {
  WEX_ASSERT(
      register_input && unregister_input && register_output && unregister_output && set_alarm && cancel_alarm,
      "NIL extra registerer");
  if (outside) return false;
  outside = {register_input, unregister_input, register_output, unregister_output, set_alarm, cancel_alarm};
  if (const auto next = NextAlarmTime()) set_alarm(*next, DefaultMXA_ExtraAlarmProc);
  for (size_t index = 0; index < sources.size(); ++index) {
    if (!outside->Register(sources.source(index), sources.handler(index))) return false;
  }
  return true;
}
