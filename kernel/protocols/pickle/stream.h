// The bytes of a pickle, as an encoding sees them. Each procedure fills `err`.
//
// A pickle call keeps the block in ca_msg, whose length is the capacity while the pickle is being formed, and
// the position in ca_prword. It is reading if ca_flags.incoming is set.
#pragma once

#include <wex/call.h>

#include "runtime/memory.h"

namespace wex::pickle {

// The counterpart of TransportStream.
class PickleStream {
 public:
  static uint8_t* Output(wex_Call* call, uint32_t count, wex_Error* err) {
    return Reserve(call, count, err) ? Advance(call, count) : nullptr;
  }
  static const uint8_t* Input(wex_Call* call, uint32_t count, wex_Error* err) {
    if (count > Room(call) || !call->ca_msg.bytes) return Raise(err, kMarshal, marshal_minor::kEndOfMessage);
    Succeed(err);
    return Advance(call, count);
  }

  // The same where the pickle has the room or the bytes already; otherwise null, with `err` untouched.
  static uint8_t* BufferedOutput(wex_Call* call, uint32_t count, wex_Error* err) {
    return count > Room(call) ? nullptr : Output(call, count, err);
  }
  static const uint8_t* BufferedInput(wex_Call* call, uint32_t count, wex_Error* err) {
    return count > Room(call) || !call->ca_msg.bytes ? nullptr : Input(call, count, err);
  }

  static bool Write(wex_Call* call, Bytes bytes, wex_Error* err);
  static bool Read(wex_Call* call, uint8_t* destination, uint32_t count, wex_Error* err);
  static OwnedBytes ReadBlock(wex_Call* call, uint32_t count, wex_Error* err);

  // Makes room for `count` bytes at the position. A pickle that is being read cannot grow.
  static bool Reserve(wex_Call* call, uint64_t count, wex_Error* err) {
    return count <= Room(call) ? Succeed(err) : Grow(call, count, err);
  }

 private:
  static uint32_t Room(const wex_Call* call) { return call->ca_msg.length - call->ca_prword; }
  static uint8_t* Advance(wex_Call* call, uint32_t count) {
    return call->ca_msg.bytes + std::exchange(call->ca_prword, call->ca_prword + count);
  }
  static bool Grow(wex_Call* call, uint64_t count, wex_Error* err);
};

}  // namespace wex::pickle
