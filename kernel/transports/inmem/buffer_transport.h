// Transports over one block of memory, for encapsulated data, message bodies and replies that are set aside.
// Each is inside its one message from the start, holds no descriptor and never waits. An input one has all
// its bytes in its input buffer.
#pragma once

#include <wex/transport.h>

#include <memory>

#include "runtime/byte_buffer.h"

namespace wex {

// Closing these transports cannot fail, and needs no lock.
struct BufferTransportCloser {
  void operator()(wex_Transport* transport) const;
};
using OwnedBufferTransport = std::unique_ptr<wex_Transport, BufferTransportCloser>;

// With `bytes`, which it takes over, an input transport over `size` of them. With null, an output transport
// whose block starts at `size` bytes and grows as needed. It keeps no boundaries.
OwnedBufferTransport _wex_BufferTransport(uint32_t size, OwnedBytes bytes, wex_Error* err);
// An output transport that writes over `block` from its start, or over a new one of `size` bytes if `block`
// has room for fewer.
OwnedBufferTransport _wex_OutputBufferTransport(ByteBuffer block, uint32_t size, wex_Error* err);

// Closes a transport made by either of the two above and gives its block back, with the size that was
// written: 0 for an input transport.
ByteBuffer _wex_CloseBufferTransport(OwnedBufferTransport transport);

// Takes input off `source`, waiting for it if need be, into a read-only transport that keeps boundaries.
// From a source without boundaries it takes `count` bytes, and `counted` must be set. From one with them it
// takes the rest of the current message, which it ends, and `counted` must be clear.
OwnedBufferTransport _wex_BufferInputMessage(wex_Transport* source, uint32_t count, bool counted,
                                             wex_Error* err);

}  // namespace wex
