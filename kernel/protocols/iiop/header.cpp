// Reading the start of a message.
#include <algorithm>

#include "core/objects/server.h"
#include "protocols/common/at_once.h"
#include "protocols/common/message_slots.h"
#include "protocols/common/transport_stream.h"
#include "protocols/iiop/giop.h"
#include "protocols/iiop/locate.h"
#include "runtime/trace.h"

namespace wex {
namespace {

// The frame up to the size, which cannot be read before the byte order is known.
struct Opening {
  std::array<char, kGiopMagic.size()> magic;
  uint8_t major;
  uint8_t minor;
  uint8_t byte_order;
  MessageType type;

  uint8_t* bytes() { return reinterpret_cast<uint8_t*>(this); }
  std::endian order() const {
    return byte_order == kLittleEndianFlag ? std::endian::little : std::endian::big;
  }
  bool understood() const {
    return std::string_view(magic.data(), magic.size()) == kGiopMagic && major == kGiopMajor &&
           minor == kGiopMinor;
  }
};
static_assert(sizeof(Opening) + sizeof(uint32_t) == kGiopHeaderSize);

const char* _IIOP_MessageTypeName(MessageType type) {
  static constexpr std::array kNames = {"Request",     "Reply",           "CancelRequest", "LocateRequest",
                                        "LocateReply", "CloseConnection", "MessageError"};
  const auto index = static_cast<size_t>(type);
  return index < kNames.size() ? kNames[index] : "(unrecognized message)";
}

// Whatever went wrong inside a header, the connection cannot go on.
wex_ReadHeaderResultCode Broken(wex_Error* err, Where where = {}) {
  Forgive(err);
  Raise(err, kCommFailure, comm_failure_minor::kProtocolSync, where);
  return wex_header_error;
}

// Tells the peer that its message was not understood, which lets a peer of a later version fall back to this
// one. The message that was read must have been ended.
void SendMessageError(wex_Call* call) {
  CDRPacket packet = {.cp_transport = call->ca_transport};
  LocalError ignored;
  if (BeginMessage(packet, MessageType::kMessageError, kGiopHeaderSize, &ignored))
    _IIOP_EndMessage(call->ca_transport, /*push=*/true, &ignored);
}

// What follows a frame that is not understood cannot be read, so the connection has to close.
wex_ReadHeaderResultCode RefuseFrame(wex_Call* call, wex_Error* err) {
  if (call->ca_transport->tr_class->tc_boundaried) AbandonInputMessage(call);
  SendMessageError(call);
  return Broken(err);
}

// Does not wait for a message to begin, but waits for the rest of an opening that has.
wex_ReadHeaderResultCode ReadOpening(wex_Call* call, Opening& opening, wex_Error* err) {
  wex_Transport* transport = call->ca_transport;
  const bool boundaried = transport->tr_class->tc_boundaried;
  if (boundaried) {
    const wex_ReadHeaderResultCode begun = transport->tr_class->tc_begin_message(transport, true, err);
    if (begun == wex_header_error) {
      WEX_TRACE(kTraceIiop | kTraceIncoming, "%s:  error %s on transport_begin_message (input)\n",
                "_IIOP_ReadHeader", ErrorName(err));
      return Broken(err);
    }
    if (begun != wex_header_ok) return begun;
  }
  wex_TransportReport report = {};
  const uint32_t count =
      _wex_transportReadUpToBytes(transport, opening.bytes(), sizeof opening, &report, err);
  if (Failed(err)) return wex_header_error;
  if (count == sizeof opening) return wex_header_ok;
  if (count == 0 && report.tr_eof) return wex_header_eof;
  if (count == 0 && !boundaried) return wex_header_no_msg;
  if (count == 0 && report.tr_eom) return DiscardInput(call, err) ? wex_header_no_msg : Broken(err);

  _wex_transportReadBytes(transport, opening.bytes() + count, sizeof opening - count, err);
  if (Ok(err)) return wex_header_ok;
  WEX_TRACE(kTraceIiop, "_IIOP_ReadHeader:  partial message header encountered.  %u bytes.\n", count);
  return Broken(err);
}

// Sets the call's packet to the opened message, read as far as `pos`, which ends at `end` for now.
CDRPacket& OpenPacket(wex_Call* call, const Opening& opening, uint64_t pos, uint64_t end) {
  StateOf(call).message_type = opening.type;
  return PacketOf(call) = {.cp_transport = call->ca_transport,
                           .cp_pos = pos,
                           .cp_end = end,
                           .cp_byte_order = opening.order()};
}

// Sets the call's packet to the message, with the end that its size gives.
bool ReadSize(wex_Call* call, const Opening& opening, wex_Error* err) {
  CDRPacket& packet = OpenPacket(call, opening, sizeof opening, kGiopHeaderSize);
  uint32_t size = 0;
  if (!_cdr_get(packet, size, err)) return false;
  packet.cp_end += size;
  return true;
}

bool _IIOP_ParseCodeSetsContext(CDRPacket& packet, uint32_t length, wex_Error* err) {
  std::array<uint8_t, kCodeSetsContext.size()> data;
  const uint32_t used = std::min<uint32_t>(length, data.size());
  if (!_cdr_get_bytes(packet, data.data(), used, err) || !_cdr_skip(packet, length - used, err)) return false;
  EncapsulationReader context({data.data(), used});
  uint32_t narrow = 0;
  uint32_t wide = 0;
  if (!_cdr_get(context, narrow, err) || !_cdr_get(context, wide, err)) return false;
  packet.cp_code_sets = {CodeSet{narrow}, CodeSet{wide}};
  return true;
}

bool ReadServiceContexts(CDRPacket& packet, wex_Error* err) {
  uint32_t count = 0;
  if (!_cdr_get(packet, count, err)) return false;
  for (; count > 0; --count) {
    uint32_t id = 0;
    uint32_t length = 0;
    if (!_cdr_get(packet, id, err) || !_cdr_get(packet, length, err)) return false;
    const bool names_code_sets = id == TAG_CODE_SETS;
    WEX_TRACE(kTraceIiop, "_IIOP_ReadHeader:  service context of type %u, length %u%s\n", id, length,
              names_code_sets ? "  (TAG_CODE_SETS)" : "");
    if (!(names_code_sets ? _IIOP_ParseCodeSetsContext(packet, length, err) : _cdr_skip(packet, length, err)))
      return false;
  }
  return true;
}

// Ends a message that should have nothing left.
bool _IIOP_CheckBoundaries(wex_Call* call, wex_Error* err) {
  const IIOPCall& state = StateOf(call);
  if (state.packet.remaining() != 0) {
    const wex_Connection& connection = *call->ca_connection;
    WEX_TRACE(kTraceIiop,
              "_IIOP_CheckBoundaries:  Warning:  Received IIOP \"%s\" message on connection \"%s\" with %zu "
              "bytes of trailing garbage.\n",
              _IIOP_MessageTypeName(state.message_type),
              Printable(connection.incoming() ? connection.peer_info : connection.server->id.get(), "*"),
              size_t{state.packet.remaining()});
  }
  return _IIOP_DiscardInput(call, err);
}

// The readers of what follows the frame say whether the message goes on to the call layer. They may return
// either after a failure.
enum Disposition { kHandedOn, kConsumed };

// What follows the request id of a request or a reply.
Disposition AfterPreamble(wex_Call* call, uint32_t request_id, wex_Error* err) {
  const bool is_request = StateOf(call).message_type == MessageType::kRequest;
  return is_request && ForwardIfRelocated(call, request_id, err) ? kConsumed : kHandedOn;
}

Disposition ReadRequestOrReply(wex_Call* call, uint32_t& request_id, wex_Error* err) {
  CDRPacket& packet = PacketOf(call);
  if (!ReadServiceContexts(packet, err) || !_cdr_get(packet, request_id, err)) return kConsumed;
  return AfterPreamble(call, request_id, err);
}

// Most requests and replies name no service context. Where the size, the empty list and the request id lie
// in the buffer, they are read there, as ReadSize and ReadRequestOrReply would; anything else takes their
// way. Reads nothing if it returns false.
bool ReadPreambleAtOnce(wex_Call* call, const Opening& opening, uint32_t& request_id) {
  constexpr uint32_t kRest = PreambleSize(false) - sizeof opening;
  const bool numbered = opening.type == MessageType::kRequest || opening.type == MessageType::kReply;
  const uint8_t* rest = PeekBuffered(call, kRest);
  if (!numbered || !rest || !MessagesAtOnce()) return false;
  const std::endian order = opening.order();
  const uint32_t size = Load<uint32_t>(rest, order);
  const uint32_t context_count = Load<uint32_t>(rest + sizeof size, order);
  if (size < kRest - sizeof size || context_count != 0) return false;
  ConsumeBuffered(call, kRest);
  OpenPacket(call, opening, PreambleSize(false), kGiopHeaderSize + uint64_t{size});
  request_id = Load<uint32_t>(rest + sizeof size + sizeof context_count, order);
  return true;
}

Disposition ReadCancelRequest(wex_Call* call, uint32_t& request_id, wex_Error* err) {
  if (_cdr_get(PacketOf(call), request_id, err) && _IIOP_CheckBoundaries(call, err))
    WEX_TRACE(kTraceIiop, "_IIOP_ReadHeader:  Cancel for request %u received and discarded.\n", request_id);
  return kConsumed;
}

Disposition ReadLocateRequest(wex_Call* call, uint32_t& request_id, wex_Error* err) {
  CDRPacket& packet = PacketOf(call);
  if (!_cdr_get(packet, request_id, err) || ForwardIfRelocated(call, request_id, err)) return kConsumed;
  String key;
  if (!_cdr_get_field(packet, key, err) || !_IIOP_CheckBoundaries(call, err)) return kConsumed;
  WEX_TRACE(kTraceIiop, "_IIOP_ReadHeader:  LocateRequest for object <%s> received.\n",
            _IIOP_PrintableCopy(key).c_str());
  _IIOP_SendLocateReply(call, request_id, key, err);
  return kConsumed;
}

Disposition ReadLocateReply(wex_Call* call, uint32_t& request_id, wex_Error* err) {
  uint32_t status = 0;
  if (!_cdr_get(PacketOf(call), request_id, err) || !_cdr_get(PacketOf(call), status, err)) return kConsumed;
  if (status == OBJECT_FORWARD) return kHandedOn;
  if (_IIOP_CheckBoundaries(call, err)) {
    WEX_TRACE(kTraceIiop, "_IIOP_ReadHeader:  LocateReply for request %u received, status %u.\n", request_id,
              status);
  }
  return kConsumed;
}

Disposition ReadMessageHeader(wex_Call* call, MessageType type, uint32_t& request_id, wex_Error* err) {
  switch (type) {
    case MessageType::kRequest:
    case MessageType::kReply: return ReadRequestOrReply(call, request_id, err);
    case MessageType::kCancelRequest: return ReadCancelRequest(call, request_id, err);
    case MessageType::kLocateRequest: return ReadLocateRequest(call, request_id, err);
    case MessageType::kLocateReply: return ReadLocateReply(call, request_id, err);
    case MessageType::kCloseConnection:
    case MessageType::kMessageError:
      if (_IIOP_CheckBoundaries(call, err))
        WEX_TRACE(kTraceIiop, "_IIOP_ReadHeader:  %s advisory received.\n", _IIOP_MessageTypeName(type));
      return kConsumed;
  }
  if (_IIOP_DiscardInput(call, err)) SendMessageError(call);
  return kConsumed;
}

void TraceHeader(const CDRPacket& packet, MessageType type, uint32_t request_id) {
  wex_DebugPrintf("%s%s #%u, %zu bytes, %s, short char codeset %08x, char codeset %08x.\n",
                  "_IIOP_ReadHeader:  ", _IIOP_MessageTypeName(type), request_id,
                  size_t{packet.cp_end - kGiopHeaderSize},
                  packet.cp_byte_order == std::endian::little ? "little-endian" : "big-endian",
                  packet.cp_code_sets.narrow, packet.cp_code_sets.wide);
}

}  // namespace

wex_ReadHeaderResultCode _IIOP_ReadHeader(wex_Call* call, wex_MessageKind* kind, uint32_t* serial,
                                          wex_CloseReason* reason, uint32_t* executed_through,
                                          wex_Error* err) {
  *reason = wex_close_eof;
  *executed_through = 0;
  Opening opening = {};
  const wex_ReadHeaderResultCode opened = ReadOpening(call, opening, err);
  if (opened != wex_header_ok) return opened;
  if (!opening.understood()) return RefuseFrame(call, err);

  uint32_t request_id = 0;
  Disposition disposition = kHandedOn;
  if (ReadPreambleAtOnce(call, opening, request_id)) {
    Succeed(err);
    disposition = AfterPreamble(call, request_id, err);
  } else {
    if (!ReadSize(call, opening, err)) return Broken(err);
    disposition = ReadMessageHeader(call, opening.type, request_id, err);
  }
  if (Tracing(kTraceIiop)) TraceHeader(PacketOf(call), opening.type, request_id);
  if (Failed(err)) return Broken(err);
  if (disposition == kConsumed) return wex_header_handled;
  *kind = opening.type == MessageType::kRequest ? wex_message_request : wex_message_reply;
  *serial = request_id;
  return wex_header_ok;
}

}  // namespace wex
