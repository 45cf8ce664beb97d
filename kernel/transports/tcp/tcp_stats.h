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

}  // namespace wex
