// Reads and writes on non-blocking sockets, through the replaceable receive and send procedures.
// Each fills its error record on every return; a socket has one reader and one writer at a time.
#pragma once

#include <wex/host.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <span>

#include "runtime/fast_roads.h"
#include "runtime/memory.h"
#include "runtime/trace.h"

namespace wex {

// The most that one system call is asked to move.
inline constexpr size_t kLargestSocketTransfer = INT32_MAX;

// What wex_SetRecvSendProcs installed, or the system's own.
extern constinit std::atomic<wex_RecvProc> receive_procedure;

// Whether reads and writes on sockets, and the TCP transport's over them, may take their fast roads. Only
// the slow roads print the TCP trace.
[[gnu::always_inline]] inline bool SocketsAtOnce() { return FastRoadsOpen(); }

// What a read leaves in the report and the error when the stream goes on: received `count` bytes, or none for
// a read of none.
[[gnu::always_inline]] inline uint32_t ReadGoesOn(uint32_t count, wex_TransportReport* report,
                                                  wex_Error* err) {
  report->tr_eof = false;
  Succeed(err);
  return count;
}

// Out of line, so that its vector costs a plain receive nothing.
ssize_t ReceiveScattered(int socket, uint8_t* buffer, size_t length, std::span<uint8_t> beyond);

// The first step of every read of up to `length` bytes into `buffer`: one receive, or none for a read of
// none. With the fast roads open and the default receive procedure installed, what follows a full `buffer`
// comes into `beyond` in the same system call, and the count includes it.
[[gnu::always_inline]] inline ssize_t ReceiveFirst(int socket, uint8_t* buffer, uint32_t length,
                                                   std::span<uint8_t> beyond) {
  if (length == 0 || length > kLargestSocketTransfer) [[unlikely]] {
    if (length == 0) return 0;  // the system's answer would pass for the end of the stream
    length = kLargestSocketTransfer;
  }
  if (!beyond.empty() && SocketsAtOnce()) return ReceiveScattered(socket, buffer, length, beyond);
  return receive_procedure.load(std::memory_order_relaxed)(socket, buffer, length, 0);
}

// A read's fast road, once its first receive has answered `count`: bytes, with the fast roads open. False,
// and nothing done, for any other answer, which ReadSlowly takes.
[[gnu::always_inline]] inline bool ReadAtOnce(ssize_t count, wex_TransportReport* report, wex_Error* err) {
  if (count <= 0 || !SocketsAtOnce()) [[unlikely]]
    return false;
  ReadGoesOn(count, report, err);
  return true;
}

// The rest of a read of up to `length` bytes for an answer, `count`, that ReadAtOnce did not take.
uint32_t ReadSlowly(int socket, uint8_t* buffer, uint32_t length, ssize_t count, wex_TransportReport* report,
                    wex_Error* err);

// The bytes that were waiting, if any. A closed or broken connection is no error, and sets tr_eof. Once
// `buffer` is full, what follows may come into `beyond`, as ReceiveFirst says; the count includes it.
[[gnu::always_inline]] inline uint32_t ReadSocket(int socket, uint8_t* buffer, uint32_t length,
                                                  std::span<uint8_t> beyond, wex_TransportReport* report,
                                                  wex_Error* err) {
  const ssize_t count = ReceiveFirst(socket, buffer, length, beyond);
  return ReadAtOnce(count, report, err) ? static_cast<uint32_t>(count)
                                        : ReadSlowly(socket, buffer, length, count, report, err);
}

inline uint32_t _wex_NbSockRead(int socket, void* buffer, size_t length, wex_TransportReport* report,
                                wex_Error* err) {
  const auto most = static_cast<uint32_t>(std::min(length, kLargestSocketTransfer));
  return ReadSocket(socket, static_cast<uint8_t*>(buffer), most, {}, report, err);
}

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

// Whether a blocking write of `bytes` as one piece may take its fast road, WriteAtOnce. A caller whose own
// traces come before the write asks this first, as TCP's sends do.
[[gnu::always_inline]] inline bool SendsAtOnce(Bytes bytes) {
  return !bytes.empty() && bytes.size() <= kLargestSocketTransfer && SocketsAtOnce();
}

// The rest of the blocking write of one piece, once its first send has answered `count`.
bool WriteSlowly(int socket, Bytes bytes, ssize_t count, wex_Error* err);

// _wex_BlockingSockWrite of one piece for which SendsAtOnce holds: the piece most often leaves whole in the
// first send, and any other answer goes on as the general write's first turn would have taken it.
[[gnu::always_inline]] inline bool WriteAtOnce(int socket, Bytes bytes, wex_Error* err) {
  const ssize_t count = send_procedure.load(std::memory_order_relaxed)(socket, bytes.data(), bytes.size(), 0);
  if (count == static_cast<ssize_t>(bytes.size())) [[likely]]
    return Succeed(err);
  return WriteSlowly(socket, bytes, count, err);
}

}  // namespace wex
