/*
 * Drives a server and a client process through lines of text and works out what one repetition
 * cost each of them. The client first hears the server's address; after that each order is one
 * line out and one tally back, with both processor clocks read before and after. Pinning acts on
 * the calling thread and is inherited, so it must be in force before a pair is started.
 */
#include "pair.h"

#include <unistd.h>

#include <csignal>
#include <ctime>
#include <fstream>
#include <sstream>

#include "support/must.h"

namespace wex::bench {
namespace {

using test::Require;

constexpr double kNanosecondsPerMicrosecond = 1e3;
constexpr double kMicrosecondsPerSecond = 1e6;
constexpr size_t kKilobyte = 1024;

// User and system time of all the process's threads.
double ProcessorMicroseconds(const test::Child& process) {
  clockid_t clock = {};
  timespec used = {};
  Require(clock_getcpuclockid(process.pid(), &clock) == 0 && clock_gettime(clock, &used) == 0,
          "processor time");
  return used.tv_sec * kMicrosecondsPerSecond + used.tv_nsec / kNanosecondsPerMicrosecond;
}

size_t ResidentKilobytes(const test::Child& process) {
  size_t mapped_pages = 0;
  size_t resident_pages = 0;
  // The first two fields count pages: 300 resident pages of 4096 bytes give 1200 KiB. An
  // unreadable file gives 0.
  std::ifstream("/proc/" + std::to_string(process.pid()) + "/statm") >> mapped_pages >> resident_pages;
  return resident_pages * sysconf(_SC_PAGESIZE) / kKilobyte;
}

}  // namespace

Pair::Pair(const Words& server, const Words& client, const std::string& address)
    : server_(server), client_(client) {
  client_.Say(address.empty() ? server_.Greeting() : address);
}

Timing Pair::Run(const Order& order) {
  // These clocks run from each process's start, so only the difference belongs to this order.
  const double server_before = ProcessorMicroseconds(server_);
  const double client_before = ProcessorMicroseconds(client_);
  std::ostringstream line;
  line << static_cast<int>(order.work) << ' ' << order.milliseconds << ' ' << order.threads;
  client_.Say(line.str());

  Tally tally;
  std::istringstream(client_.Hear()) >> tally.repetitions >> tally.nanoseconds;
  // An empty or unreadable answer also leaves 0 here, which must not reach the divisions below.
  if (tally.repetitions == 0) {
    std::fputs("a contender has failed\n", stderr);
    std::exit(EXIT_FAILURE);
  }
  // A tally of 2000 repetitions in 10,000,000 ns gives 5 µs each.
  return {tally.repetitions, tally.nanoseconds / kNanosecondsPerMicrosecond / tally.repetitions,
          (ProcessorMicroseconds(server_) - server_before) / tally.repetitions,
          (ProcessorMicroseconds(client_) - client_before) / tally.repetitions};
}

Footprint Pair::Holdings() const {
  return {ResidentKilobytes(server_) + ResidentKilobytes(client_),
          test::OpenDescriptors(server_.pid()) + test::OpenDescriptors(client_.pid())};
}

void Pair::End() {
  client_.Finish();
  server_.Kill(SIGTERM);
}

Pinned::Pinned() {
  Require(sched_getaffinity(0, sizeof allowed_, &allowed_) == 0, "sched_getaffinity");
  // The last one, since the first tends to take the interrupts.
  int last = CPU_SETSIZE - 1;
  while (!CPU_ISSET(last, &allowed_)) --last;
  cpu_set_t one = {};
  CPU_SET(last, &one);
  Require(sched_setaffinity(0, sizeof one, &one) == 0, "sched_setaffinity");
}

// Puts back the mask saved at construction, so nested ones must end in reverse order.
Pinned::~Pinned() { sched_setaffinity(0, sizeof allowed_, &allowed_); }

}  // namespace wex::bench
