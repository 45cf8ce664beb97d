// Stream sockets over IPv4. Every socket made here is non-blocking and close-on-exec from the start.
// An operation that fails returns false or an empty owner, and LastSocketError tells why.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "platform/host.h"

namespace wex::platform {

// Owns a descriptor and closes it, without disturbing LastSocketError.
class Descriptor {
 public:
  static constexpr int kNone = -1;

  constexpr Descriptor() = default;
  explicit Descriptor(int number) : number_(number) {}
  Descriptor(Descriptor&& other) noexcept : number_(other.Release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    Descriptor old(std::exchange(number_, other.Release()));
    return *this;
  }
  ~Descriptor();

  int get() const { return number_; }
  explicit operator bool() const { return number_ != kNone; }
  int Release() { return std::exchange(number_, kNone); }

  // The descriptor is gone afterwards, whatever the result.
  bool Close();

 private:
  int number_ = kNone;
};

// The reasons for failure that the kernel tells apart.
enum class SocketFault {
  kNone,
  kInterrupted,
  kWouldBlock,
  kInProgress,
  kBroken,  // reset, aborted, shut down, or the peer's host is out of reach
  kTimedOut,
  kNetworkReset,
  kNetworkUnreachable,
  kRefused,
  kAccessDenied,
  kNoDescriptors,
  kNoBuffers,
  kNoProtocol,
  kAddressInUse,
  kAddressUnavailable,
  kBadAddress,  // a bad pointer or address family
  kInvalid,
  kNotASocket,  // or not of the kind that the operation needs
  kOther,
};

struct SocketError {
  int number = 0;  // the system's, for traces

  SocketFault fault() const;
  const char* text() const;
  // Whether an established connection that meets this error is lost.
  bool BreaksConnection() const;
};

// Why this thread's latest operation failed; to be asked before anything else is called, traces included.
SocketError LastSocketError();

struct Endpoint {
  IpAddress address = kAnyAddress;
  uint16_t port = 0;
};

Descriptor OpenTcpSocket();

// True if connected at once. After kInProgress, wait until the socket is writable and ask ConnectOutcome,
// which gives kNone for success and kInProgress while there is no outcome yet.
bool Connect(int socket, Endpoint peer);
SocketError ConnectOutcome(int socket);

bool Bind(int socket, Endpoint local);
bool Listen(int socket, int backlog);

// A client that gave up while it was queued is passed over; kWouldBlock when nobody else is waiting.
Descriptor Accept(int listener, Endpoint* peer);

// Ends both directions and wakes whoever waits on the socket. What has arrived can still be read.
bool Shutdown(int socket);
// Ends the sending direction, after what has been sent.
bool ShutdownSending(int socket);

std::optional<Endpoint> LocalEndpoint(int socket);

bool SetReuseAddress(int socket);
bool SetNoDelay(int socket);
bool SetNoLinger(int socket);
bool SetSendBufferSize(int socket, uint32_t size);
bool SetReceiveBufferSize(int socket, uint32_t size);

// The count moved, or -1. Sending never raises SIGPIPE.
ssize_t Receive(int socket, void* buffer, size_t length, int flags);
ssize_t Send(int socket, const void* bytes, size_t length, int flags);
// Fills `first`, and then `second` with what follows, in one system call.
ssize_t ReceiveScattered(int socket, std::span<uint8_t> first, std::span<uint8_t> second);

// Sends from up to kMaxGatheredPieces pieces in one system call.
inline constexpr size_t kMaxGatheredPieces = 16;
ssize_t SendGathered(int socket, std::span<const std::span<const uint8_t>> pieces);

}  // namespace wex::platform
