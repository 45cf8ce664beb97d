// A connected socket as a transport: reliable, without boundaries, and with buffers or without.
#pragma once

#include <wex/transport.h>

#include "platform/sockets.h"
#include "runtime/fd_wait.h"
#include "runtime/memory.h"
#include "runtime/socket_io.h"
#include "runtime/trace.h"
#include "runtime/wait_cohort.h"
#include "transports/tcp/tcp_stats.h"

namespace wex {

// For connections and moorings alike: replaces what the main loop runs when `socket` is readable, which
// `registered` holds. The one that is registered already stays as it is.
bool SetSocketHandler(int socket, wex_Closure*& registered, wex_Closure* handler, wex_Error* err);

class TcpTransport : public wex_Transport {
 public:
  struct Closer {
    void operator()(TcpTransport* transport) const;
  };
  using Pointer = std::unique_ptr<TcpTransport, Closer>;

  // A transport that has no socket yet. Making it takes wex_cmu, and so does dropping it.
  static Pointer Create(uint32_t buffer_size, wex_Error* err);

  TcpTransport(OwnedBytes input, OwnedBytes output, uint32_t buffer_size);

  void Attach(platform::Descriptor connected);
  int socket() const { return socket_.get(); }
  // For a connection that its peer may still be sending on when it closes, as after a refusal.
  void set_closes_in_stages() { closes_in_stages_ = true; }
  bool SetInputHandler(wex_Closure* handler, wex_Error* err) {
    if (handler && handler == input_handler_ && !Tracing(kTraceMainLoop)) return Succeed(err);
    return SetSocketHandler(socket(), input_handler_, handler, err);
  }
  // As tc_keeps_input_handler. While the main loop is traced, each setting shows in the trace.
  bool KeepsInputHandler(const wex_Closure* handler) const {
    return handler == input_handler_ && tr_in_next == tr_in_limit && !Tracing(kTraceMainLoop);
  }

  uint32_t Read(uint8_t* destination, uint32_t length, wex_TransportReport* report, wex_Error* err);
  // As Receive, and once `destination` is full, what follows goes into `beyond` in the same system call; the
  // count includes it. With the TCP or packet trace on, only `destination` is read, so the trace is as it
  // was.
  uint32_t ReceiveBeyond(uint8_t* destination, uint32_t length, std::span<uint8_t> beyond,
                         wex_TransportReport* report, wex_Error* err);

  // Reads from the socket into `destination`, past the input buffer.
  uint32_t Receive(uint8_t* destination, uint32_t length, wex_TransportReport* report, wex_Error* err) {
    if (length == 0 || length > kLargestSocketTransfer || Tracing(kTraceTcp | kTracePacket)) [[unlikely]]
      return ReceiveAny(destination, length, report, err);
    return ReceiveUntraced(destination, length, report, err);
  }

  // Receive, for a road that has found the TCP and packet traces off and asks for 1 to 2^31 - 1 bytes: the
  // usual answer, bytes, is taken in place, and any other as Receive takes it.
  uint32_t ReceiveUntraced(uint8_t* destination, uint32_t length, wex_TransportReport* report,
                           wex_Error* err) {
    const ssize_t count = receive_procedure.load(std::memory_order_relaxed)(socket(), destination, length, 0);
    if (count <= 0) [[unlikely]]
      return ReceiveOtherAnswer(destination, length, count, report, err);
    report->tr_eof = false;
    Succeed(err);
    CountBytes(tcp_stats.bytes_received, count);
    return static_cast<uint32_t>(count);
  }

  // As tc_write_bytes: buffers what fits, and sends the rest, or all with `flush`.
  bool Write(Bytes bytes, bool flush, wex_Error* err);

  // Sends what is buffered, then `head`, `body` and `tail`, gathered into one write, and waits until all has
  // left.
  bool Send(Bytes head, Bytes body, wex_Error* err);
  bool Send(Bytes head, Bytes body, Bytes tail, wex_Error* err);

