#include "platform/poll.h"

#include <sys/socket.h>

namespace wex::platform {

std::optional<SocketPair> OpenSocketPair() {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0) return std::nullopt;
  return SocketPair{ends[0], ends[1]};
}

}  // namespace wex::platform
