// The marshalling entry points of objects, and the default encoding of a reference.
#include <cstring>

#include "core/calls/default_slots.h"
#include "core/calls/slot_dispatch.h"
#include "core/objects/object.h"
#include "runtime/trace.h"

namespace wex {
namespace {

void OutputText(wex_Call* call, std::string_view text, wex_Error* err) {
  ProtocolOf(call).pr_output_string(call, text.data(), static_cast<uint32_t>(text.size()), kObjectTextLimit,
                                    wex_charset_latin1, wex_charset_latin1, err);
}

OwnedString InputText(wex_Call* call, wex_Error* err) {
  char* text = nullptr;
  uint32_t length = 0;
  wex_Charset actual = wex_charset_any;
  ProtocolOf(call).pr_input_string(call, &text, &length, kObjectTextLimit, wex_charset_latin1, &actual, err);
  if (Failed(err)) return nullptr;
  WEX_TRACE(kTraceIncoming, "wex_InputObjectID:  instance handle/sbh is <%s>\n", text);
  return OwnedString(text);
}

// Whoever makes a call keeps its target alive, so the instance handle serves after the server is left.
void OutputDiscriminant(wex_Call* call, const wex_Object& object, wex_Error* err) {
  const uint32_t server_crc = object.server->id_crc;
  const char* instance_handle = object.instance_handle.get();
  wex_ExitServer(object.server, object.type);
  ProtocolOf(call).pr_output_cardinal(call, server_crc, err);
  if (Ok(err)) OutputText(call, instance_handle, err);
}

// Leaves the object's server, after which nothing need keep the object or its text.
OwnedString TakeHandle(wex_Object* object, wex_Error* err) {
  const ServerLock lock(object->server, object->type, ServerLock::kEntered);
  const char* handle = wex_SBHOfObject(object);
  if (!handle) return Raise(err, kBadParam, bad_param_minor::kNoSbh);
  return CopyString(handle, err);
}

wex_Object* InputDiscriminant(wex_Call* call, wex_Class* static_type, wex_Error* err) {
  if (!call->ca_connection->server) return Raise(err, kBadParam, bad_param_minor::kInvalid);
  uint32_t server_crc = 0;
  ProtocolOf(call).pr_input_cardinal(call, &server_crc, err);
  if (Failed(err)) return nullptr;
  WEX_TRACE(kTraceObject | kTraceIncoming, "wex_InputObjectID:  server id hash is %x\n", server_crc);
  const OwnedString instance_handle = InputText(call, err);
  if (!instance_handle) return nullptr;
  return _wex_FindTarget(call, server_crc, instance_handle.get(), static_type, err);
}

wex_Object* InputReference(wex_Call* call, wex_Class* static_type, wex_Error* err) {
  OwnedString text = InputText(call, err);
  if (!text) return nullptr;
  wex_Object* object = text[0] ? wex_ObjectOfSBH(text.get(), static_type, err) : nullptr;
  if (Failed(err)) {
    WEX_TRACE(kTraceIncoming, "wex_InputObjectID:  error:  No object for SBH <%s>.\n", text.get());
  } else if (!object && !static_type->optional) {
    WEX_TRACE(kTraceIncoming, "wex_InputObjectID:  bad NIL obj.\n");
    Raise(err, wex_ET_NoObjectForSBH);
    err->u.text = text.release();
  }
  return object;
}

}  // namespace

void _wex_OutputObjectID(wex_Call* call, wex_Object* object, wex_Boolean discriminant, wex_Class* static_type,
                         wex_Error* err) {
  if (!object) {
    if (!discriminant && static_type && static_type->optional) return OutputText(call, "", err);
    Raise(err, kBadParam, bad_param_minor::kInvalid);
  } else if (discriminant) {
    OutputDiscriminant(call, *object, err);
  } else if (const OwnedString handle = TakeHandle(object, err)) {
    OutputText(call, handle.get(), err);
  }
}

void _wex_InputObjectID(wex_Call* call, wex_Object** object, wex_Boolean discriminant, wex_Class* static_type,
                        wex_Error* err) {
  if (!static_type) {
    *object = Raise(err, kBadParam, bad_param_minor::kInvalid);
    return;
  }
  *object = discriminant ? InputDiscriminant(call, static_type, err) : InputReference(call, static_type, err);
}

wex_Server* RefuseTargetServer(const wex_Server* server, uint32_t server_crc, wex_Error* err) {
  if (!server) return Raise(err, kBadParam, bad_param_minor::kInvalid);
  WEX_TRACE(kTraceIncoming, "%s %x is for wrong server (not expected %x, for <%s>).\n",
            "wex_InputObjectID:  incoming sid hash", server_crc, server->id_crc, server->id.get());
  return Raise(err, kMarshal, marshal_minor::kWrongServer);
}

wex_Object* _wex_FindTarget(wex_Call* call, uint32_t server_crc, const char* instance_handle,
                            wex_Class* static_type, wex_Error* err) {
  wex_Server* server = TargetServer(call, server_crc, err);
  return server ? FindDiscriminant(server, instance_handle, static_type, err) : nullptr;
}

uint32_t _wex_SizeOfObjectID(wex_Call* call, wex_Object* object, wex_Boolean discriminant,
                             wex_Class* /*static_type*/, wex_Error* err) {
  const char* text = "";
  if (object) text = discriminant ? object->instance_handle.get() : wex_SBHOfObject(object);
  if (!text) return Raise(err, kInternal, internal_minor::kBroken);
  const wex_Protocol& protocol = ProtocolOf(call);
  uint32_t size = 0;
  if (discriminant) {
    size = protocol.pr_size_of_cardinal(call, object ? object->server->id_crc : 0, err);
    if (Failed(err)) return 0;
  }
  size += protocol.pr_size_of_string(call, text, static_cast<uint32_t>(std::strlen(text)), kObjectTextLimit,
                                     wex_charset_latin1, wex_charset_latin1, err);
  return Ok(err) ? size : 0;
}

}  // namespace wex

using namespace wex;

void wex_OutputObjectID(wex_Call* call, wex_Object* object, wex_Boolean discriminant, wex_Class* static_type,
                        wex_Error* err) {
  if (!Uninterrupted(call, err)) {
    if (object) wex_ExitServer(object->server, object->type);
    return;
  }
  if (object) NoteRemoteUse(object);
  ProtocolOf(call).pr_output_objectid(call, object, discriminant, static_type, err);
}

void wex_InputObjectID(wex_Call* call, wex_Object** object, wex_Boolean discriminant, wex_Class* static_type,
                       wex_Error* err) {
  *object = nullptr;
  Transfer<&wex_Protocol::pr_input_objectid>(call, err, object, discriminant, static_type);
}

uint32_t wex_SizeOfObjectID(wex_Call* call, wex_Object* object, wex_Boolean discriminant,
                            wex_Class* static_type, wex_Error* err) {
  if (!Connected(call, err)) return 0;
  return SizeOf<&wex_Protocol::pr_size_of_objectid>(call, err, object, discriminant, static_type);
}

wex_Object* wex_GetCallSingleton(wex_Call* call, wex_Error* err) {
  ServerLock lock(call->ca_server, call->ca_intro_type);
  const auto& singletons = call->ca_server->singletons;
  const auto found = singletons.find(call->ca_intro_type);
  if (found == singletons.end()) {
    call->ca_pe = wex_PE_NoSuchClassAtServer;
    return Raise(err, kBadParam, bad_param_minor::kInvalid);
  }
  lock.Release();
  Succeed(err);
  return found->second;
}
