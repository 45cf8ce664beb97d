/*
 * Moves the larger items of CDR, from long reals to counted runs and strings, and sets up packets
 * that read or write plain memory. The raw reads share one order: check the count against the
 * packet's end, advance the position, then ask the transport. A failed check leaves the position
 * as it was, whereas a failed transport read marks the packet as lost, because part of the run may
 * be gone.
 */
#include "protocols/iiop/cdr.h"

#include "runtime/trace.h"

namespace wex {
namespace {

// A long real travels as one number of 16 bytes, in two halves; this is the offset of the one that goes
// first.
size_t FirstHalf(const CDRPacket& packet) {
  // wex_LongReal holds its low half first, so a big-endian packet starts with the half at offset 8
  // and then goes back to 0.
  return packet.cp_byte_order == std::endian::little ? 0 : sizeof(uint64_t);
}
size_t SecondHalf(const CDRPacket& packet) { return sizeof(uint64_t) - FirstHalf(packet); }

}  // namespace

bool _cdr_put_longdouble(CDRPacket& packet, const wex_LongReal& value, wex_Error* err) {
  return _cdr_put<uint64_t>(packet, LoadLittle<uint64_t>(value.bytes + FirstHalf(packet)), err) &&
         _cdr_put<uint64_t>(packet, LoadLittle<uint64_t>(value.bytes + SecondHalf(packet)), err);
}

bool _cdr_get_longdouble(CDRPacket& packet, wex_LongReal& value, wex_Error* err) {
  uint64_t first = 0;
  uint64_t second = 0;
  // Both halves are read before either is stored, so that a failure leaves `value` unchanged.
  if (!_cdr_get(packet, first, err) || !_cdr_get(packet, second, err)) return false;
  StoreLittle<uint64_t>(value.bytes + FirstHalf(packet), first);
  StoreLittle<uint64_t>(value.bytes + SecondHalf(packet), second);
  return true;
}

bool _cdr_put_counted_bytes(CDRPacket& packet, Bytes bytes, wex_Error* err) {
  return _cdr_put<uint32_t>(packet, bytes.size(), err) && _cdr_put_bytes(packet, bytes, err);
}

bool _cdr_put_string(CDRPacket& packet, std::string_view text, wex_Error* err) {
  // The text "abc" goes out as count 4, three bytes and a NUL; an empty text still has count 1.
  return _cdr_put<uint32_t>(packet, text.size() + 1, err) && _cdr_put_bytes(packet, AsBytes(text), err) &&
         _cdr_put<uint8_t>(packet, 0, err);
}

bool _cdr_get_bytes(CDRPacket& packet, uint8_t* destination, uint32_t count, wex_Error* err) {
  if (!packet.Holds(count, err)) return false;
  packet.cp_pos += count;
  _wex_transportReadBytes(packet.cp_transport, destination, count, err);
  return Ok(err) || packet.LosePlace();
}

OwnedBytes _cdr_get_run(CDRPacket& packet, uint32_t count, wex_Error* err) {
  if (!packet.Holds(count, err)) return nullptr;
  packet.cp_pos += count;
  OwnedBytes run = ReadRun(packet.cp_transport, count, err);
  if (!run) packet.LosePlace();
  return run;
}

bool _cdr_skip(CDRPacket& packet, uint64_t count, wex_Error* err) {
  // Skipping nothing succeeds even in a lost packet, which Holds would refuse.
  if (count == 0) return Succeed(err);
  if (!packet.Holds(count, err)) return false;
  packet.cp_pos += count;
  return SkipBytes(packet.cp_transport, count, err) || packet.LosePlace();
}

bool _cdr_get_count(CDRPacket& packet, uint32_t& count, uint32_t limit, wex_Error* err) {
  uint32_t announced = 0;
  if (!_cdr_get(packet, announced, err)) return false;
  if (limit != 0 && announced > limit) {
    WEX_TRACE(kTraceIiop, "%s %u, which exceeds IIOPMaxStringSize value of %u or call limit of %u.\n",
              "Attempt to read byte sequence of length", announced, IIOPMaxStringSize, limit);
    // The announced count has been consumed by now, but the packet is not lost, and `count` keeps
    // its old value.
    return Raise(err, kMarshal, marshal_minor::kTooLong);
  }
  count = announced;
  return true;
}

std::optional<ByteBuffer> _cdr_get_counted_bytes(CDRPacket& packet, uint32_t limit, wex_Error* err) {
  uint32_t count = 0;
  if (!_cdr_get_count(packet, count, limit, err)) return std::nullopt;
  if (count == 0) return ByteBuffer();
  OwnedBytes run = _cdr_get_run(packet, count, err);
  if (!run) return std::nullopt;
  return ByteBuffer(std::move(run), count);
}

bool _cdr_get_field(CDRPacket& packet, String& bytes, wex_Error* err) {
  uint32_t count = 0;
  // Holds comes before the resize, so that a count larger than the rest of the message costs no
  // memory.
  if (!_cdr_get_count(packet, count, kMaxFieldLength, err) || !packet.Holds(count, err)) return false;
  bytes.resize(count);
  return _cdr_get_bytes(packet, reinterpret_cast<uint8_t*>(bytes.data()), count, err);
}

bool _cdr_get_string(CDRPacket& packet, String& text, wex_Error* err) {
  if (!_cdr_get_field(packet, text, err)) return false;
  if (text.ends_with('\0')) text.pop_back();
  return true;
}

EncapsulationReader::EncapsulationReader(Bytes bytes) {
  cp_transport = &source_;
  // Without bytes, position and end both stay 0, and the first read of a number fails.
  if (bytes.empty()) return;
  cp_byte_order = bytes.front() != 0 ? std::endian::little : std::endian::big;
  source_.tr_in_buff = const_cast<uint8_t*>(bytes.data());
  // The octet counts for alignment: a 32-bit number that comes first skips 3 bytes and lies at
  // offset 4.
  cp_pos = source_.tr_in_next = sizeof kLittleEndianFlag;
  cp_end = source_.tr_in_limit = static_cast<uint32_t>(bytes.size());
}

std::optional<MemoryPacket> _cdr_new_memory_packet(uint32_t size, wex_Error* err) {
  OwnedBufferTransport sink = _wex_BufferTransport(size, nullptr, err);
  if (!sink) return std::nullopt;
  // The end stays 0, since the writing procedures never look at it; a read from this packet would
  // fail.
  const CDRPacket packet = {.cp_transport = sink.get()};
  return MemoryPacket{packet, std::move(sink)};
}

ByteBuffer _cdr_finish_memory_packet(MemoryPacket packet) {
  return _wex_CloseBufferTransport(std::move(packet.sink));
}

}  // namespace wex
