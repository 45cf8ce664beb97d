/*
 * Ends a thread's waits at a deadline of its own. InstallThreading keeps the system's wait
 * procedures in system_waits and gives the kernel wrappers around them, which go through
 * KeepToLimit. A CallTimeLimit sets the thread-local deadline that the wrappers read, so threads
 * do not disturb each other's, while the length of the limit is one number for the whole program.
 */
#include "names/wexc32/time_limit.h"

#include <unistd.h>
#include <wex/os_threads.h>

#include <atomic>

#include "names/wexc32/kernel.h"

namespace wex::c32 {
namespace {

constinit std::atomic<int64_t> limit_milliseconds = 0;
constinit thread_local bool limited = false;
constinit thread_local wex_FineTime deadline = {};
constinit const wex_WaitTech* system_waits = nullptr;

bool Before(const wex_FineTime& a, const wex_FineTime& b) { return wex_FineTime_Cmp(a, b) < 0; }

// The kernel's wait, ended at the thread's deadline if that comes first.
void KeepToLimit(wex_WaitProc wait, int fd, int wake_up_fd, wex_Boolean* ready, const wex_FineTime* limit,
                 wex_Error* err) {
  // With the deadline at 5 s and the kernel's limit at 8 s, the wait ends at 5 s and an unready
  // end becomes a failure. With the kernel's limit at 3 s, that one is passed on, and an unready
  // end is left for the kernel to judge.
  const bool sooner = limited && (!limit || Before(deadline, *limit));
  wait(fd, wake_up_fd, ready, sooner ? &deadline : limit, err);
  // Only a limit that has passed makes a wait end unready.
  if (sooner && !*ready && err->type == wex_ET_success) {
    Raise(err, wex_ET_comm_failure, minor::kNoAnswerInTime);
  }
}

void ReadWait(int fd, int wake_up_fd, wex_Boolean* ready, const wex_FineTime* limit, wex_Error* err) {
  KeepToLimit(system_waits->wt_read_wait, fd, wake_up_fd, ready, limit, err);
}

void WriteWait(int fd, int wake_up_fd, wex_Boolean* ready, const wex_FineTime* limit, wex_Error* err) {
  KeepToLimit(system_waits->wt_write_wait, fd, wake_up_fd, ready, limit, err);
}

constexpr wex_WaitTech kLimitedWaits = {ReadWait, WriteWait};

void PrintThread(void (*print)(const char* format, ...)) { print("%08x ", static_cast<uint32_t>(gettid())); }

}  // namespace

// In the order of wex_InitializeOSThreading: the lock technique makes the first mutexes, and the main loop
// its first alarms.
bool InstallThreading(wex_Error* err) {
  const wex_LockTech* locks = nullptr;
  const wex_MainLoop* loop = nullptr;
  // Fills system_waits, which the wrappers read, before they are put in place.
  wex_OSThreads_GetTech(&system_waits, &locks, &loop);
  wex_SetWaitTech(&kLimitedWaits);
  wex_SetLockTech(locks, err);
  if (err->type != wex_ET_success || !wex_SetForkTech(wex_OSForkNewThread, err)) return false;
  wex_SetMainLoop(loop);
  wex_SetThreadPrinter(PrintThread);
  return true;
}

void SetCallTimeLimit(Duration limit) { limit_milliseconds = limit.count(); }

CallTimeLimit::CallTimeLimit() {
  const int64_t milliseconds = limit_milliseconds;
  limited = milliseconds > 0;
  if (!limited) return;
  const wex_FineTime length = {static_cast<int32_t>(milliseconds / wex_FineTimeRate),
                               static_cast<uint32_t>(milliseconds % wex_FineTimeRate)};
  deadline = wex_FineTime_Add(wex_FineTime_Now(), length);
}

// Clears the flag and does not restore an outer limit, so a thread should have one of these at a
// time.
CallTimeLimit::~CallTimeLimit() { limited = false; }

}  // namespace wex::c32
