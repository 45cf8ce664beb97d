// The client's side of a call: sending the request, and matching, framing and interpreting the reply.
#pragma once

#include <optional>

#include "web/http/call_data.h"

namespace wex::http {

wex_Boolean _http_start_request(wex_Call* call, uint32_t argument_size, wex_Error* err);
wex_Boolean _http_finish_request(wex_Call* call, wex_Message* copy, wex_Boolean push, wex_Error* err);
wex_ProtocolException _http_interpret_reply(wex_Call* call, uint32_t* exception_index, wex_Error* err);
void _http_reply_read(wex_Call* call, wex_Error* err);

void* _http_delay_interp(wex_Call* call, wex_Error* err);
void _http_resume_interp(wex_Call* call, void* saved);
void _http_abandon_delayed_interp(wex_Connection* connection, void* saved, wex_Error* err);

// Gives a call that has no state the one in which it reads a reply. It need not have a type or a method.
void PrepareForReply(wex_Call* call);
// Reads the head of the oldest request's reply, and gives that request's serial number. The call takes on the
// request's type, until the kernel has the reply set aside or interpreted.
bool ReceiveReplyHead(wex_Call* call, LineReader& lines, uint32_t* serial, wex_Error* err);

// Where the body of a resource's reply ends: after so many bytes, or else with the stream.
std::optional<uint32_t> ResourceBodyLength(const HttpCallData& data);

}  // namespace wex::http
