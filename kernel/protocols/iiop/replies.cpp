// Reply messages. After the preamble and the status: the results; or a user exception's id and value; or a
// system exception's id, minor code and completion; or the IOR of a forward.
#include "protocols/iiop/exceptions.h"
#include "protocols/iiop/giop.h"
#include "protocols/iiop/locate.h"
#include "runtime/trace.h"
#include "transports/stock_slots.h"

namespace wex {
namespace {

// An exception names the code sets whether or not the connection has done so.
constexpr bool kExceptionHasCodeSets = true;

uint32_t StartSizing(CDRPacket& packet, bool with_code_sets) {
  packet.cp_byte_order = std::endian::little;
  packet.cp_pos = ReplyHeaderSize(with_code_sets);
  return ReplyHeaderSize(with_code_sets);
}

// All but the value of a user exception.
uint32_t SizeException(CDRPacket& packet, ReplyStatus status, std::string_view id) {
  StartSizing(packet, kExceptionHasCodeSets);
  _cdr_size_string(packet, id.size());
  if (status == SYSTEM_EXCEPTION) {
    _cdr_size<uint32_t>(packet);
    _cdr_size<uint32_t>(packet);
  }
  return packet.cp_pos;
}

ReplyStatus StatusOf(uint32_t exception_index) {
  return exception_index == 0 ? SYSTEM_EXCEPTION : USER_EXCEPTION;
}

// Takes any number of bytes and keeps none. One for each thread, since a reply is written on one.
struct Discarder : wex_Transport {
  static wex_Boolean Write(wex_Transport* self, const uint8_t* /*bytes*/, uint32_t /*length*/,
                           wex_Boolean /*flush*/, wex_Error* err) {
    self->tr_out_next = 0;
    return Succeed(err);
  }

