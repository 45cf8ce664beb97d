// Reads and writes on non-blocking sockets, through the replaceable receive and send procedures.
// Each fills its error record on every return; a socket has one reader and one writer at a time.
#pragma once

#include <wex/host.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <span>

#include "runtime/memory.h"
#include "runtime/trace.h"

namespace wex {

// The most that one system call is asked to move.
inline constexpr size_t kLargestSocketTransfer = INT32_MAX;

// What wex_SetRecvSendProcs installed, or the system's own.
extern constinit std::atomic<wex_RecvProc> receive_procedure;

// The rest of _wex_NbSockRead, for any answer but bytes received with the trace off: `count` is what the
// receive procedure returned when it was asked for `length` bytes.
uint32_t FinishSockRead(int socket, void* buffer, size_t length, ssize_t count, wex_TransportReport* report,
                        wex_Error* err);

// A read of up to `length` bytes into `buffer`, where `receive(length)` makes the system call for a length
// that one call may move.
template <class Receive>
[[gnu::always_inline]] inline uint32_t ReadSocket(int socket, void* buffer, size_t length, Receive receive,
                                                  wex_TransportReport* report, wex_Error* err) {
  report->tr_eof = false;
  Succeed(err);
  if (length == 0) return 0;  // the system's answer would pass for the end of the stream
  length = std::min(length, kLargestSocketTransfer);
  const ssize_t count = receive(length);
  if (count > 0 && !Tracing(kTraceTcp)) [[likely]]
    return static_cast<uint32_t>(count);
  return FinishSockRead(socket, buffer, length, count, report, err);
}

// The bytes that were waiting, if any. A closed or broken connection is no error, and sets tr_eof.
inline uint32_t _wex_NbSockRead(int socket, void* buffer, size_t length, wex_TransportReport* report,
                                wex_Error* err) {
  const auto receive = [&](size_t wanted) {
    return receive_procedure.load(std::memory_order_relaxed)(socket, buffer, wanted, 0);
  };
  return ReadSocket(socket, buffer, length, receive, report, err);
}

// The same, and once `buffer` is full, what follows goes into `beyond` in the same system call while the
// default receive procedure is installed; the count includes it.
uint32_t _wex_NbSockReadAhead(int socket, uint8_t* buffer, size_t length, std::span<uint8_t> beyond,
                              wex_TransportReport* report, wex_Error* err);

// Writes the pieces in order, as one system call while the default send procedure is installed, and returns
// the bytes written before the socket would block or failed. `sure`: it was just reported writable.
size_t _wex_SockWrite(int socket, std::span<const Bytes> pieces, bool sure, wex_Error* err);

inline size_t _wex_NbSockWrite(int socket, std::span<const Bytes> pieces, wex_Error* err) {
  return _wex_SockWrite(socket, pieces, false, err);
}
inline size_t _wex_NbSockWrite(int socket, Bytes bytes, wex_Error* err) {
  return _wex_NbSockWrite(socket, std::span(&bytes, 1), err);
}

// Writes everything, waiting for the socket as often as it takes.
bool _wex_BlockingSockWrite(int socket, std::span<const Bytes> pieces, wex_Error* err);

extern constinit std::atomic<wex_SendProc> send_procedure;

// The rest of the one-piece _wex_BlockingSockWrite, for any answer but all sent with the trace off: `count`
// is what the send procedure returned for `bytes`.
bool FinishSockWrite(int socket, Bytes bytes, ssize_t count, wex_Error* err);

// One piece, which most often leaves whole in the first send.
inline bool _wex_BlockingSockWrite(int socket, Bytes bytes, wex_Error* err) {
  if (bytes.empty()) return Succeed(err);
  const size_t length = std::min(bytes.size(), kLargestSocketTransfer);
  const ssize_t count = send_procedure.load(std::memory_order_relaxed)(socket, bytes.data(), length, 0);
  if (count == static_cast<ssize_t>(bytes.size()) && !Tracing(kTraceTcp)) [[likely]]
    return Succeed(err);
  return FinishSockWrite(socket, bytes, count, err);
}

}  // namespace wex
