// Waiting for descriptors of any number, and the socket pair through which one thread ends another's wait.
#pragma once

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/sockets.h"
#include "platform/system_calls.h"

namespace wex::platform {

enum Direction : uint8_t { kInput, kOutput };

// One descriptor to watch, and what the latest Poll found. A negative descriptor is never ready.
// Urgent data is not watched for: nothing reads it, so a peer could keep the wait from ever blocking.
class PollEntry {
 public:
  constexpr PollEntry() = default;
  PollEntry(int fd, Direction direction) : entry_{fd, direction == kInput ? kReadable : kWritable, 0} {}

  int fd() const { return entry_.fd; }
  Direction direction() const { return entry_.events == kReadable ? kInput : kOutput; }

  // An error or a hang-up counts as ready, since the next read or write will not block.
  bool ready() const { return entry_.revents != 0; }
  bool exceptional() const { return (entry_.revents & POLLERR) != 0; }
  bool closed() const { return (entry_.revents & POLLNVAL) != 0; }

  void MarkReady() { entry_.revents = entry_.events; }
  void ClearReady() { entry_.revents = 0; }

 private:
  static constexpr int16_t kReadable = POLLIN;
  static constexpr int16_t kWritable = POLLOUT;

  pollfd entry_ = {};
};

struct PollResult {
  int count;  // of ready entries, or -1
  SocketError error;

  bool failed() const { return count < 0; }
  bool interrupted() const { return failed() && error.fault() == SocketFault::kInterrupted; }
};

// Waits until an entry is ready. A time-out, in milliseconds, may be cut short at some weeks; a negative one
// is 0. Watching a descriptor that is not open is a failure. Inline, since it stands between every wait of a
// main loop's turn and the system. `kEntry` is the library's poll, or the direct one of system_calls.h.
template <int (*kEntry)(pollfd*, nfds_t, int) = poll>
inline PollResult Poll(std::span<PollEntry> entries, std::optional<int64_t> time_out) {
  static_assert(sizeof(PollEntry) == sizeof(pollfd), "an array of entries goes to the system as it is");
  constexpr int kForEver = -1;
  const int milliseconds = time_out ? static_cast<int>(std::clamp<int64_t>(*time_out, 0, INT_MAX)) : kForEver;
  const int count = kEntry(reinterpret_cast<pollfd*>(entries.data()), entries.size(), milliseconds);
  if (count < 0) return {-1, {errno}};
  // A closed entry counts among the ready ones, so a wait that found none has none.
  if (count > 0) {
    for (const PollEntry& entry : entries) {
      if (entry.closed()) return {-1, {EBADF}};
    }
  }
  return {count, {}};
}

// The same for a thread that blocks in the system while others run, which the library's entry would cost a
// cancellation point.
inline PollResult PollInThread(std::span<PollEntry> entries, std::optional<int64_t> time_out) {
  return Poll<system::Poll>(entries, time_out);
}

// Two connected sockets, non-blocking and close-on-exec, that are never closed.
struct SocketPair {
  int reading_end;
  int writing_end;
};
std::optional<SocketPair> OpenSocketPair();

}  // namespace wex::platform
