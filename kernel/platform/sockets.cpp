#include "platform/sockets.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/system_calls.h"

namespace wex::platform {
namespace {

constexpr int kSocketFlags = SOCK_NONBLOCK | SOCK_CLOEXEC;

// An endpoint in the form that the system calls take and fill.
struct SocketAddress {
  explicit SocketAddress(Endpoint endpoint = {})
      : raw{.sin_family = AF_INET, .sin_port = htons(endpoint.port), .sin_addr = {htonl(endpoint.address)}} {}

  sockaddr* get() { return reinterpret_cast<sockaddr*>(&raw); }
  Endpoint endpoint() const { return {ntohl(raw.sin_addr.s_addr), ntohs(raw.sin_port)}; }

  sockaddr_in raw;
  socklen_t size = sizeof raw;
};

std::optional<Endpoint> AskEndpoint(int (*ask)(int, sockaddr*, socklen_t*), int socket) {
  SocketAddress address;
  if (ask(socket, address.get(), &address.size) != 0) return std::nullopt;
  return address.endpoint();
}

template <class Value>
bool SetOption(int socket, int level, int option, Value value) {
  return setsockopt(socket, level, option, &value, sizeof value) == 0;
}

// Linux hands the errors of a queued connection to whoever accepts it; they say nothing of the listener.
bool WorthAcceptingAgain(SocketError error) {
  return error.number == EINTR || error.number == EPROTO || error.BreaksConnection();
}

}  // namespace

Descriptor::~Descriptor() {
  if (number_ == kNone) return;
  const int earlier = errno;
  Close();
  errno = earlier;
}

// An interrupted close has released the number too, and another thread may have it by now.
bool Descriptor::Close() { return number_ == kNone || close(Release()) == 0 || errno == EINTR; }

namespace {

// What the system's error numbers mean for a socket; any other is kOther. The commonest come first.
struct NumberedFault {
  int number;
  SocketFault fault;
};

constexpr NumberedFault kFaults[] = {
    {0, SocketFault::kNone},
    {EINTR, SocketFault::kInterrupted},
    {EWOULDBLOCK, SocketFault::kWouldBlock},
    {EINPROGRESS, SocketFault::kInProgress},
    {ECONNABORTED, SocketFault::kBroken},
    {ECONNRESET, SocketFault::kBroken},
    {EHOSTDOWN, SocketFault::kBroken},
    {EHOSTUNREACH, SocketFault::kBroken},
    {ENETDOWN, SocketFault::kBroken},
    {ENOTCONN, SocketFault::kBroken},
    {EPIPE, SocketFault::kBroken},
    {ESHUTDOWN, SocketFault::kBroken},
    {ETIMEDOUT, SocketFault::kTimedOut},
    {ENETRESET, SocketFault::kNetworkReset},
    {ENETUNREACH, SocketFault::kNetworkUnreachable},
    {ECONNREFUSED, SocketFault::kRefused},
    {EACCES, SocketFault::kAccessDenied},
    {EPERM, SocketFault::kAccessDenied},
    {EMFILE, SocketFault::kNoDescriptors},
    {ENFILE, SocketFault::kNoDescriptors},
    {ENOBUFS, SocketFault::kNoBuffers},
    {ENOMEM, SocketFault::kNoBuffers},
    {EPROTONOSUPPORT, SocketFault::kNoProtocol},
    {EPROTOTYPE, SocketFault::kNoProtocol},
    {EADDRINUSE, SocketFault::kAddressInUse},
    {EADDRNOTAVAIL, SocketFault::kAddressUnavailable},
    {EAFNOSUPPORT, SocketFault::kBadAddress},
    {EFAULT, SocketFault::kBadAddress},
    {EINVAL, SocketFault::kInvalid},
    {EBADF, SocketFault::kNotASocket},
    {ENOTSOCK, SocketFault::kNotASocket},
    {EOPNOTSUPP, SocketFault::kNotASocket},
};

}  // namespace

SocketFault SocketError::fault() const {
  const NumberedFault* found = std::ranges::find(kFaults, number, &NumberedFault::number);
  return found == std::end(kFaults) ? SocketFault::kOther : found->fault;
}

const char* SocketError::text() const { return std::strerror(number); }

bool SocketError::BreaksConnection() const {
  const SocketFault reason = fault();
  return reason == SocketFault::kBroken || reason == SocketFault::kTimedOut ||
         reason == SocketFault::kNetworkUnreachable;
}

SocketError LastSocketError() { return {errno}; }

Descriptor OpenTcpSocket() { return Descriptor(socket(AF_INET, SOCK_STREAM | kSocketFlags, 0)); }

bool Connect(int socket, Endpoint peer) {
  SocketAddress address(peer);
  if (connect(socket, address.get(), address.size) == 0) return true;
  if (errno == EINTR) errno = EINPROGRESS;  // the attempt goes on regardless
  return false;
}

SocketError ConnectOutcome(int socket) {
  SocketError outcome;
  socklen_t size = sizeof outcome.number;
  if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &outcome.number, &size) != 0) return LastSocketError();
  if (outcome.number == 0 && !AskEndpoint(getpeername, socket)) return {EINPROGRESS};
  return outcome;
}

