// Every message begins with its type and a serial number. All fields have 16 bits, but for the program.
//
//   call:   program, version, method id, arguments
//   reject: a detail, which for a version mismatch is followed by the range of versions served
//   return: results
//   abort:  exception index, its value
#include "protocols/courier/courier.h"

#include <wex/hash.h>
#include <wex/object.h>

#include <limits>

#include "protocols/common/message_slots.h"
#include "protocols/common/program_registry.h"
#include "protocols/courier/values.h"
#include "runtime/text.h"

namespace wex::courier {
namespace {

// The types of message. A call keeps that of the last header it read in ca_prword.
constexpr uint16_t kCall = 0;
constexpr uint16_t kReject = 1;
constexpr uint16_t kReturn = 2;
constexpr uint16_t kAbort = 3;

// The protocol exceptions in the order of their reject details.
constexpr wex_ProtocolException kRejections[] = {wex_PE_NoSuchClassAtServer, wex_PE_ClassVersionMismatch,
                                                 wex_PE_NoSuchMethodOnClass, wex_PE_GarbageArguments};

constexpr uint32_t kTraceInput = kTraceCourier | kTraceIncoming;

// Programs.

// A type that names no program of its own has the CRC of its id: the high half added to this, the low half as
// the version.
constexpr uint32_t kFirstKernelProgram = 0x110000;
constexpr std::string_view kSingletonPrefix = "courier_";

std::optional<Program> _courier_CourierInformationForClass(const wex_Class& type) {
  if (!type.singleton) {
    const uint32_t crc = wex_CRC32(type.unique_id, std::strlen(type.unique_id));
    return Program{kFirstKernelProgram + (crc >> std::numeric_limits<uint16_t>::digits), crc & UINT16_MAX};
  }
  if (!std::string_view(type.singleton).starts_with(kSingletonPrefix)) return std::nullopt;
  const std::optional<Program> program = ParseProgram(type.singleton + kSingletonPrefix.size());
  if (!program) {
    wex_DebugPrintf(
        "(WEX:courier)  Couldn't determine Courier program number for WEX class \"%s\", given native Courier "
        "info \"%s\".\n",
        type.name, type.singleton);
  }
  return program;
}

constinit ProgramRegistry registry("Courier", _courier_CourierInformationForClass, TypeCache::kCourier,
                                   kTraceCourier);

wex_Class* _courier_ClassFromProgramNumber(Program program) {
  wex_Class* type = registry.TypeOf(program);
  if (!type) {
    wex_DebugPrintf(
        "(WEX:_courier_ClassFromProgramNumber):  Couldn't find class for program number 0x%x, version %u\n",
        program.number, program.version);
  }
  return type;
}

char* _courier_FormProtocolHandle(void* /*data*/, wex_Object* object) {
  if (!object) return nullptr;
  wex_Class* type = wex_ClassOfObject(object);
  const Program* program = registry.ProgramOf(type);
  if (!program) {
    wex_DebugPrintf("%s program#/version for class %s.\n", "_courier_FormProtocolHandle:  Can't figure",
                    type->name);
    return nullptr;
  }
  return _wex_Strdup(Format("courier_0x%x_%u", program->number, program->version).c_str());
}

// Writing.

// The kernel matches replies by the whole serial number, so that must be one that a header can hold.
wex_Boolean InitCall(wex_Call* call, wex_Error* err) {
  if (call->ca_SN > UINT16_MAX) call->ca_SN = (call->ca_SN - 1) % UINT16_MAX + 1;
  SizeForLongRuns(call);  // a server's call is sized once its method is known
  return InitMessageCall(call, err);
}

bool FitsField(uint32_t number, wex_Error* err) {
  if (number > UINT16_MAX) return Raise(err, kImpLimit, imp_limit_minor::kDiscriminantWidth);
  return true;
}

uint16_t Field(uint32_t number) { return static_cast<uint16_t>(number); }

// `argument_size` is what the stub said would follow the header.
template <class... Fields>
bool BeginMessage(wex_Call* call, uint32_t argument_size, wex_Error* err, uint16_t type, Fields... fields) {
  return BeginSizedOutputMessage(call, PackFields(type, Field(call->ca_SN), fields...), argument_size, err);
}

wex_Boolean _courier_StartRequest(wex_Call* call, uint32_t argument_size, wex_Error* err) {
  const Program* program = registry.ProgramOf(call->ca_intro_type);
  if (!program) {
    wex_DebugPrintf(
        "_courier_StartRequest:  Can't determine program-number/version of class \"%s\" on call %p.\n",
        call->ca_intro_type->name, static_cast<void*>(call));
    return Raise(err, kInvObjref, inv_objref_minor::kProtocolInfo);
  }
  const uint32_t method_id = call->ca_method->id;
  WEX_TRACE(kTraceCourier, "_courier_StartRequest:  request %u, program 0x%x, version %u, method %u.\n",
            call->ca_SN, program->number, program->version, method_id);
  return FitsField(program->version, err) && FitsField(method_id, err) &&
         BeginMessage(call, argument_size, err, kCall, program->number, Field(program->version),
                      Field(method_id));
}

wex_Boolean _courier_BeginReply(wex_Call* call, wex_Boolean /*exceptions_possible*/, uint32_t argument_size,
                                wex_Error* err) {
  WEX_TRACE(kTracePacket, "_courier_BeginReply:  reply %u, %u bytes of results.\n", call->ca_SN,
            argument_size);
  return BeginMessage(call, argument_size, err, kReturn);
}

// An exception that has no detail goes as its own number, which reads as Unknown.
uint16_t RejectDetailOf(wex_ProtocolException pe) {
  const auto* found = std::ranges::find(kRejections, pe);
  return found != std::end(kRejections) ? Field(found - kRejections) : Field(pe);
}

wex_Boolean _courier_BeginException(wex_Call* call, uint32_t index, wex_ProtocolException pe,
                                    uint32_t argument_size, wex_Error* err) {
  constexpr uint16_t kNoVersion = 0;
  WEX_TRACE(kTracePacket, "_courier_BeginException:  reply %u, exception %u, status %u, %u bytes of value.\n",
            call->ca_SN, index, pe, argument_size);
  if (index != 0)
    return FitsField(index, err) && BeginMessage(call, argument_size, err, kAbort, Field(index));
  if (pe != wex_PE_ClassVersionMismatch)
    return BeginMessage(call, argument_size, err, kReject, RejectDetailOf(pe));
  return BeginMessage(call, argument_size, err, kReject, RejectDetailOf(pe), kNoVersion, kNoVersion);
}

// Courier does not batch: every message is pushed.

wex_Boolean PushRequest(wex_Call* call, wex_Message* copy, wex_Boolean /*push*/, wex_Error* err) {
  return FinishRequestMessage(call, copy, true, err);
}

wex_Boolean PushReply(wex_Call* call, wex_Boolean /*push*/, wex_Error* err) {
  return FinishReplyMessage(call, true, err);
}

// Reading.

wex_ReadHeaderResultCode courier_ReadHeader(wex_Call* call, wex_MessageKind* kind, uint32_t* serial,
                                            wex_CloseReason* reason, uint32_t* executed_through,
                                            wex_Error* err) {
  uint16_t type = 0, number = 0;
  const wex_ReadHeaderResultCode result =
      ReadMessageHeader(call, std::tie(type, number), reason, executed_through, err);
  if (result != wex_header_ok) return result;
  WEX_TRACE(kTraceInput, "courier_ReadHeader:  message %u of type %u.\n", number, type);
  call->ca_prword = type;
  *kind = type == kCall ? wex_message_request : wex_message_reply;
  *serial = number;
  return wex_header_ok;
}

wex_Boolean _courier_InterpretRequest(wex_Call* call, wex_Error* err) {
  uint32_t number = 0;
  uint16_t version = 0, method_id = 0;
  if (!ReadFields(call, std::tie(number, version, method_id), err)) {
    call->ca_pe = wex_PE_GarbageArguments;
    return false;
  }
  WEX_TRACE(kTraceInput, "_courier_InterpretRequest:  request %u, program 0x%x, version %u, method %u.\n",
            call->ca_SN, number, version, method_id);
  if (!SelectMethod(call, _courier_ClassFromProgramNumber({number, version}), method_id)) return false;
  SizeForLongRuns(call);
  return true;
}

wex_ProtocolException ReadAbort(wex_Call* call, uint32_t* exception_index, wex_Error* err) {
  uint16_t index = 0;
  if (!ReadFields(call, std::tie(index), err)) return wex_PE_Not;
  *exception_index = index;
  // An index of 0 would pass the abort off as a return.
  return index != 0 ? wex_PE_Success : wex_PE_Unknown;
}

wex_ProtocolException ReadReject(wex_Call* call, wex_Error* err) {
  uint16_t detail = 0, lowest_version = 0, highest_version = 0;
  if (!ReadFields(call, std::tie(detail), err)) return wex_PE_Not;
  if (detail >= std::size(kRejections)) return wex_PE_Unknown;
  const bool has_range = kRejections[detail] == wex_PE_ClassVersionMismatch;
  if (has_range && !ReadFields(call, std::tie(lowest_version, highest_version), err)) return wex_PE_Not;
  return kRejections[detail];
}

wex_ProtocolException _courier_InterpretReply(wex_Call* call, uint32_t* exception_index, wex_Error* err) {
  WEX_TRACE(kTraceInput, "_courier_InterpretReply:  reply %u of type %u.\n", call->ca_SN, call->ca_prword);
  *exception_index = 0;
  Succeed(err);
  switch (call->ca_prword) {
    case kReturn: return wex_PE_Success;
    case kAbort: return ReadAbort(call, exception_index, err);
    case kReject: return ReadReject(call, err);
    default: return wex_PE_Unknown;
  }
}

constexpr wex_Protocol _courier_NewProtocol() {
  wex_Protocol protocol = ValueProtocol();
  SetMessageSlots(protocol);
  // Courier needs no sizes. A method's messages of the kind that have carried a long run are sized all the
  // same, so that record marking can send a run that ends one with the message's last mark, in one send.
  protocol.pr_sizing_required = true;
  protocol.pr_form_handle = _courier_FormProtocolHandle;
  protocol.pr_create_data_block = DoNothing;
  protocol.pr_free_data_block = [](void* /*data*/) {};
  protocol.pr_init_call = InitCall;
  protocol.pr_start_request = _courier_StartRequest;
  protocol.pr_finish_request = PushRequest;
  protocol.pr_read_header = courier_ReadHeader;
  protocol.pr_interpret_request = _courier_InterpretRequest;
  protocol.pr_interpret_reply = _courier_InterpretReply;
  protocol.pr_begin_reply = _courier_BeginReply;
  protocol.pr_begin_exception = _courier_BeginException;
  protocol.pr_finish_reply = protocol.pr_finish_exception = PushReply;
  return protocol;
}

constexpr wex_Protocol kProtocol = _courier_NewProtocol();

}  // namespace
}  // namespace wex::courier

const wex_Protocol* wex::_wex_courier_Protocol(const char* /*pinfo*/, wex_Error* err) {
  Succeed(err);
  return &courier::kProtocol;
}
