#include "transports/tcp/tcp_linger.h"

#include <wex/locks.h>

#include <algorithm>

#include "runtime/fine_time.h"
#include "runtime/lock.h"
#include "runtime/main_loop.h"

namespace wex {
namespace {

// Long enough for a client to read a reply and close; short enough that a peer that never closes holds a
// descriptor only briefly.
constexpr int64_t kLongestLinger = 2000;  // milliseconds
constexpr int64_t kBetweenLooks = 20;     // milliseconds
constexpr uint64_t kMostDropped = uint64_t{4} << 20;
// They hold descriptors outside the budget.
constexpr size_t kMostLingering = 32;

struct Lingering {
  int socket = platform::Descriptor::kNone;
  wex_FineTime deadline = {};
  uint64_t dropped = 0;
};

// Under wex_trmu.
constinit Lingering lingering[kMostLingering] = {};

// Reads what has come, and tells whether the socket may close now: the peer has closed, the connection has
// failed, or the peer has sent more than it is worth waiting for.
bool DrainedAll(Lingering& socket) {
  uint8_t scrap[4096];
  for (;;) {
    const ssize_t count = platform::Receive(socket.socket, scrap, sizeof scrap, 0);
    if (count == 0) return true;
    if (count < 0) {
      const platform::SocketFault fault = platform::LastSocketError().fault();
      if (fault == platform::SocketFault::kInterrupted) continue;
      return fault != platform::SocketFault::kWouldBlock;
    }
    socket.dropped += static_cast<uint64_t>(count);
    if (socket.dropped > kMostDropped) return true;
  }
}

// Closes those that are done, and tells whether any lingers still.
bool Sweep() {
  const wex_FineTime now = wex_FineTime_Now();
  bool lingers = false;
  for (Lingering& socket : lingering) {
    if (socket.socket == platform::Descriptor::kNone) continue;
    if (DrainedAll(socket) || now >= socket.deadline) {
      platform::Descriptor(std::exchange(socket.socket, platform::Descriptor::kNone)).Close();
    } else {
      lingers = true;
    }
  }
  return lingers;
}

struct Round : wex_MXAEntry {};
void SweepAgain(Round& round);
using Rounds = TimerRing<Round, kLingerAlarm, &wex_trmu, SweepAgain>;
constinit Round round = {};

void Arm() { Rounds::Set(round, wex_FineTime_Now() + FromMilliseconds(kBetweenLooks)); }

// Runs under wex_trmu, with the round off the ring.
void SweepAgain(Round& /*round*/) {
  if (Sweep()) Arm();
}

}  // namespace

void CloseInStages(platform::Descriptor socket) {
  if (!platform::ShutdownSending(socket.get())) return;
  Lingering closing = {socket.get(), wex_FineTime_Now() + FromMilliseconds(kLongestLinger)};
  if (DrainedAll(closing)) return;
  const Lock lock(wex_trmu);
  Sweep();
  const auto free = std::find_if(std::begin(lingering), std::end(lingering), [](const Lingering& slot) {
    return slot.socket == platform::Descriptor::kNone;
  });
  if (free == std::end(lingering)) return;
  *free = closing;
  socket.Release();
  if (!round.in_ring) Arm();
}

}  // namespace wex
