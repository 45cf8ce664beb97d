// The techniques over the operating system's threads, and what their files share.
#pragma once

#include <wex/os_threads.h>

#include "platform/threads.h"
#include "runtime/trace.h"

namespace wex {

extern const wex_LockTech kOSLockTech;
// What a mutex of kOSLockTech's making is first of all.
inline platform::Mutex& AsOSMutex(wex_Mutex* handle) { return *reinterpret_cast<platform::Mutex*>(handle); }
inline platform::Condition& AsOSCondition(wex_Condition* handle) {
  return *reinterpret_cast<platform::Condition*>(handle);
}
extern const wex_WaitTech kOSWaitTech;
struct Source;
// What kOSWaitTech's two slots do: false after a time-out, with success.
bool WaitForSourceInThread(Source source, int wake_up_fd, const wex_FineTime* limit, wex_Error* err);
extern const wex_MainLoop kOSMainLoop;

// Hands the calling thread's value to the runtime's destructor: the last act of each thread started here.
void DestroyPerThreadData();

}  // namespace wex

// A trace that needs the THREAD flag as well as its own.
#define WEX_TRACE_THREAD(flag, ...) \
  (::wex::TracingAll(::wex::kTraceThread | (flag)) ? wex_DebugPrintf(__VA_ARGS__) : void())
