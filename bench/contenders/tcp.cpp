// The floor: blocking sockets that echo a block, which starts with its own length, in one send and one
// receive straight into a block made once. The variant "poll" waits before each block, as anything must whose
// one thread has other sources to attend to.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "contenders/contender.h"

namespace wex::bench {
namespace {

// The kernel copies a receive out of pages of its own. On some processors that copy runs at less than half
// speed into a block that begins a few bytes into a page, as the allocator's large blocks do, so these begin
// one.
template <class Element>
struct PageAligned {
  using value_type = Element;
  PageAligned() = default;
  template <class Other>
  explicit PageAligned(const PageAligned<Other>& /*other*/) {}

  static Element* allocate(size_t count) {
    const size_t page = sysconf(_SC_PAGESIZE);
    const size_t bytes = (count * sizeof(Element) + page - 1) / page * page;
    void* block = std::aligned_alloc(page, bytes);
    Expect(block != nullptr, "memory");
    return static_cast<Element*>(block);
  }
  static void deallocate(Element* block, size_t /*count*/) { std::free(block); }
  bool operator==(const PageAligned& /*other*/) const = default;
};

// In words, the first of which counts the bytes of all.
using Block = std::vector<uint32_t, PageAligned<uint32_t>>;

Block BlockFor(uint32_t payload) {
  Block block(1 + payload / sizeof(uint32_t));
  block.front() = sizeof(uint32_t) + payload;
  return block;
}

struct Link {
  int fd;
  bool polls;
};

void Send(Link link, const Block& block) {
  Expect(send(link.fd, block.data(), block.front(), 0) == block.front(), "a whole send");
}

// False at the end of the stream.
bool Receive(Link link, Block& block) {
  if (pollfd input = {link.fd, POLLIN}; link.polls) poll(&input, 1, /*timeout=*/-1);
  auto* bytes = reinterpret_cast<char*>(block.data());
  for (size_t have = 0; have < sizeof(uint32_t) || have < block.front();) {
    const ssize_t got = recv(link.fd, bytes + have, block.size() * sizeof(uint32_t) - have, 0);
    if (got <= 0) return false;
    have += got;
  }
  return true;
}

Step EchoOf(Link link, uint32_t payload) {
  return [link, sent = BlockFor(payload), echo = BlockFor(payload)](uint64_t) mutable {
    Send(link, sent);
    Expect(Receive(link, echo), "an echo");
  };
}

}  // namespace

void Serve(uint32_t /*objects*/, const Words& variant) {
  const Link link = {accept(ListenOnLoopback(), nullptr, nullptr), !variant.empty()};
  for (Block block = BlockFor(kByteCount); Receive(link, block);) Send(link, block);
}

Client Connect(const Words& addresses, const Words& variant) {
  const Link link = {ConnectToLoopback(addresses.at(0)), !variant.empty()};
  return [link](Work work) -> Step {
    switch (work) {
      case Work::kEmpty: return EchoOf(link, 0);
      case Work::kBytes: return EchoOf(link, kByteCount);
      case Work::kRecords: return EchoOf(link, kRecordCount * 2 * sizeof(int32_t));
      default: return nullptr;
    }
  };
}

}  // namespace wex::bench
