#include "transports/tcp/tcp_transport.h"

#include <algorithm>
#include <array>

#include "core/connections/registries.h"
#include "core/connections/transport_io.h"
#include "runtime/fd_wait.h"
#include "runtime/main_loop.h"
#include "runtime/socket_io.h"
#include "runtime/trace.h"
#include "runtime/wait_cohort.h"
#include "transports/stock_slots.h"
#include "transports/tcp/tcp_layer.h"
#include "transports/tcp/tcp_linger.h"
#include "transports/tcp/tcp_stats.h"

namespace wex {
namespace {

constexpr uint32_t kLargeBufferSize = 32 * 1024;

TcpTransport& Self(wex_Transport* self) { return *static_cast<TcpTransport*>(self); }

// Replaces an empty buffer of the usual size that has proved too small, since each filling costs a system
// call. One of another size was asked for, and stays; so does any when memory is short. The larger one
// begins a page, as a long run's block does: the kernel's copy between its pages and a buffer that begins a
// few bytes into one runs slowly on some processors, and the start of each long message passes here.
void Enlarge(OwnedBytes& buffer, uint32_t& size) {
  if (size != kUsualBufferSize) return;
  LocalError err;
  if (ReallocateAtPage(buffer, 0, kLargeBufferSize, &err)) size = kLargeBufferSize;
}

// Under kTraceTcp or kTracePacket.
void TraceWrite(const TcpTransport* self, std::span<const Bytes> pieces, bool blocking) {
  for (const Bytes piece : pieces) {
    if (piece.empty()) continue;
    if (TracingAll(kTraceTcp | kTraceConnection)) {
      wex_DebugPrintf(blocking
                          ? "WEX:  (newtcp/Write) self=%p: writing %zu bytes from %p to FD %d.\n"
                          : "WEX:  (newtcp/NbWrite) self=%p: writing up to %zu bytes from %p to FD %d.\n",
                      self, piece.size(), piece.data(), self->socket());
    }
    if (Tracing(kTracePacket)) _wex_debug_DumpPacket(piece.data(), piece.size(), 0, "outgoing TCP");
  }
}

wex_Boolean SetInputHandler(wex_Transport* self, wex_Closure* handler, wex_Error* err) {
  return Self(self).SetInputHandler(handler, err);
}

wex_Boolean KeepsInputHandler(const wex_Transport* self, const wex_Closure* handler) {
  return static_cast<const TcpTransport*>(self)->KeepsInputHandler(handler);
}

wex_Boolean WaitForInput(wex_Transport* self, wex_Boolean* disabled, const wex_FineTime* limit,
                         wex_Error* err) {
  *disabled = false;
  if (BufferedInput(self) > 0) return Raise(err, kInternal, internal_minor::kInputPending);
  return Self(self).WaitForInput(disabled, limit, err);
}

wex_Boolean Interrupt(wex_Transport* self, wex_Error* err) {
  return _wex_InterruptFD(Self(self).socket(), err);
}

wex_Boolean _tcp_DisableWait(wex_Transport* self, wex_Error* err) {
  WEX_TRACE(kTraceTcp, "WEX: _tcp_DisableWait(%p)\n", self);
  return _wex_DisableFDWaits(err);
}

wex_Boolean _tcp_EnableWait(wex_Transport* self, wex_Error* err) {
  WEX_TRACE(kTraceTcp, "WEX: _tcp_EnableWait(%p)\n", self);
  return _wex_EnableFDWaits(err);
}

wex_Boolean Push(wex_Transport* self, wex_Error* err) { return Self(self).Push(err); }

wex_Boolean _tcp_WriteBytes(wex_Transport* self, const uint8_t* bytes, uint32_t length, wex_Boolean flush,
                            wex_Error* err) {
  return Self(self).Write({bytes, length}, flush, err);
}

uint32_t WriteBytesNonblock(wex_Transport* self, const uint8_t* bytes, uint32_t length, wex_Boolean flush,
                            wex_Boolean* all_written, wex_Error* err) {
  const Bytes offered(bytes, length);
  const bool fits = length < kBulkWrite && length + kSpareRoom <= OutputRoom(self);
  uint32_t taken = fits ? PutBuffered(self, offered) : 0;
  bool stalled = false;
  Succeed(err);
  if (flush || !fits) {
    taken += Self(self).SendNonblocking(offered.subspan(taken), err);
    stalled = taken < length || self->tr_out_next > 0;
    if (Ok(err) && length < kBulkWrite) taken += PutBuffered(self, offered.subspan(taken), kSpareRoom);
  }
  if (all_written) *all_written = !stalled;
  return taken;
}

uint32_t _tcp_ReadBytes(wex_Transport* self, uint8_t* destination, uint32_t length,
                        wex_TransportReport* report, wex_Error* err) {
  *report = {};
  if (BufferedInput(self) > 0) return Raise(err, kInternal, internal_minor::kInputPending);
  return Self(self).Read(destination, length, report, err);
}

wex_Boolean tcp_Close(wex_Transport* self, int32_t* descriptors, wex_Error* err) {
  if (!self) return Raise(err, kInternal, internal_minor::kBroken);
  WEX_TRACE(kTraceTcp, "WEX: tcp_Close(%p, FD %d)\n", self, Self(self).socket());
  *descriptors = Self(self).CloseSocket();
  if (!AddCohortReferences(self->tr_wc, -1, err)) return false;
  Delete(&Self(self));
  return true;
}

}  // namespace

constinit const wex_TransportClass kTcpClass = {
    .tc_boundaried = false,
    .tc_reliable = true,
    .tc_set_input_handler = SetInputHandler,
    .tc_wait_for_input = WaitForInput,
    .tc_interrupt = Interrupt,
    .tc_disable_wait = _tcp_DisableWait,
    .tc_enable_wait = _tcp_EnableWait,
    .tc_begin_message = kRefuseMessages,
    .tc_end_message = kRefuseMessages,
    .tc_begin_output_message_nonblock = kRefuseMessages,
    .tc_end_output_message_nonblock = kRefuseMessages,
    .tc_push = Push,
    .tc_send_whole_message = kRefuseResend,
    .tc_write_bytes = _tcp_WriteBytes,
    .tc_write_bytes_nonblock = WriteBytesNonblock,
    .tc_read_bytes = _tcp_ReadBytes,
    .tc_close = tcp_Close,
    .tc_keeps_input_handler = KeepsInputHandler,
};

void TcpTransport::Closer::operator()(TcpTransport* transport) const {
  LocalError ignored;
  int32_t released = 0;
  _wex_CloseTransport(transport, &released, &ignored);
}

TcpTransport::Pointer TcpTransport::Create(uint32_t buffer_size, wex_Error* err) {
  OwnedBytes input;
  OwnedBytes output;
  if (buffer_size > 0) {
    input = Allocate<uint8_t>(buffer_size, err);
    if (input) output = Allocate<uint8_t>(buffer_size, err);
    if (!output) return nullptr;
  }
  Owned<TcpTransport> transport = New<TcpTransport>(err, std::move(input), std::move(output), buffer_size);
  if (!transport) return nullptr;
  transport->tr_wc = _wex_FDWaitCohort(err);
  return Pointer(Ok(err) ? transport.release() : nullptr);
}

TcpTransport::TcpTransport(OwnedBytes input, OwnedBytes output, uint32_t buffer_size)
    : wex_Transport{.tr_in_buff = input.get(),
                    .tr_out_buff = output.get(),
                    .tr_out_limit = buffer_size,
                    .tr_class = &kTcpClass,
                    .tr_fds = 1},
      input_(std::move(input)),
      output_(std::move(output)),
      input_size_(buffer_size) {}

void TcpTransport::Attach(platform::Descriptor connected) {
  socket_ = std::move(connected);
  tcp_stats.CountOpened();
}

uint32_t TcpTransport::Read(uint8_t* destination, uint32_t length, wex_TransportReport* report,
                            wex_Error* err) {
  if (!destination && !input_) return Raise(err, kInternal, internal_minor::kTransportMisfit);
  if (destination && length >= input_size_) return ReceiveAhead(destination, length, report, err);
  if (tr_in_limit == input_size_) Enlarge(input_, input_size_);
  tr_in_buff = input_.get();
  tr_in_next = 0;
  tr_in_limit = Receive(tr_in_buff, input_size_, report, err);
  return destination ? TakeBuffered(this, destination, length) : tr_in_limit;
}

uint32_t TcpTransport::ReceiveSlowly(uint8_t* destination, uint32_t length, ssize_t count,
                                     wex_TransportReport* report, wex_Error* err) {
  const uint32_t received = ReadSlowly(socket(), destination, length, count, report, err);
  if (Tracing(kTraceTcp | kTracePacket)) TraceReceive(destination, received, *report, err);
  return received;
}

// What follows a long run comes in the same system call, into the empty buffer, on the fast road.
uint32_t TcpTransport::ReceiveAhead(uint8_t* destination, uint32_t length, wex_TransportReport* report,
                                    wex_Error* err) {
  const std::span<uint8_t> buffer(input_.get(), input_ ? input_size_ : 0);
  const uint32_t count = Receive(destination, length, buffer, report, err);
  if (count <= length) return count;
  tr_in_buff = buffer.data();
  tr_in_next = 0;
  tr_in_limit = count - length;
  return length;
}

// Under kTraceTcp or kTracePacket.
void TcpTransport::TraceReceive(const uint8_t* destination, uint32_t count, const wex_TransportReport& report,
                                const wex_Error* err) const {
  if (Failed(err)) {
    WEX_TRACE(kTraceTcp, "WEX: _tcp_ReadBytes(self=%p): ReadBytes got error %s from FD %d!\n", this,
              ErrorName(err), socket());
    return;
  }
  WEX_TRACE(kTraceTcp, "WEX: _tcp_ReadBytes(self=%p): read %u bytes from FD %d, eof=%s\n", this, count,
            socket(), report.tr_eof ? "T" : "F");
  if (count > 0 && Tracing(kTracePacket)) _wex_debug_DumpPacket(destination, count, 0, "incoming TCP");
}

bool TcpTransport::Write(Bytes bytes, bool flush, wex_Error* err) {
  if (bytes.size() >= kBulkWrite || bytes.size() > OutputRoom(this)) return Send({}, bytes, err);
  PutBuffered(this, bytes);
  if (flush) return Send({}, {}, err);
  return OutputRoom(this) < kSpareRoom ? MakeRoom(err) : Succeed(err);
}

bool TcpTransport::Send(Bytes head, Bytes body, Bytes tail, wex_Error* err) {
  const std::array pieces = {TakeOutput(), head, body, tail};
  if (Tracing(kTraceTcp | kTracePacket)) TraceWrite(this, pieces, /*blocking=*/true);
  size_t count = 0;
  for (const Bytes piece : pieces) count += piece.size();
  return Counted(_wex_BlockingSockWrite(socket(), pieces, err), count);
}

bool TcpTransport::Collect(Bytes bytes, wex_Error* err) {
  // Beneath a filter there is no buffer at first, and short messages never need one.
  if (LocalError no_memory; !output_ && Reallocate(output_, kLargeBufferSize, &no_memory)) {
    tr_out_buff = output_.get();
    tr_out_limit = kLargeBufferSize;
  }
  if (bytes.size() + kSpareRoom > OutputRoom(this)) return Send({}, bytes, err);
  PutBuffered(this, bytes);
  return Succeed(err);
}

bool TcpTransport::MakeRoom(wex_Error* err) {
  if (!Send({}, {}, err)) return false;
  Enlarge(output_, tr_out_limit);
  tr_out_buff = output_.get();
  return true;
}

uint32_t TcpTransport::SendNonblocking(Bytes bytes, wex_Error* err) {
  const std::array pieces = {buffered_output(), bytes};
  if (Tracing(kTraceTcp | kTracePacket)) TraceWrite(this, pieces, /*blocking=*/false);
  const size_t sent = _wex_NbSockWrite(socket(), pieces, err);
  Counted(/*sent=*/true, sent);
  const auto from_buffer = static_cast<uint32_t>(std::min<size_t>(sent, tr_out_next));
  DropOutput(this, from_buffer);
  return static_cast<uint32_t>(sent - from_buffer);
}

int32_t TcpTransport::CloseSocket() {
  if (!socket_) return 0;
  --tcp_stats.open_now;
  input_handler_ = nullptr;
  _wex_FinishInputSource(socket());
  _wex_FinishOutputSource(socket());
  if (closes_in_stages_) {
    CloseInStages(std::move(socket_));
  } else {
    socket_.Close();
  }
  return 1;
}

bool RegisterSocketHandler(int socket, wex_Closure*& registered, wex_Closure* handler, wex_Error* err) {
  wex_UnregisterInputSource(socket);
  registered = nullptr;
  if (handler && !wex_RegisterInputSource(socket, _wex_InvokeInputHandler, handler)) {
    return Raise(err, kNoResources, no_resources_minor::kMainLoop);
  }
  registered = handler;
  return Succeed(err);
}

}  // namespace wex
