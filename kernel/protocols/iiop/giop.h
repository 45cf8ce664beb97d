// GIOP 1.0 messages: their frame, and the call-level slots that write and read them.
//
//   "GIOP", major, minor, byte order, message type, the size of what follows
//
// On a transport without boundaries only that size says where the next message begins, so a failure that
// leaves it in doubt is comm_failure, on which the connection closes.
#pragma once

#include <wex/protocol.h>

#include <array>
#include <climits>

#include "protocols/iiop/object_key.h"
#include "protocols/iiop/state.h"

namespace wex {

inline constexpr std::string_view kGiopMagic = "GIOP";
inline constexpr uint32_t kGiopHeaderSize = 12;

enum ReplyStatus : uint32_t { NO_EXCEPTION, USER_EXCEPTION, SYSTEM_EXCEPTION, LOCATION_FORWARD };
enum LocateStatus : uint32_t { UNKNOWN_OBJECT, OBJECT_HERE, OBJECT_FORWARD };

// An encapsulation of words that are known beforehand, with the version where the standard has padding.
template <class... Words>
constexpr auto Encapsulated(Words... words) {
  std::array<uint8_t, sizeof(uint32_t) * (1 + sizeof...(Words))> bytes = {kLittleEndianFlag, kGiopMajor,
                                                                          kGiopMinor};
  size_t next = sizeof(uint32_t);
  for (const uint32_t word : {uint32_t{words}...}) {
    for (size_t byte = 0; byte < sizeof word; ++byte) bytes[next++] = word >> byte * CHAR_BIT;
  }
  return bytes;
}

inline bool PutVersion(CDRPacket& packet, wex_Error* err) {
  return _cdr_put<uint8_t>(packet, kGiopMajor, err) && _cdr_put<uint8_t>(packet, kGiopMinor, err);
}

// Requests and replies begin alike: the frame, a list of service contexts that is empty or names the code
// sets, and the request id.
inline constexpr auto kCodeSetsContext = Encapsulated(kCodeSetLatin1, kCodeSetUcs2);

constexpr uint32_t PreambleSize(bool with_code_sets) {
  constexpr uint32_t kContextSize = 2 * sizeof(uint32_t) + kCodeSetsContext.size();
  return kGiopHeaderSize + 2 * sizeof(uint32_t) + (with_code_sets ? kContextSize : 0);
}
// A request goes on with response_expected, and a reply with its status.
constexpr uint32_t RequestHeaderSize(bool with_code_sets) {
  return PreambleSize(with_code_sets) + sizeof(uint8_t);
}
constexpr uint32_t ReplyHeaderSize(bool with_code_sets) {
  return PreambleSize(with_code_sets) + sizeof(ReplyStatus);
}

// The frame. `size` is that of the whole message, and the packet is set to its start.
bool BeginMessage(CDRPacket& packet, MessageType type, uint64_t size, wex_Error* err);
// Decides whether the message that the call is to write, a request or a reply, is sized first, as it must be
// if the stub should size it. That is so for a method whose messages of that kind have carried a long run
// before, so that such a run leaves straight from the caller's memory, and while anything is traced; any
// other is held until it ends.
void ChooseSizing(wex_Call* call);
// Where the call's message is to be held, or null if it is sized first.
inline HeldMessage* HoldFor(wex_Call* call) {
  return call->ca_flags.sizes_later ? &BlockOf(call).held : nullptr;
}
// What follows the frame as far as the request id, as the header of a request or a reply lays it out.
bool PutPreamble(CDRPacket& packet, bool with_code_sets, uint32_t request_id, wex_Error* err);
// The two at once and what follows the request id, as a request or a reply begins, in one copy. With `held`,
// `size` is not used: the message is held there until it ends, when its size goes into the frame.
bool BeginRequestMessage(CDRPacket& packet, uint64_t size, bool with_code_sets, uint32_t request_id,
                         bool response_expected, HeldMessage* held, wex_Error* err);
bool BeginReplyMessage(CDRPacket& packet, uint64_t size, bool with_code_sets, uint32_t request_id,
                       ReplyStatus status, HeldMessage* held, wex_Error* err);
// Ends an output message.
bool _IIOP_EndMessage(wex_Transport* transport, bool push, wex_Error* err);
// The same for the call's request or reply, as `what` says, which must have the size that was announced.
bool FinishMessage(wex_Call* call, const char* what, bool push, wex_Error* err);
wex_Boolean _IIOP_DiscardOutput(wex_Call* call, wex_Error* err);

// Ends the input message, wherever it stands.
wex_Boolean _IIOP_DiscardInput(wex_Call* call, wex_Error* err);
void* _IIOP_DelayInterp(wex_Call* call, wex_Error* err);
void _IIOP_ResumeInterp(wex_Call* call, void* saved);
void _IIOP_AbandonDelayedInterp(wex_Connection* connection, void* saved, wex_Error* err);
// Closes the transport of a reply that had been set aside, if the call has one.
void ReleaseDelayedReply(wex_Call* call);

// Reads as far as the request id, and deals with every message that is neither a request nor a reply.
wex_ReadHeaderResultCode _IIOP_ReadHeader(wex_Call* call, wex_MessageKind* kind, uint32_t* serial,
                                          wex_CloseReason* reason, uint32_t* executed_through,
                                          wex_Error* err);

// Requests.
wex_Boolean _IIOP_StartRequest(wex_Call* call, uint32_t argument_size, wex_Error* err);
wex_Boolean _IIOP_FinishRequest(wex_Call* call, wex_Message* copy, wex_Boolean push, wex_Error* err);
wex_Boolean _IIOP_InterpretRequest(wex_Call* call, wex_Error* err);

// Replies. A size includes the header.
uint32_t _IIOP_BeginSizingReply(wex_Call* call, wex_Boolean exceptions_possible, wex_Error* err);
wex_Boolean _IIOP_BeginReply(wex_Call* call, wex_Boolean exceptions_possible, uint32_t size, wex_Error* err);
uint32_t _IIOP_BeginSizingException(wex_Call* call, uint32_t index, wex_ProtocolException pe, wex_Error* err);
wex_Boolean _IIOP_BeginException(wex_Call* call, uint32_t index, wex_ProtocolException pe, uint32_t size,
                                 wex_Error* err);
wex_Boolean _IIOP_FinishReply(wex_Call* call, wex_Boolean push, wex_Error* err);
wex_ProtocolException _IIOP_InterpretReply(wex_Call* call, uint32_t* exception_index, wex_Error* err);

}  // namespace wex
