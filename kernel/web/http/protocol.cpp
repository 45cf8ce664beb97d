// The protocol record, and the slots that begin and end a connection or a call on either side.
#include <wex/http.h>

#include "core/types/class.h"
#include "protocols/common/long_runs.h"
#include "runtime/text.h"
#include "runtime/trace.h"
#include "transports/tcp/tcp_transport.h"
#include "web/http/client.h"
#include "web/http/http.h"
#include "web/http/server.h"
#include "web/http/value_slots.h"

constinit const char* wex_http_default_scheme = "http_1_0p";
constinit wex_Boolean wex_http_force_close_on_wex_1_0 = false;

namespace wex::http {
namespace {

constexpr uint8_t kMostTries = 5;

Dialect DialectOf(std::string_view pinfo) {
  return {pinfo.starts_with("http_1_1") ? kHttp11 : kHttp10, pinfo.starts_with("http_1_0p")};
}

String InfoOf(Dialect dialect) {
  return Format(dialect.persistent ? "http_%hu_%hup" : "http_%hu_%hu", dialect.version.major,
                dialect.version.minor);
}

char* _http_form_protocol_handle(void* block, wex_Object* /*object*/) {
  char* handle = _wex_Strdup(block ? InfoOf(static_cast<HttpDataBlock*>(block)->dialect).c_str()
                                   : wex_http_default_scheme);
  if (!handle) WEX_TRACE(kTraceMalloc, "_http_form_protocol_handle couldn't wex_StrdupE\n");
  return handle;
}

void* _http_create_data_block(const char* pinfo, wex_Error* err) {
  return New<HttpDataBlock>(err, DialectOf(pinfo)).release();
}

void _http_free_data_block(void* block) { Delete(static_cast<HttpDataBlock*>(block)); }

// A call that HTTP redirected comes here again, with the data of its last try. After a failure nobody else
// would free that.
wex_Boolean _http_init_call(wex_Call* call, wex_Error* err) {
  const Owned<HttpCallData> earlier(static_cast<HttpCallData*>(std::exchange(call->ca_prdata, nullptr)));
  if (call->ca_flags.tries > kMostTries) return Raise(err, kInvObjref, inv_objref_minor::kRelocationLoop);
  if (!ResetCall(call, err)) return false;
  if (earlier) DataOf(call).redirection = std::move(earlier->redirection);
  call->ca_SN = BlockOf(call).next_serial++;
  SizeForLongRuns(call);  // a server learns its method from the request
  return true;
}

void _http_finish_call(wex_Call* call, wex_Error* err) {
  Delete(static_cast<HttpCallData*>(std::exchange(call->ca_prdata, nullptr)));
  call->ca_transport = nullptr;
  Succeed(err);
}

bool AwaitsHead(State state) {
  return state == State::kAwaitingRequest || state == State::kResourceAwaitingReply ||
         state == State::kKernelAwaitingReply;
}

// The result for a head that was begun and not read.
wex_ReadHeaderResultCode GiveUpHead(wex_Call* call, wex_Error* err) {
  if (Ok(err)) {
    AbandonInput(call->ca_transport);
    return wex_header_handled;
  }
  if (err->type != kCommFailure || err->u.minor != comm_failure_minor::kEndOfStream) return wex_header_error;
  Forgive(err);
  return wex_header_eof;
}

wex_ReadHeaderResultCode _http_read_header(wex_Call* call, wex_MessageKind* kind, uint32_t* serial,
                                           wex_CloseReason* reason, uint32_t* executed_through,
                                           wex_Error* err) {
  const bool incoming = call->ca_flags.incoming;
  *kind = incoming ? wex_message_request : wex_message_reply;
  *serial = 0;
  // Wherever the stream ends, the peer may have run the request.
  *reason = wex_close_eof;
  *executed_through = 0;
  incoming ? PrepareForRequest(call) : PrepareForReply(call);

  LineReader lines(call->ca_transport);
  if (const wex_ReadHeaderResultCode begun = lines.BeginMessage(err); begun != wex_header_ok) return begun;
  if (!AwaitsHead(_http_get_call_state(call))) {
    if (incoming) UnexpectedType(call);
    return wex_header_eof;
  }
  const bool read =
      incoming ? ReceiveRequestHead(call, lines, err) : ReceiveReplyHead(call, lines, serial, err);
  return read ? wex_header_ok : GiveUpHead(call, err);
}

// A server that closes may leave requests or a body unread, which the client may still be sending. Its
// replies must reach it all the same.
void CloseInStagesWhenServing(const wex_Call* call) {
  if (!call->ca_flags.incoming) return;
  if (TcpTransport* tcp = AsTcpTransport(call->ca_connection->transport)) tcp->set_closes_in_stages();
}

// Part of a message cannot be taken back or passed over: the connection has to close.
wex_Boolean _http_discard_output(wex_Call* /*call*/, wex_Error* err) {
  return Raise(err, kCommFailure, comm_failure_minor::kProtocolSync);
}

wex_Boolean _http_discard_input(wex_Call* call, wex_Error* err) {
  // What remained of a reply without results is gone; whether the connection can go on is settled as the
  // call ends.
  if (_http_get_call_state(call) == State::kKernelReplyRead) return Succeed(err);
  AbandonInput(call->ca_transport);  // so that a refusal can still be written
  CloseInStagesWhenServing(call);    // as the failure closes the connection after the refusal
  return _http_discard_output(call, err);
}

void CloseConnection(wex_Call* call, const char* trace) {
  WEX_TRACE(kTraceHttp, "%s", trace);
  CloseInStagesWhenServing(call);
  _wex_CloseIoingConnection(call->ca_connection, false, wex_close_resources);
}

// Whether the server ends the connection after this reply: it says so, or it speaks plain HTTP/1.0. A
// persistent connection is one that kernels keep without saying so.
bool ServerEndsConnection(const HttpCallData& data) {
  const MessageHead& reply = data.head;
  return reply.says_close || (reply.version == kHttp10 && !reply.keep_alive && !data.dialect.persistent);
}

// Kernels say nothing of keeping the connection, and keep it unless the runtime forbids that, or the other
// side or a gateway between them ends it.
void EndKernelExchange(wex_Call* call, Version version, bool peer_ends) {
  const HttpCallData& data = DataOf(call);
  if (data.out_of_step || peer_ends) {
    CloseConnection(call, "_http_prefinish_call closing connection\n");
  } else if (wex_http_force_close_on_wex_1_0 && version == kHttp10 && !data.dialect.persistent) {
    CloseConnection(call, "_http_prefinish_call closing connection - wex_http_force_close_on_wex_1_0\n");
  }
}

// The call that watches an idle connection has no method.
bool ExpectsReply(const wex_Call* call) { return call->ca_method && !call->ca_method->asynchronous; }

void FailUnfinished(const char* trace, wex_Error* err, Where where = {}) {
  WEX_TRACE(kTraceHttp, "%s", trace);
  Raise(err, kCommFailure, comm_failure_minor::kProtocolSync, where);
}

void _http_prefinish_call(wex_Call* call, wex_Error* err) {
  Succeed(err);
  const HttpCallData& data = DataOf(call);
  switch (_http_get_call_state(call)) {
    case State::kUnchosen:
    case State::kAwaitingRequest: return;
    case State::kResourceReplyRead:
    case State::kPlainReplySent:
      if (!data.keeps_connection()) CloseConnection(call, "_http_prefinish_call closing connection\n");
      return;
    case State::kResourceRedirected:
    case State::kKernelRelocated:
      if (data.out_of_step) CloseConnection(call, "_http_prefinish_call closing connection - redirect\n");
      return;
    case State::kKernelReplyRead:
      return EndKernelExchange(call, data.dialect.version, ServerEndsConnection(data));
    case State::kServedReplySent: return EndKernelExchange(call, data.head.version, data.head.says_close);
    case State::kKernelAwaitingReply:
      if (!ExpectsReply(call)) return;
      return FailUnfinished(
          "_http_prefinish_call in state clnt2wex_in_read_reply_header, setting comm_failure\n", err);
    case State::kServedRequestRead:  // no answer has gone out
      if (ExpectsReply(call)) Raise(err, kCommFailure, comm_failure_minor::kProtocolSync);
      return;
    default: return FailUnfinished("_http_prefinish_call closing connection - error\n", err);
  }
}

wex_Protocol MakeProtocol() {
  wex_Protocol protocol = {};
  protocol.pr_sizing_required = true;  // for some methods' messages, as SizeForLongRuns decides
  protocol.pr_needs_reliable = true;
  protocol.pr_form_handle = _http_form_protocol_handle;
  protocol.pr_create_data_block = _http_create_data_block;
  protocol.pr_free_data_block = _http_free_data_block;
  protocol.pr_init_call = _http_init_call;
  protocol.pr_start_request = _http_start_request;
  protocol.pr_discard_output = _http_discard_output;
  protocol.pr_finish_request = _http_finish_request;
  protocol.pr_read_header = _http_read_header;
  protocol.pr_delay_interp = _http_delay_interp;
  protocol.pr_resume_interp = _http_resume_interp;
  protocol.pr_abandon_delayed_interp = _http_abandon_delayed_interp;
  protocol.pr_interpret_reply = _http_interpret_reply;
  protocol.pr_discard_input = _http_discard_input;
  protocol.pr_reply_read = _http_reply_read;
  protocol.pr_interpret_request = _http_interpret_request;
  protocol.pr_request_read = _http_request_read;
  protocol.pr_begin_reply = _http_begin_reply;
  protocol.pr_finish_reply = _http_finish_reply;
  protocol.pr_begin_exception = _http_begin_exception;
  protocol.pr_finish_exception = _http_finish_exception;
  protocol.pr_prefinish_call = _http_prefinish_call;
  protocol.pr_finish_call = _http_finish_call;
  SetValueSlots(protocol);
  return protocol;
}

}  // namespace
}  // namespace wex::http

const wex_Protocol* wex::_wex_http_Protocol(const char* /*pinfo*/, wex_Error* err) {
  static const wex_Protocol protocol = http::MakeProtocol();
  Succeed(err);
  return &protocol;
}
