#include "platform/threads.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>

namespace wex::platform {
namespace {

timespec ToTimespec(int64_t milliseconds) {
  constexpr int64_t kMillisecondsPerSecond = 1000;
  constexpr int64_t kNanosecondsPerMillisecond = 1'000'000;
  return {milliseconds / kMillisecondsPerSecond,
          milliseconds % kMillisecondsPerSecond * kNanosecondsPerMillisecond};
}

// Sleeps if `word` still holds `value`, and may wake for no reason. False once the deadline has passed.
bool SleepOn(std::atomic<uint32_t>& word, uint32_t value, const timespec* deadline) {
  return syscall(SYS_futex, &word, FUTEX_WAIT_BITSET_PRIVATE | FUTEX_CLOCK_REALTIME, value, deadline, nullptr,
                 FUTEX_BITSET_MATCH_ANY) == 0 ||
         errno == EAGAIN || errno == EINTR;
}

}  // namespace

int StartThread(void* (*body)(void*), void* argument, Joining joining, Thread* started) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  if (joining == Joining::kDetached) pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  const int error = pthread_create(started, &attributes, body, argument);
  pthread_attr_destroy(&attributes);
  return error;
}

uint32_t ThreadId() { return gettid(); }

void Mutex::TakeContended() {
  constexpr int kSpins = 100;
  for (int spin = 0; spin < kSpins; ++spin) {
#if defined(__x86_64__)
    __builtin_ia32_pause();
#endif
    uint32_t free = kFree;
    if (state_.load(std::memory_order_relaxed) == kFree &&
        state_.compare_exchange_weak(free, kTaken, std::memory_order_acquire))
      return;
  }
  // Whoever gives it back after this wakes a sleeper, which marks it contended again as it takes it.
  while (state_.exchange(kContended, std::memory_order_acquire) != kFree)
    SleepOn(state_, kContended, nullptr);
}

void Mutex::WakeOne() { syscall(SYS_futex, &state_, FUTEX_WAKE_PRIVATE, 1); }

Condition::~Condition() {
  NotifyAll();
  while (waiters_ != 0) sched_yield();
}

bool Condition::Wait(Ticket ticket, std::optional<int64_t> deadline) {
  const timespec limit = ToTimespec(deadline.value_or(0));
  bool in_time = true;
  while (in_time && notifications_ == ticket) {
    in_time = SleepOn(notifications_, ticket, deadline ? &limit : nullptr);
  }
  --waiters_;  // From here on the condition may be gone.
  return in_time;
}

void Condition::WakeWaiters() {
  ++notifications_;
  syscall(SYS_futex, &notifications_, FUTEX_WAKE_PRIVATE, INT_MAX);
}

}  // namespace wex::platform
