// The encodings that a protocol uses for want of its own. They are built on its cardinal, bytes and string
// slots.
#pragma once

#include <wex/call.h>
#include <wex/marshal.h>

#include <string_view>

#include "core/connections/connection.h"
#include "core/objects/object.h"

namespace wex {

// Wide strings: the count of units, then their UTF-8 as bytes.
void _wex_OutputWString(wex_Call* call, const uint16_t* units, uint32_t count, uint32_t limit,
                        wex_Error* err);
void _wex_InputWString(wex_Call* call, uint16_t** units, uint32_t* count, uint32_t limit, wex_Error* err);
uint32_t _wex_SizeOfWString(wex_Call* call, const uint16_t* units, uint32_t count, uint32_t limit,
                            wex_Error* err);
void _wex_OutputWStringVec(wex_Call* call, const uint16_t* units, uint32_t count, wex_Error* err);
void _wex_InputWStringVec(wex_Call* call, uint16_t** units, uint32_t count, wex_Error* err);
uint32_t _wex_SizeOfWStringVec(wex_Call* call, const uint16_t* units, uint32_t count, wex_Error* err);

// Objects: a discriminant is the CRC of its server's id and its instance handle; any other is its handle
// text.
void _wex_OutputObjectID(wex_Call* call, wex_Object* object, wex_Boolean discriminant, wex_Class* static_type,
                         wex_Error* err);
void _wex_InputObjectID(wex_Call* call, wex_Object** object, wex_Boolean discriminant, wex_Class* static_type,
                        wex_Error* err);
uint32_t _wex_SizeOfObjectID(wex_Call* call, wex_Object* object, wex_Boolean discriminant,
                             wex_Class* static_type, wex_Error* err);

// The longest text of a reference, on the wire.
inline constexpr uint32_t kObjectTextLimit = 0xFFFF;

// The rest of reading a discriminant, once its server's hash and its instance handle have been read.
wex_Object* _wex_FindTarget(wex_Call* call, uint32_t server_crc, const char* instance_handle,
                            wex_Class* static_type, wex_Error* err);

// Null, with the error, for a target whose server's hash is not that of the connection's server.
[[gnu::cold]] wex_Server* RefuseTargetServer(const wex_Server* server, uint32_t server_crc, wex_Error* err);

// The connection's server, if the hash of the target's server is its own.
inline wex_Server* TargetServer(const wex_Call* call, uint32_t server_crc, wex_Error* err) {
  wex_Server* server = call->ca_connection->server;
  if (!server || server_crc != server->id_crc) return RefuseTargetServer(server, server_crc, err);
  return server;
}

// The same as _wex_FindTarget for a handle of at most kShortHandle bytes that is read in place
// (FindReceivedDiscriminant). Inline, since every request's target is found so.
inline wex_Object* _wex_FindReceivedTarget(wex_Call* call, uint32_t server_crc, std::string_view received,
                                           wex_Class* static_type, wex_Error* err) {
  wex_Server* server = TargetServer(call, server_crc, err);
  return server ? FindReceivedDiscriminant(server, received, static_type, err) : nullptr;
}

}  // namespace wex
