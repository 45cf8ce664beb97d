// Opening an outgoing TCP connection.
#include "runtime/fd_wait.h"
#include "runtime/fine_time.h"
#include "runtime/trace.h"
#include "transports/tcp/tcp_endpoints.h"

namespace wex {
namespace {

using platform::SocketError;
using platform::SocketFault;

constexpr uint32_t kTraceConnect = kTraceTcp | kTraceConnection;
// Bounds the whole wait for an outcome, however many times the wait wakes up.
constexpr wex_FineTime kConnectTimeLimit = {.ft_s = 30};

// Sorts a failure that is known at once; several address faults share one minor code, and unlisted
// ones become kConnectFailed.
uint32_t ConnectFailureMinor(SocketError error) {
  switch (error.fault()) {
    case SocketFault::kBadAddress:
    case SocketFault::kAddressInUse:
    case SocketFault::kAddressUnavailable:
    case SocketFault::kNetworkUnreachable: return comm_failure_minor::kBadAddress;
    case SocketFault::kRefused: return comm_failure_minor::kConnectRefused;
    case SocketFault::kTimedOut: return comm_failure_minor::kTimeout;
    default: return comm_failure_minor::kConnectFailed;
  }
}

// One attempt to connect a socket.
class Attempt {
 public:
  // Borrows everything: host_ points into the layer's string and the socket stays the caller's, so
  // both must outlive the attempt.
  Attempt(const wex_Transport* self, const TcpLayer& layer, int socket)
      : self_(self), host_(layer.host.c_str()), peer_(layer.endpoint), socket_(socket) {}

  bool Run(wex_Error* err) const {
    // The error is fetched directly after the failed call, before another system call can replace
    // it.
    SocketError error = platform::Connect(socket_, peer_) ? SocketError{} : platform::LastSocketError();
    // Within one machine the outcome is known by now, although the system only says that it has begun.
    if (error.fault() == SocketFault::kInProgress) error = platform::ConnectOutcome(socket_);
    // Still in progress even after asking, so the peer is remote or slow and only a wait can tell.
    if (error.fault() == SocketFault::kInProgress) return AwaitOutcome(err);
    if (error.fault() != SocketFault::kNone) {
      WEX_TRACE(kTraceConnect, "WEX: _tcp_Connect(self=%p): connect FD %d to %s:%u failed, error %d (%s)\n",
                self_, socket_, host_, peer_.port, error.number, error.text());
      return Raise(err, kCommFailure, ConnectFailureMinor(error));
    }
    WEX_TRACE(kTraceConnect, "WEX: _tcp_Connect(self=%p):  connected to %s:%u from local:%d on FD %d\n",
              self_, host_, peer_.port, LocalPort(), socket_);
    return Succeed(err);
  }

 private:
  // Serves the traces only. If the lookup fails, an empty endpoint's port is printed and the
  // connection is unaffected.
  int LocalPort() const { return platform::LocalEndpoint(socket_).value_or(platform::Endpoint{}).port; }

  // A socket whose attempt has failed is writable too, and a wait may end early.
  bool AwaitOutcome(wex_Error* err) const {
    // Fixed once as a point in time, so that early wakeups do not stretch it: begun at second 100,
    // it stays at 130, and a wakeup at 110 leaves 20 seconds.
    const wex_FineTime limit = wex_FineTime_Now() + kConnectTimeLimit;
    SocketError error;
    do {
      bool ready = false;
      if (!_wex_WaitForOutputOnFD(socket_, &ready, &limit, err)) return false;
      // The socket's own outcome decides, and `ready` is not consulted.
      error = platform::ConnectOutcome(socket_);
    } while (error.fault() == SocketFault::kInProgress && wex_FineTime_Now() < limit);
    // The loop also ends when time runs out, with the fault still kInProgress; that falls through
    // to the failure below.
    if (error.fault() == SocketFault::kNone) {
      WEX_TRACE(kTraceConnect,
                "WEX: _tcp_Connect(self=%p):  eventually connected to %s:%u from local:%d on FD %d\n", self_,
                host_, peer_.port, LocalPort(), socket_);
      return true;
    }
    WEX_TRACE(kTraceConnect,
              "WEX: _tcp_Connect(self=%p): connect FD %d to %s:%u failed (no meaningful errno available? "
              "errno = %d).\n",
              self_, socket_, host_, peer_.port, error.number);
    return Raise(err, kCommFailure, comm_failure_minor::kConnectFailed);
  }

