// A server and its client, each a process that stays for the whole run.
#pragma once

#include <sched.h>

#include <string>
#include <vector>

#include "support/child.h"
#include "work.h"

namespace wex::bench {

using Words = std::vector<std::string>;

// What a spell of work took. The times are microseconds for one repetition.
struct Timing {
  uint64_t repetitions;
  double elapsed;
  double server_processor;
  double client_processor;
};

// What both ends hold, together.
struct Footprint {
  size_t resident_kilobytes;
  size_t descriptors;
};

class Pair {
 public:
  // Both ends inherit this process's choice of processors. Without `address`, the server prints it.
  Pair(const Words& server, const Words& client, const std::string& address = "");

  // Ends the run if the client fails.
  Timing Run(const Order& order);
  Footprint Holdings() const;
  // Lets the client end by itself and then stops the server, so that both can say what they have counted.
  void End();

 private:
  test::Child server_;
  test::Child client_;
};

// While one lives, this process and those that it starts keep to one processor.
class Pinned {
 public:
  Pinned();
  Pinned(const Pinned&) = delete;
  ~Pinned();

 private:
  cpu_set_t allowed_;
};

}  // namespace wex::bench
