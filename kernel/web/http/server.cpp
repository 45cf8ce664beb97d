#include "web/http/server.h"

#include "core/objects/object.h"
#include "protocols/common/long_runs.h"
#include "runtime/trace.h"
#include "web/http/status.h"
#include "web/http/syntax.h"

namespace wex::http {
namespace {

struct FoundMethod {
  wex_Class* intro_type = nullptr;
  wex_Method* method = nullptr;
};

FoundMethod FindOwnMethod(wex_Class* type, std::string_view name) {
  for (wex_Method& method : type->methods) {
    if (method.name && method.name == name) return {type, &method};
  }
  return {};
}

// Depth first, in the order of declaration. The caller holds wex_otmu.
FoundMethod FindInheritedMethod(const wex_Class* type, std::string_view name) {
  for (wex_Class* supertype : type->supertypes) {
    if (!supertype) continue;
    FoundMethod found = FindOwnMethod(supertype, name);
    if (!found.method) found = FindInheritedMethod(supertype, name);
    if (found.method) return found;
  }
  return {};
}

FoundMethod FindMethod(wex_Class* type, std::string_view name) {
  for (wex_Class* owner : {wex_rootClass, type}) {
    if (const FoundMethod found = FindOwnMethod(owner, name); found.method) return found;
  }
  const Lock lock(wex_otmu);
  return FindInheritedMethod(type, name);
}

// Null when there is no such object.
wex_Class* TypeOfObject(wex_Server* server, const String& instance_handle) {
  const ServerLock lock(server, wex_rootClass);
  const wex_Object* object = _wex_FindObjectInServer(instance_handle.c_str(), server);
  return object ? object->type : nullptr;
}

// Whether the method's stub reads what such a request holds. A singleton's reads no discriminant.
bool CanServe(FoundMethod found, bool is_plain) {
  if (!found.method || found.intro_type->singleton) return false;
  return !is_plain || IsResourceMethod(found.intro_type, found.method->name);
}

Failure Refuse(wex_Call* call, wex_ProtocolException answer, wex_ErrorType type, uint32_t minor,
               wex_Error* err, Where where = {}) {
  call->ca_pe = answer;
  return Raise(err, type, minor, where);
}

bool WriteStatusLine(wex_Call* call, uint32_t status, const char* reason, wex_Error* err) {
  const Version version = DataOf(call).head.version;
  return Print(call->ca_transport, err, "HTTP/%d.%d %u %s\r\n", version.major, version.minor, status, reason);
}

// The client holds its body back until it has this. A transport with boundaries cannot write while it is
// reading, and its client has sent the whole message anyway.
bool InviteBody(wex_Call* call, wex_Error* err) {
  wex_Transport* transport = call->ca_transport;
  if (transport->tr_class->tc_boundaried) return true;
  return WriteStatusLine(call, kContinue, ReasonPhrase(kContinue), err) &&
         Write(transport, {kLineEnd}, err) && EndOutput(transport, true, err);
}

bool BeginKernelReply(wex_Call* call, uint32_t status, const char* reason, uint32_t body_size, State next,
                      wex_Error* err) {
  if (!WriteStatusLine(call, status, reason, err) || !OpenBodyBuffer(call, err)) return false;
  ExpectBodySize(call, body_size);
  _http_set_call_state(call, next);
  return true;
}

// Unless it is told, an HTTP/1.1 client counts on the connection, and looks for a length in vain.
bool WarnOfClosing(wex_Call* call, wex_Error* err) {
  const HttpCallData& data = DataOf(call);
  if (data.head.version != kHttp11 || data.keeps_connection()) return Succeed(err);
  return Write(call->ca_transport, {kCloseLine, kLineEnd}, err);
}

bool BeginPlainError(wex_Call* call, wex_Error* err) {
  const bool lacks_host = _http_get_call_state(call) == State::kPlainWithoutHost;
  const uint16_t status = lacks_host ? kBadRequest : kInternalServerError;
  if (!WritePlainStatus(call, status, err) || !WarnOfClosing(call, err)) return false;
  _http_set_call_state(call, State::kPlainWritingError);
  return true;
}

bool SendReply(wex_Call* call, bool push, State next, wex_Error* err) {
  if (!EndOutput(call->ca_transport, push, err)) return false;
  _http_set_call_state(call, next);
  return true;
}

bool SendKernelReply(wex_Call* call, bool push, wex_Error* err) {
  return _http_write_content_and_body(call, err) && SendReply(call, push, State::kServedReplySent, err);
}

}  // namespace

void PrepareForRequest(wex_Call* call) {
  if (_http_get_call_state(call) != State::kUnchosen) return;
  _http_set_call_type(call, CallType::srvr_unknown);
  _http_set_call_state(call, State::kAwaitingRequest);
}

bool ReceiveRequestHead(wex_Call* call, LineReader& lines, wex_Error* err) {
  HttpCallData& data = DataOf(call);
  data.out_of_step = true;  // until the stub has read the body
  if (!ReadRequestHead(lines, data.dialect, data.head, err)) {
    if (Ok(err)) WEX_TRACE(kTraceHttp, "_http_read_header Ignoring empty request line\n");
    if (err->type == kMarshal) call->ca_pe = wex_PE_GarbageArguments;
    return false;
  }
  if (data.head.expects_continue && !InviteBody(call, err)) return false;
  data.method = KindOfMethod(data.head.method);
  const bool is_plain = data.head.server_id.empty();
  _http_set_call_type(call, is_plain ? CallType::http2wex : CallType::wex2wex);
  _http_set_call_state(call, is_plain ? State::kPlainHeadRead : State::kServedHeadRead);
  return true;
}

wex_Boolean _http_interpret_request(wex_Call* call, wex_Error* err) {
  const State state = _http_get_call_state(call);
  const bool is_plain = state == State::kPlainHeadRead;
  if (!is_plain && state != State::kServedHeadRead) UnexpectedState(call);
  const MessageHead& head = DataOf(call).head;
  if (head.transfer_coded)
    return Refuse(call, wex_PE_GarbageArguments, kMarshal, marshal_minor::kBadMessage, err);
  if (!is_plain && head.server_id != call->ca_server->id.get())
    return Refuse(call, wex_PE_GarbageArguments, kMarshal, marshal_minor::kWrongServer, err);

  wex_Class* type = TypeOfObject(call->ca_server, head.instance_handle);
  if (!type) return Refuse(call, wex_PE_GarbageArguments, kBadParam, bad_param_minor::kNoObject, err);
  const FoundMethod found = FindMethod(type, head.method);
  if (!CanServe(found, is_plain))
    return Refuse(call, wex_PE_NoSuchMethodOnClass, kBadParam, bad_param_minor::kNoObject, err);

  call->ca_intro_type = found.intro_type;
  call->ca_method = found.method;
  SizeForLongRuns(call);
  _http_set_call_state(call, is_plain ? State::kPlainServerId : State::kServedServerId);
  return Succeed(err);
}

void _http_request_read(wex_Call* call, wex_Error* err) {
  const State state = _http_get_call_state(call);
  const bool is_plain = state == State::kPlainRequestRecord + Step::kDone;
  if (!is_plain && state != State::kServedReadingArguments) UnexpectedState(call);
  HttpCallData& data = DataOf(call);
  data.out_of_step = !EndInput(call->ca_transport, err);
  if (is_plain && data.head.version == kHttp11 && !data.host_given) {
    _http_set_call_state(call, State::kPlainWithoutHost);
    Forgive(err);
    Raise(err, kBadParam, bad_param_minor::kNoHostHeader);
  } else if (Ok(err)) {
    _http_set_call_state(call, is_plain ? State::kPlainRequestRead : State::kServedRequestRead);
  }
}

wex_Boolean _http_begin_reply(wex_Call* call, wex_Boolean /*exceptions_possible*/, uint32_t argument_size,
                              wex_Error* err) {
  if (!BeginOutput(call->ca_transport, err)) return false;
  switch (_http_get_call_state(call)) {
    case State::kPlainRequestRead: _http_set_call_state(call, State::kPlainReplyRecord); return true;
    case State::kServedRequestRead:
      return BeginKernelReply(call, kOk, ReasonPhrase(kOk), argument_size, State::kServedWritingResults, err);
    default: UnexpectedState(call);
  }
}

wex_Boolean _http_finish_reply(wex_Call* call, wex_Boolean push, wex_Error* err) {
  const State state = _http_get_call_state(call);
  if (state == State::kServedWritingResults) return SendKernelReply(call, push, err);
  if (state != State::kPlainReplyRecord + Step::kDone) UnexpectedState(call);
  return SendReply(call, push, State::kPlainReplySent, err);
}

wex_Boolean _http_begin_exception(wex_Call* call, uint32_t index, wex_ProtocolException pe,
                                  uint32_t argument_size, wex_Error* err) {
  if (!BeginOutput(call->ca_transport, err)) return false;
  switch (_http_get_call_type(call)) {
    case CallType::wex2wex:
      return BeginKernelReply(call, index != 0 ? index : pe,
                              index != 0 ? kUserExceptionReason : kProtocolExceptionReason, argument_size,
                              State::kServedWritingException, err);
    case CallType::http2wex:
    case CallType::srvr_unknown: return BeginPlainError(call, err);
    default: UnexpectedType(call);
  }
}

wex_Boolean _http_finish_exception(wex_Call* call, wex_Boolean push, wex_Error* err) {
  const State state = _http_get_call_state(call);
  if (state == State::kServedWritingException) return SendKernelReply(call, push, err);
  if (state != State::kPlainWritingError) UnexpectedState(call);
  return EndBodilessPlainReply(call, err) && SendReply(call, push, State::kPlainReplySent, err);
}

bool WritePlainStatus(wex_Call* call, uint16_t status, wex_Error* err) {
  DataOf(call).status_written = status;
  return WriteStatusLine(call, status, ReasonPhrase(status), err);
}

bool PlainReplyMayHaveBody(const HttpCallData& data) {
  return data.method != MethodKind::kHead && !ForbidsBody(data.status_written);
}

// While the connection stays open, only a length can tell the client that no body is coming.
bool EndBodilessPlainReply(wex_Call* call, wex_Error* err) {
  const HttpCallData& data = DataOf(call);
  if (data.keeps_connection() && PlainReplyMayHaveBody(data) && !data.content_length_given)
    return EndHeadWithLength(call, 0, err);
  return Write(call->ca_transport, {kLineEnd}, err);
}

}  // namespace wex::http
