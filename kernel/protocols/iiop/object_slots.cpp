// Objects as values of a call.
#include "core/objects/object.h"
#include "protocols/iiop/giop.h"
#include "protocols/iiop/ior.h"
#include "protocols/iiop/values.h"
#include "runtime/trace.h"

namespace wex {
namespace {

void TraceObject(const char* slot, wex_Object* object) {
  WEX_TRACE(kTraceObject, "(wex:%s:  m-s type id for %s/%s is <%s>\n", slot,
            object ? object->server->id.get() : "NIL", object ? object->instance_handle.get() : "NIL",
            object ? wex_MstidOfObject(object) : "");
}

void SetRequestKey(IIOPDataBlock& block, const String& key) {
  if (block.request_key == key) return;
  block.request_key = key;
  block.target_formed = false;
}

// The key that a protocol info names is that of the object its server was made for, or the one that a forward
// gave. Two foreign keys may have the same CRC and so share a server: each must still be called by its own.
bool ChooseKey(IIOPDataBlock& block, wex_Object* object, wex_Error* err) {
  if (!block.key) {
    // Calls come in runs to one object, whose key is formed once for the run.
    const char* type_id = wex_MstidOfObject(object);
    const wex_Server* server = object->server;
    const auto& keyed = block.keyed;
    if (keyed.object == object && keyed.server == server && keyed.type_id == type_id &&
        keyed.removals == server->removals)
      return true;
    FormNativeKey({type_id, server->id.get(), object->instance_handle.get()}, block.request_key);
    block.keyed = {.object = object, .server = server, .type_id = type_id, .removals = server->removals};
    block.target_formed = false;
    return true;
  }
  block.keyed = {};
  const std::string_view instance_handle = object->instance_handle.get();
  if (*block.from_forward || !IsForeignHandle(instance_handle) ||
      EncodedKeyOf(instance_handle) == block.encoded_key) {
    SetRequestKey(block, *block.key);
  } else {
    const std::optional<String> own = _wex_Decode(EncodedKeyOf(instance_handle), err);
    if (!own) return false;
    SetRequestKey(block, *own);
  }
  return true;
}

// The target is written where the header ends, which lies alike in the alignment of a count with or without
// the code sets.
constexpr uint64_t kTargetStart = RequestHeaderSize(false);
static_assert(Padding(RequestHeaderSize(true), sizeof(uint32_t)) == Padding(kTargetStart, sizeof(uint32_t)));

void FormTarget(IIOPDataBlock& block) {
  _IIOP_EncodeTarget(block.request_key, block.request_operation, kTargetStart, std::endian::little,
                     block.request_target);
  block.target_formed = true;
}

// Forms the key and the operation name of a request in the data block. The caller has entered the object's
// server.
bool ChooseTarget(wex_Call* call, wex_Object* object, wex_Error* err) {
  if (!object) return Raise(err, kInvObjref, inv_objref_minor::kNil);
  // Only a request has a discriminant, and while a reply is sized the data block is not the call's.
  if (call->ca_flags.incoming) return Raise(err, kBadParam, bad_param_minor::kInvalid);
  IIOPDataBlock& block = BlockOf(call);
  if (!ChooseKey(block, object, err)) return false;
  // Calls come in runs to one method, whose name on the wire is kept from the last.
  if (block.operation_of != call->ca_method) {
    _IIOP_OperationName(*call->ca_method, block.request_operation);
    block.operation_of = call->ca_method;
    block.target_formed = false;
  }
  if (block.request_key.size() > kMaxFieldLength || block.request_operation.size() >= kMaxFieldLength)
    return Raise(err, kBadParam, bad_param_minor::kTooLong);
  if (!block.target_formed) FormTarget(block);
  StateOf(call).target_chosen = true;
  return true;
}

uint32_t SizeOfTarget(wex_Call* call, wex_Object* object, wex_Error* err) {
  if (!ChooseTarget(call, object, err)) return 0;
  CDRPacket& packet = PacketOf(call);
  packet.cp_pos = RequestHeaderSize(StateOf(call).sends_code_sets);
  return _cdr_size_bytes(packet, BlockOf(call).request_target.size());
}

bool WriteTarget(wex_Call* call, wex_Error* err) {
  IIOPCall& state = StateOf(call);
  if (!std::exchange(state.target_chosen, false)) return Raise(err, kInternal, internal_minor::kBroken);
  return _cdr_put_bytes(state.packet, AsBytes(BlockOf(call).request_target), err);
}

bool AdmitsNil(const wex_Class* static_type, wex_Error* err) {
  return static_type && static_type->optional ? Succeed(err) : Raise(err, kInvObjref, inv_objref_minor::kNil);
}

uint32_t SizeOfReference(CDRPacket& packet, wex_Object* object, const wex_Class* static_type,
                         wex_Error* err) {
  if (!object) return AdmitsNil(static_type, err) ? SizeOfIOR(packet, {}) : 0;
  const SharedIOR ior = IOROfObject(object, err);
  return ior ? SizeOfIOR(packet, *ior) : 0;
}

wex_Object* ReadReference(CDRPacket& packet, wex_Class* static_type, wex_Error* err) {
  std::optional<IIOPIOR> ior = ReadIOR(packet, err);
  if (!ior) return nullptr;
  if (ior->nil()) {
    if (!AdmitsNil(static_type, err)) WEX_TRACE(kTraceIncoming, "_IIOP_InputObjectID:  bad NIL obj.\n");
    return nullptr;
  }
  wex_Object* object = _IIOP_ObjectOfIOR(*ior, static_type, err);
  if (object) {
    _IIOP_KeepReceivedIOR(object, std::move(*ior));
  } else {
    WEX_TRACE(kTraceIncoming, "_IIOP_InputObjectID:  error:  No object for IOR.\n");
  }
  return object;
}

}  // namespace

uint32_t _IIOP_SizeOfObjectID(wex_Call* call, wex_Object* object, wex_Boolean discriminant,
                              wex_Class* static_type, wex_Error* err) {
  Succeed(err);
  TraceObject(__func__, object);
  const uint32_t size = discriminant ? SizeOfTarget(call, object, err)
                                     : SizeOfReference(PacketOf(call), object, static_type, err);
  WEX_TRACE(kTraceIiop, "_IIOP_SizeOfObjectID (%p, %p, %s, %s) => %u\n", static_cast<void*>(call),
            static_cast<void*>(object), discriminant ? "is disc" : "not disc",
            static_type ? static_type->name : "NIL", size);
  return size;
}

void _IIOP_OutputObjectID(wex_Call* call, wex_Object* object, wex_Boolean discriminant,
                          wex_Class* static_type, wex_Error* err) {
  TraceObject(__func__, object);
  if (discriminant) {
    // Sizing chooses the target of a request; one that was not sized has it chosen here.
    bool chosen = StateOf(call).target_chosen;
    if (object) {
      const ServerLock left_before_writing(object->server, object->type, ServerLock::kEntered);
      if (!chosen) chosen = ChooseTarget(call, object, err);
    } else if (!chosen) {
      Raise(err, kInvObjref, inv_objref_minor::kNil);
    }
    if (chosen) WriteTarget(call, err);
    return;
  }
  SharedIOR ior;
  if (object) {
    const ServerLock left_before_writing(object->server, object->type, ServerLock::kEntered);
    ior = IOROfObject(object, err);
  }
  if (ior) {
    WriteIOR(PacketOf(call), *ior, err);
  } else if (!object && AdmitsNil(static_type, err)) {
    WriteIOR(PacketOf(call), {}, err);
  }
}

void _IIOP_InputObjectID(wex_Call* call, wex_Object** object, wex_Boolean discriminant,
                         wex_Class* static_type, wex_Error* err) {
  if (!static_type) {
    WEX_TRACE(kTraceIncoming | kTraceObject, "_IIOP_InputObjectID(disc=%u, static_type=NIL)\n", discriminant);
    *object = Raise(err, kBadParam, bad_param_minor::kNull);
  } else if (discriminant) {
    *object = BlockOf(call).target.FindObject(call->ca_connection->server, static_type, err);
  } else {
    *object = ReadReference(PacketOf(call), static_type, err);
  }
}

}  // namespace wex
