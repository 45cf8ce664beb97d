// The main loop of a threaded program, which has alarms only. Each is a thread of its own, so one whose
// procedure blocks holds up no other.

#include <cinttypes>
#include <mutex>

#include "platform/threads.h"
#include "runtime/fine_time.h"
#include "runtime/loop/installed_loop.h"
#include "runtime/memory.h"
#include "runtime/threads/techniques.h"

namespace wex {
namespace {

struct Setting {
  wex_FineTime time;
  wex_AlarmProc proc;
  void* rock;
};

// Owned by its thread, which frees it once it is no longer going.
struct ThreadAlarm : wex_Alarm {
  platform::Mutex mutex;  // guards the rest, and is not held while the procedure runs
  platform::Condition changed;
  std::optional<Setting> setting;
  bool going = true;
};

// The steps of the alarm's thread, each entered and left holding the alarm's mutex.

// False when the deadline came before a change.
bool AwaitChange(ThreadAlarm& alarm, std::optional<int64_t> deadline) {
  const platform::Condition::Ticket ticket = alarm.changed.Enrol();
  const platform::Unlock unlock(alarm.mutex);
  return alarm.changed.Wait(ticket, deadline);
}

void Fire(ThreadAlarm& alarm) {
  const Setting setting = *std::exchange(alarm.setting, std::nullopt);
  {
    const platform::Unlock unlock(alarm.mutex);
    WEX_TRACE_THREAD(kTraceTiming, "wexkt_ML_run_alarm(%p): firing!\n", &alarm);
    setting.proc(setting.rock);
  }
  WEX_TRACE_THREAD(kTraceTiming, "wexkt_ML_run_alarm(%p): mutex re-locked.\n", &alarm);
}

// A wait that times out never fires the alarm itself: the setting may have changed just as it ended.
void FireOrWait(ThreadAlarm& alarm) {
  if (!alarm.setting) {
    WEX_TRACE_THREAD(kTraceTiming, "wexkt_ML_run_alarm(%p): waiting for alarm to be set.\n", &alarm);
    AwaitChange(alarm, std::nullopt);
    return;
  }
  const int64_t deadline = ToMilliseconds(alarm.setting->time);
  const int64_t remaining = deadline - ToMilliseconds(wex_FineTime_Now());
  if (remaining <= 0) return Fire(alarm);
  WEX_TRACE_THREAD(kTraceTiming, "wexkt_ML_run_alarm(%p): waiting for (%" PRId64 ") milliseconds.\n", &alarm,
                   remaining);
  if (AwaitChange(alarm, deadline)) {
    WEX_TRACE_THREAD(kTraceTiming, "wexkt_ML_run_alarm(%p): woken early; rethinking.\n", &alarm);
  }
}

void* wexkt_ML_run_alarm(void* record) {
  const Owned<ThreadAlarm> alarm(static_cast<ThreadAlarm*>(record));
  WEX_TRACE_THREAD(kTraceTiming, "wexkt_ML_run_alarm(%p): started.\n", alarm.get());
  {
    const std::lock_guard lock(alarm->mutex);
    while (alarm->going) FireOrWait(*alarm);
  }
  DestroyPerThreadData();
  return nullptr;
}

wex_Alarm* wexkt_ML_create_alarm() {
  LocalError err;
  Owned<ThreadAlarm> alarm = New<ThreadAlarm>(&err);
  if (!alarm) {
    WEX_TRACE_THREAD(kTraceTiming, "wexkt_ML_create_alarm:  can't allocate space for alarm\n");
    return nullptr;
  }
  platform::Thread thread = {};
  if (const int error =
          platform::StartThread(wexkt_ML_run_alarm, alarm.get(), platform::Joining::kDetached, &thread)) {
    WEX_TRACE_THREAD(kTraceTiming, "wexkt_ML_create_alarm:  couldn't spawn a new thread (errno %d)\n", error);
    return nullptr;
  }
  WEX_TRACE_THREAD(kTraceTiming, "wexkt_ML_create_alarm:  new alarm %p\n", alarm.get());
  return alarm.release();
}

// How one of the operations on an alarm appears in traces and assertions.
struct Operation {
  const char* name;
  const char* misuse;
  const char* done = "cond. signalled and mutex unlocked";
};

void Change(wex_Alarm* handle, Operation operation, std::optional<Setting> setting, bool going) {
  auto* alarm = static_cast<ThreadAlarm*>(handle);
  WEX_TRACE_THREAD(kTraceTiming, "%s(%p): called.\n", operation.name, handle);
  {
    const std::lock_guard lock(alarm->mutex);
    WEX_ASSERT(alarm->going, operation.misuse);
    WEX_TRACE_THREAD(kTraceTiming, "%s(%p): mutex locked.\n", operation.name, handle);
    alarm->setting = setting;
    alarm->going = going;
    alarm->changed.NotifyAll();
  }
  WEX_TRACE_THREAD(kTraceTiming, "%s(%p): %s.\n", operation.name, handle, operation.done);
}

void wexkt_ML_set_alarm(wex_Alarm* alarm, wex_FineTime time, wex_AlarmProc proc, void* rock) {
  Change(alarm, {__func__, "wexkt_ML_set_alarm vs. going 1", "signalled and unlocked"},
         Setting{time, proc, rock}, /*going=*/true);
}

void wexkt_ML_unset_alarm(wex_Alarm* alarm) {
  Change(alarm, {__func__, "wexkt_ML_unset_alarm vs. going 1"}, std::nullopt, /*going=*/true);
}

void wexkt_ML_destroy_alarm(wex_Alarm* alarm) {
  Change(alarm, {__func__, "wexkt_ML_destroy_alarm vs. going 1"}, std::nullopt, /*going=*/false);
}

}  // namespace

constinit const wex_MainLoop kOSMainLoop = {
    .ml_create_alarm = wexkt_ML_create_alarm,
    .ml_set_alarm = wexkt_ML_set_alarm,
    .ml_unset_alarm = wexkt_ML_unset_alarm,
    .ml_destroy_alarm = wexkt_ML_destroy_alarm,
};

}  // namespace wex