  std::array<uint8_t, WEX_TRANSPORT_WINDOW> window;
};

constexpr wex_TransportClass kDiscarderClass = {
    .tc_reliable = true, .tc_push = NothingToDo, .tc_write_bytes = Discarder::Write};

wex_Transport* Nowhere() {
  constinit thread_local Discarder discarder = {};
  discarder.tr_class = &kDiscarderClass;
  discarder.tr_out_buff = discarder.window.data();
  discarder.tr_out_next = 0;
  discarder.tr_out_limit = discarder.window.size();
  return &discarder;
}

bool PutReplyHeader(wex_Call* call, bool with_code_sets, ReplyStatus status, uint32_t size, wex_Error* err) {
  CDRPacket& packet = PacketOf(call);
  if (StateOf(call).unanswered) packet.cp_transport = Nowhere();
  return BeginReplyMessage(packet, size, with_code_sets, call->ca_SN, status, HoldFor(call), err);
}

[[gnu::noinline]] void TraceStarted(const char* slot, const wex_Call* call, uint32_t size,
                                    const wex_Error* err) {
  if (Ok(err)) {
    wex_DebugPrintf("%s:  started reply %u (size %u).\n", slot, call->ca_SN, size);
  } else {
    wex_DebugPrintf("%s:  err <%s> starting reply %u (size %u).\n", slot, ErrorName(err), call->ca_SN, size);
  }
}

bool TraceStart(const char* slot, const wex_Call* call, uint32_t size, const wex_Error* err) {
  if (Tracing(kTraceIiop)) TraceStarted(slot, call, size, err);
  return Ok(err);
}

wex_ProtocolException ReadUserException(wex_Call* call, uint32_t* index, wex_Error* err) {
  String id;
  if (!_cdr_get_string(PacketOf(call), id, err)) return wex_PE_Not;
  *index = FigureExceptionIndexFromIDLName(*call->ca_method, id);
  return *index != 0 ? wex_PE_Success : wex_PE_Unknown;
}

wex_ProtocolException ReadSystemException(CDRPacket& packet, uint32_t* minor, wex_Error* err) {
  static constexpr std::array kCompletions = {"YES", "NO", "MAYBE"};
  String id;
  uint32_t completion = 0;
  if (!_cdr_get_string(packet, id, err) || !_cdr_get(packet, *minor, err) ||
      !_cdr_get(packet, completion, err))
    return wex_PE_Not;
  WEX_TRACE(kTraceIiop,
            "_IIOP_InterpretReply:  system exception <%s> received, minor code %u, completed %s\n",
            id.c_str(), *minor, completion < kCompletions.size() ? kCompletions[completion] : "INVALID");
  return ProtocolExceptionOf(id);
}

}  // namespace

uint32_t _IIOP_BeginSizingReply(wex_Call* call, wex_Boolean /*exceptions_possible*/, wex_Error* err) {
  Succeed(err);
  return StartSizing(PacketOf(call), StateOf(call).sends_code_sets);
}

wex_Boolean _IIOP_BeginReply(wex_Call* call, wex_Boolean exceptions_possible, uint32_t size, wex_Error* err) {
  WEX_TRACE(kTraceIiop, "%s %u, argSize %u, exceptions %s.\n", "_IIOP_BeginReply:  SN", call->ca_SN, size,
            exceptions_possible ? "wex_TRUE" : "wex_FALSE");
  if (PutReplyHeader(call, StateOf(call).sends_code_sets, NO_EXCEPTION, size, err) &&
      !StateOf(call).unanswered)
    BlockOf(call).code_sets_sent = true;
  return TraceStart(__func__, call, size, err);
}

uint32_t _IIOP_BeginSizingException(wex_Call* call, uint32_t index, wex_ProtocolException pe,
                                    wex_Error* err) {
  const char* id = FigureNameOfException(call->ca_method, index, pe);
  WEX_TRACE(kTraceIiop, "_IIOP_BeginSizingException:  exception string is <%s>\n", Printable(id));
  if (!id) return Raise(err, kBadParam, bad_param_minor::kInvalid);
  Succeed(err);
  return SizeException(PacketOf(call), StatusOf(index), id);
}

wex_Boolean _IIOP_BeginException(wex_Call* call, uint32_t index, wex_ProtocolException pe, uint32_t size,
                                 wex_Error* err) {
  const char* id = FigureNameOfException(call->ca_method, index, pe);
  if (!id) return Raise(err, kBadParam, bad_param_minor::kInvalid);
  CDRPacket& packet = PacketOf(call);
  const ReplyStatus status = StatusOf(index);
  if (status == SYSTEM_EXCEPTION) size = SizeException(packet, status, id);  // the caller need not have
  const bool begun =
      PutReplyHeader(call, kExceptionHasCodeSets, status, size, err) && _cdr_put_string(packet, id, err);
  if (begun && status == SYSTEM_EXCEPTION && _cdr_put<uint32_t>(packet, pe, err))
    _cdr_put<uint32_t>(packet, wex_completed_maybe, err);
  return TraceStart(__func__, call, size, err);
}

wex_Boolean _IIOP_FinishReply(wex_Call* call, wex_Boolean push, wex_Error* err) {
  return FinishMessage(call, "reply", push, err);
}

wex_ProtocolException _IIOP_InterpretReply(wex_Call* call, uint32_t* exception_index, wex_Error* err) {
  *exception_index = 0;
  if (StateOf(call).message_type == MessageType::kLocateReply) {
    _IIOP_ReadForwardIOR(call, err);
    return wex_PE_Not;
  }
  uint32_t status = 0;
  if (!_cdr_get(PacketOf(call), status, err)) return wex_PE_Not;
  WEX_TRACE(kTraceIiop, "_IIOP_InterpretReply:  replyStatus on reply %u is %u\n", call->ca_SN, status);
  switch (status) {
    case NO_EXCEPTION: return wex_PE_Success;
    case USER_EXCEPTION: return ReadUserException(call, exception_index, err);
    case SYSTEM_EXCEPTION: return ReadSystemException(PacketOf(call), exception_index, err);
    case LOCATION_FORWARD:
      WEX_TRACE(kTraceIiop, "_IIOP_InterpretReply:  IIOP LOCATION_FORWARD reply received...\n");
      _IIOP_ReadForwardIOR(call, err);
      return wex_PE_Not;
    default:
      WEX_TRACE(kTraceIiop, "_IIOP_InterpretReply:  unexpected reply status %u.\n", status);
      Raise(err, kMarshal, marshal_minor::kBadMessage);
      return wex_PE_Not;
  }
}

}  // namespace wex
