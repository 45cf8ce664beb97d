// Sun RPC as a protocol that keeps accounts and does what a test tells it, and record marking as a transport
// that claims to be unreliable.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "support/echo_checks.h"

namespace wex::test {

inline constexpr char kProbe[] = "probe";
inline constexpr char kConcurrentProbe[] = "probe_concurrent";
// A layer over "sunrpcrm". It resends after 20 and then every 40 milliseconds, and gives up after 400.
inline constexpr char kLossy[] = "lossy";

struct Probe {
  // Kept by the protocol.
  std::atomic<int> records = 0;  // of connections and ports, not yet freed
  std::atomic<int> calls = 0;    // set up, and not yet finished
  std::vector<wex_CloseReason> CloseReasons() const;

  // Set by the test. So many data blocks are refused, as for a protocol info that the protocol cannot read.
  std::atomic<int> refusals = 0;
  // So many replies are taken for relocations.
  int relocations = 0;
  wex_RelocateScope scope = wex_relocate_call;
  std::string new_pinfo = kProbe;
  uint16_t new_port = 0;
  // So many request headers are taken for broken ones, which the client is told of.
  std::atomic<int> broken_headers = 0;
  // What the end of a stream is taken to say.
  wex_CloseReason peer_reason = wex_close_eof;
  uint32_t executed_through = 0;
};

Probe& TheProbe();

// Starts the runtime, and registers the two.
void StartProbedRuntime(Threading threading);

// Lets the runtime work until just `records` records are left, and no call.
testing::AssertionResult SettlesAt(int records);

class ProbedTest : public testing::TestWithParam<Threading> {
 protected:
  ProbedTest() { StartProbedRuntime(GetParam()); }
  Probe& probe = TheProbe();
};

}  // namespace wex::test
