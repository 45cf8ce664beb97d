#include "web/http/client.h"

#include "core/connections/transport_io.h"
#include "core/types/class.h"
#include "web/http/http.h"
#include "web/http/status.h"
#include "web/http/url.h"

namespace wex::http {
namespace {

bool IsResourceCall(const wex_Call* call) {
  return call->ca_method && IsResourceMethod(call->ca_intro_type, call->ca_method->name);
}

void ChooseFirstState(wex_Call* call, State of_resource_call, State of_kernel_call) {
  if (_http_get_call_state(call) != State::kUnchosen) return;
  const bool is_resource = IsResourceCall(call);
  _http_set_call_type(call, is_resource ? CallType::clnt2http : CallType::clnt2wex);
  _http_set_call_state(call, is_resource ? of_resource_call : of_kernel_call);
}

// The state that follows, for the one of the two kinds of call that this is.
State Advanced(const wex_Call* call, std::pair<State, State> resource, std::pair<State, State> kernel,
               Where where = {}) {
  const State state = _http_get_call_state(call, where);
  if (state == resource.first) return resource.second;
  if (state == kernel.first) return kernel.second;
  UnexpectedState(call, where);
}

bool HasNoBody(const HttpCallData& data) {
  return data.type == CallType::clnt2http &&
         (data.method == MethodKind::kHead || ForbidsBody(data.head.status));
}

// Refuses a reply whose end cannot be found, as that of a chunked one cannot.
bool CheckFraming(const HttpCallData& data, wex_Error* err) {
  const bool is_endless =
      data.type == CallType::clnt2http && data.head.keep_alive && !ResourceBodyLength(data);
  if (is_endless || (data.head.transfer_coded && !HasNoBody(data)))
    return Raise(err, kCommFailure, comm_failure_minor::kProtocolSync);
  return Succeed(err);
}

// Leaves the connection at the next reply, or marks it for closing.
void DropBody(wex_Call* call) {
  HttpCallData& data = DataOf(call);
  const bool is_resource = data.type == CallType::clnt2http;
  const std::optional<uint32_t> length = is_resource ? ResourceBodyLength(data) : data.head.content_length;
  const bool closes_anyway = is_resource && !data.head.keep_alive;
  LocalError err;
  data.out_of_step = closes_anyway || !length || !CheckFraming(data, &err) ||
                     !SkipBytes(call->ca_transport, *length, &err) || !EndInput(call->ca_transport, &err);
}

void RaiseRelocation(HttpCallData& data, String location, wex_Error* err) {
  ReferenceParts target;
  OwnedString pinfo;
  OwnedTinfo tinfo;
  if (!ParseHttpReference(location.c_str(), target, err) ||
      !_wex_ParseCinfo(target.cinfo, &pinfo, &tinfo, err))
    return;
  if (!data.head.server_id.empty()) target.server_id = data.head.server_id;
  const String parameters(ParseUrl(location)->parameters);  // it parsed just now
  data.redirection = {std::move(target.instance_handle), std::move(target.server_id), std::move(location),
                      parameters};
  Raise(err, kRelocate);
  err->u.relocate = {wex_relocate_call, pinfo.release(), tinfo.release()};
}

// A stub reads nothing of a reply that brings no results, so its body is passed over here, and the call
// counts it as read.
void PassOverReply(wex_Call* call) {
  DropBody(call);
  _http_set_call_state(call, State::kKernelReplyRead);
}

wex_ProtocolException Relocate(wex_Call* call, wex_Error* err) {
  _http_set_call_state(call, Advanced(call, {State::kResourceReplyHeadRead, State::kResourceRedirected},
                                      {State::kKernelReplyHeadRead, State::kKernelRelocated}));
  DropBody(call);
  HttpCallData& data = DataOf(call);
  const std::string_view location = data.head.headers._http_get_header("Location");
  if (location.empty()) return wex_PE_Unknown;
  RaiseRelocation(data, String(WithoutFragment(location)), err);
  return wex_PE_Not;
}

bool IsRedirection(const HttpCallData& data) {
  if (data.head.status != kMovedTemporarily) return false;
  return data.type == CallType::clnt2http ? data.method != MethodKind::kOther
                                          : data.head.reason == ReasonKind::kOrdinary;
}

// What a kernel's status line says. Whatever no kernel would have sent, such as a gateway's error, is
// Unknown.
wex_ProtocolException OutcomeOfKernelCall(const wex_Call* call, uint32_t* exception_index) {
  const MessageHead& head = DataOf(call).head;
  const auto number = static_cast<uint32_t>(head.status);
  if (head.reason == ReasonKind::kOrdinary)
    return IsSuccessful(head.status) ? wex_PE_Success : wex_PE_Unknown;
  if (number == 0) return wex_PE_Unknown;
  if (head.reason == ReasonKind::kProtocolException)
    return number < wex_PE_Not ? static_cast<wex_ProtocolException>(number) : wex_PE_Unknown;
  if (number > call->ca_method->exceptions.size()) return wex_PE_Unknown;
  *exception_index = number;
  return wex_PE_Success;
}

// Takes the reply's body off the connection. From then on its length is known.
OwnedBytes ReadAhead(wex_Call* call, wex_Error* err) {
  HttpCallData& data = DataOf(call);
  std::optional<uint32_t>& length = data.head.content_length;
  length = data.type == CallType::clnt2http ? ResourceBodyLength(data) : length.value_or(0);
  if (length) return ReadRun(call->ca_transport, *length, err);
  ByteBuffer body;
  if (!_http_read_until(call->ca_transport, 0, body, err)) return nullptr;
  length = body.size();
  return body.Release();
}

}  // namespace

wex_Boolean _http_start_request(wex_Call* call, uint32_t argument_size, wex_Error* err) {
  // A request line must name an object, and a singleton's stub names none.
  if (call->ca_intro_type->singleton) return Raise(err, kBadParam, bad_param_minor::kNoObject);
  ChooseFirstState(call, State::kResourceMethod, State::kKernelMethod);
  const State next = Advanced(call, {State::kResourceMethod, State::kResourceTarget},
                              {State::kKernelMethod, State::kKernelTarget});
  const std::string_view name = call->ca_method->name;
  if (!BeginOutput(call->ca_transport, err) || !Write(call->ca_transport, {name, " "}, err)) return false;
  if (next == State::kResourceTarget) {
    DataOf(call).method = KindOfMethod(name);
  } else {
    ExpectBodySize(call, argument_size);
  }
  _http_set_call_state(call, next);
  return true;
}

wex_Boolean _http_finish_request(wex_Call* call, wex_Message* /*copy*/, wex_Boolean push, wex_Error* err) {
  const State next =
      Advanced(call, {State::kResourceRequestRecord + Step::kDone, State::kResourceAwaitingReply},
               {State::kKernelWritingArguments, State::kKernelAwaitingReply});
  if (next == State::kKernelAwaitingReply && !_http_write_content_and_body(call, err)) return false;
  if (!EndOutput(call->ca_transport, push, err)) return false;
  const HttpCallData& data = DataOf(call);
  if (!call->ca_method->asynchronous) BlockOf(call).pending.push_back({call->ca_SN, data.type, data.method});
  _http_set_call_state(call, next);
  return true;
}

void PrepareForReply(wex_Call* call) {
  ChooseFirstState(call, State::kResourceAwaitingReply, State::kKernelAwaitingReply);
}

bool ReceiveReplyHead(wex_Call* call, LineReader& lines, uint32_t* serial, wex_Error* err) {
  Queue<PendingRequest>& pending = BlockOf(call).pending;
  if (pending.empty()) return Raise(err, kCommFailure, comm_failure_minor::kProtocolSync);
  HttpCallData& data = DataOf(call);
  if (!ReadReplyHead(lines, data.dialect, data.head, err)) return false;

  const PendingRequest request = pending.front();
  const bool is_resource = request.type == CallType::clnt2http;
  if (is_resource && !std::in_range<uint16_t>(data.head.status))
    return Raise(err, kMarshal, marshal_minor::kBadMessage);
  pending.pop_front();
  *serial = request.serial;
  data.method = request.method;
  // The final reply that follows an informational one must not be taken for the next request's.
  data.out_of_step = is_resource && IsInformational(data.head.status);
  if (data.type != request.type) _http_set_call_type(call, request.type);
  _http_set_call_state(call, is_resource ? State::kResourceReplyHeadRead : State::kKernelReplyHeadRead);
  return true;
}

std::optional<uint32_t> ResourceBodyLength(const HttpCallData& data) {
  if (HasNoBody(data)) return 0;
  if (data.head.status == kResetContent) return data.head.content_length.value_or(0);
  return data.head.content_length;
}

wex_ProtocolException _http_interpret_reply(wex_Call* call, uint32_t* exception_index, wex_Error* err) {
  Succeed(err);
  *exception_index = 0;
  const HttpCallData& data = DataOf(call);
  if (IsRedirection(data)) return Relocate(call, err);
  const State next = Advanced(call, {State::kResourceReplyHeadRead, State::kResourceReplyRecord},
                              {State::kKernelReplyHeadRead, State::kKernelReadingResults});
  if (!CheckFraming(data, err)) return wex_PE_Not;
  _http_set_call_state(call, next);
  if (next == State::kResourceReplyRecord) return wex_PE_Success;
  const wex_ProtocolException outcome = OutcomeOfKernelCall(call, exception_index);
  if (outcome != wex_PE_Success) PassOverReply(call);
  return outcome;
}

void _http_reply_read(wex_Call* call, wex_Error* err) {
  const State next = Advanced(call, {State::kResourceReplyRecord + Step::kDone, State::kResourceReplyRead},
                              {State::kKernelReadingResults, State::kKernelReplyRead});
  if (EndInput(call->ca_transport, err)) _http_set_call_state(call, next);
}

void* _http_delay_interp(wex_Call* call, wex_Error* err) {
  const State state = _http_get_call_state(call);
  if (state != State::kResourceReplyHeadRead && state != State::kKernelReplyHeadRead) UnexpectedState(call);
  HttpCallData& data = DataOf(call);
  if (!CheckFraming(data, err)) return nullptr;
  OwnedBytes body = ReadAhead(call, err);
  if (!body || !EndInput(call->ca_transport, err)) return nullptr;
  data.m_delayed_interp_transport =
      _wex_BufferTransport(data.head.content_length.value_or(0), std::move(body), err);
  if (!data.m_delayed_interp_transport || !ResetCall(call, err)) return nullptr;
  return &data;
}

void _http_resume_interp(wex_Call* call, void* saved) {
  Delete(&DataOf(call));
  call->ca_prdata = saved;
  call->ca_transport = DataOf(call).m_delayed_interp_transport.get();
}

void _http_abandon_delayed_interp(wex_Connection* /*connection*/, void* saved, wex_Error* err) {
  Delete(static_cast<HttpCallData*>(saved));
  Succeed(err);
}

}  // namespace wex::http
