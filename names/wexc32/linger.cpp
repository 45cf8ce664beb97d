#include "names/wexc32/linger.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <wex/host.h>

#include <utility>

namespace wex::c32 {
namespace {

constexpr timeval kMoment = {.tv_usec = 10'000};

constinit thread_local bool may_linger = false;
constinit thread_local bool socket_prepared = false;

// Its sends will block as well, which for a thread of one connection is no different from waiting to send.
bool MakeBlockForAMoment(int socket) {
  return setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &kMoment, sizeof kMoment) == 0 &&
         fcntl(socket, F_SETFL, fcntl(socket, F_GETFL) & ~O_NONBLOCK) == 0;
}

// A moment that passes looks to the kernel like a read with nothing ready.
ssize_t Receive(int socket, void* buffer, size_t length, int flags) {
  if (!std::exchange(may_linger, false)) return recv(socket, buffer, length, flags | MSG_DONTWAIT);
  if (!socket_prepared) socket_prepared = MakeBlockForAMoment(socket);
  return recv(socket, buffer, length, flags);
}

}  // namespace

void EnableLingering() { wex_SetRecvSendProcs(Receive, /*send=*/nullptr); }

Linger::Linger(bool wanted) { may_linger = wanted; }
Linger::~Linger() { may_linger = false; }

}  // namespace wex::c32
