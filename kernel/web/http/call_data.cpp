#include "web/http/call_data.h"

#include <wex/http.h>
#include <wex/object_type.h>

#include <atomic>

namespace wex::http {
namespace {

constexpr uint32_t kFirstBodySize = 2048;
// A connection keeps no larger block between messages.
constexpr uint32_t kLargestSpareBody = 4 << 20;

// Null until a runtime has defined it.
const wex_Class* ResourceType() {
  static constinit std::atomic<const wex_Class*> found = nullptr;
  if (!found) {
    if (const wex_Class* type = wex_FindClassFromID(WEX_HTTP_RESOURCE_TYPE_ID)) found = type;
  }
  return found;
}

}  // namespace

bool ResetCall(wex_Call* call, wex_Error* err) {
  Owned<HttpCallData> data = New<HttpCallData>(err, BlockOf(call).dialect);
  if (!data) return false;
  call->ca_prdata = data.release();
  call->ca_transport = call->ca_connection->transport;
  _http_set_call_state(call, State::kUnchosen);
  _http_set_call_type(call, CallType::kUnchosen);
  return true;
}

MethodKind KindOfMethod(std::string_view name) {
  if (name == "GET") return MethodKind::kGet;
  return name == "HEAD" ? MethodKind::kHead : MethodKind::kOther;
}

bool IsResourceMethod(const wex_Class* type, std::string_view name) {
  if (KindOfMethod(name) == MethodKind::kOther && name != "POST") return false;
  const wex_Class* resource = ResourceType();
  return type && resource && wex_IsSubObjectType(type, resource);
}

bool OpenBodyBuffer(wex_Call* call, wex_Error* err) {
  OwnedBufferTransport buffer =
      _wex_OutputBufferTransport(std::move(BlockOf(call).spare_body), kFirstBodySize, err);
  if (!buffer) return false;
  call->ca_transport = buffer.get();
  DataOf(call).body_buffer = std::move(buffer);
  return true;
}

bool _http_write_content_and_body(wex_Call* call, wex_Error* err) {
  ByteBuffer body = _wex_CloseBufferTransport(std::move(DataOf(call).body_buffer));
  call->ca_transport = call->ca_connection->transport;
  const bool written =
      EndHeadWithLength(call, body.size(), err) && Write(call->ca_transport, {body.text()}, err);
  if (body.capacity() <= kLargestSpareBody) BlockOf(call).spare_body = std::move(body);
  return written;
}

bool EndHeadWithLength(wex_Call* call, uint32_t length, wex_Error* err) {
  return Print(call->ca_transport, err, "Content-Length: %u\r\n\r\n", length);
}

}  // namespace wex::http
