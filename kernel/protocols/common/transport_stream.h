// The bytes of a call's current message, as an encoding sees them, and the big-endian fields of headers.
// Each procedure fills `err`.
#pragma once

#include <wex/call.h>

#include <array>
#include <tuple>

#include "core/connections/transport_io.h"
#include "protocols/common/long_runs.h"
#include "runtime/byte_order.h"
#include "transports/stock_slots.h"

namespace wex {

// What every stream offers; a pickle has another with the same members.
struct TransportStream {
  // The longest run whose block, with padding and a terminator, still has a 32-bit size.
  static constexpr uint32_t kMaxRunLength = 0xFFFFFFF8;

  // Windows of at most WEX_TRANSPORT_WINDOW bytes; null on failure.
  static uint8_t* Output(wex_Call* call, uint32_t count, wex_Error* err) {
    return OutputWindow(call->ca_transport, count, err);
  }
  static const uint8_t* Input(wex_Call* call, uint32_t count, wex_Error* err) {
    return InputWindow(call->ca_transport, count, err);
  }
  // The same where the buffer has the room or the bytes already; otherwise null, with `err` untouched.
  static uint8_t* BufferedOutput(wex_Call* call, uint32_t count, wex_Error* err) {
    return OutputRoom(call->ca_transport) < count ? nullptr : OutputWindow(call->ca_transport, count, err);
  }
  static const uint8_t* BufferedInput(wex_Call* call, uint32_t count, wex_Error* err) {
    return wex::BufferedInput(call->ca_transport) < count ? nullptr
                                                          : InputWindow(call->ca_transport, count, err);
  }

  // A run of a kilobyte or more that the buffer cannot hold is long here.
  static bool Write(wex_Call* call, Bytes bytes, wex_Error* err) {
    if (bytes.size() >= kBulkWrite && bytes.size() > OutputRoom(call->ca_transport)) NoteLongRun(*call);
    return WriteBytes(call->ca_transport, bytes, err);
  }
  static bool Read(wex_Call* call, uint8_t* destination, uint32_t count, wex_Error* err) {
    _wex_transportReadBytes(call->ca_transport, destination, count, err);
    return Ok(err);
  }
  // A new block that ends with a NUL, for a count that a peer may have chosen.
  static OwnedBytes ReadBlock(wex_Call* call, uint32_t count, wex_Error* err) {
    if (count > kMaxRunLength) return Raise(err, kMarshal, marshal_minor::kTooLong);
    return ReadRun(call->ca_transport, count, err);
  }
  static bool Skip(wex_Call* call, uint64_t count, wex_Error* err) {
    return count == 0 ? Succeed(err) : SkipBytes(call->ca_transport, count, err);
  }
};

// The next `count` bytes of the call's message where the buffer holds them already, for a header read in
// place; they stay unread until they are consumed. Otherwise null.
inline const uint8_t* PeekBuffered(const wex_Call* call, uint32_t count) {
  const wex_Transport* transport = call->ca_transport;
  return BufferedInput(transport) < count ? nullptr : transport->tr_in_buff + transport->tr_in_next;
}
inline void ConsumeBuffered(wex_Call* call, uint32_t count) { call->ca_transport->tr_in_next += count; }

// The fields side by side, each as wide as its type.
template <std::unsigned_integral... Fields>
auto PackFields(Fields... fields) {
  std::array<uint8_t, (sizeof(Fields) + ...)> bytes;
  uint8_t* next = bytes.data();
  ((StoreBig<Fields>(next, fields), next += sizeof(Fields)), ...);
  return bytes;
}

// The reverse, from the call's message: `ReadFields(call, std::tie(program, version), err)`.
template <std::unsigned_integral... Fields>
bool ReadFields(wex_Call* call, std::tuple<Fields&...> fields, wex_Error* err) {
  constexpr uint32_t kSize = (sizeof(Fields) + ...);
  static_assert(kSize <= WEX_TRANSPORT_WINDOW);
  const uint8_t* next = TransportStream::Input(call, kSize, err);
  if (!next) return false;
  std::apply([&](Fields&... field) { ((field = LoadBig<Fields>(next), next += sizeof(Fields)), ...); },
             fields);
  return true;
}

}  // namespace wex
