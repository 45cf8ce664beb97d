// Listening for TCP connections and accepting them.
#include "core/connections/transport_info.h"
#include "runtime/fd_wait.h"
#include "runtime/text.h"
#include "runtime/trace.h"
#include "runtime/wait_cohort.h"
#include "transports/stock_slots.h"
#include "transports/tcp/tcp_endpoints.h"
#include "transports/tcp/tcp_stats.h"
#include "transports/tcp/tcp_transport.h"

namespace wex {
namespace {

using platform::Descriptor;
using platform::Endpoint;
using platform::SocketError;
using platform::SocketFault;

constexpr uint32_t kTraceListen = kTraceTcp | kTraceExport;
constexpr uint32_t kTraceAccept = kTraceTcp | kTraceConnection;

// The system cuts this down to the longest queue that it allows. Clients beyond a short one stall for
// seconds.
constexpr int kBacklog = INT32_MAX;

struct TcpMooring : wex_Mooring {
  Descriptor listener;
  uint32_t buffer_size;
  wex_Closure* handler = nullptr;  // what the main loop runs for the listener
};

TcpMooring& Self(wex_Mooring* self) { return *static_cast<TcpMooring*>(self); }

wex_Boolean SetReqHandler(wex_Mooring* self, wex_Closure* handler, wex_Error* err) {
  return SetSocketHandler(Self(self).listener.get(), Self(self).handler, handler, err);
}

wex_Boolean WaitForReq(wex_Mooring* self, wex_Boolean* disabled, wex_Error* err) {
  return WaitForSocket(Self(self).listener.get(), self->mo_wc, disabled, nullptr, err);
}

wex_Boolean DisableReqWait(wex_Mooring* self, wex_Error* err) {
  WEX_TRACE(kTraceTcp, "WEX: TCP DisableReqWait(%p)\n", self);
  return _wex_DisableFDWaits(err);
}

wex_Boolean EnableReqWait(wex_Mooring* self, wex_Error* err) {
  WEX_TRACE(kTraceTcp, "WEX: TCP EnableReqWait(%p)\n", self);
  return _wex_EnableFDWaits(err);
}

// Empty with success when nobody was there after all.
Descriptor AcceptSocket(wex_Mooring* self, Endpoint* peer, wex_Error* err) {
  const int listener = Self(self).listener.get();
  WEX_TRACE(kTraceAccept, "WEX: _tcp_AcceptClient(self=%p): accepting connection request on FD %d.\n", self,
            listener);
  Succeed(err);
  if (Descriptor socket = platform::Accept(listener, peer)) return socket;
  const SocketError error = platform::LastSocketError();
  switch (error.fault()) {
    case SocketFault::kWouldBlock:
    case SocketFault::kInterrupted:
      WEX_TRACE(kTraceAccept, "WEX: _tcp_AcceptClient(self=%p): Spurious call on accept(FD %d).\n", self,
                listener);
      return {};
    case SocketFault::kNoDescriptors:
    case SocketFault::kNoBuffers:
      WEX_TRACE(kTraceAccept, "WEX: _tcp_AcceptClient(self=%p): accept(FD %d) => errno %d, %s.\n", self,
                listener, error.number, error.text());
      return RaiseNoSocket(error, err);
    default:
      WEX_TRACE(kTraceAccept, "WEX: _tcp_AcceptClient(self=%p): accept(FD %d) => errno %d.\n", self, listener,
                error.number);
      return Raise(err, kInternal, internal_minor::kErrno);
  }
}

wex_Transport* _tcp_AcceptClient(wex_Mooring* self, char** peer_info, int32_t* descriptors,
                                 wex_Passport* /*passport*/, wex_Error* err) {
  *descriptors = 0;
  Endpoint peer;
  Descriptor socket = AcceptSocket(self, &peer, err);
  if (!socket) return nullptr;
  TuneConnection(socket.get(), self);

  TcpTransport::Pointer transport = TcpTransport::Create(Self(self).buffer_size, err);
  if (!transport) return nullptr;
  const platform::AddressText address = platform::FormatAddress(peer.address);
  if (peer_info) {
    *peer_info = CopyString(Format("TCP %s %u", address.data(), peer.port), err).release();
    if (!*peer_info) return nullptr;
  }
  WEX_TRACE(kTraceAccept,
            "WEX: _tcp_AcceptClient(self=%p): new transport %p, on FD %d, from IP host %s, port %u.\n", self,
            transport.get(), socket.get(), address.data(), peer.port);
  transport->Attach(std::move(socket));
  ++tcp_stats.connections_accepted;
  *descriptors = 1;
  return transport.release();
}

wex_Boolean _tcp_CloseMooring(wex_Mooring* self, int32_t* descriptors, wex_Error* err) {
  WEX_TRACE(kTraceListen, "WEX: _tcp_CloseMooring(mooring=%p)\n", self);
  Descriptor& listener = Self(self).listener;
  *descriptors = listener ? 1 : 0;
  if (listener) {
    Self(self).handler = nullptr;
    _wex_FinishInputSource(listener.get());
    if (!listener.Close() && platform::LastSocketError().fault() != SocketFault::kInterrupted) {
      return Raise(err, kInternal, internal_minor::kErrno);
    }
  }
  if (!AddCohortReferences(self->mo_wc, -1, err)) return false;
  Delete(&Self(self));
  return true;
}

constexpr wex_Mooring kTcpMooring = {
    .mo_dfd = FixedDescriptors<1>,
    .mo_set_req_handler = SetReqHandler,
    .mo_wait_for_req = WaitForReq,
    .mo_disable_req_wait = DisableReqWait,
    .mo_enable_req_wait = EnableReqWait,
    .mo_accept_client = _tcp_AcceptClient,
    .mo_close = _tcp_CloseMooring,
};

// Sets up a listening socket, and learns where clients can reach it.
class Listener {
 public:
  Listener(const wex_TransportCreator* self, const TcpLayer& layer)
      : self_(self), local_(layer.endpoint), host_(layer.host) {}

