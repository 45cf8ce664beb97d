// CDR, the encoding of GIOP: numbers aligned to their own width, in the byte order that the sender announces.
//
// A packet is a place in one message or encapsulation. Alignment follows its own position, never the
// transport's buffer, and no read passes its end. Each procedure that takes `err` fills it.
#pragma once

#include <optional>

#include "core/connections/transport_io.h"
#include "protocols/common/at_once.h"
#include "protocols/iiop/code_sets.h"
#include "runtime/byte_order.h"
#include "transports/inmem/buffer_transport.h"

namespace wex {

// The longest key, id, operation name or profile.
inline constexpr uint32_t kMaxFieldLength = 0xFFFF;
// The longest counted run, whose size with its count and padding still fits 32 bits.
inline constexpr uint32_t IIOPMaxStringSize = UINT32_MAX - 2 * sizeof(uint32_t);

inline constexpr uint8_t kLittleEndianFlag = 1;

struct CDRPacket {
  wex_Transport* cp_transport = nullptr;
  uint64_t cp_pos = 0;  // bytes read, written or sized since the start, padding included
  uint64_t cp_end = 0;  // the announced length
  std::endian cp_byte_order = std::endian::little;
  CodeSets cp_code_sets = {};

  // A read failed half way, so that nobody knows where the next message begins.
  bool lost() const { return cp_pos > cp_end; }
  Failure LosePlace() {
    cp_pos = cp_end + 1;
    return {};
  }
  // The bytes that may still be read.
  uint64_t remaining() const { return lost() ? 0 : cp_end - cp_pos; }
  // Whether `count` more may; if not, that is marshal, and `err` is filled only then.
  bool Holds(uint64_t count, wex_Error* err) const {
    return __builtin_expect(cp_pos + count <= cp_end, 1) ||
           Raise(err, kMarshal, marshal_minor::kEndOfMessage);
  }
};

// Numbers. The width is always spelled out: `_cdr_put<uint32_t>(packet, count, err)`. Most need no padding
// and find room, or their bytes, in the transport's buffer; on the protocols' fast road that case is inline
// and calls nothing, and the padded one, out of line, takes the rest.

template <std::unsigned_integral T>
[[gnu::noinline]] bool PutPadded(CDRPacket& packet, T value, wex_Error* err) {
  const uint32_t padding = Padding(packet.cp_pos, sizeof(T));
  packet.cp_pos += padding + sizeof(T);
  uint8_t* window = OutputWindow(packet.cp_transport, padding + sizeof(T), err);
  if (!window) return false;
  std::memset(window, 0, sizeof(T));  // covers any padding with a store of fixed width
  Store<T>(window + padding, value, packet.cp_byte_order);
  return true;
}

template <std::unsigned_integral T>
[[gnu::always_inline]] inline bool _cdr_put(CDRPacket& packet, std::type_identity_t<T> value,
                                            wex_Error* err) {
  if (!MessagesAtOnce() || packet.cp_pos % sizeof(T) != 0 || OutputRoom(packet.cp_transport) < sizeof(T))
      [[unlikely]]
    return PutPadded(packet, value, err);
  packet.cp_pos += sizeof(T);
  uint8_t* window = OutputWindow(packet.cp_transport, sizeof(T), err);
  if (packet.cp_byte_order == std::endian::native) [[likely]]
    Store<T>(window, value, std::endian::native);
  else
    Store<T>(window, SwapBytes(value), std::endian::native);
  return true;
}

template <std::unsigned_integral T>
[[gnu::noinline]] bool GetPadded(CDRPacket& packet, T& value, wex_Error* err) {
  const uint32_t padding = Padding(packet.cp_pos, sizeof(T));
  if (!packet.Holds(padding + sizeof(T), err)) return false;
  packet.cp_pos += padding + sizeof(T);
  const uint8_t* window = InputWindow(packet.cp_transport, padding + sizeof(T), err);
  if (!window) return packet.LosePlace();
  value = Load<T>(window + padding, packet.cp_byte_order);
  return true;
}

// Stores nothing after a failure.
template <std::unsigned_integral T>
[[gnu::always_inline]] inline bool _cdr_get(CDRPacket& packet, T& value, wex_Error* err) {
  if (!MessagesAtOnce() || packet.cp_pos % sizeof(T) != 0 || packet.cp_pos + sizeof(T) > packet.cp_end ||
      BufferedInput(packet.cp_transport) < sizeof(T)) [[unlikely]]
    return GetPadded(packet, value, err);
  packet.cp_pos += sizeof(T);
  const T bits = Load<T>(InputWindow(packet.cp_transport, sizeof(T), err), std::endian::native);
  value = packet.cp_byte_order == std::endian::native ? bits : SwapBytes(bits);
  return true;
}

bool _cdr_put_longdouble(CDRPacket& packet, const wex_LongReal& value, wex_Error* err);
bool _cdr_get_longdouble(CDRPacket& packet, wex_LongReal& value, wex_Error* err);

// Sizing moves the position as writing would, and returns by how much.

template <std::unsigned_integral T>
uint32_t _cdr_size(CDRPacket& packet) {
  const uint32_t size = Padding(packet.cp_pos, sizeof(T)) + sizeof(T);
  packet.cp_pos += size;
  return size;
}

inline uint32_t _cdr_size_bytes(CDRPacket& packet, size_t length) {
  packet.cp_pos += length;
  return static_cast<uint32_t>(length);
}

inline uint32_t _cdr_size_counted_bytes(CDRPacket& packet, size_t length) {
  const uint32_t count = _cdr_size<uint32_t>(packet);
  return count + _cdr_size_bytes(packet, length);
}

inline uint32_t _cdr_size_string(CDRPacket& packet, size_t length) {
  return _cdr_size_counted_bytes(packet, length + 1);
}

// Runs of bytes: bare, after their count, or as a string, whose count includes a final NUL.

inline bool _cdr_put_bytes(CDRPacket& packet, Bytes bytes, wex_Error* err) {
  packet.cp_pos += bytes.size();
  return WriteBytes(packet.cp_transport, bytes, err);
}
bool _cdr_put_counted_bytes(CDRPacket& packet, Bytes bytes, wex_Error* err);
bool _cdr_put_string(CDRPacket& packet, std::string_view text, wex_Error* err);

bool _cdr_get_bytes(CDRPacket& packet, uint8_t* destination, uint32_t count, wex_Error* err);
// A new block, which grows with what arrives and ends with a NUL.
OwnedBytes _cdr_get_run(CDRPacket& packet, uint32_t count, wex_Error* err);
bool _cdr_skip(CDRPacket& packet, uint64_t count, wex_Error* err);

// A count above `limit`, unless that is 0, is marshal.
bool _cdr_get_count(CDRPacket& packet, uint32_t& count, uint32_t limit, wex_Error* err);
// An empty run has no block.
std::optional<ByteBuffer> _cdr_get_counted_bytes(CDRPacket& packet, uint32_t limit, wex_Error* err);

// Counted bytes, and a string, of at most kMaxFieldLength, into a text whose room is used again.
bool _cdr_get_field(CDRPacket& packet, String& bytes, wex_Error* err);
bool _cdr_get_string(CDRPacket& packet, String& text, wex_Error* err);

// An encapsulation is a run of bytes with an alignment of its own, whose first octet gives its byte order.

// Reads one in place, from after that octet. The bytes stay the caller's.
class EncapsulationReader : public CDRPacket {
 public:
  explicit EncapsulationReader(Bytes bytes);
  EncapsulationReader(const EncapsulationReader&) = delete;
  EncapsulationReader& operator=(const EncapsulationReader&) = delete;

 private:
  wex_Transport source_ = {};  // of no class: every read that the end allows finds its bytes in the buffer
};

// A little-endian packet that writes to memory.
struct MemoryPacket : CDRPacket {
  OwnedBufferTransport sink;
};

// `size` is a first guess. The packet is empty, without even the octet of an encapsulation.
std::optional<MemoryPacket> _cdr_new_memory_packet(uint32_t size, wex_Error* err);
ByteBuffer _cdr_finish_memory_packet(MemoryPacket packet);

// The encapsulation of what `write(packet)` writes; that returns false when it has filled `err`.
template <class Writer>
std::optional<ByteBuffer> Encapsulate(uint32_t size, Writer write, wex_Error* err) {
  std::optional<MemoryPacket> packet = _cdr_new_memory_packet(size, err);
  if (!packet || !_cdr_put<uint8_t>(*packet, kLittleEndianFlag, err) || !write(*packet)) return std::nullopt;
  return _cdr_finish_memory_packet(std::move(*packet));
}

}  // namespace wex