bool Bind(int socket, Endpoint local) {
  SocketAddress address(local);
  return bind(socket, address.get(), address.size) == 0;
}

bool Listen(int socket, int backlog) { return listen(socket, backlog) == 0; }

Descriptor Accept(int listener, Endpoint* peer) {
  for (;;) {
    SocketAddress address;
    Descriptor client(accept4(listener, address.get(), &address.size, kSocketFlags));
    if (client && peer) *peer = address.endpoint();
    if (client || !WorthAcceptingAgain(LastSocketError())) return client;
  }
}

bool Shutdown(int socket) { return shutdown(socket, SHUT_RDWR) == 0; }

bool ShutdownSending(int socket) { return shutdown(socket, SHUT_WR) == 0; }

std::optional<Endpoint> LocalEndpoint(int socket) { return AskEndpoint(getsockname, socket); }

bool SetReuseAddress(int socket) { return SetOption(socket, SOL_SOCKET, SO_REUSEADDR, 1); }

bool SetNoDelay(int socket) { return SetOption(socket, IPPROTO_TCP, TCP_NODELAY, 1); }

bool SetNoLinger(int socket) { return SetOption(socket, SOL_SOCKET, SO_LINGER, linger{}); }

bool SetSendBufferSize(int socket, uint32_t size) { return SetOption(socket, SOL_SOCKET, SO_SNDBUF, size); }

bool SetReceiveBufferSize(int socket, uint32_t size) {
  return SetOption(socket, SOL_SOCKET, SO_RCVBUF, size);
}

ssize_t Receive(int socket, void* buffer, size_t length, int flags) {
  return system::Receive(socket, buffer, length, flags);
}

ssize_t Send(int socket, const void* bytes, size_t length, int flags) {
  return system::Send(socket, bytes, length, flags | MSG_NOSIGNAL);
}

ssize_t ReceiveScattered(int socket, std::span<uint8_t> first, std::span<uint8_t> second) {
  iovec vectors[] = {{first.data(), first.size()}, {second.data(), second.size()}};
  msghdr message = {.msg_iov = vectors, .msg_iovlen = std::size(vectors)};
  return system::ReceiveMessage(socket, &message, 0);
}

ssize_t SendGathered(int socket, std::span<const std::span<const uint8_t>> pieces) {
  iovec vectors[kMaxGatheredPieces];
  const size_t count = std::min(pieces.size(), kMaxGatheredPieces);
  for (size_t i = 0; i < count; ++i) vectors[i] = {const_cast<uint8_t*>(pieces[i].data()), pieces[i].size()};
  const msghdr message = {.msg_iov = vectors, .msg_iovlen = count};
  return system::SendMessage(socket, &message, MSG_NOSIGNAL);
}

}  // namespace wex::platform
