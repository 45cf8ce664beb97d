// Reads and writes on non-blocking sockets, through the replaceable receive and send procedures.
// Each fills its error record on every return; a socket has one reader and one writer at a time.
#pragma once

#include <wex/host.h>

#include <span>

#include "runtime/memory.h"

namespace wex {

// The bytes that were waiting, if any. A closed or broken connection is no error, and sets tr_eof.
uint32_t _wex_NbSockRead(int socket, void* buffer, size_t length, wex_TransportReport* report,
                         wex_Error* err);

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

inline bool _wex_BlockingSockWrite(int socket, Bytes bytes, wex_Error* err) {
  return _wex_BlockingSockWrite(socket, std::span(&bytes, 1), err);
}

}  // namespace wex
