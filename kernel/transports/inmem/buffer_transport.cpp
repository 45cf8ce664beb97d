/*
 * Makes transports whose stream is one block of memory. Both makers build a MemoryTransport over
 * the same class table, then put it inside its message at once, to read or to write, before
 * handing it out. The block leaves again through _wex_CloseBufferTransport, or goes with the
 * transport when its owner closes it.
 */
#include "transports/inmem/buffer_transport.h"

#include <algorithm>

#include "runtime/trace.h"
#include "transports/inmem/memory_transport.h"
#include "transports/stock_slots.h"

namespace wex {
namespace {

wex_Boolean IgnoreInputHandler(wex_Transport* /*self*/, wex_Closure* /*handler*/, wex_Error* err) {
  return Succeed(err);
}

wex_Boolean Close(wex_Transport* self, int32_t* descriptors, wex_Error* err) {
  Delete(static_cast<MemoryTransport*>(self));
  *descriptors = 0;
  return Succeed(err);
}

constexpr wex_TransportClass kBufferClass = {
    .tc_boundaried = false,
    .tc_reliable = true,
    .tc_set_input_handler = IgnoreInputHandler,
    .tc_wait_for_input = MemoryTransport::WaitForInput,
    .tc_interrupt = NothingToDo,
    .tc_disable_wait = NothingToDo,
    .tc_enable_wait = NothingToDo,
    .tc_begin_message = kRefuseMessages,
    .tc_end_message = kRefuseMessages,
    .tc_begin_output_message_nonblock = kRefuseMessages,
    .tc_end_output_message_nonblock = kRefuseMessages,
    .tc_push = NothingToDo,
    .tc_send_whole_message = kRefuseResend,
    .tc_write_bytes = MemoryTransport::Write,
    .tc_write_bytes_nonblock = MemoryTransport::WriteNonblock,
    .tc_read_bytes = MemoryTransport::Read,
    .tc_close = Close,
};

// `bytes` is only traced here. The caller still owns the block and must begin the message itself.
Owned<MemoryTransport> NewBufferTransport(const uint8_t* bytes, wex_Error* err) {
  Owned<MemoryTransport> transport = New<MemoryTransport>(err, kBufferClass);
  WEX_TRACE(kTraceInmem, "_wex_BufferTransport: Create outgoing inmem transport %p sharedData %p\n",
            transport.get(), bytes);
  return transport;
}

}  // namespace

// Closing goes through the class table because transports from _wex_BufferInputMessage, which have
// another class, share this closer.
void BufferTransportCloser::operator()(wex_Transport* transport) const {
  LocalError never;
  int32_t none = 0;
  transport->tr_class->tc_close(transport, &none, &never);
}

OwnedBufferTransport _wex_BufferTransport(uint32_t size, OwnedBytes bytes, wex_Error* err) {
  if (!bytes) return _wex_OutputBufferTransport({}, size, err);
  Owned<MemoryTransport> transport = NewBufferTransport(bytes.get(), err);
  if (!transport) return nullptr;
  transport->BeginReading({std::move(bytes), size, size});
  return OwnedBufferTransport(transport.release());
}

OwnedBufferTransport _wex_OutputBufferTransport(ByteBuffer block, uint32_t size, wex_Error* err) {
  // A lent block of 4096 bytes serves a `size` of 1024 and keeps its capacity of 4096, while one
  // of 512 is passed over for a new block. The data() test matters when `size` is 0, which a block
  // without storage would also satisfy.
  const bool lent = block.data() && block.capacity() >= size;
  const uint32_t capacity = lent ? block.capacity() : size;
  MessageBlock message = {lent ? block.Release() : Allocate<uint8_t>(size, err), 0, capacity};
  if (!message.bytes) return nullptr;
  Owned<MemoryTransport> transport = NewBufferTransport(message.bytes.get(), err);
  if (!transport) return nullptr;
  transport->BeginWriting(std::move(message));
  return OwnedBufferTransport(transport.release());
}

ByteBuffer _wex_CloseBufferTransport(OwnedBufferTransport transport) {
  // The block is moved out first, so the close that follows when `transport` goes out of scope
  // cannot free it.
  MessageBlock block = static_cast<MemoryTransport&>(*transport).EndMessage();
  return {std::move(block.bytes), block.length, block.capacity};
}

}  // namespace wex
