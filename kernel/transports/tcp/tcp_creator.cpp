// The creator of TCP transports and moorings for one transport info.
#include "runtime/trace.h"
#include "transports/creators.h"
#include "transports/stock_slots.h"
#include "transports/tcp/tcp_endpoints.h"
#include "transports/tcp/tcp_stats.h"
#include "transports/tcp/tcp_transport.h"

namespace wex {
namespace {

// Holds the interpreted transport info, so that each transport or mooring made later starts from
// the same settings without parsing again.
struct TcpCreator : wex_TransportCreator {
  TcpLayer layer;
};

TcpCreator& Self(wex_TransportCreator* self) { return *static_cast<TcpCreator*>(self); }

wex_Transport* CreateTransport(wex_TransportCreator* self, wex_Boolean buffered, int32_t* descriptors,
                               wex_Passport* /*passport*/, wex_Error* err) {
  const TcpLayer& layer = Self(self).layer;
  *descriptors = 0;
  // Made before the connection, so that the traces of _tcp_Connect can name it. A buffer size of 0
  // stands for an unbuffered transport.
  TcpTransport::Pointer transport = TcpTransport::Create(buffered ? layer.buffer_size : 0, err);
  if (!transport) return nullptr;
  platform::Descriptor socket = _tcp_Connect(transport.get(), layer, err);
  // The descriptor count is still 0 here, and the unconnected transport goes with its owning
  // pointer.
  if (!socket) return nullptr;
  transport->Attach(std::move(socket));
  // Counts only connections that were made, as failed attempts have returned by now.
  ++tcp_stats.connections_made;
  *descriptors = 1;
  return transport.release();
}

wex_Mooring* CreateMooring(wex_TransportCreator* self, wex_TransportInfo* actual, wex_Boolean buffered,
                           int32_t* descriptors, wex_Passport* /*passport*/, wex_Error* err) {
  const TcpLayer& layer = Self(self).layer;
  // Cleared first, so that a caller does not find an old value after a failure.
  if (actual) *actual = nullptr;
  wex_Mooring* mooring = _tcp_CreateMooring(self, layer, buffered ? layer.buffer_size : 0, actual, err);
  *descriptors = mooring ? 1 : 0;
  return mooring;
}

// Deletes through the derived type, so that the layer and its strings are destroyed too.
void CloseCreator(wex_TransportCreator* self) { Delete(&Self(self)); }

// A pattern that is copied into the base of each new creator.
constexpr wex_TransportCreator kTcpCreator = {
    .tcr_boundaried = false,
    .tcr_reliable = true,
    .tcr_dfd = FixedDescriptors<1>,
    .tcr_createTransport = CreateTransport,
    .tcr_createMooring = CreateMooring,
    .tcr_close = CloseCreator,
};

}  // namespace

wex_TransportCreator* _wex_tcp_TransportCreator(wex_TransportInfo tinfo, wex_Error* err) {
  _wex_InitDebugging();
  KernelBufferSize();  // reports a bad setting now, not at the first connection
  // Only the first entry of the info is read. If it cannot be interpreted, no creator is made and
  // `err` tells why.
  std::optional<TcpLayer> layer = _tcp_InterpretInfo(tinfo[0], err);
  if (!layer) return nullptr;
  return New<TcpCreator>(err, kTcpCreator, std::move(*layer)).release();
}

}  // namespace wex
