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

// Whether a socket's handler, asked for again, stays registered as it is. On the slow road each setting
// shows in the main loop's trace.
inline bool KeepsSocketHandler(const wex_Closure* registered, const wex_Closure* handler) {
  return handler == registered && SocketsAtOnce();
}

// For connections and moorings alike: replaces what the main loop runs when `socket` is readable, which
// `registered` holds.
bool RegisterSocketHandler(int socket, wex_Closure*& registered, wex_Closure* handler, wex_Error* err);
inline bool SetSocketHandler(int socket, wex_Closure*& registered, wex_Closure* handler, wex_Error* err) {
  return handler && KeepsSocketHandler(registered, handler)
             ? Succeed(err)
             : RegisterSocketHandler(socket, registered, handler, err);
}

// For connections and moorings alike: waits until `socket` may be readable, and tells whether the cohort's
// waits are disabled.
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
    return SetSocketHandler(socket(), input_handler_, handler, err);
  }
  // As tc_keeps_input_handler.
  bool KeepsInputHandler(const wex_Closure* handler) const {
    return tr_in_next == tr_in_limit && KeepsSocketHandler(input_handler_, handler);
  }

  // As tc_wait_for_input, once the input buffer is found empty.
  bool WaitForInput(wex_Boolean* disabled, const wex_FineTime* limit, wex_Error* err) {
    return WaitForSocket(socket(), tr_wc, disabled, limit, err);
  }

  uint32_t Read(uint8_t* destination, uint32_t length, wex_TransportReport* report, wex_Error* err);

  // Reads from the socket into `destination`, past the input buffer. On the fast road, what follows a full
  // `destination` may come into `beyond` in the same system call, as ReceiveFirst says; the count includes
  // it. On either road a count above zero comes with neither an error nor the end of the stream.
  [[gnu::always_inline]] uint32_t Receive(uint8_t* destination, uint32_t length, std::span<uint8_t> beyond,
                                          wex_TransportReport* report, wex_Error* err) {
    const ssize_t count = ReceiveFirst(socket(), destination, length, beyond);
    return CountReceived(ReadAtOnce(count, report, err)
                             ? static_cast<uint32_t>(count)
                             : ReceiveSlowly(destination, length, count, report, err));
  }
  uint32_t Receive(uint8_t* destination, uint32_t length, wex_TransportReport* report, wex_Error* err) {
    return Receive(destination, length, {}, report, err);
  }

  // As tc_write_bytes: buffers what fits, and sends the rest, or all with `flush`.
  bool Write(Bytes bytes, bool flush, wex_Error* err);

  // Sends what is buffered, then `head`, `body` and `tail`, gathered into one write, and waits until all has
  // left.
  bool Send(Bytes head, Bytes body, Bytes tail, wex_Error* err);
  // Inline, with fast roads for the usual sends of one piece, a filter's buffer passed in or what is
  // buffered, which most often leave whole in the first send.
  [[gnu::always_inline]] bool Send(Bytes head, Bytes body, wex_Error* err) {
    if (head.empty() && tr_out_next == 0 && SendsAtOnce(body))
      return Counted(WriteAtOnce(socket(), body, err), body.size());
    if (head.empty() && body.empty() && SendsAtOnce(buffered_output())) {
      const Bytes piece = TakeOutput();
      return Counted(WriteAtOnce(socket(), piece, err), piece.size());
    }
    return Send(head, body, {}, err);
  }
  // As tc_push.
  bool Push(wex_Error* err) { return Send({}, {}, err); }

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
  // The rest of a receive that ReadAtOnce did not take, with this transport's trace.
  uint32_t ReceiveSlowly(uint8_t* destination, uint32_t length, ssize_t count, wex_TransportReport* report,
                         wex_Error* err);
  static uint32_t CountReceived(uint32_t count) {
    CountBytes(tcp_stats.bytes_received, count);
    return count;
  }
  uint32_t ReceiveAhead(uint8_t* destination, uint32_t length, wex_TransportReport* report, wex_Error* err);
  Bytes buffered_output() const { return {tr_out_buff, tr_out_next}; }
  // What is buffered, which leaves the buffer as it is sent: after a failure nobody knows how much has left,
  // so none of it may be sent again.
  Bytes TakeOutput() { return {tr_out_buff, std::exchange(tr_out_next, 0)}; }
  // Counts the `count` bytes of a send that has succeeded.
  static bool Counted(bool sent, size_t count) {
    if (sent) CountBytes(tcp_stats.bytes_sent, count);
    return sent;
  }
  void TraceReceive(const uint8_t* destination, uint32_t count, const wex_TransportReport& report,
                    const wex_Error* err) const;

  platform::Descriptor socket_;
  wex_Closure* input_handler_ = nullptr;  // what the main loop runs for the socket
  OwnedBytes input_;
  OwnedBytes output_;  // its size is tr_out_limit
  uint32_t input_size_;
  bool closes_in_stages_ = false;
};

extern const wex_TransportClass kTcpClass;

// Null for a transport of another kind. A filter over TCP drives it without its class.
inline TcpTransport* AsTcpTransport(wex_Transport* transport) {
  return transport->tr_class == &kTcpClass ? static_cast<TcpTransport*>(transport) : nullptr;
}
inline const TcpTransport* AsTcpTransport(const wex_Transport* transport) {
  return AsTcpTransport(const_cast<wex_Transport*>(transport));
}

}  // namespace wex
