// The wait technique: the calling thread blocks in the system.

#include "runtime/error.h"
#include "runtime/fine_time.h"
#include "runtime/loop/installed_loop.h"
#include "runtime/text.h"
#include "runtime/threads/techniques.h"

namespace wex {
namespace {

// Blocks the calling thread until a descriptor is ready, the wake-up descriptor has input, the
// limit passes or a signal interrupts. Both slots of the table lead to WaitForSourceInThread and
// differ only in direction. PollUntil does the waiting, and its result is then sorted into
// interruption, failure, time-out or readiness.
const char* ProcedureName(Source source) {
  return source.direction == kInput ? "wexkt_WT_read_wait" : "wexkt_WT_write_wait";
}

void TraceEvent(Source source, const char* event) {
  WEX_TRACE_THREAD(kTraceLock, "%s(%d) %s.\n", ProcedureName(source), source.fd, event);
}

void TraceReady(platform::PollEntry watch, platform::PollEntry wake_up) {
  const auto letter = [](bool truth) { return truth ? "T" : "F"; };
  WEX_TRACE_THREAD(kTraceLock,
                   watch.direction() == kInput
                       ? "wexkt_WT_read_wait(%d) got input=%s, exn=%s (aux input=%s, exn=%s).\n"
                       : "wexkt_WT_write_wait(%d) got output=%s && exn=%s (and aux input=%s, exn=%s).\n",
                   watch.fd(), letter(watch.ready()), letter(watch.exceptional()), letter(wake_up.ready()),
                   letter(wake_up.exceptional()));
}

// Does not return, so the caller goes on only with a usable result.
[[noreturn]] void FailedToWait(Source source, platform::SocketError error) {
  Fatal(Format(source.direction == kInput ? "wexkt_WT_read_wait(%d) got select failure, errno=%d=%s"
                                          : "wexkt_WT_write_wait(%d):select failed, errno=%d=%s",
               source.fd, error.number, error.text())
            .c_str());
}

// A signal ends the wait only if there is a callback to hear of it.
platform::PollResult PollUntil(std::span<platform::PollEntry> watches, const wex_FineTime* limit) {
  for (;;) {
    // The time left is worked out anew in each round, so repeats do not stretch the wait. With the
    // limit at 5000 ms, a round begun at 4200 waits 800 ms, and one begun at 4500 waits 500.
    const platform::PollResult result =
        limit ? platform::PollInThread(watches, ToMilliseconds(*limit) - ToMilliseconds(wex_FineTime_Now()))
              : platform::PollInThread(watches, std::nullopt);
    // A count of 0 before the limit is no time-out yet, so the loop polls again.
    const bool woke_early = result.count == 0 && limit && wex_FineTime_Now() < *limit;
    if (!woke_early && (!result.interrupted() || _wex_SignalCallbackHandler)) return result;
  }
}

}  // namespace

bool WaitForSourceInThread(Source source, int wake_up_fd, const wex_FineTime* limit, wex_Error* err) {
  TraceEvent(source, "entered");
  platform::PollEntry watches[] = {{source.fd, source.direction}, {wake_up_fd, kInput}};
  const platform::PollResult result = PollUntil(watches, limit);
  // Tested before failed(), so that an interruption is raised as an error and does not end in
  // FailedToWait.
  if (result.interrupted()) {
    TraceEvent(source, "interrupted");
    return Raise(err, kInterrupted);
  }
  if (result.failed()) FailedToWait(source, result.error);
  Succeed(err);
  if (result.count == 0) {
    TraceEvent(source, "timed out");
    return false;
  }
  TraceReady(watches[0], watches[1]);
  // Also true when only the wake-up descriptor is ready, so true does not prove that `source` is.
  return true;
}

namespace {

void wexkt_WT_read_wait(int fd, int wake_up_fd, wex_Boolean* ready, const wex_FineTime* limit,
                        wex_Error* err) {
  *ready = WaitForSourceInThread({fd, kInput}, wake_up_fd, limit, err);
}

void wexkt_WT_write_wait(int fd, int wake_up_fd, wex_Boolean* ready, const wex_FineTime* limit,
                         wex_Error* err) {
  *ready = WaitForSourceInThread({fd, kOutput}, wake_up_fd, limit, err);
}

}  // namespace

// Filled by position, read before write. Both functions have the same type, so a swap would still
// compile.
constinit const wex_WaitTech kOSWaitTech = {wexkt_WT_read_wait, wexkt_WT_write_wait};

}  // namespace wex
