/*
 * Answers clients that ask where an object is, sends callers on from a relocated server, and takes
 * in such forwards from a peer. A locate request is looked up by its key, and the status goes out
 * with an IOR if the object lives elsewhere. For incoming calls, the server's relocation procedure
 * is asked under the server's mutex, and a relocation it raises becomes an IOR in a Reply or
 * LocateReply. In the other direction, a received IOR is turned into a relocation error that
 * carries the new contact.
 */
#include "protocols/iiop/locate.h"

#include <atomic>

#include "core/calls/call.h"
#include "core/objects/object.h"
#include "protocols/common/at_once.h"
#include "protocols/iiop/giop.h"
#include "protocols/iiop/ior.h"
#include "runtime/trace.h"

namespace wex {
namespace {

constexpr uint32_t kLocateReplySize = kGiopHeaderSize + sizeof(uint32_t) + sizeof(LocateStatus);

// A Reply without contexts, or a LocateReply.
struct Answer {
  MessageType type;
  uint32_t request_id;
  uint32_t status;
  const IIOPIOR* ior;  // follows the status, unless it is null
};

bool Send(const Answer& answer, wex_Transport* transport, const char* sender, wex_Error* err) {
  const bool is_reply = answer.type == MessageType::kReply;
  // The position starts at the size of the fixed part, so that SizeOfIOR counts padding from where
  // the IOR will stand; cp_pos is then the message size, which BeginMessage needs before any of
  // the body is written.
  CDRPacket packet = {.cp_transport = transport,
                      .cp_pos = is_reply ? ReplyHeaderSize(false) : kLocateReplySize};
  if (answer.ior) SizeOfIOR(packet, *answer.ior);
  if (!BeginMessage(packet, answer.type, packet.cp_pos, err)) {
    WEX_TRACE(kTraceIiop | kTraceIncoming, "%s:  error %s on transport_begin_message (output)\n", sender,
              ErrorName(err));
    return false;
  }
  // The false here and the one given to ReplyHeaderSize have to agree, or the announced size would
  // not fit what is written.
  const bool numbered = is_reply ? PutPreamble(packet, false, answer.request_id, err)
                                 : _cdr_put<uint32_t>(packet, answer.request_id, err);
  return numbered && _cdr_put<uint32_t>(packet, answer.status, err) &&
         (!answer.ior || WriteIOR(packet, *answer.ior, err)) && _IIOP_EndMessage(transport, true, err);
}

struct Location {
  LocateStatus status = UNKNOWN_OBJECT;
  SharedIOR forward = nullptr;
};

Location LocateInServer(const char* instance_handle, const ServerLock& entered) {
  constexpr char kSubject[] = "_IIOP_SendLocateReply:  instance";
  wex_Server* server = entered.server();
  if (server->closed()) {
    WEX_TRACE(kTraceIiop, "%s %s is in closed server %s.\n", kSubject, instance_handle, server->id.get());
    return {};
  }
  wex_Object* object = _wex_FindObjectInServer(instance_handle, server);
  if (!object) {
    WEX_TRACE(kTraceIiop, "%s %s not found in server %s.\n", kSubject, instance_handle, server->id.get());
    return {};
  }
  // A true server has the object itself. For a surrogate, the client is sent on with the object's
  // IOR, and if none can be formed it is told that the object is unknown. IOROfObject needs the
  // server's mutex, hence the `entered` parameter, and the shared pointer keeps the IOR alive
  // after the lock is given up.
  if (server->is_true) return {OBJECT_HERE};
  LocalError err;
  SharedIOR ior = IOROfObject(object, &err);
  return ior ? Location{OBJECT_FORWARD, std::move(ior)} : Location{};
}

// A native key may name any server of this process; a foreign one is looked up where a request would be.
Location Locate(const String& key, wex_Server* own_server) {
  const std::optional<NativeKey> native = SplitNativeKey(key);
  if (!native)
    return LocateInServer(ForeignHandle(_wex_Encode(key)).c_str(), ServerLock(own_server, wex_rootClass));
  // A server that is not found is an ordinary outcome here: the error stays local, and the reply
  // says UNKNOWN_OBJECT.
  LocalError err;
  const ServerLock server = _wex_FindServer(native->server_id.data(), false, {}, wex_rootClass, &err);
  if (server) return LocateInServer(native->instance_handle.data(), server);
  WEX_TRACE(kTraceIiop, "_IIOP_SendLocateReply:  No local server with sid \"%s\".\n",
            native->server_id.data());
  return {};
}

void TraceRelocation(const wex_Server& server, const wex_ErrorPayload& where) {
  String cinfo;
  _wex_AddCinfo(cinfo, where.relocate.pinfo, where.relocate.tinfo);
  wex_DebugPrintf("_IIOP_SendObjectForwardException:  relocating server <%s> to <%s> (per-%s)\n",
                  server.id.get(), cinfo.c_str(), NameOfScope(where.relocate.scope));
}

// The parts of `key`, if it is a native key of that server: no other can be given an IOR elsewhere.
std::optional<NativeKey> OwnKey(const String& key, const wex_Server& server, wex_Error* err) {
  const std::optional<NativeKey> native = SplitNativeKey(key);
  if (!native) {
    WEX_TRACE(kTraceIncoming, "_IIOP_SendObjectForwardException:  incoming oid not an WEX object-key\n");
  } else if (native->server_id != server.id.get()) {
    WEX_TRACE(kTraceIncoming, "%s %s is for wrong server (not %s).\n",
              "_IIOP_SendObjectForwardException:  incoming oid sid", native->server_id.data(),
              server.id.get());
  } else {
    return native;
  }
  Raise(err, kMarshal, marshal_minor::kWrongServer);
  return std::nullopt;
}

bool _IIOP_SendObjectForwardException(wex_Call* call, uint32_t request_id, const wex_ErrorPayload& where,
                                      wex_Error* err) {
  if (!where.relocate.pinfo || !where.relocate.tinfo) {
    wex_DebugPrintf("_IIOP_SendObjectForwardException:  called with bad relocate err\n");
    return Raise(err, kInternal, internal_minor::kBroken);
  }
  if (Tracing(kTraceIiop)) TraceRelocation(*call->ca_server, where);

  const bool is_request = StateOf(call).message_type == MessageType::kRequest;
  uint8_t response_expected = 0;
  String key;
  // At this point a Request has the response flag before the key, while a LocateRequest goes
  // straight on to the key, so reading a flag from the latter would shift everything after it.
  if (is_request && !_cdr_get(PacketOf(call), response_expected, err)) return false;
  if (!_cdr_get_field(PacketOf(call), key, err) || !_IIOP_DiscardInput(call, err)) return false;
  // A client that asks for no answer could not place a forward, so its request goes no further.
  if (is_request && response_expected == 0) return Succeed(err);
  const std::optional<NativeKey> object = OwnKey(key, *call->ca_server, err);
  if (!object) return false;
  const std::optional<IIOPIOR> ior =
      _IIOP_FormRelocatedIOR(*object, where.relocate.pinfo, where.relocate.tinfo, err);
  if (!ior) return false;
  const Answer forward = is_request ? Answer{MessageType::kReply, request_id, LOCATION_FORWARD, &*ior}
                                    : Answer{MessageType::kLocateReply, request_id, OBJECT_FORWARD, &*ior};
  return Send(forward, call->ca_transport, __func__, err);
}

// Most servers never relocate, and then no request needs their mutex to see that, on the fast road; the slow
// one looks under the mutex, as the locks' trace shows.
bool MayRelocate(wex_Server* server) {
  return std::atomic_ref(server->relocate).load(std::memory_order_acquire) != nullptr || !MessagesAtOnce();
}

// Leaves in `answer` what the relocation procedure raises, if there is one to ask.
void AskForRelocation(wex_Server* server, IIOPDataBlock& block, wex_Error* answer) {
  if (!MayRelocate(server)) return;
  const Lock lock(server->mutex.get());
  // Looked at again, because the procedure may have been removed since MayRelocate read it without
  // the mutex.
  if (!server->relocate) return;
  // Set before the procedure runs and whatever it answers, so ForwardIfRelocated does not ask
  // twice for one call. Without a procedure it stays clear.
  block.relocation_checked = true;
  server->relocate(server, server->relocate_rock, answer);
}

// A relocation carries a contact and no more. When a foreign object forwards to a kernel object, its own key
// would not find that, so the protocol info has to name the new one.
OwnedString WithKeyOf(const ReferenceParts& object, OwnedString pinfo, wex_Error* err) {
  const std::string_view text = pinfo.get();
  // A missing type id marks a foreign object, whose protocol info is left as it is, and so is one
  // that carries more than the bare protocol. Otherwise the result is kIiopPinfo, an underscore
  // and the encoded native key, or null if the copy fails.
  if (!object.type_id || (text != kIiopPinfo && !IsBarePinfo(text))) return pinfo;
  String key;
  FormNativeKey({*object.type_id, object.server_id, object.instance_handle}, key);
  return CopyString(String(kIiopPinfo) + '_' + _wex_Encode(key), err);
}

}  // namespace

bool _IIOP_SendLocateReply(wex_Call* call, uint32_t request_id, const String& key, wex_Error* err) {
  static constexpr std::array kStatusNames = {"UNKNOWN_OBJECT", "OBJECT_HERE", "OBJECT_FORWARD"};
  WEX_TRACE(kTraceIiop, "(wex_IIOP:SendLocateReply): %u, 0x%p (%zu bytes)\n", request_id,
            static_cast<const void*>(key.data()), key.size());
  // `forward` holds a share of the IOR until the function returns, so the bare pointer given to
  // Send stays valid.
  const auto [status, forward] = Locate(key, call->ca_server);
  WEX_TRACE(kTraceIiop, "_IIOP_SendLocateReply:  replying with %s to LocateRequest for <%s>\n",
            kStatusNames[status], _IIOP_PrintableCopy(key).c_str());
  if (Send({MessageType::kLocateReply, request_id, status, forward.get()}, call->ca_transport, __func__, err))
    return true;
  WEX_TRACE(kTraceIiop, "_IIOP_SendLocateReply:  error %s on attempt to reply.\n", ErrorName(err));
  return false;
}

// True means that the call has been answered or has failed, and `err` tells which. False means
// that there was nothing to forward and the call can carry on.
bool ForwardIfRelocated(wex_Call* call, uint32_t request_id, wex_Error* err) {
  Succeed(err);
  IIOPDataBlock& block = BlockOf(call);
  if (block.relocation_checked || !call->ca_connection->incoming() || !MayRelocate(call->ca_server))
    return false;
  LocalError answer;
  AskForRelocation(call->ca_server, block, &answer);
  if (answer.type != kRelocate) {
    answer.MergeInto(err);
    return Failed(err);
  }
  _IIOP_SendObjectForwardException(call, request_id, answer.u, err);
  WEX_TRACE(kTraceIiop, "_IIOP_SendObjectForwardException:  return status %s.\n", ErrorName(err));
  return true;
}

void _IIOP_ReadForwardIOR(wex_Call* call, wex_Error* err) {
  const std::optional<IIOPIOR> ior = ReadIOR(PacketOf(call), err);
  if (!ior) return;
  // Without a hint a foreign object gets no type id, and WithKeyOf depends on that to tell it from
  // a kernel object.
  const std::optional<ReferenceParts> object = _IIOP_ParseProfiles(*ior, nullptr, err);
  OwnedString pinfo;
  OwnedTinfo tinfo;
  if (!object || !_wex_ParseCinfo(object->cinfo, &pinfo, &tinfo, err)) return;
  if (BlockOf(call).key) pinfo = WithKeyOf(*object, std::move(pinfo), err);
  if (!pinfo || !_IIOP_DiscardInput(call, err)) return;
  // A successful read also ends with an error set: the relocation is how the caller learns the new
  // contact. The payload is filled in after Raise, and release hands the protocol and transport
  // info over to `err`.
  Raise(err, kRelocate);
  err->u.relocate = {wex_relocate_conn, pinfo.release(), tinfo.release()};
}

}  // namespace wex
