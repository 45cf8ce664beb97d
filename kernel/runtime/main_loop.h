// The kernel's own use of the installed main loop: its eight alarms, the rings of timed entries that share
// them, and the signal callback.
#pragma once

#include <wex/locks.h>
#include <wex/main_loop.h>

#include <type_traits>

namespace wex {

enum KernelAlarm : uint32_t {
  kGcTimeOutAlarm,
  kGcPingAlarm,
  kNestedWaitAlarm,
  kReplyTimeOutAlarm,  // made with the others, and never set
  kLingerAlarm,        // sockets that close in stages
  kDeferredWorkAlarm,
  kConditionTimeOutAlarm,
  kShortageAlarm,  // ports that rest while the system has no descriptor to accept with
  kKernelAlarmCount,
};

void SetKernelAlarm(KernelAlarm alarm, wex_FineTime time, wex_AlarmProc proc);
void UnsetKernelAlarm(KernelAlarm alarm);

// Invokes the entries that are due now, under `*mutex` if there is one.
void ExpireEntries(const wex_MXAlarm& ring, wex_Mutex* const* mutex);

// A ring of timed entries over kernel alarm `kAlarm`. An `Entry` derives from wex_MXAEntry, zeroed at first.
// Set and Clear are called holding `*kMutex`, and `kExpire` runs under it with the entry already off the
// ring. A ring that only a single-threaded program uses has a null `kMutex`.
//
//   struct Deadline : wex_MXAEntry { wex_Object* object; };
//   void GiveUp(Deadline& deadline);
//   using Deadlines = TimerRing<Deadline, kGcTimeOutAlarm, &wex_cmu, GiveUp>;
//   Deadlines::Set(deadline, limit);
template <class Entry, KernelAlarm kAlarm, wex_Mutex* const* kMutex, void (*kExpire)(Entry&)>
class TimerRing {
 public:
  static void Set(Entry& entry, wex_FineTime time) { wex_MXASet(&kRing, &entry, time); }
  static void Clear(Entry& entry) { wex_MXAClear(&kRing, &entry); }

 private:
  static_assert(std::is_base_of_v<wex_MXAEntry, Entry>);

  static void Invoke(wex_MXAEntry* entry) { kExpire(static_cast<Entry&>(*entry)); }
  static void Fire(void* /*rock*/) { ExpireEntries(kRing, kMutex); }
  static void Arm(wex_FineTime time) { SetKernelAlarm(kAlarm, time, Fire); }
  static void Disarm() { UnsetKernelAlarm(kAlarm); }

  static inline constinit wex_MXAEntry sentinel_ = {&TimerRing::sentinel_, &TimerRing::sentinel_};
  static constexpr wex_MXAlarm kRing = {&sentinel_, Invoke, Arm, Disarm};
};

// Who hears of a signal that interrupts a wait: `if (_wex_SignalCallbackHandler) ...Run()`.
struct SignalCallback {
  explicit operator bool() const { return handler != nullptr; }
  void Run() const { handler(rock); }

  wex_SignalCallbackHandler handler;
  void* rock;
};
extern SignalCallback _wex_SignalCallbackHandler;

// A source handler that runs the wex_Closure given as its rock.
void _wex_InvokeInputHandler(int fd, void* closure);

}  // namespace wex
