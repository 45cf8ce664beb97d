// What the TCP transport counts, for wex_tcp_GetStats.
#pragma once

#include <atomic>
#include <cstdint>

namespace wex {

struct TcpStats {
  void CountOpened();

  std::atomic<uint32_t> bytes_sent;
  std::atomic<uint32_t> bytes_received;
  std::atomic<uint32_t> moorings_created;
  std::atomic<uint32_t> connections_accepted;
  std::atomic<uint32_t> connections_made;
  std::atomic<uint32_t> open_now;
  std::atomic<uint32_t> most_open;
};

extern constinit TcpStats tcp_stats;

// Adds to a count of bytes without a locked instruction, which every message would pay for: a count may miss
// an update when threads add to it at once, which is all that the counts promise.
inline void CountBytes(std::atomic<uint32_t>& count, size_t added) {
  count.store(count.load(std::memory_order_relaxed) + static_cast<uint32_t>(added),
              std::memory_order_relaxed);
}

}  // namespace wex
