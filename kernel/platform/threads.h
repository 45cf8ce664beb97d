// The system's threads, with a mutex that knows its owner and a condition that is tied to no mutex.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <optional>

// The thread sanitizer is told of each Mutex, which it would otherwise take for a pair of atomics and no
// lock.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define WEX_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(WEX_TSAN)
#include <sanitizer/tsan_interface.h>
#define WEX_TSAN_MUTEX(event, ...) __tsan_mutex_##event(__VA_ARGS__)
#else
#define WEX_TSAN_MUTEX(event, ...) static_cast<void>(0)
#endif

namespace wex::platform {

using Thread = pthread_t;

enum class Joining { kJoinable, kDetached };

// Starts body(argument) on a thread that, if joinable, must be joined. A detached one is detached as it is
// made: were it detached afterwards, it could end first and count as unjoined if the process ended in
// between. Returns 0, or the system's error number.
int StartThread(void* (*body)(void*), void* argument, Joining joining, Thread* started);

// The number by which the system's tools know the calling thread.
uint32_t ThreadId();

// The calling thread, as a Mutex knows its owner, which every lock and release asks. On x86-64 the thread's
// own address, which the system keeps at the start of the thread's block, is one load away; elsewhere the
// library is asked.
inline Thread CurrentThread() {
#if defined(__x86_64__) && defined(__GLIBC__)
  Thread self;
  asm("mov %%fs:0, %0" : "=r"(self));
  return self;
#else
  return pthread_self();
#endif
}

// Not recursive. The lower-case names are those that the standard library's guards call.
//
// A word that says free, taken, or taken with others asleep on it: taking a free one and giving back one that
// nobody waits for are each one atomic step, with no call to the system's library.
class Mutex {
 public:
  constexpr Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  ~Mutex() { WEX_TSAN_MUTEX(destroy, this, 0); }

  void lock() { TakeFor(CurrentThread()); }

  void unlock() {
    owner_.store(kNobody, std::memory_order_relaxed);
    WEX_TSAN_MUTEX(pre_unlock, this, 0);
    if (state_.exchange(kFree, std::memory_order_release) == kContended) WakeOne();
    WEX_TSAN_MUTEX(post_unlock, this, 0);
  }

  // Both false, doing nothing, when the caller's hold is not as they require: taking a mutex twice would
  // never return.
  bool LockUnlessHeld() {
    const Thread self = CurrentThread();
    if (HeldBy(self)) return false;
    TakeFor(self);
    return true;
  }

  bool UnlockIfHeld() {
    if (!HeldByCaller()) return false;
    unlock();
    return true;
  }

  // Needs no ordering: only the caller ever stores, or removes, its own identity.
  bool HeldBy(Thread self) const { return owner_.load(std::memory_order_relaxed) == self; }
  bool HeldByCaller() const { return HeldBy(CurrentThread()); }

  // For a caller that knows itself, and does not hold the mutex.
  void TakeFor(Thread self) {
    WEX_TSAN_MUTEX(pre_lock, this, 0);
    uint32_t free = kFree;
    if (!state_.compare_exchange_strong(free, kTaken, std::memory_order_acquire)) TakeContended();
    WEX_TSAN_MUTEX(post_lock, this, 0, 0);
    owner_.store(self, std::memory_order_relaxed);
  }

 private:
  static constexpr Thread kNobody = 0;
  enum State : uint32_t { kFree, kTaken, kContended };

  // The kernel's critical sections are short, so a brief spin comes before going to sleep.
  void TakeContended();
  void WakeOne();

  std::atomic<uint32_t> state_ = kFree;
  std::atomic<Thread> owner_ = kNobody;
};

// Lets go of a held Mutex for a scope, and takes it again at the end.
class [[nodiscard]] Unlock {
 public:
  explicit Unlock(Mutex& mutex) : mutex_(mutex) { mutex_.unlock(); }
  Unlock(const Unlock&) = delete;
  Unlock& operator=(const Unlock&) = delete;
  ~Unlock() { mutex_.lock(); }

 private:
  Mutex& mutex_;
};

// A waiter enrols, lets go of whichever mutexes it holds, and then waits: no notification that follows the
// enrolment is lost, whatever its sender holds.
class Condition {
 public:
  using Ticket = uint32_t;

  constexpr Condition() = default;
  Condition(const Condition&) = delete;
  Condition& operator=(const Condition&) = delete;
  // Sees the last waiters out, so that a condition may be destroyed straight after its notification.
  ~Condition();

  [[nodiscard]] Ticket Enrol() {
    ++waiters_;
    const Ticket ticket = notifications_;
    awaited_ = true;  // only now, so that whoever clears it is bound to end this ticket's wait
    return ticket;
  }

  // Ends the enrolment. False when `deadline`, in the milliseconds of the wall clock, came first.
  bool Wait(Ticket ticket, std::optional<int64_t> deadline);

  void NotifyAll() {
    if (awaited_ && awaited_.exchange(false)) WakeWaiters();
  }

 private:
  void WakeWaiters();

  std::atomic<uint32_t> waiters_ = 0;
  // Someone has enrolled since the last notification. Waiters that are on their way out need no other.
  std::atomic<bool> awaited_ = false;
  std::atomic<Ticket> notifications_ = 0;  // the word that waiters sleep on
};

}  // namespace wex::platform