  // Send({}, bytes): inline for the usual case, where nothing is buffered, no trace is on and the bytes,
  // fewer than 2^31, leave whole in the first send.
  bool Flush(Bytes bytes, wex_Error* err) {
    if (tr_out_next > 0 || bytes.empty() || bytes.size() > kLargestSocketTransfer ||
        Tracing(kTraceTcp | kTracePacket))
      return Send({}, bytes, err);
    return SendUntraced(bytes, err);
  }

  // Send({}, {}), as tc_push: inline for the usual case, as Flush.
  bool Push(wex_Error* err) {
    if (tr_out_next == 0 || tr_out_next > kLargestSocketTransfer || Tracing(kTraceTcp | kTracePacket))
      return Send({}, {}, err);
    // After a failure nobody knows how much has left, so none of it may be sent again.
    return SendUntraced({tr_out_buff, std::exchange(tr_out_next, 0)}, err);
  }

  // Takes a piece of a long message, and sends it with those before it once no more would fit.
  bool Collect(Bytes bytes, wex_Error* err);

  // Sends a buffer that has filled up in the middle of a message.
  bool MakeRoom(wex_Error* err);

  // Sends as much of what is buffered, and then of `bytes`, as the socket takes now. Returns how many of
  // `bytes` have left.
  uint32_t SendNonblocking(Bytes bytes, wex_Error* err);

  // Returns how many descriptors it gave back.
  int32_t CloseSocket();

 private:
  uint32_t ReceiveAny(uint8_t* destination, uint32_t length, wex_TransportReport* report, wex_Error* err);
  uint32_t ReceiveOtherAnswer(uint8_t* destination, uint32_t length, ssize_t count,
                              wex_TransportReport* report, wex_Error* err);
  uint32_t ReceiveAhead(uint8_t* destination, uint32_t length, wex_TransportReport* report, wex_Error* err);
  Bytes buffered_output() const { return {tr_out_buff, tr_out_next}; }
  // One piece of 1 to 2^31 - 1 bytes, which nothing buffered precedes, with the traces off: the usual answer,
  // all sent, is taken in place, and any other as the one-piece blocking write takes it.
  bool SendUntraced(Bytes bytes, wex_Error* err) {
    const ssize_t count =
        send_procedure.load(std::memory_order_relaxed)(socket(), bytes.data(), bytes.size(), 0);
    const bool sent = count == static_cast<ssize_t>(bytes.size())
                          ? Succeed(err)
                          : FinishSockWrite(socket(), bytes, count, err);
    if (sent) CountBytes(tcp_stats.bytes_sent, bytes.size());
    return sent;
  }
  // Counts the `count` bytes of a send that has succeeded, and empties the buffer either way.
  bool Sent(bool sent, size_t count);
  void TraceReceive(const uint8_t* destination, uint32_t count, const wex_TransportReport& report,
                    const wex_Error* err) const;

  platform::Descriptor socket_;
  wex_Closure* input_handler_ = nullptr;  // what the main loop runs for the socket
  OwnedBytes input_;
  OwnedBytes output_;  // its size is tr_out_limit
  uint32_t input_size_;
  bool closes_in_stages_ = false;
};

// Null for a transport of another kind.
TcpTransport* AsTcpTransport(wex_Transport* transport);

// Likewise: waits until `socket` may be readable, and tells whether the cohort's waits are disabled.
inline bool WaitForSocket(int socket, const wex_WaitCohort* cohort, wex_Boolean* disabled,
                          const wex_FineTime* limit, wex_Error* err) {
  bool ready = false;
  const uint32_t lifted = DisablesLifted(cohort);
  const bool waited = _wex_WaitForInputOnFD(socket, &ready, limit, err);
  // The disable that woke this thread may be over already. Taken for input, it would cost an idle connection
  // its place in the order of closing.
  *disabled = WaitsDisabled(cohort) || DisablesLifted(cohort) != lifted;
  return waited;
}

}  // namespace wex
