/*
 * Ends, discards and sets aside the messages of calls, working through the transport in
 * ca_transport. When a step has already failed, AbandonInputMessage and AbandonOutputMessage clear
 * the message away without touching the caller's error. A delayed reply goes from DelayReply,
 * which buffers the input message, to ResumeReply, which hands the buffer to a call, or to
 * AbandonReply, which deletes it. After ResumeReply the call holds the buffer through a plain
 * pointer, and FinishMessageCall closes it.
 */
#include "protocols/common/message_slots.h"

#include "core/connections/connection.h"
#include "core/connections/transport_io.h"
#include "transports/inmem/buffer_transport.h"

namespace wex {
namespace {

struct DelayedReply {
  OwnedBufferTransport transport;
  uint32_t protocol_word;
};

// The minor code of no_memory for that record.
constexpr uint32_t kDelayedReplyMinor = 8;

// The transport's answer is passed on as it stands, so that the slots that end with this need not convert it.
wex_Boolean EndMessage(wex_Call* call, wex_Boolean push, wex_Message* copy, wex_Error* err) {
  return call->ca_transport->tr_class->tc_end_message(call->ca_transport, push, copy, err);
}

// A transport that may lose the reply leaves a copy of it for the reply cache.
[[gnu::noinline]] wex_Boolean FinishCachedReply(wex_Call* call, wex_Boolean push, wex_Error* err) {
  wex_Message copy = {};
  // The copy reaches the cache only once the message has ended without error.
  return EndMessage(call, push, &copy, err) && _wex_CacheReply(call, copy, err);
}

}  // namespace

void FinishMessageCall(wex_Call* call, wex_Error* err) {
  Succeed(err);
  if (!WEX_CHECK(call->ca_transport, err)) return;
  // The flag is reset whatever it was, but only a transport installed by ResumeReply is closed and
  // cleared; any other stays in the call.
  if (std::exchange(call->ca_flags.protocol, kOfConnection) == kOfDelayedReply)
    BufferTransportCloser()(std::exchange(call->ca_transport, nullptr));
}

Failure NotBegun(wex_Error* err) {
  // An error already in the record is kept; a lost connection is reported only where none was
  // given.
  if (Ok(err)) Raise(err, kCommFailure, comm_failure_minor::kConnectionLost);
  return {};
}

bool PutHeader(wex_Call* call, Bytes header, wex_Error* err) {
  return WriteBytes(call->ca_transport, header, err) || AbandonOutputMessage(call);
}

wex_Boolean FinishRequestMessage(wex_Call* call, wex_Message* copy, wex_Boolean push, wex_Error* err) {
  return EndMessage(call, push, copy, err);
}

wex_Boolean FinishReplyMessage(wex_Call* call, wex_Boolean push, wex_Error* err) {
  if (!call->ca_transport->tr_class->tc_reliable) return FinishCachedReply(call, push, err);
  return EndMessage(call, push, nullptr, err);
}

void EndInputMessage(wex_Call* call, wex_Error* err) { EndMessage(call, false, nullptr, err); }

wex_Boolean DiscardInput(wex_Call* call, wex_Error* err) {
  EndMessage(call, false, nullptr, err);
  // Dropping unread bytes is the purpose here, so that one error counts as success, which
  // EndInputMessage does not grant.
  if (err->type == kInternal && err->u.minor == internal_minor::kBytesDropped) Forgive(err);
  return Ok(err);
}

wex_Boolean DiscardOutput(wex_Call* call, wex_Error* err) {
  return DropOutputMessage(call->ca_transport, 0, err);
}

Failure AbandonInputMessage(wex_Call* call) {
  LocalError later_failure;
  DiscardInput(call, &later_failure);
  return {};
}

Failure AbandonOutputMessage(wex_Call* call) {
  LocalError later_failure;
  DiscardOutput(call, &later_failure);
  return {};
}

void* DelayReply(wex_Call* call, wex_Error* err) {
  Owned<DelayedReply> reply = New<DelayedReply>(err, nullptr, call->ca_prword);
  if (!reply) return Raise(err, kNoMemory, kDelayedReplyMinor);
  reply->transport = _wex_BufferInputMessage(call->ca_transport, 0, false, err);
  // If buffering fails, the owner frees the record on return and err keeps the reason.
  return reply->transport ? reply.release() : nullptr;
}

void ResumeReply(wex_Call* call, void* saved) {
  const Owned<DelayedReply> reply(static_cast<DelayedReply*>(saved));
  call->ca_transport = reply->transport.release();
  call->ca_prword = reply->protocol_word;
  // Without this mark FinishMessageCall would leave the buffer open.
  call->ca_flags.protocol = kOfDelayedReply;
}

void AbandonReply(wex_Connection* /*connection*/, void* saved, wex_Error* err) {
  Delete(static_cast<DelayedReply*>(saved));
  Succeed(err);
}

}  // namespace wex
