#include "transports/tcp/tcp_stats.h"

#include <wex/tcp.h>

namespace wex {

constinit TcpStats tcp_stats;

void TcpStats::CountOpened() {
  const uint32_t open = ++open_now;
  uint32_t most = most_open;
  while (most < open && !most_open.compare_exchange_weak(most, open)) {
  }
}

}  // namespace wex

using wex::tcp_stats;

void wex_tcp_InitializeStats() {
  tcp_stats.bytes_sent = 0;
  tcp_stats.bytes_received = 0;
  tcp_stats.moorings_created = 0;
  tcp_stats.connections_accepted = 0;
  tcp_stats.connections_made = 0;
  tcp_stats.most_open = tcp_stats.open_now.load();
}

void wex_tcp_GetStats(uint32_t* bytes_sent, uint32_t* bytes_received, uint32_t* moorings_created,
                      uint32_t* connections_accepted, uint32_t* connections_made, uint32_t* open_now,
                      uint32_t* most_open) {
  *bytes_sent = tcp_stats.bytes_sent;
  *bytes_received = tcp_stats.bytes_received;
  *moorings_created = tcp_stats.moorings_created;
  *connections_accepted = tcp_stats.connections_accepted;
  *connections_made = tcp_stats.connections_made;
  *open_now = tcp_stats.open_now;
  *most_open = tcp_stats.most_open;
}
