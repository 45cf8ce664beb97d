// The call-level slots of a protocol whose transport frames its messages. They keep the call's current
// transport in ca_transport, and own ca_flags.protocol. Each procedure fills `err`.
#pragma once

#include <wex/protocol.h>

#include "core/connections/connection.h"
#include "protocols/common/empty_slots.h"
#include "protocols/common/transport_stream.h"
#include "transports/sunrpcrm/record_transport.h"

namespace wex {

// The values of ca_flags.protocol.
enum CurrentTransport : uint8_t { kOfConnection, kOfDelayedReply };

// Refuses a transport without message boundaries.
inline wex_Boolean InitMessageCall(wex_Call* call, wex_Error* err) {
  wex_Transport* transport = call->ca_connection->transport;
  if (!transport->tr_class->tc_boundaried)
    return Raise(err, kCommFailure, comm_failure_minor::kNotBoundaried);
  call->ca_transport = transport;
  call->ca_flags.protocol = kOfConnection;
  return Succeed(err);
}
// Closes the transport of a reply that had been set aside.
void FinishMessageCall(wex_Call* call, wex_Error* err);

// The failure of a transport that would not begin an output message, which may not have said why.
Failure NotBegun(wex_Error* err);

// Begins an output message; after a failure none is open.
inline bool BeginOutput(wex_Call* call, wex_Error* err) {
  wex_Transport* transport = call->ca_transport;
  return transport->tr_class->tc_begin_message(transport, false, err) == wex_header_ok || NotBegun(err);
}
// Writes the first bytes of the message begun, of any length, and drops the message if that fails.
bool PutHeader(wex_Call* call, Bytes header, wex_Error* err);

inline bool BeginOutputMessage(wex_Call* call, Bytes header, wex_Error* err) {
  return BeginOutput(call, err) && PutHeader(call, header, err);
}

// Begins an output message and writes its first bytes, in one copy where the buffer has the room; after a
// failure no message is open.
template <size_t kSize>
bool BeginOutputMessage(wex_Call* call, const std::array<uint8_t, kSize>& header, wex_Error* err) {
  if (!BeginOutput(call, err)) return false;
  wex_Transport* transport = call->ca_transport;
  if (OutputRoom(transport) < kSize) return PutHeader(call, header, err);
  std::memcpy(transport->tr_out_buff + transport->tr_out_next, header.data(), kSize);
  transport->tr_out_next += kSize;
  return Succeed(err);
}

// Where the call's message is sized, tells the transport how many more bytes it will carry after what is
// written: over record marking a long run that ends the message then leaves with its last mark.
inline void ExpectRestOfSizedMessage(wex_Call* call, uint32_t count) {
  if (!call->ca_flags.sizes_later) ExpectRestOfMessage(call->ca_transport, count);
}

// BeginOutputMessage, for a message of which `rest` bytes, as the stub sized them, follow the header.
template <size_t kSize>
bool BeginSizedOutputMessage(wex_Call* call, const std::array<uint8_t, kSize>& header, uint32_t rest,
                             wex_Error* err) {
  if (!BeginOutputMessage(call, header, err)) return false;
  ExpectRestOfSizedMessage(call, rest);
  return true;
}

wex_Boolean FinishRequestMessage(wex_Call* call, wex_Message* copy, wex_Boolean push, wex_Error* err);
// Over an unreliable transport the reply also goes to the port's cache.
wex_Boolean FinishReplyMessage(wex_Call* call, wex_Boolean push, wex_Error* err);

// Begins an input message. Where the stream has ended or failed, says that nothing is known of the cause.
inline wex_ReadHeaderResultCode BeginInputMessage(wex_Call* call, wex_CloseReason* reason,
                                                  uint32_t* executed_through, wex_Error* err) {
  *reason = wex_close_eof;
  *executed_through = 0;
  return call->ca_transport->tr_class->tc_begin_message(call->ca_transport, true, err);
}
// Input that is left unread is an error.
void EndInputMessage(wex_Call* call, wex_Error* err);

// Ends the current input message wherever it stands.
wex_Boolean DiscardInput(wex_Call* call, wex_Error* err);
// Drops the output message under way, none of which then leaves. Where some of it has left already, that is
// comm_failure, and the connection has to close.
wex_Boolean DiscardOutput(wex_Call* call, wex_Error* err);
// The same two after a failure in a header, when the kernel does not yet know of the message.
Failure AbandonInputMessage(wex_Call* call);
Failure AbandonOutputMessage(wex_Call* call);

// Begins an input message and reads its first fields; after a failure no message is open.
template <class... Fields>
wex_ReadHeaderResultCode ReadMessageHeader(wex_Call* call, std::tuple<Fields&...> fields,
                                           wex_CloseReason* reason, uint32_t* executed_through,
                                           wex_Error* err) {
  const wex_ReadHeaderResultCode begun = BeginInputMessage(call, reason, executed_through, err);
  if (begun != wex_header_ok || ReadFields(call, fields, err)) return begun;
  AbandonInputMessage(call);
  return wex_header_error;
}

// A reply that is set aside takes the call's ca_prword with it.
void* DelayReply(wex_Call* call, wex_Error* err);
void ResumeReply(wex_Call* call, void* saved);
void AbandonReply(wex_Connection* connection, void* saved, wex_Error* err);

// All of the above, for a protocol that needs no sizes. What it has left to fill are its handle, its data
// block, and the slots that write and read headers.
constexpr void SetMessageSlots(wex_Protocol& protocol) {
  protocol.pr_needs_boundaried = protocol.pr_needs_reliable = true;
  protocol.pr_init_call = InitMessageCall;
  protocol.pr_finish_call = FinishMessageCall;
  protocol.pr_finish_request = FinishRequestMessage;
  protocol.pr_finish_reply = protocol.pr_finish_exception = FinishReplyMessage;
  protocol.pr_request_read = protocol.pr_reply_read = EndInputMessage;
  protocol.pr_discard_output = DiscardOutput;
  protocol.pr_discard_input = DiscardInput;
  protocol.pr_delay_interp = DelayReply;
  protocol.pr_resume_interp = ResumeReply;
  protocol.pr_abandon_delayed_interp = AbandonReply;
  protocol.pr_begin_sizing_reply = DoNothing;
  protocol.pr_begin_sizing_exception = DoNothing;
}

}  // namespace wex
