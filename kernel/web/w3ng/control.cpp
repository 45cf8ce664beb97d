// The control messages, with which a connection begins and ends:
//
//   InitializeConnection  version and the length of the server id that follows
//   DefaultCharset        the character set of the sender's plain strings
//   TerminateConnection   cause, and the serial number of the last request that the sender has read
#include "core/objects/server.h"
#include "protocols/common/big_endian.h"
#include "protocols/common/message_slots.h"
#include "web/w3ng/data_block.h"
#include "web/w3ng/messages.h"
#include "web/w3ng/values.h"

namespace wex::w3ng {
namespace {

// The numbers travel in the four bits of kCause and also index kReasons, so a new cause goes at
// the end of both.
enum Cause : uint32_t { kError, kDone, kResources, kWrongServer, kDeclined, kWrongVersion };

// By the peer's cause.
constexpr wex_CloseReason kReasons[] = {wex_close_error,        wex_close_done,     wex_close_resources,
                                        wex_close_wrong_server, wex_close_declined, wex_close_error};
// By the kernel's reason.
constexpr Cause kCauses[] = {kError, kDone, kResources, kWrongServer, kDeclined, kResources, kError};

auto ControlWord(ControlKind kind, uint32_t fields) {
  return PackFields(kControlBit | kControlKind.With(kind) | fields);
}

// On an outgoing connection last_serial counts the requests written, not read, so 0 goes out
// instead. Cause kDone after five requests read gives 0x91000005.
auto TerminationWord(const W3ngDataBlock& block, Cause cause) {
  const uint32_t last_read = block.incoming ? block.last_serial : 0;
  return ControlWord(kTerminateConnection, kCause.With(cause) | kSerial.With(last_read));
}

bool Send(wex_Call* call, Bytes word, std::string_view run, bool push, wex_Error* err) {
  if (!BeginMessage(call, word, err)) return false;
  if (!Xdr::PutRun(call, AsBytes(run), err)) return AbandonOutputMessage(call);
  return FinishReplyMessage(call, push, err);
}

// The error is dropped, since the connection is ending anyway. If the message fails, `terminated`
// stays false and _w3ng_CloseConnection still tries to send its own.
void _w3ng_SendTerminateSession(wex_Call* call, Cause cause) {
  W3ngDataBlock& block = BlockOf(call);
  LocalError ignored;
  if (Send(call, TerminationWord(block, cause), {}, /*push=*/true, &ignored)) block.terminated = true;
}

bool EndControlMessage(wex_Call* call, wex_Error* err) {
  EndInputMessage(call, err);
  return Ok(err);
}

// Either mismatch is told to the peer and also raised here as a lost connection. The server
// outranks the version: a peer that has both wrong is told kWrongServer.
bool ReadInitialization(wex_Call* call, uint32_t word, wex_Error* err) {
  const uint32_t length = kServerIdLength.From(word);
  const OwnedBytes id = Xdr::GetRun(call, length, err);
  if (!id) return AbandonInputMessage(call);
  if (!EndControlMessage(call, err)) return false;

  const bool right_server = AsText({id.get(), length}) == call->ca_server->id.get();
  if (right_server && kMajorVersionField.From(word) == kMajorVersion) return true;
  _w3ng_SendTerminateSession(call, right_server ? kWrongVersion : kWrongServer);
  return Raise(err, kCommFailure, comm_failure_minor::kConnectionLost);
}

bool ReadTermination(wex_Call* call, uint32_t word, wex_CloseReason* reason, uint32_t* executed_through,
                     wex_Error* err) {
  if (!EndControlMessage(call, err)) return false;
  // Set before the cause is checked, so that even a termination with an unknown cause keeps
  // _w3ng_CloseConnection from sending one back.
  BlockOf(call).terminated = true;
  *executed_through = kSerial.From(word);
  const uint32_t cause = kCause.From(word);
  // The field can hold 0 to 15 but kReasons has six entries, so 6 and above are refused rather
  // than read past its end.
  if (cause >= std::size(kReasons)) return Raise(err, kCommFailure, comm_failure_minor::kProtocolSync);
  *reason = kReasons[cause];
  return true;
}

bool ReadDefaultCharset(wex_Call* call, uint32_t word, wex_Error* err) {
  BlockOf(call).peer_charset = static_cast<wex_Charset>(kCharset.From(word));
  return EndControlMessage(call, err);
}

// The caller holds mutexes, so the message goes only if the transport takes it at once.
void SendWithoutWaiting(wex_Transport* transport, Bytes message) {
  const wex_TransportClass& kind = *transport->tr_class;
  const auto size = static_cast<uint32_t>(message.size());
  LocalError ignored;
  if (!kind.tc_begin_output_message_nonblock(transport, &ignored)) return;
  // With room in the buffer the message is copied there; otherwise the transport is offered it
  // directly and may take fewer bytes.
  const uint32_t taken =
      OutputRoom(transport) >= size
          ? PutBuffered(transport, message)
          : kind.tc_write_bytes_nonblock(transport, message.data(), size, false, nullptr, &ignored);
  // A message taken in part is not ended, as that would present a cut word to the peer as
  // complete.
  if (taken == size && Ok(&ignored)) kind.tc_end_output_message_nonblock(transport, true, nullptr, &ignored);
}

}  // namespace

bool _w3ng_SendInitializeConnection(wex_Call* call, wex_Error* err) {
  const std::string_view id = call->ca_server->id.get();
  // The length field has 16 bits and With would cut a longer value: 65536 would go out as 0.
  if (id.size() > kServerIdLength.largest()) return Raise(err, kImpLimit, imp_limit_minor::kFieldTooSmall);
  const uint32_t fields = kMajorVersionField.With(kMajorVersion) | kServerIdLength.With(id.size());
  if (!Send(call, ControlWord(kInitializeConnection, fields), id, /*push=*/false, err) ||
      !Send(call, ControlWord(kDefaultCharset, kCharset.With(kAnnouncedCharset)), {}, /*push=*/false, err))
    return false;
  // Recorded only after both messages are written; a failure in either leaves `initialized` false.
  BlockOf(call).own_charset = kAnnouncedCharset;
  BlockOf(call).initialized = true;
  return true;
}

wex_ReadHeaderResultCode HandleControl(wex_Call* call, uint32_t word, wex_CloseReason* reason,
                                       uint32_t* executed_through, wex_Error* err) {
  switch (kControlKind.From(word)) {
    case kInitializeConnection:
      return ReadInitialization(call, word, err) ? wex_header_handled : wex_header_error;
    case kTerminateConnection:
      return ReadTermination(call, word, reason, executed_through, err) ? wex_header_eof : wex_header_error;
    case kDefaultCharset: return ReadDefaultCharset(call, word, err) ? wex_header_handled : wex_header_error;
    default:
      // Kinds 3 to 7 have no meaning here. What follows their word is unknown, so the message is
      // abandoned and the two ends count as out of step.
      AbandonInputMessage(call);
      Raise(err, kCommFailure, comm_failure_minor::kProtocolSync);
      return wex_header_error;
  }
}

void _w3ng_CloseConnection(void* data, wex_CloseReason reason, wex_Error* err) {
  auto& block = *static_cast<W3ngDataBlock*>(data);
  Succeed(err);
  // A peer that has ended the connection, or been told of its end, gets no second termination.
  // Without a transport there is nothing to write to.
  if (block.terminated || !block.transport) return;
  if (reason >= std::size(kCauses)) {
    Raise(err, kInternal, internal_minor::kCheck);
    return;
  }
  SendWithoutWaiting(block.transport, TerminationWord(block, kCauses[reason]));
  // Set even if the transport took nothing, so a second close does not try again.
  block.terminated = true;
}

}  // namespace wex::w3ng
