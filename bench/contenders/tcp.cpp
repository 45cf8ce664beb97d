// The floor: blocking sockets that echo a block, which starts with its own length, from buffers made once.
#include <sys/socket.h>

#include "contenders/contender.h"

namespace wex::bench {
namespace {

// In words, the first of which counts the bytes of all.
using Block = std::vector<uint32_t>;

Block BlockFor(uint32_t payload) {
  Block block(1 + payload / sizeof(uint32_t));
  block.front() = sizeof(uint32_t) + payload;
  return block;
}

void Send(int fd, const Block& block) {
  Expect(send(fd, block.data(), block.front(), 0) == block.front(), "a whole send");
}

// False at the end of the stream.
bool Receive(int fd, Block& block) {
  auto* bytes = reinterpret_cast<char*>(block.data());
  for (size_t have = 0; have < sizeof(uint32_t) || have < block.front();) {
    const ssize_t got = recv(fd, bytes + have, block.size() * sizeof(uint32_t) - have, 0);
    if (got <= 0) return false;
    have += got;
  }
  return true;
}

Step EchoOf(int fd, uint32_t payload) {
  return [fd, sent = BlockFor(payload), echo = BlockFor(payload)](uint64_t) mutable {
    Send(fd, sent);
    Expect(Receive(fd, echo), "an echo");
  };
}

}  // namespace

void Serve(uint32_t /*objects*/, const Words& /*variant*/) {
  const int fd = accept(ListenOnLoopback(), nullptr, nullptr);
  for (Block block = BlockFor(kByteCount); Receive(fd, block);) Send(fd, block);
}

Client Connect(const Words& addresses, const Words& /*variant*/) {
  return [fd = ConnectToLoopback(addresses.at(0))](Work work) -> Step {
    switch (work) {
      case Work::kEmpty: return EchoOf(fd, 0);
      case Work::kBytes: return EchoOf(fd, kByteCount);
      case Work::kRecords: return EchoOf(fd, kRecordCount * 2 * sizeof(int32_t));
      default: return nullptr;
    }
  };
}

}  // namespace wex::bench
