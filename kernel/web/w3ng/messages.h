// The slots that write and read the headers of w3ng's messages, and what they share. Each fills `err`.
#pragma once

#include <wex/call.h>
#include <wex/protocol.h>

#include <span>
#include <string_view>

namespace wex::w3ng {

// Any message (messages.cpp).

// The peer may have skipped the references of an earlier message, so a new one relies on none of them.
// After a failure no message is open.
bool BeginMessage(wex_Call* call, std::span<const uint8_t> start, wex_Error* err);

// A request or a reply that the stub sizes tells the transport how long its rest is, so that over record
// marking a long run that ends it leaves with its last mark. A value whose size cannot be told alone sends
// its message as if nothing had been sized.
inline void LeaveUnsized(wex_Call* call) { call->ca_flags.sizes_later = true; }

wex_ReadHeaderResultCode _w3ng_ReadHeader(wex_Call* call, wex_MessageKind* kind, uint32_t* serial,
                                          wex_CloseReason* reason, uint32_t* executed_through,
                                          wex_Error* err);

// Reads and drops the list of contexts, if the header word announces one.
bool SkipContexts(wex_Call* call, wex_Error* err);

// Control messages (control.cpp).

// Names the server, and announces the default character set.
bool _w3ng_SendInitializeConnection(wex_Call* call, wex_Error* err);
// Reads the rest of a message that begins with `word`, acts on it and ends it.
wex_ReadHeaderResultCode HandleControl(wex_Call* call, uint32_t word, wex_CloseReason* reason,
                                       uint32_t* executed_through, wex_Error* err);
void _w3ng_CloseConnection(void* data, wex_CloseReason reason, wex_Error* err);

// Requests (requests.cpp).

wex_Boolean _w3ng_StartRequest(wex_Call* call, uint32_t argument_size, wex_Error* err);
// Writes the header of a request that has been started, now that its discriminant is known.
bool AddressRequest(wex_Call* call, std::string_view instance_handle, wex_Error* err);
// What AddressRequest writes, for a request yet to be started.
uint32_t SizeOfAddress(const wex_Call* call, std::string_view instance_handle, wex_Error* err);
wex_Boolean _w3ng_FinishRequest(wex_Call* call, wex_Message* copy, wex_Boolean push, wex_Error* err);
wex_Boolean _w3ng_DiscardOutput(wex_Call* call, wex_Error* err);

// Takes the serial number and the cache indexes that the header word calls for.
uint32_t AdmitRequest(wex_Call* call);
// Reads what stands between the header word and the arguments into the caches.
bool ReadRequestNames(wex_Call* call, wex_Error* err);
wex_Boolean _w3ng_InterpretRequest(wex_Call* call, wex_Error* err);

// Replies (replies.cpp).

wex_Boolean _w3ng_BeginReply(wex_Call* call, wex_Boolean exceptions_possible, uint32_t argument_size,
                             wex_Error* err);
wex_Boolean _w3ng_BeginException(wex_Call* call, uint32_t index, wex_ProtocolException pe,
                                 uint32_t argument_size, wex_Error* err);
// Answers the request that is being read with the place that a relocate error names.
bool _w3ng_SendRelocate(wex_Call* call, uint32_t serial, const wex_Error& relocation, wex_Error* err);
wex_ProtocolException _w3ng_InterpretReply(wex_Call* call, uint32_t* exception_index, wex_Error* err);

}  // namespace wex::w3ng
