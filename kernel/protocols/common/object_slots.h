// The input slot of references in a big-endian encoding over a transport. It reads what the default does,
// the same way, except that a request's target whose instance handle has come whole and is short is read in
// place: a server looks its objects up by that handle on every call, and needs no block made for it.
#pragma once

#include <cstring>

#include "core/calls/default_slots.h"
#include "protocols/common/big_endian.h"
#include "runtime/trace.h"

namespace wex::slots {

template <class Policy>
struct ObjectInput {
  using Codec = BigEndian<Policy>;

  // Longer than the handles that programs give their objects; a longer one takes the default way.
  static constexpr uint32_t kShortHandle = 128;

  static void Input(wex_Call* call, wex_Object** object, wex_Boolean discriminant, wex_Class* static_type,
                    wex_Error* err) {
    char instance_handle[kShortHandle];
    uint32_t server_crc = 0;
    // The default's traces show the handle as it is read.
    if (discriminant && static_type && !Tracing(kTraceObject | kTraceIncoming) &&
        TakeTarget(call->ca_transport, &server_crc, instance_handle)) {
      *object = _wex_FindTarget(call, server_crc, instance_handle, static_type, err);
    } else {
      _wex_InputObjectID(call, object, discriminant, static_type, err);
    }
  }

  // The server's hash, then the handle as a counted string (in Latin-1, which names no character set), when
  // both lie whole in the buffer and the handle is short; otherwise false, and nothing is taken.
  static bool TakeTarget(wex_Transport* t, uint32_t* server_crc, char (&instance_handle)[kShortHandle]) {
    constexpr uint32_t kCountSize =
        Codec::IsShortCount(kObjectTextLimit) ? sizeof(uint16_t) : sizeof(uint32_t);
    constexpr uint32_t kHeadSize = sizeof(uint32_t) + kCountSize;
    if (BufferedInput(t) < kHeadSize) return false;
    const uint8_t* head = t->tr_in_buff + t->tr_in_next;
    const uint32_t length = kCountSize == sizeof(uint16_t) ? LoadBig<uint16_t>(head + sizeof(uint32_t))
                                                           : LoadBig<uint32_t>(head + sizeof(uint32_t));
    if (length >= kShortHandle) return false;
    const uint64_t size = kHeadSize + RoundUp(length, sizeof(typename Policy::Unit));
    if (BufferedInput(t) < size) return false;
    *server_crc = LoadBig<uint32_t>(head);
    std::memcpy(instance_handle, head + kHeadSize, length);
    instance_handle[length] = '\0';
    t->tr_in_next += static_cast<uint32_t>(size);
    return true;
  }
};

}  // namespace wex::slots
