/*
 * Runs one contender's program in the role that its first argument names, and holds the socket and
 * output helpers that contenders share. As "serve" or "export" it hands over to the contender's
 * own function. As "call" it reads one line of addresses, asks Connect for a client and then
 * answers orders from standard input until they end. An order is a kind of work, a length in
 * milliseconds and a number of threads; its answer is the repetitions and the nanoseconds they
 * took.
 */
#include "contenders/contender.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>

namespace wex::bench {
namespace {

using Clock = std::chrono::steady_clock;

int PromptSocket() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  // A failed socket() gives -1, which setsockopt refuses, so this one check covers both calls.
  Expect(setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0, "a socket");
  return fd;
}

sockaddr_in Loopback(uint16_t port) { return {AF_INET, htons(port), {htonl(INADDR_LOOPBACK)}}; }

Tally Repeat(const Step& step, const Order& order) {
  const Clock::time_point start = Clock::now();
  std::atomic<uint64_t> repetitions = 0;
  const auto repeat = [&, end = start + std::chrono::milliseconds(order.milliseconds)] {
    uint64_t count = 0;
    // The time is tested after the step, so each thread does at least one, and its last may run
    // past the end.
    do step(count++);
    while (Clock::now() < end);
    repetitions += count;
  };
  {
    // The threads join where this block ends, so the count and the time below take in all of them.
    std::vector<std::jthread> others;
    for (int i = 1; i < order.threads; ++i) others.emplace_back(repeat);
    repeat();
  }
  return {repetitions, static_cast<uint64_t>(std::chrono::nanoseconds(Clock::now() - start).count())};
}

Words ReadAddresses() {
  std::string line;
  // Takes the first line only; what follows on the input is for FollowOrders to read.
  std::getline(std::cin, line);
  std::istringstream words(line);
  return {std::istream_iterator<std::string>(words), {}};
}

void FollowOrders(const Client& client) {
  std::map<Work, Step> steps;
  Order order = {};
  for (int work = 0; std::cin >> work >> order.milliseconds >> order.threads;) {
    order.work = static_cast<Work>(work);
    Step& step = steps[order.work];
    // A step is made at the first order for its work, before Repeat starts the clock, and kept for
    // later orders.
    if (!step) step = client(order.work);
    Expect(step != nullptr, "work that this contender can do");
    const Tally tally = Repeat(step, order);
    std::cout << tally.repetitions << ' ' << tally.nanoseconds << std::endl;
  }
}

}  // namespace

void Announce(const Words& addresses) {
  for (const std::string& address : addresses) std::cout << address << ' ';
  std::cout << std::endl;
}

void PrintExport(const Exported& exported) {
  std::cout << exported.objects << ' ' << exported.nanoseconds << ' ' << exported.bytes << std::endl;
}

// For the contenders that have no objects to make.
[[gnu::weak]] void Export(uint32_t /*objects*/, const Words& /*variant*/) {
  Expect(false, "a contender that makes objects");
}

void Expect(bool holds, const char* what) {
  if (holds) return;
  std::cerr << program_invocation_short_name << ": expected " << what << '\n';
  std::_Exit(EXIT_FAILURE);
}

int ListenOnLoopback() {
  const int fd = PromptSocket();
  // Port 0 has the kernel pick a free port, which getsockname then writes back into `address`.
  sockaddr_in address = Loopback(0);
  auto* generic = reinterpret_cast<sockaddr*>(&address);
  socklen_t size = sizeof address;
  Expect(bind(fd, generic, size) == 0 && listen(fd, SOMAXCONN) == 0 && getsockname(fd, generic, &size) == 0,
         "a port");
  // The socket listens by now, so a peer that reads the port can connect before anyone accepts.
  Announce({std::to_string(ntohs(address.sin_port))});
  return fd;
}

int ConnectToLoopback(const std::string& port) {
  const int fd = PromptSocket();
  const sockaddr_in address = Loopback(std::stoi(port));
  Expect(connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0, "a connection");
  return fd;
}

}  // namespace wex::bench

int main(int argc, char** argv) {
  using namespace wex::bench;
  const Words words(argv + 1, argv + argc);
  if (words.size() >= 2 && words[0] == "serve") {
    Serve(std::stoi(words[1]), {words.begin() + 2, words.end()});
  } else if (words.size() >= 2 && words[0] == "export") {
    Export(std::stoi(words[1]), {words.begin() + 2, words.end()});
    std::_Exit(EXIT_SUCCESS);  // taking the objects down again is no part of the work
  } else {
    Expect(!words.empty() && words[0] == "call", "the role \"serve <objects>\" or \"call\"");
    FollowOrders(Connect(ReadAddresses(), {words.begin() + 1, words.end()}));
  }
}
