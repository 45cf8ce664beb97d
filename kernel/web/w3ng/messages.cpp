/*
 * Reads the word that begins a message and decides from it what happens next. Control messages go
 * to HandleControl; anything else is a reply on an outgoing connection, and on an incoming one a
 * request, which may first be offered to the server's relocation procedure. The word stays in
 * ca_prword, where SkipContexts looks for the context bit, so the header has to be read first.
 */
#include "web/w3ng/messages.h"

#include "core/calls/call.h"
#include "protocols/common/message_slots.h"
#include "web/w3ng/data_block.h"
#include "web/w3ng/values.h"

namespace wex::w3ng {
namespace {

// Leaves in `answer` what the server's procedure raises, if it has one that this connection has yet to ask.
void AskForRelocation(wex_Call* call, wex_Error* answer) {
  W3ngDataBlock& block = BlockOf(call);
  if (block.relocation_asked) return;
  wex_Server* server = call->ca_server;
  const Lock lock(server->mutex.get());
  if (!server->relocate) return;
  // Set before the call, so the procedure is asked once per connection whatever it answers. While
  // a server has none, later requests look again.
  block.relocation_asked = true;
  server->relocate(server, server->relocate_rock, answer);
}

wex_ReadHeaderResultCode OfferRequest(wex_Call* call, uint32_t serial, wex_Error* err) {
  LocalError answer;
  AskForRelocation(call, &answer);
  if (Ok(&answer)) return wex_header_ok;
  // Only kRelocate is an answer to pass on to the client; another error fails the header.
  if (answer.type != kRelocate) {
    answer.MergeInto(err);
    return wex_header_error;
  }
  // The requests that are on their way behind this one may name what it has put into the caches.
  if (!ReadRequestNames(call, err) && BreaksConnection(err)) return wex_header_error;
  // What is left is a failure that spares the connection; it is dropped because the relocation is
  // the reply either way.
  Forgive(err);
  return _w3ng_SendRelocate(call, serial, answer, err) ? wex_header_handled : wex_header_error;
}

wex_ReadHeaderResultCode ReadMessage(wex_Call* call, wex_MessageKind* kind, uint32_t* serial,
                                     wex_CloseReason* reason, uint32_t* executed_through, wex_Error* err) {
  uint32_t& word = call->ca_prword;
  const wex_ReadHeaderResultCode result =
      ReadMessageHeader(call, std::tie(word), reason, executed_through, err);
  *reason = wex_close_done;
  if (result != wex_header_ok) return result;
  // Tested first because bits 28 to 30 hold the control kind here, but the context bit and the
  // status in a reply.
  if (word & kControlBit) return HandleControl(call, word, reason, executed_through, err);

  const bool is_request = BlockOf(call).incoming;
  *kind = is_request ? wex_message_request : wex_message_reply;
  *serial = is_request ? AdmitRequest(call) : kSerial.From(word);
  WEX_TRACE(kTraceInput, "%s %s message, SN %u.\n", "_w3ng_ReadHeader:  reading",
            is_request ? "request" : "reply", *serial);
  return is_request ? OfferRequest(call, *serial, err) : wex_header_ok;
}

bool SkipContext(wex_Call* call, wex_Error* err) {
  const OwnedString name = ReadText(call, err);
  uint32_t size = 0;
  if (!name || !Xdr::SkipCounted(call, &size, err)) return false;
  WEX_TRACE(kTraceInput, "w3ng:  ignoring context \"%s\" of %u bytes.\n", name.get(), size);
  return true;
}

}  // namespace

bool BeginMessage(wex_Call* call, Bytes start, wex_Error* err) {
  // Forgetting the server makes the first object reference in the new message describe it again.
  BlockOf(call).last_sent.id.clear();
  return BeginOutputMessage(call, start, err);
}

wex_ReadHeaderResultCode _w3ng_ReadHeader(wex_Call* call, wex_MessageKind* kind, uint32_t* serial,
                                          wex_CloseReason* reason, uint32_t* executed_through,
                                          wex_Error* err) {
  const wex_ReadHeaderResultCode result = ReadMessage(call, kind, serial, reason, executed_through, err);
  // Nobody can tell whether the peer counts a message that is cut short.
  if (result == wex_header_error && err->type == kMarshal && err->u.minor == marshal_minor::kEndOfMessage)
    Raise(err, kCommFailure, comm_failure_minor::kProtocolSync);
  return result;
}

bool SkipContexts(wex_Call* call, wex_Error* err) {
  if (!(call->ca_prword & kContextBit)) return Succeed(err);
  uint32_t count = 0;
  if (!Xdr::Get<uint32_t>(call, &count, err)) return false;
  // A count larger than the contexts present ends at the first read that fails.
  for (; count > 0; --count) {
    if (!SkipContext(call, err)) return false;
  }
  return true;
}

}  // namespace wex::w3ng
