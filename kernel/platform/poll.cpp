#include "platform/poll.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace wex::platform {

static_assert(sizeof(PollEntry) == sizeof(pollfd), "an array of entries goes to the system as it is");

PollResult Poll(std::span<PollEntry> entries, std::optional<int64_t> time_out) {
  constexpr int kForEver = -1;
  const int milliseconds = time_out ? static_cast<int>(std::clamp<int64_t>(*time_out, 0, INT_MAX)) : kForEver;
  const int count = poll(reinterpret_cast<pollfd*>(entries.data()), entries.size(), milliseconds);
  if (count < 0) return {-1, {errno}};
  // A closed entry counts among the ready ones, so a wait that found none has none.
  if (count > 0) {
    for (const PollEntry& entry : entries) {
      if (entry.closed()) return {-1, {EBADF}};
    }
  }
  return {count, {}};
}

std::optional<SocketPair> OpenSocketPair() {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0) return std::nullopt;
  return SocketPair{ends[0], ends[1]};
}

}  // namespace wex::platform
