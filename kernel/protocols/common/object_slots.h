// The slots of references in a big-endian encoding over a transport. They carry what the default ones do, the
// same way, except that a request's target is written and read in place where it fits the buffer: a client
// names its target on every call, and a server looks it up by its instance handle, which needs no block made.
#pragma once

#include <cstring>

#include "core/calls/default_slots.h"
#include "core/objects/object.h"
#include "protocols/common/at_once.h"
#include "protocols/common/big_endian.h"

namespace wex::slots {

template <class Policy>
struct ObjectSlots {
  using Codec = BigEndian<Policy>;
  using Unit = typename Policy::Unit;

  // The server's hash, then the handle as a counted string in Latin-1, which names no character set.
  static constexpr uint32_t kCountSize =
      Codec::IsShortCount(kObjectTextLimit) ? sizeof(uint16_t) : sizeof(uint32_t);
  static constexpr uint32_t kHeadSize = sizeof(uint32_t) + kCountSize;
  static_assert(kShortHandle < kObjectTextLimit && Policy::Carries(wex_charset_latin1, wex_charset_latin1));

  static void Output(wex_Call* call, wex_Object* object, wex_Boolean discriminant, wex_Class* static_type,
                     wex_Error* err) {
    if (discriminant && object && MessagesAtOnce() && PutTargetAtOnce(call, *object, err)) return;
    _wex_OutputObjectID(call, object, discriminant, static_type, err);
  }

  // When the target finds room in the buffer, writes it there and leaves the object's server, as the default
  // does; otherwise false, and nothing is written or left.
  static bool PutTargetAtOnce(wex_Call* call, const wex_Object& object, wex_Error* err) {
    const size_t length = object.handle_length;
    if (length > kShortHandle) return false;
    const auto size = static_cast<uint32_t>(kHeadSize + RoundUp(length, sizeof(Unit)));
    uint8_t* window = Policy::Stream::BufferedOutput(call, size, err);
    if (!window) return false;
    const uint32_t server_crc = object.server->id_crc;
    wex_ExitServer(object.server, object.type);
    StoreBig<uint32_t>(window, server_crc);
    if constexpr (kCountSize == sizeof(uint16_t)) {
      StoreBig<uint16_t>(window + sizeof(uint32_t), static_cast<uint16_t>(length));
    } else {
      StoreBig<uint32_t>(window + sizeof(uint32_t), static_cast<uint32_t>(length));
    }
    // The padding is the end of a zero unit that the handle then overwrites.
    if (size > kHeadSize) StoreBig<Unit>(window + size - sizeof(Unit), 0);
    std::memcpy(window + kHeadSize, object.instance_handle.get(), length);
    return true;
  }

  static void Input(wex_Call* call, wex_Object** object, wex_Boolean discriminant, wex_Class* static_type,
                    wex_Error* err) {
    if (!discriminant || !static_type || !MessagesAtOnce() || !InputAtOnce(call, object, static_type, err))
      _wex_InputObjectID(call, object, discriminant, static_type, err);
  }

  // A request's target that lies whole in the buffer is looked up where it lies; otherwise false, and
  // nothing is read.
  static bool InputAtOnce(wex_Call* call, wex_Object** object, wex_Class* static_type, wex_Error* err) {
    uint32_t server_crc = 0;
    std::string_view received;
    if (!TakeTarget(call->ca_transport, &server_crc, &received)) return false;
    *object = _wex_FindReceivedTarget(call, server_crc, received, static_type, err);
    return true;
  }

  // The target, when it lies whole in the buffer and its handle is short: the handle is left where it lies,
  // which is good until the next read. Otherwise false, and nothing is taken.
  static bool TakeTarget(wex_Transport* t, uint32_t* server_crc, std::string_view* received) {
    if (BufferedInput(t) < kHeadSize) return false;
    const uint8_t* head = t->tr_in_buff + t->tr_in_next;
    const uint32_t length = kCountSize == sizeof(uint16_t) ? LoadBig<uint16_t>(head + sizeof(uint32_t))
                                                           : LoadBig<uint32_t>(head + sizeof(uint32_t));
    if (length > kShortHandle) return false;
    const uint64_t size = kHeadSize + RoundUp(length, sizeof(Unit));
    if (BufferedInput(t) < size) return false;
    *server_crc = LoadBig<uint32_t>(head);
    *received = {reinterpret_cast<const char*>(head + kHeadSize), length};
    t->tr_in_next += static_cast<uint32_t>(size);
    return true;
  }
};

}  // namespace wex::slots
