// What the steps of a call's road share: the record's set-up, the protocol's part in it, and the traces.
#pragma once

#include <wex/call.h>

#include <cstddef>

#include "core/connections/connection_steps.h"
#include "runtime/trace.h"

namespace wex {

// Gives the call its connection, which may be null.
inline void SetConnection(wex_Call& call, wex_Connection* connection) {
  call.ca_connection = connection;
  call.ca_flags.bare_records = connection && !call.ca_flags.interrupted && connection->bare_records;
  call.ca_flags.sizes_later = false;  // until the connection's protocol says so
}

// Every field but the protocol's space, which pr_init_call sets up before anything reads it. They are set one
// by one, which costs less than clearing the record as a block.
inline void _wex_InitCall(wex_Call& call, wex_Connection* connection, wex_Server* server, bool incoming) {
  call.ca_SN = 0;
  call.ca_server = server;
  call.ca_intro_type = nullptr;
  call.ca_method = nullptr;
  call.ca_caller = nullptr;
  call.ca_pipeline = nullptr;
  call.ca_serializer = nullptr;
  call.ca_lang = 0;
  call.ca_next = nullptr;
  call.ca_queued_reply = nullptr;
  call.ca_msg = {};
  call.ca_pe = wex_PE_Success;
  call.ca_flags = {.incoming = incoming};
  call.ca_prword = 0;
  call.ca_prdata = nullptr;
  call.ca_transport = nullptr;
  static_assert(offsetof(wex_Call, ca_prspace) == 144, "each field of a call is set here");
  SetConnection(call, connection);
}

// What pr_read_header reports. A protocol that has nothing to say about a close leaves the last two alone.
struct Header {
  wex_ReadHeaderResultCode result = wex_header_error;
  wex_MessageKind kind = wex_message_request;
  uint32_t serial = 0;
  wex_CloseReason reason = wex_close_eof;
  uint32_t executed_through = 0;
};

// Holding the I/O lock and no mutex. `err` is set exactly when the result is an error. Inline, since each
// message that a call receives begins here.
inline Header ReadHeader(wex_Call& call, wex_Error* err) {
  Header header;
  Succeed(err);
  header.result = ProtocolOf(&call).pr_read_header(&call, &header.kind, &header.serial, &header.reason,
                                                   &header.executed_through, err);
  if (header.result == wex_header_ok) call.ca_flags.message = wex_message_reading;
  if (header.result != wex_header_error) {
    Forgive(err);
    if (!WEX_CHECK(header.result <= wex_header_handled, err)) header.result = wex_header_error;
  } else if (Ok(err) || err->type == kBadParam) {
    Raise(err, kInternal, internal_minor::kUnhandled);
  }
  return header;
}

// wex_FullGetReply, which gives up at `deadline`, if not null, as it does on an unreliable transport when the
// retransmissions run out: the answer is RequestTimeout, and a reliable connection is closed.
wex_ProtocolException GetReplyBy(wex_Call* call, const wex_FineTime* deadline, uint32_t* exception_index,
                                 wex_Completion* completion, wex_Connection** new_connection, wex_Error* err);

// Refuses a call that has no connection, or does not hold that one's I/O lock.
inline bool HoldsIo(const wex_Call& call, wex_Error* err) {
  if (!call.ca_connection) return Raise(err, kBadParam, bad_param_minor::kInvalid);
  if (call.ca_flags.phase != wex_phase_io) return Raise(err, kBadLocks);
  return Succeed(err);
}

// The errors after which nothing more can be sent or received on a connection.
inline bool BreaksConnection(const wex_Error* err) {
  return err->type == kCommFailure || err->type == kGssSecurity;
}

// Frees the copy of the request that was kept for retransmission.
inline void ForgetRequest(wex_Call& call) {
  if (call.ca_msg.bytes) Free(std::exchange(call.ca_msg, {}).bytes);
}

// The three steps that take a call off its connection (finish_call.cpp). The caller has entered the server;
// each unlocks, and writes to `err` only a first failure.

// Lets the protocol have its last word, and gives back the locks.
void GiveUpLocks(wex_Call& call, Connection& connection, wex_Error* err);
void FreeProtocolState(wex_Call& call, const Connection& connection, wex_Error* err);
// Stops counting a call, which may close and free the connection.
void LeaveConnection(Connection& connection, wex_Error* err);

// Names for traces, whatever the value.
const char* NameOf(wex_ProtocolException pe);
const char* NameOfScope(wex_RelocateScope scope);
const char* PeerOf(const wex_Call& call);

}  // namespace wex

// The trace of a step of a client's or a server's call; `format` goes on after the serial number.
#define WEX_TRACE_OUTGOING(flags, step, call, format, ...)                                          \
  WEX_TRACE(flags, "%-20.20s(%p over %p to \"%s\" #%u" format, step, &(call), (call).ca_connection, \
            (call).ca_server->id.get(), (call).ca_SN __VA_OPT__(, ) __VA_ARGS__)
#define WEX_TRACE_INCOMING(step, call, format, ...)                                                  \
  WEX_TRACE(::wex::kTraceCall, "%-20.20s(%p from %s #%u" format, step, &(call), ::wex::PeerOf(call), \
            (call).ca_SN __VA_OPT__(, ) __VA_ARGS__)
