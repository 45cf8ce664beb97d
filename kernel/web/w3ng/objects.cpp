// A discriminant is part of its request's header. Any other reference is, in words and counted bytes:
//
//   type id, 0, server id, instance handle, count of contact infos, contact infos
//
// An empty type id is the static type's. An empty server id is the previous reference's, and with it a count
// of 0 stands for that one's contact infos. NIL leaves everything empty.
#include "core/objects/object.h"
#include "core/objects/reference.h"
#include "web/w3ng/data_block.h"
#include "web/w3ng/messages.h"
#include "web/w3ng/values.h"

namespace wex::w3ng {
namespace {

constexpr uint32_t kReservedWord = 0;
// An empty type id, the reserved word, an empty server id and instance handle, and no contact infos.
constexpr uint32_t kNilSize = 5 * sizeof(uint32_t);
// Of all the contact infos of a reference, which a new surrogate server keeps.
constexpr uint32_t kLongestContactList = 1 << 20;

// Writing.

// A copy of what is to be said of an object, since nothing need keep it once its server is left.
struct OutgoingReference {
  String type_id;
  String instance_handle;
  SentServer server;
};

List<String> _w3ng_ContactInfosOfServer(const wex_Server& server) {
  if (!server.is_true) return {EncodeContact(server.contact.pinfo.get(), server.contact.tinfo.get())};
  List<String> infos;
  for (const wex_Port& port : server.ports)
    infos.push_back(EncodeContact(port.pinfo.get(), port.tinfo.get()));
  return infos;
}

// Leaves the object's server.
OutgoingReference Describe(wex_Object* object, const wex_Class* static_type) {
  const ServerLock lock(object->server, object->type, ServerLock::kEntered);
  return {.type_id = object->type == static_type ? "" : wex_MstidOfObject(object),
          .instance_handle = object->instance_handle.get(),
          .server = {object->server->id.get(), _w3ng_ContactInfosOfServer(*object->server)}};
}

bool PutText(wex_Call* call, std::string_view text, wex_Error* err) {
  return Xdr::PutCounted(call, AsBytes(text), kTextLimit, err);
}

bool PutContactInfos(wex_Call* call, std::span<const String> infos, wex_Error* err) {
  return Xdr::Put<uint32_t>(call, infos.size(), err) &&
         std::ranges::all_of(infos, [&](const String& info) { return PutText(call, info, err); });
}

bool WriteReference(wex_Call* call, OutgoingReference reference, wex_Error* err) {
  SentServer& server = BlockOf(call).last_sent;
  // With neither a server id nor an instance handle, an object would pass for NIL.
  const bool same_id = reference.server.id == server.id && !reference.instance_handle.empty();
  const bool same_contact = same_id && reference.server.contact_infos == server.contact_infos;
  server = std::move(reference.server);
  return PutText(call, reference.type_id, err) && Xdr::Put<uint32_t>(call, kReservedWord, err) &&
         PutText(call, same_id ? std::string_view() : server.id, err) &&
         PutText(call, reference.instance_handle, err) &&
         PutContactInfos(call, same_contact ? std::span<String>() : server.contact_infos, err);
}

// Whoever makes a call keeps its target alive, so the instance handle serves after the server is left.
bool WriteDiscriminant(wex_Call* call, const wex_Object& object, wex_Error* err) {
  const std::string_view instance_handle = object.instance_handle.get();
  wex_ExitServer(object.server, object.type);
  return AddressRequest(call, instance_handle, err);
}

bool WriteObject(wex_Call* call, wex_Object* object, const wex_Class* static_type, wex_Error* err) {
  OutgoingReference reference = Describe(object, static_type);
  // The peer would take it for another server's.
  if (reference.server.id.empty()) return Raise(err, kBadParam, bad_param_minor::kNoSbh);
  return WriteReference(call, std::move(reference), err);
}

// Reading.

// Each text is null if it was empty.
struct IncomingReference {
  OwnedString type_id;
  OwnedString instance_handle;
  ReceivedServer server;
  uint32_t contact_count = 0;
};

bool GetText(wex_Call* call, OwnedString& text, wex_Error* err) {
  uint32_t length = 0;
  if (!Xdr::GetCount(call, &length, kTextLimit, err)) return false;
  if (length != 0) text.reset(reinterpret_cast<char*>(Xdr::GetRun(call, length, err).release()));
  return Ok(err);
}

bool GetContactInfos(wex_Call* call, IncomingReference& reference, wex_Error* err) {
  if (!Xdr::Get<uint32_t>(call, &reference.contact_count, err)) return false;
  ByteBuffer& cinfo = reference.server.cinfo;
  for (uint32_t i = 0; i < reference.contact_count; ++i) {
    uint32_t length = 0;
    const OwnedBytes info = Xdr::GetCounted(call, &length, kTextLimit, err);
    if (!info || (i > 0 && !cinfo.Append(";", err)) || !cinfo.Append(Bytes(info.get(), length), err))
      return false;
    if (cinfo.size() > kLongestContactList) return Raise(err, kMarshal, marshal_minor::kTooLong);
  }
  return true;
}

bool GetReference(wex_Call* call, IncomingReference& reference, wex_Error* err) {
  uint32_t reserved = 0;
  return GetText(call, reference.type_id, err) && Xdr::Get<uint32_t>(call, &reserved, err) &&
         GetText(call, reference.server.id, err) && GetText(call, reference.instance_handle, err) &&
         GetContactInfos(call, reference, err);
}

// Enters the server that the reference names, with what it leaves out taken from the one before.
ServerLock FindServer(ReceivedServer& known, IncomingReference& reference, const wex_Class* static_type,
                      wex_Error* err) {
  if (reference.server.id) {
    known = std::move(reference.server);
  } else if (!known.id) {
    return Raise(err, kInvObjref, inv_objref_minor::kServerId);
  } else if (reference.contact_count != 0) {
    known.cinfo = std::move(reference.server.cinfo);
  }
  return _wex_FindServer(known.id.get(), /*create=*/true, known.cinfo.text(), static_type, err);
}

wex_Object* ReadReference(wex_Call* call, wex_Class* static_type, wex_Error* err) {
  IncomingReference reference;
  if (!GetReference(call, reference, err)) return nullptr;
  if (!reference.server.id && !reference.instance_handle) {
    if (!static_type->optional) Raise(err, kInvObjref, inv_objref_minor::kNoSuchObject);
    return nullptr;
  }
  const char* type_id = reference.type_id ? reference.type_id.get() : static_type->unique_id;
  wex_Class* type = reference.type_id ? wex_FindClassFromID(type_id) : static_type;
  ServerLock server = FindServer(BlockOf(call).last_received, reference, static_type, err);
  if (!server) return nullptr;
  const char* instance_handle = reference.instance_handle ? reference.instance_handle.get() : "";
  return _wex_FindOrCreateObject(instance_handle, std::move(server), type, static_type, type_id, nullptr,
                                 err);
}

// The instance handle was read with the rest of the request's header.
wex_Object* FindTarget(wex_Call* call, wex_Class* static_type, wex_Error* err) {
  const OwnedString* handle = BlockOf(call).received_discriminants.selected();
  if (!handle || !*handle) return Raise(err, kInvObjref, inv_objref_minor::kNoSuchObject);
  wex_Object* object = FindDiscriminant(call->ca_server, handle->get(), static_type, err);
  if (!object && err->u.minor != inv_objref_minor::kWrongType) {
    WEX_TRACE(kTraceIncoming, "%s %s not found in server <%s>.\n",
              "_w3ng_InputObjectID:  discriminant instance", handle->get(), call->ca_server->id.get());
    Raise(err, kInvObjref, inv_objref_minor::kNoSuchObject);
  }
  return object;
}

}  // namespace

String EncodeContact(const char* pinfo, wex_TransportInfo tinfo) {
  String cinfo = _wex_Encode(pinfo);
  for (wex_TransportInfo layer = tinfo; *layer; ++layer)
    cinfo.append(layer == tinfo ? "@" : "=").append(_wex_Encode(*layer));
  return cinfo;
}

void _w3ng_OutputObjectID(wex_Call* call, wex_Object* object, wex_Boolean discriminant,
                          wex_Class* static_type, wex_Error* err) {
  if (object && discriminant) {
    WriteDiscriminant(call, *object, err);
  } else if (object) {
    WriteObject(call, object, static_type, err);
  } else if (!discriminant && static_type && static_type->optional) {
    WriteReference(call, {}, err);
  } else {
    Raise(err, kBadParam, bad_param_minor::kInvalid);
  }
}

// What a reference to an object takes depends on the references before it in the message, so a message
// that carries one is sent as if nothing had been sized.
uint32_t _w3ng_SizeOfObjectID(wex_Call* call, wex_Object* object, wex_Boolean discriminant,
                              wex_Class* /*static_type*/, wex_Error* err) {
  if (object && discriminant) return SizeOfAddress(call, object->instance_handle.get(), err);
  Succeed(err);
  if (!object) return kNilSize;
  LeaveUnsized(call);
  return 0;
}

void _w3ng_InputObjectID(wex_Call* call, wex_Object** object, wex_Boolean discriminant,
                         wex_Class* static_type, wex_Error* err) {
  if (!static_type) {
    *object = Raise(err, kBadParam, bad_param_minor::kInvalid);
    return;
  }
  *object = discriminant ? FindTarget(call, static_type, err) : ReadReference(call, static_type, err);
}

}  // namespace wex::w3ng
