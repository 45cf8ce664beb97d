// Beginning, ending and setting aside messages.
#include "protocols/iiop/giop.h"

#include <cstring>
#include <optional>

#include "protocols/common/at_once.h"
#include "protocols/common/long_runs.h"
#include "protocols/common/message_slots.h"
#include "runtime/trace.h"

namespace wex {
namespace {

struct DelayedReply {
  IIOPCall state;  // as it was after the header
  OwnedBufferTransport transport;
};

bool Boundaried(const wex_Transport* transport) { return transport->tr_class->tc_boundaried; }

Failure OutOfStep(wex_Error* err, Where where = {}) {
  return Raise(err, kCommFailure, comm_failure_minor::kProtocolSync, where);
}

constexpr size_t kSizeOffset = kGiopHeaderSize - sizeof(uint32_t);

// The bytes with which a message of the type begins, its size left as 0.
constexpr auto Frame(MessageType type) {
  std::array<uint8_t, kGiopHeaderSize> bytes = {};
  std::copy(kGiopMagic.begin(), kGiopMagic.end(), bytes.begin());
  const std::array<uint8_t, 4> rest = {kGiopMajor, kGiopMinor, kLittleEndianFlag, static_cast<uint8_t>(type)};
  std::copy(rest.begin(), rest.end(), bytes.begin() + kGiopMagic.size());
  return bytes;
}

// How a request or a reply begins, as far as response_expected or the status: the frame, the service contexts
// (none, or the code sets) and the request id. The size, the request id and the last field are left as 0.
constexpr auto Header(MessageType type, bool with_code_sets) {
  std::array<uint8_t, ReplyHeaderSize(true)> bytes = {};
  const auto frame = Frame(type);
  std::copy(frame.begin(), frame.end(), bytes.begin());
  size_t next = frame.size();
  const auto put = [&](uint32_t word) {
    for (size_t byte = 0; byte < sizeof word; ++byte)
      bytes[next++] = static_cast<uint8_t>(word >> byte * CHAR_BIT);
  };
  put(with_code_sets ? 1 : 0);
  if (with_code_sets) {
    put(TAG_CODE_SETS);
    put(kCodeSetsContext.size());
    for (const uint8_t byte : kCodeSetsContext) bytes[next++] = byte;
  }
  return bytes;
}

// By whether the header names the code sets.
constexpr std::array kRequestHeaders = {Header(MessageType::kRequest, false),
                                        Header(MessageType::kRequest, true)};
constexpr std::array kReplyHeaders = {Header(MessageType::kReply, false), Header(MessageType::kReply, true)};

// With `held`, the message is held there, and `size` is not used: its frame says 0 until it ends.
bool Open(CDRPacket& packet, uint64_t size, HeldMessage* held, wex_Error* err) {
  wex_Transport* transport = packet.cp_transport;
  if (!held && (size < kGiopHeaderSize || size > UINT32_MAX))
    return Raise(err, kBadParam, bad_param_minor::kInvalid);
  if (Boundaried(transport) &&
      transport->tr_class->tc_begin_message(transport, false, err) != wex_header_ok) {
    if (Ok(err)) Raise(err, kCommFailure, comm_failure_minor::kConnectionLost);
    return false;
  }
  if (held) {
    held->Hold(transport);
    packet.cp_transport = held;
    size = kGiopHeaderSize;
  }
  packet.cp_byte_order = std::endian::little;
  packet.cp_end = size;
  return true;
}

// Writes the first kLength of the bytes laid out beforehand, with the message's size and what `fill` fills
// in: straight into the buffer where it has the room, else through the transport.
template <uint32_t kLength, size_t kLaidOut, class Fill>
bool PutOpening(CDRPacket& packet, const std::array<uint8_t, kLaidOut>& layout, Fill fill, wex_Error* err) {
  static_assert(kLength <= kLaidOut);
  wex_Transport* transport = packet.cp_transport;
  std::array<uint8_t, kLength> spare;
  const bool in_place = OutputRoom(transport) >= kLength;
  uint8_t* bytes = in_place ? transport->tr_out_buff + transport->tr_out_next : spare.data();
  std::memcpy(bytes, layout.data(), kLength);
  StoreLittle<uint32_t>(bytes + kSizeOffset, static_cast<uint32_t>(packet.cp_end - kGiopHeaderSize));
  fill(bytes + kLength);
  packet.cp_pos = kLength;
  if (!in_place) return transport->tr_class->tc_write_bytes(transport, bytes, kLength, false, err);
  transport->tr_out_next += kLength;
  return Succeed(err);
}

template <bool kWithCodeSets>
bool PutRequestHeader(CDRPacket& packet, uint32_t request_id, bool response_expected, wex_Error* err) {
  const auto fill = [&](uint8_t* end) {
    StoreLittle<uint32_t>(end - sizeof(uint8_t) - sizeof request_id, request_id);
    end[-1] = response_expected;
  };
  return PutOpening<RequestHeaderSize(kWithCodeSets)>(packet, kRequestHeaders[kWithCodeSets], fill, err);
}

template <bool kWithCodeSets>
bool PutReplyHeader(CDRPacket& packet, uint32_t request_id, ReplyStatus status, wex_Error* err) {
  const auto fill = [&](uint8_t* end) {
    StoreLittle<uint32_t>(end - sizeof status - sizeof request_id, request_id);
    StoreLittle<uint32_t>(end - sizeof status, status);
  };
  return PutOpening<ReplyHeaderSize(kWithCodeSets)>(packet, kReplyHeaders[kWithCodeSets], fill, err);
}

// Takes the call's message off the HeldMessage that holds it, if one does, which it returns; the packet
// writes to the destination again. A long run in the message has the later ones of its method and kind sized
// first.
HeldMessage* Unhold(wex_Call* call) {
  CDRPacket& packet = PacketOf(call);
  if (!IsHeld(packet.cp_transport)) return nullptr;
  auto* held = static_cast<HeldMessage*>(packet.cp_transport);
  packet.cp_transport = held->destination();
  if (held->long_run()) NoteLongRun(*call);
  return held;
}

[[gnu::noinline, gnu::cold]] Failure WrongSize(wex_Call* call, const char* what, wex_Error* err) {
  const CDRPacket& packet = PacketOf(call);
  WEX_TRACE(kTraceIiop, "IIOP bad message size %zu in \"%s\" %s %u.  %zu bytes actually output.\n",
            size_t{packet.cp_end}, call->ca_method ? call->ca_method->name : "", what, call->ca_SN,
            size_t{packet.cp_pos});
  return OutOfStep(err);
}

}  // namespace

bool BeginMessage(CDRPacket& packet, MessageType type, uint64_t size, wex_Error* err) {
  return Open(packet, size, nullptr, err) && PutOpening<kGiopHeaderSize>(
                                                 packet, Frame(type), [](uint8_t* /*end*/) {}, err);
}

bool BeginRequestMessage(CDRPacket& packet, uint64_t size, bool with_code_sets, uint32_t request_id,
                         bool response_expected, HeldMessage* held, wex_Error* err) {
  if (!Open(packet, size, held, err)) return false;
  return with_code_sets ? PutRequestHeader<true>(packet, request_id, response_expected, err)
                        : PutRequestHeader<false>(packet, request_id, response_expected, err);
}

bool BeginReplyMessage(CDRPacket& packet, uint64_t size, bool with_code_sets, uint32_t request_id,
                       ReplyStatus status, HeldMessage* held, wex_Error* err) {
  if (!Open(packet, size, held, err)) return false;
  return with_code_sets ? PutReplyHeader<true>(packet, request_id, status, err)
                        : PutReplyHeader<false>(packet, request_id, status, err);
}

void ChooseSizing(wex_Call* call) {
  const wex_Method* method = call->ca_method;
  // Holding a message is a fast road: on the slow one, the sizes and writes are traced as they always were.
  call->ca_flags.sizes_later = method && MessagesAtOnce() && !HasCarriedLongRuns(*method, *call);
}

// The service contexts as the headers lay them out, between the frame and the request id.
bool PutPreamble(CDRPacket& packet, bool with_code_sets, uint32_t request_id, wex_Error* err) {
  const uint8_t* laid_out = kReplyHeaders[with_code_sets].data();
  const Bytes contexts(laid_out + kGiopHeaderSize,
                       laid_out + PreambleSize(with_code_sets) - sizeof request_id);
  return _cdr_put_bytes(packet, contexts, err) && _cdr_put<uint32_t>(packet, request_id, err);
}

bool _IIOP_EndMessage(wex_Transport* transport, bool push, wex_Error* err) {
  if (Boundaried(transport)) return transport->tr_class->tc_end_message(transport, push, nullptr, err);
  return push ? transport->tr_class->tc_push(transport, err) : Succeed(err);
}

bool FinishMessage(wex_Call* call, const char* what, bool push, wex_Error* err) {
  CDRPacket& packet = PacketOf(call);
  if (HeldMessage* held = Unhold(call)) {
    // Its bytes lie in one buffer, whose size fits in 32 bits.
    packet.cp_end = packet.cp_pos;
    if (!held->Release(kSizeOffset, static_cast<uint32_t>(packet.cp_pos - kGiopHeaderSize), err))
      return false;
  }
  if (packet.cp_pos == packet.cp_end) [[likely]]
    return _IIOP_EndMessage(packet.cp_transport, push, err);
  return WrongSize(call, what, err);
}

wex_Boolean _IIOP_DiscardOutput(wex_Call* call, wex_Error* err) {
  CDRPacket& packet = PacketOf(call);
  uint64_t buffered = packet.cp_pos;  // all of a message is in the buffer, and none of one that is held
  if (HeldMessage* held = Unhold(call)) {
    held->Drop();
    buffered = 0;
  }
  if (StateOf(call).unanswered) return Succeed(err);
  return DropOutputMessage(packet.cp_transport, buffered, err);
}

wex_Boolean _IIOP_DiscardInput(wex_Call* call, wex_Error* err) {
  if (StateOf(call).delayed) {
    ReleaseDelayedReply(call);
    return Succeed(err);
  }
  if (Boundaried(call->ca_transport)) return DiscardInput(call, err);
  CDRPacket& packet = PacketOf(call);
  if (packet.lost()) return OutOfStep(err);
  return _cdr_skip(packet, packet.remaining(), err);
}

void* _IIOP_DelayInterp(wex_Call* call, wex_Error* err) {
  CDRPacket& packet = PacketOf(call);
  const bool counted = !Boundaried(packet.cp_transport);
  OwnedBufferTransport rest =
      _wex_BufferInputMessage(packet.cp_transport, counted ? packet.remaining() : 0, counted, err);
  if (!rest) {
    Forgive(err);
    return OutOfStep(err);
  }
  Owned<DelayedReply> reply = New<DelayedReply>(err, StateOf(call), std::move(rest));
  packet.cp_pos = packet.cp_end;
  return reply.release();
}

void _IIOP_ResumeInterp(wex_Call* call, void* saved) {
  const Owned<DelayedReply> reply(static_cast<DelayedReply*>(saved));
  IIOPCall& state = StateOf(call) = reply->state;
  state.packet.cp_transport = call->ca_transport = reply->transport.release();
  state.delayed = true;
}

void _IIOP_AbandonDelayedInterp(wex_Connection* /*connection*/, void* saved, wex_Error* err) {
  Delete(static_cast<DelayedReply*>(saved));
  Succeed(err);
}

void ReleaseDelayedReply(wex_Call* call) {
  IIOPCall& state = StateOf(call);
  if (!state.delayed || !call->ca_transport) return;
  BufferTransportCloser()(std::exchange(call->ca_transport, nullptr));
  state.packet = {};  // at its end, so that nothing more is read
}

}  // namespace wex
