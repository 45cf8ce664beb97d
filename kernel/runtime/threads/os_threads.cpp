// Starting threads, their per-thread value, and installing all the techniques in one call.

#include "platform/threads.h"
#include "runtime/memory.h"
#include "runtime/threads/techniques.h"

namespace wex {
namespace {

// Starts threads, keeps one value for each of them and installs the techniques. A new thread
// enters RunThread, which takes over its start record, calls the procedure and then passes the
// thread's value to the destructor. The value is thread-local, while the destructor is shared by
// all threads and chosen once.
constinit thread_local void* per_thread_value = nullptr;
constinit std::atomic<bool> destructor_chosen = false;
constinit std::atomic<wex_PerThreadDataDestructor> per_thread_destructor = nullptr;

void* GetPerThreadData() { return per_thread_value; }

void SetPerThreadData(void* value, wex_Error* err) {
  // An earlier value is overwritten without being passed to the destructor.
  per_thread_value = value;
  Succeed(err);
}

struct ThreadStart {
  void (*proc)(void* arg);
  void* arg;
};

void* RunThread(void* record) {
  // The two fields are copied out and the record is freed at the end of this statement, so it does
  // not stay allocated while `proc` runs.
  const auto [proc, arg] = *Owned<ThreadStart>(static_cast<ThreadStart*>(record));
  WEX_TRACE(kTraceThread, "WEX: (threads/run_function)(fn = %p, arg = %p) starting.\n", proc, arg);
  proc(arg);
  WEX_TRACE(kTraceThread, "WEX: (threads/run_function)(fn = %p, arg = %p) finishing.\n", proc, arg);
  // Reached only when `proc` returns.
  DestroyPerThreadData();
  return nullptr;
}

void PrintThread(void (*print)(const char* format, ...)) { print("%08x ", platform::ThreadId()); }

// In this order: installing the lock technique makes the first mutexes, and the main loop its first alarms.
wex_Error InstallTechniques() {
  wex_Error err = {};
  wex_SetWaitTech(&kOSWaitTech);
  wex_SetLockTech(&kOSLockTech, &err);
  // After a failure the main loop and the thread printer are not set.
  if (Failed(&err) || !wex_SetForkTech(wex_OSForkNewThread, &err)) return err;
  wex_SetMainLoop(&kOSMainLoop);
  wex_SetThreadPrinter(PrintThread);
  return err;
}

}  // namespace

void DestroyPerThreadData() {
  // Loaded once, so that the test and the call use the same pointer.
  const wex_PerThreadDataDestructor destructor = per_thread_destructor;
  if (per_thread_value && destructor) destructor(per_thread_value);
}

}  // namespace wex

using namespace wex;

// The static is initialised by the first call, and simultaneous callers wait for it. A failure is
// not tried again: later calls report the same error. `err` must not be null.
wex_Boolean wex_InitializeOSThreading(wex_Error* err) {
  // None of the possible failures owns anything, so each caller can have a copy.
  static const wex_Error outcome = InstallTechniques();
  *err = outcome;
  return Ok(err);
}

void wex_OSThreads_GetTech(const wex_WaitTech** wait_tech, const wex_LockTech** lock_tech,
                           const wex_MainLoop** main_loop) {
  *wait_tech = &kOSWaitTech;
  *lock_tech = &kOSLockTech;
  *main_loop = &kOSMainLoop;
}

wex_Boolean wex_OSThreads_GetPerThreadDataTech(wex_PerThreadDataDestructor destructor,
                                               wex_PerThreadDataGetter* get, wex_PerThreadDataSetter* set,
                                               wex_Error* err) {
  // exchange returns false to the first caller only, so later destructors are ignored. A null one
  // counts as a choice too.
  if (!destructor_chosen.exchange(true)) per_thread_destructor = destructor;
  *get = GetPerThreadData;
  *set = SetPerThreadData;
  return Succeed(err);
}

wex_Boolean wex_OSForkNewThread(void (*proc)(void* arg), void* arg, wex_Error* err) {
  return wex_OSForkNewThreadEx(proc, arg, nullptr, err);
}

wex_Boolean wex_OSForkNewThreadEx(void (*proc)(void* arg), void* arg, pthread_t* thread, wex_Error* err) {
  ThreadStart* start = New<ThreadStart>(err, proc, arg).release();  // the new thread's to free
  if (!start) return false;
  platform::Thread started = {};
  // Only a caller that asks for the handle gets a joinable thread, and it then has to join or
  // detach it.
  const platform::Joining joining = thread ? platform::Joining::kJoinable : platform::Joining::kDetached;
  if (const int error = platform::StartThread(RunThread, start, joining, &started)) {
    // No thread started, so the record is still this function's to free.
    Delete(start);
    WEX_TRACE(kTraceThread, "wex_OSForkNewThread: OS-dispatch(%p, %p) returns error code %d\n", proc, arg,
              error);
    return Raise(err, kInternal, internal_minor::kThreadStart);
  }
  WEX_TRACE(kTraceThread, "wex_OSForkNewThread(%p, %p) = %08x\n", proc, arg, static_cast<uint32_t>(started));
  // The new thread may already be running, so `proc` must not count on `*thread` being set.
  if (thread) *thread = started;
  return Succeed(err);
}
