/*
 * Supplies the locks, alarms, waits and threads that the kernel asks of its host, built on the C++
 * library and poll. StartHost installs these functions before it starts the runtime, and from then
 * on the kernel calls them with handles that they made themselves. The locks and the alarm
 * generations live in one registry under one mutex, while host_log counts what the tests want to
 * see. Alarms and forks run on threads of their own and enter the kernel again through its
 * wexfranz_Call functions.
 */
#include "lisp/host.h"

#include <poll.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "support/must.h"
#include "support/runtime.h"

namespace wex::test {
namespace {

// Serves as a mutex or as a condition.
struct HostLock {
  std::mutex mutex;
  // Atomic, because Hold may read it in a thread that does not own the mutex.
  std::atomic<std::thread::id> holder;
  std::condition_variable notified;
};

// The handles are negative, so that a shift which loses the sign is caught.
HostLock& LockOf(intptr_t handle) { return *reinterpret_cast<HostLock*>(-handle); }

// A leak checker cannot follow such a handle.
struct Registry {
  std::mutex mutex;
  std::map<intptr_t, HostLock*> locks;
  std::map<wex_Alarm*, uint64_t> alarm_generations;
};

Registry& TheRegistry() {
  // Never destroyed, so an alarm thread that wakes during exit still finds it.
  static auto* registry = new Registry;
  return *registry;
}

wexfranz_Fixnum CreateLock(const char* /*kind*/, const char* /*name*/) {
  auto* lock = new HostLock;
  const intptr_t handle = -reinterpret_cast<intptr_t>(lock);
  const std::lock_guard guard(TheRegistry().mutex);
  TheRegistry().locks[handle] = lock;
  ++host_log.locks;
  return Fixnum(handle);
}

void DestroyLock(intptr_t handle) {
  const std::lock_guard guard(TheRegistry().mutex);
  // The handle must come from CreateLock and still exist, since mapped() needs a node.
  delete TheRegistry().locks.extract(handle).mapped();
  --host_log.locks;
}

void Acquire(intptr_t mutex) {
  LockOf(mutex).mutex.lock();
  LockOf(mutex).holder = std::this_thread::get_id();
}

void Hold(intptr_t mutex) { Require(LockOf(mutex).holder == std::this_thread::get_id(), "mutex not held"); }

void Release(intptr_t mutex) {
  Hold(mutex);
  // Cleared before the unlock; afterwards it could wipe out the id of the next holder.
  LockOf(mutex).holder = std::thread::id();
  LockOf(mutex).mutex.unlock();
}

void Notify(intptr_t condition) {
  // Taking the condition's own mutex keeps a notice from falling between Wait's releases and its
  // sleep, where it would be lost.
  const std::lock_guard guard(LockOf(condition).mutex);
  LockOf(condition).notified.notify_all();
}

void Wait(intptr_t condition, intptr_t mutex, intptr_t second_mutex) {
  {
    // Locked before the caller's mutexes are released, and given up only by the sleep itself.
    // There is no predicate, so Wait may also return without a notice.
    std::unique_lock guard(LockOf(condition).mutex);
    Release(mutex);
    if (second_mutex != mutex) Release(second_mutex);
    LockOf(condition).notified.wait(guard);
  }
  // The block above has let go of the condition's mutex by now. Still holding it here could
  // deadlock with a thread that notifies while it owns one of these mutexes.
  if (second_mutex != mutex) Acquire(second_mutex);
  Acquire(mutex);
}

wexfranz_Fixnum CreateAlarm() {
  static std::atomic<uintptr_t> count = 0;
  return Fixnum(++count);
}

// Setting or unsetting an alarm begins a new generation, and only the latest may fire.
uint64_t Generation(wex_Alarm* alarm, uint64_t step) {
  // A step of 0 only reads. Setting a new alarm gives 1 and unsetting it gives 2, so the thread
  // that remembers 1 does not fire.
  const std::lock_guard guard(TheRegistry().mutex);
  return TheRegistry().alarm_generations[alarm] += step;
}

void UnsetAlarm(wex_Alarm* alarm) { Generation(alarm, 1); }

void SetAlarm(wex_Alarm* alarm, int32_t seconds, uint32_t milliseconds, wex_AlarmProc procedure, void* rock) {
  // The time is absolute, counted from the epoch of the system clock.
  const std::chrono::system_clock::time_point time(std::chrono::seconds(seconds) +
                                                   std::chrono::milliseconds(milliseconds));
  // The generation is taken in the calling thread, so an unset that follows is sure to come later.
  Spawn([=, generation = Generation(alarm, 1)] {
    std::this_thread::sleep_until(time);
    if (Generation(alarm, 0) == generation) wexfranz_CallAlarmClosure(procedure, rock);
  });
}

wexfranz_Fixnum Poll(int fd, short events, uint32_t milliseconds, int wake_up_fd) {
  // poll skips a negative descriptor, which is how WriteWait does without a wake-up.
  pollfd watched[] = {{fd, events, 0}, {wake_up_fd, POLLIN, 0}};
  // A limit of 0 means none, which poll writes as -1. Anything but a timeout counts as true, an
  // interrupted poll too.
  return Fixnum(poll(watched, 2, milliseconds == 0 ? -1 : static_cast<int>(milliseconds)) != 0);
}

wexfranz_Fixnum ReadWait(int fd, uint32_t milliseconds, int wake_up_fd) {
  if (milliseconds != 0) host_log.read_limit = milliseconds;
  ++host_log.reading;
  const wexfranz_Fixnum ready = Poll(fd, POLLIN, milliseconds, wake_up_fd);
  --host_log.reading;
  return ready;
}

wexfranz_Fixnum WriteWait(int fd, uint32_t milliseconds) {
  ++host_log.write_waits;
  return Poll(fd, POLLOUT, milliseconds, -1);
}

wexfranz_Fixnum Fork(wexfranz_ThreadProc procedure, void* argument) {
  Spawn([=] { wexfranz_CallThreadProc(procedure, argument); });
  return Fixnum(true);
}

}  // namespace

void StartHost() {
  // The same functions create and destroy both kinds, as a HostLock can serve as either.
  wexfranz_SetLockTech(CreateLock, Acquire, Hold, Release, DestroyLock, CreateLock, Notify, DestroyLock, Wait,
                       Must());
  wexfranz_SetAlarms(CreateAlarm, SetAlarm, UnsetAlarm);
  wexfranz_SetWaitTech(ReadWait, WriteWait);
  wexfranz_SetForkProc(Fork);
  StartRuntime(Threading::kSingle);  // which installs no techniques of its own
}

std::string TakeText(char* text) {
  // The copy must be made before the text is freed; a null text reads "NULL".
  std::string copy = text ? text : "NULL";
  wexlisp_FreeCStruct(text);
  return copy;
}

}  // namespace wex::test
