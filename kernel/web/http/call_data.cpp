#include "web/http/call_data.h"

#include <wex/http.h>
#include <wex/object_type.h>

#include <atomic>

#include "core/connections/transport_io.h"
#include "protocols/common/long_runs.h"
#include "runtime/trace.h"
#include "transports/tcp/tcp_transport.h"
#include "web/http/syntax.h"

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

// Gives the block back to the connection once the body in it has been written.
ByteBuffer CloseBodyBuffer(wex_Call* call) {
  ByteBuffer body = _wex_CloseBufferTransport(std::move(DataOf(call).body_buffer));
  call->ca_transport = call->ca_connection->transport;
  return body;
}

void KeepBlock(wex_Call* call, ByteBuffer body) {
  if (body.capacity() <= kLargestSpareBody) BlockOf(call).spare_body = std::move(body);
}

// A stub that sized its values wrongly has sent a length that the body does not have: the connection has lost
// its place.
bool CheckBodySize(wex_Call* call, uint64_t written, wex_Error* err) {
  HttpCallData& data = DataOf(call);
  if (written == data.body_size) return Succeed(err);
  data.out_of_step = true;
  return Raise(err, kCommFailure, comm_failure_minor::kProtocolSync);
}

// The run and its line end in one write where the transport can gather them.
bool WriteEndingRun(wex_Transport* transport, Bytes run, wex_Error* err) {
  if (TcpTransport* tcp = AsTcpTransport(transport)) return tcp->Send(run, AsBytes(kLineEnd), err);
  return WriteBytes(transport, run, err) && WriteBytes(transport, AsBytes(kLineEnd), err);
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
  HttpCallData& data = DataOf(call);
  // A long run that could not leave took the body with it; what the head promised will never come.
  if (!data.body_buffer) {
    data.out_of_step = true;
    return Raise(err, kCommFailure, comm_failure_minor::kProtocolSync);
  }
  const std::optional<uint64_t> sent = data.body_sent;
  ByteBuffer body = CloseBodyBuffer(call);
  const bool written =
      (sent ? CheckBodySize(call, *sent + body.size(), err) : EndHeadWithLength(call, body.size(), err)) &&
      Write(call->ca_transport, {body.text()}, err);
  KeepBlock(call, std::move(body));
  return written;
}

void ExpectBodySize(wex_Call* call, uint32_t size) {
  if (!call->ca_flags.sizes_later) DataOf(call).body_size = size;
}

bool SendLongRun(wex_Call* call, Bytes run, wex_Error* err) {
  HttpCallData& data = DataOf(call);
  if (!data.body_buffer || call->ca_transport != data.body_buffer.get()) return false;
  NoteLongRun(*call);
  // A size too small to hold what is written already is no size; one too large shows at the end.
  const uint64_t through_run = data.body_sent.value_or(0) + data.body_buffer->tr_out_next + run.size();
  const uint64_t through_line_end = through_run + kLineEnd.size();
  if (!data.body_size || *data.body_size < through_line_end) return false;

  ByteBuffer body = CloseBodyBuffer(call);
  const bool ends_body = *data.body_size == through_line_end;
  const bool written =
      (data.body_sent || EndHeadWithLength(call, *data.body_size, err)) &&
      Write(call->ca_transport, {body.text()}, err) &&
      (ends_body ? WriteEndingRun(call->ca_transport, run, err) : WriteBytes(call->ca_transport, run, err));
  data.body_sent = ends_body ? through_line_end : through_run;
  body.Clear();
  KeepBlock(call, std::move(body));
  if (written && OpenBodyBuffer(call, err) && !ends_body)
    WriteBytes(call->ca_transport, AsBytes(kLineEnd), err);
  return true;
}

bool EndHeadWithLength(wex_Call* call, uint32_t length, wex_Error* err) {
  return Print(call->ca_transport, err, "Content-Length: %u\r\n\r\n", length);
}

}  // namespace wex::http