  const wex_Transport* self_;
  // Used in traces; the connection itself goes to peer_.
  const char* host_;
  platform::Endpoint peer_;
  int socket_;
};

}  // namespace

platform::Descriptor _tcp_Connect(const wex_Transport* self, const TcpLayer& layer, wex_Error* err) {
  WEX_TRACE(kTraceConnect, "WEX: _tcp_Connect(self=%p):  connecting to host %s, port %u...\n", self,
            layer.host.c_str(), layer.endpoint.port);
  // A defaulted host names no peer to call, so this is the caller's bad parameter, found before a
  // socket is opened.
  if (layer.defaulted) {
    WEX_TRACE(kTraceConnect, "WEX: _tcp_Connect(self=%p):  Can't connect to defaulted host.\n", self);
    return Raise(err, kBadParam, bad_param_minor::kDefaultedHost);
  }
  platform::Descriptor socket = platform::OpenTcpSocket();
  if (!socket) {
    const SocketError error = platform::LastSocketError();
    WEX_TRACE(kTraceConnect, "WEX: _tcp_Connect(self=%p):  socket call failed:  %s.\n", self, error.text());
    // Handled here because RaiseNoSocket has no case for it and would report an internal error.
    if (error.fault() == SocketFault::kAccessDenied) return Raise(err, kNoPermission);
    return RaiseNoSocket(error, err);
  }
  platform::SetReuseAddress(socket.get());
  // Done before connecting, since TCP settles its window scaling in the handshake and a receive
  // buffer enlarged later may not be fully used. The null argument selects the outgoing wording of
  // the traces.
  TuneConnection(socket.get(), /*accepted_by=*/nullptr);
  // On failure the local descriptor goes out of scope, and the caller gets an empty one to test.
  if (!Attempt(self, layer, socket.get()).Run(err)) return {};
  return socket;
}

// The result converts to whatever the caller returns, such as the empty descriptor in
// _tcp_Connect.
Failure RaiseNoSocket(SocketError error, wex_Error* err) {
  switch (error.fault()) {
    case SocketFault::kNoDescriptors: return Raise(err, kNoResources, no_resources_minor::kNoDescriptors);
    case SocketFault::kNoBuffers: return Raise(err, kNoResources, no_resources_minor::kNoBuffers);
    case SocketFault::kNoProtocol: return Raise(err, kCommFailure, comm_failure_minor::kSocketType);
    default: return Raise(err, kInternal, internal_minor::kErrno);
  }
}

void TuneConnection(int socket, const wex_Mooring* accepted_by) {
  // Without this, Nagle's algorithm could hold back a small message until earlier data is
  // acknowledged.
  platform::SetNoDelay(socket);
  const uint32_t size = KernelBufferSize();
  // Zero leaves the system's own buffer sizes in place.
  if (size == 0) return;
  // Has to run right after the call that failed, as it reads the last socket error. Failing to set
  // a size is only traced, and the connection goes on with the size it has.
  const auto complain = [&](const char* buffer) {
    const SocketError error = platform::LastSocketError();
    if (accepted_by) {
      WEX_TRACE(
          kTraceTcp,
          "WEX: _tcp_AcceptClient(self=%p): Can't set kernel %s buffer size to %u for incoming TCP conn "
          "%d, error %d, <%s>\n",
          accepted_by, buffer, size, socket, error.number, error.text());
    } else {
      WEX_TRACE(
          kTraceTcp,
          "WEX: _tcp_Connect: Can't set kernel %s buffer size to %u for outgoing TCP conn %d, error %d, "
          "<%s>\n",
          buffer, size, socket, error.number, error.text());
    }
  };
  if (!platform::SetSendBufferSize(socket, size)) complain("output");
  if (!platform::SetReceiveBufferSize(socket, size)) complain("input");
}

}  // namespace wex