  bool Open(wex_Error* err) { return OpenSocket(err) && Bind(err) && LearnPort(err) && Listen(err); }

  uint16_t port() const { return local_.port; }
  String layer() const { return Format("tcp_%s_%u", host_.c_str(), port()); }
  Descriptor TakeSocket() { return std::move(socket_); }

 private:
  bool OpenSocket(wex_Error* err) {
    socket_ = platform::OpenTcpSocket();
    if (!socket_) {
      const SocketError error = platform::LastSocketError();
      WEX_TRACE(kTraceListen, "WEX: _tcp_CreateMooring(self=%p): create Mooring socket failed:  %s.\n", self_,
                error.text());
      return RaiseNoSocket(error, err);
    }
    platform::SetReuseAddress(socket_.get());
    platform::SetNoLinger(socket_.get());
    // Connections inherit this before their handshake. A buffer that shrinks only afterwards is smaller than
    // the segments that the peer has settled on, and then each of them waits for a timer.
    if (const uint32_t size = KernelBufferSize()) platform::SetReceiveBufferSize(socket_.get(), size);
    return true;
  }

  SocketFault TryBind() const {
    if (platform::Bind(socket_.get(), local_)) return SocketFault::kNone;
    const SocketError error = platform::LastSocketError();
    WEX_TRACE(kTraceListen, "WEX: _tcp_CreateMooring(self=%p): bind to %08x:%u failed:  %s.\n", self_,
              local_.address, port(), error.text());
    return error.fault();
  }

  bool Bind(wex_Error* err) {
    SocketFault fault = TryBind();
    if (fault == SocketFault::kAddressUnavailable) {
      // The address is not one of this machine's. The loopback address is the one sure to reach the socket,
      // and all that the transport info names: every other address would open it to networks nobody chose.
      local_.address = platform::kLoopbackAddress;
      host_ = platform::FormatAddress(local_.address).data();
      fault = TryBind();
    }
    switch (fault) {
      case SocketFault::kNone: return true;
      case SocketFault::kAddressUnavailable:
      case SocketFault::kAddressInUse:
      case SocketFault::kBadAddress:
      case SocketFault::kInvalid: return Raise(err, kCommFailure, comm_failure_minor::kBadAddress);
      case SocketFault::kAccessDenied: return Raise(err, kNoPermission);
      default: return Raise(err, kInternal, internal_minor::kErrno);
    }
  }

  bool LearnPort(wex_Error* err) {
    if (const std::optional<Endpoint> bound = platform::LocalEndpoint(socket_.get())) {
      local_.port = bound->port;
      return true;
    }
    const SocketError error = platform::LastSocketError();
    WEX_TRACE(kTraceListen, "WEX: _tcp_CreateMooring(self=%p): getsockname failed:  %s.\n", self_,
              error.text());
    switch (error.fault()) {
      case SocketFault::kNotASocket: return Raise(err, kBadParam, bad_param_minor::kNotASocket);
      case SocketFault::kBadAddress: return Raise(err, kBadParam, bad_param_minor::kBadAddress);
      default: return RaiseNoSocket(error, err);
    }
  }

  bool Listen(wex_Error* err) const {
    if (platform::Listen(socket_.get(), kBacklog)) return Succeed(err);
    const SocketError error = platform::LastSocketError();
    WEX_TRACE(kTraceListen, "WEX: _tcp_CreateMooring(self=%p):  listen on port %u, FD %d failed:  %s.\n",
              self_, port(), socket_.get(), error.text());
    if (error.fault() == SocketFault::kNotASocket) return Raise(err, kBadParam, bad_param_minor::kNotASocket);
    return Raise(err, kInternal, internal_minor::kErrno);
  }

  const wex_TransportCreator* self_;
  Endpoint local_;
  String host_;
  Descriptor socket_;
};

}  // namespace

wex_Mooring* _tcp_CreateMooring(const wex_TransportCreator* self, const TcpLayer& layer, uint32_t buffer_size,
                                wex_TransportInfo* actual, wex_Error* err) {
  Listener listener(self, layer);
  if (!listener.Open(err)) return nullptr;
  Owned<TcpMooring> mooring = New<TcpMooring>(err, kTcpMooring, listener.TakeSocket(), buffer_size);
  if (!mooring) return nullptr;
  OwnedTinfo tinfo = _wex_PrefixTransportInfo(listener.layer(), nullptr, err);
  if (!tinfo) return nullptr;
  mooring->mo_wc = _wex_GetFDWaitCohort(err);
  if (Failed(err)) return nullptr;

  WEX_TRACE(kTraceTcp, "WEX: _tcp_CreateMooring(self=%p): created Mooring %p on FD %d, port %u.\n", self,
            mooring.get(), mooring->listener.get(), listener.port());
  ++tcp_stats.moorings_created;
  if (actual) *actual = tinfo.release();
  return mooring.release();
}

}  // namespace wex
