// The server's side of a call: finding a request's object and method, and framing the answer.
#pragma once

#include "web/http/call_data.h"

namespace wex::http {

wex_Boolean _http_interpret_request(wex_Call* call, wex_Error* err);
void _http_request_read(wex_Call* call, wex_Error* err);
wex_Boolean _http_begin_reply(wex_Call* call, wex_Boolean exceptions_possible, uint32_t argument_size,
                              wex_Error* err);
wex_Boolean _http_finish_reply(wex_Call* call, wex_Boolean push, wex_Error* err);
wex_Boolean _http_begin_exception(wex_Call* call, uint32_t index, wex_ProtocolException pe,
                                  uint32_t argument_size, wex_Error* err);
wex_Boolean _http_finish_exception(wex_Call* call, wex_Boolean push, wex_Error* err);

// Gives a call that has no state the one in which it reads a request.
void PrepareForRequest(wex_Call* call);
// Reads the head, which tells a kernel's request from a plain one. False without an error when there was only
// an empty line.
bool ReceiveRequestHead(wex_Call* call, LineReader& lines, wex_Error* err);

// The parts of the reply to a plain request.
bool WritePlainStatus(wex_Call* call, uint16_t status, wex_Error* err);
bool PlainReplyMayHaveBody(const HttpCallData& data);
bool EndBodilessPlainReply(wex_Call* call, wex_Error* err);

}  // namespace wex::http
