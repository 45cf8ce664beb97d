// The wait technique over the host's two waits, and the looks at a socket that a host can build those from.
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>

#include "errors.h"
#include "fixnum.h"
#include "milliseconds.h"

namespace wex::lisp {
namespace {

constexpr uint32_t kNoLimit = 0;

constinit wexfranz_ReadWait host_read_wait = nullptr;
constinit wexfranz_WriteWait host_write_wait = nullptr;

int64_t Now() { return InMilliseconds(wex_FineTime_Now()); }

// From 0 to the most that poll takes.
int MillisecondsUntil(int64_t time) {
  return static_cast<int>(std::clamp<int64_t>(time - Now(), 0, INT_MAX));
}

// A limit that has passed must not be taken for none.
uint32_t HostLimit(const wex_FineTime* limit) {
  return limit ? std::max(MillisecondsUntil(InMilliseconds(*limit)), 1) : kNoLimit;
}

// A signal does not end the wait: a Lisp system sends its threads one at every garbage collection.
bool BecomesReady(int fd, short events, std::optional<int64_t> limit) {
  constexpr int kForEver = -1;
  if (fd < 0) return false;
  pollfd watched = {fd, events, 0};
  while (poll(&watched, 1, limit ? MillisecondsUntil(*limit) : kForEver) < 0) {
    if (errno != EINTR) return false;
  }
  return (watched.revents & (events | POLLERR | POLLHUP)) != 0;
}

void franz_read_wait(int fd, int wake_up_fd, wex_Boolean* ready, const wex_FineTime* limit, wex_Error* err) {
  *ready = host_read_wait && IsTrue(host_read_wait(fd, HostLimit(limit), wake_up_fd));
  Succeed(err);
}

void franz_write_wait(int fd, int /*wake_up_fd*/, wex_Boolean* ready, const wex_FineTime* limit,
                      wex_Error* err) {
  *ready = wexfranz_OutputPossibleP(fd) || (host_write_wait && IsTrue(host_write_wait(fd, HostLimit(limit))));
  Succeed(err);
}

constexpr wex_WaitTech franz_wait_tech = {franz_read_wait, franz_write_wait};

}  // namespace
}  // namespace wex::lisp

using namespace wex::lisp;

void wexfranz_SetWaitTech(wexfranz_ReadWait read_wait, wexfranz_WriteWait write_wait) {
  host_read_wait = read_wait;
  host_write_wait = write_wait;
  wex_SetWaitTech(&franz_wait_tech);
}

wex_Boolean wexfranz_OutputPossibleP(int fd) { return BecomesReady(fd, POLLOUT | POLLPRI, Now()); }

wex_Boolean wexfranz_WaitForInput(int fd, uint32_t milliseconds) {
  if (milliseconds == kNoLimit) return BecomesReady(fd, POLLIN, std::nullopt);
  return BecomesReady(fd, POLLIN, Now() + milliseconds);
}
