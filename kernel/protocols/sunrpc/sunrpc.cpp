// The headers, all in 32-bit words:
//
//   call:  serial, kCall, kRpcVersion, program, version, method id, credentials, verifier
//   reply: serial, kReply, kAccepted, verifier, status, and an exception index if the method can raise any
//
// The status is the number of a protocol exception; the first four of those agree with ONC RPC's.
#include "protocols/sunrpc/sunrpc.h"

#include <wex/object.h>
#include <wex/sunrpc.h>

#include <algorithm>
#include <array>
#include <optional>

#include "core/connections/connection.h"
#include "protocols/common/message_slots.h"
#include "protocols/common/value_slots.h"
#include "protocols/sunrpc/credentials.h"
#include "protocols/sunrpc/programs.h"
#include "runtime/text.h"

namespace wex::sunrpc {
namespace {

constexpr uint32_t kRpcVersion = 2;

// The types of message.
constexpr uint32_t kCall = wex_message_request;
constexpr uint32_t kReply = wex_message_reply;

// What became of a call.
constexpr uint32_t kAccepted = 0;
constexpr uint32_t kDenied = 1;

constexpr uint32_t kTraceInput = kTraceSunRpc | kTraceIncoming;

wex_Boolean _sunrpc_InitCall(wex_Call* call, wex_Error* err) {
  SizeForLongRuns(call);  // a server's call is sized once its method is known
  return InitMessageCall(call, err);
}

wex_ReadHeaderResultCode _sunrpc_ReadHeader(wex_Call* call, wex_MessageKind* kind, uint32_t* serial,
                                            wex_CloseReason* reason, uint32_t* executed_through,
                                            wex_Error* err) {
  uint32_t type = 0;
  const wex_ReadHeaderResultCode result =
      ReadMessageHeader(call, std::tie(*serial, type), reason, executed_through, err);
  if (result != wex_header_ok) return result;
  WEX_TRACE(kTraceInput, "_sunrpc_ReadHeader:  message %u of type %u.\n", *serial, type);
  *kind = static_cast<wex_MessageKind>(type);
  return wex_header_ok;
}

// The program, version and procedure of a connection's last request, and the method they named: requests most
// often go to one method, and a received number names one type for good, whose methods are never freed.
struct Dispatch {
  Program program = {};
  uint32_t method_id = 0;
  wex_Class* type = nullptr;
  wex_Method* method = nullptr;
};

// The letters that may stand before "sunrpc", as a set.
enum Variant : uint32_t { kPlain = 0, kBatching = 1, kConcurrent = 2 };

// A request with null credentials, as a client's connection last sent one, but for its serial.
struct PlainCallHeader {
  const wex_Class* type = nullptr;
  const wex_Method* method = nullptr;
  std::array<uint8_t, 10 * sizeof(uint32_t)> bytes = {};
};

struct DataBlock {
  wex_Boolean batching;
  wex_Boolean concurrent;
  Dispatch last_request = {};       // a server's, under the connection's I/O lock
  PlainCallHeader last_plain_call;  // a client's, likewise
};

// The program of the request's type, with the request traced; null, having said so, when the type has none.
const Program* ProgramOfRequest(const wex_Call* call) {
  const Program* program = GetSunRPCProgramNumberAndVersion(call->ca_intro_type);
  if (!program) {
    wex_DebugPrintf("%s %s of class \"%s\" on call %p.\n", "WEX: _sunrpc_StartRequest:  Can't determine",
                    "program-number/version", call->ca_intro_type->name, static_cast<const void*>(call));
    return nullptr;
  }
  WEX_TRACE(kTraceSunRpc, "_sunrpc_StartRequest:  request %u, program 0x%x, version %u, method %u.\n",
            call->ca_SN, program->number, program->version, call->ca_method->id);
  return program;
}

// The words of a request's header up to its credentials, then the null credentials and verifier.
template <size_t kHead>
auto WithNullAuth(const std::array<uint8_t, kHead>& head) {
  const auto null_auth = NullAuth();
  std::array<uint8_t, kHead + 2 * std::tuple_size_v<decltype(null_auth)>> bytes;
  auto next = std::copy(head.begin(), head.end(), bytes.begin());
  next = std::copy(null_auth.begin(), null_auth.end(), next);  // the credentials
  std::copy(null_auth.begin(), null_auth.end(), next);         // and the verifier
  return bytes;
}

// A call that sends null credentials sends them with the header in one copy. Its header is that of the last
// such request on the connection but for the serial, when it goes to the same method of the same type, since
// a type's program never changes; while the fast roads are closed, each request looks its program up again.
bool StartPlainRequest(wex_Call* call, uint32_t argument_size, wex_Error* err) {
  PlainCallHeader& last = static_cast<DataBlock*>(call->ca_connection->protocol_data)->last_plain_call;
  if (last.method != call->ca_method || last.type != call->ca_intro_type || !MessagesAtOnce()) {
    const Program* program = ProgramOfRequest(call);
    if (!program) return Raise(err, kInvObjref, inv_objref_minor::kProtocolInfo);
    last = {call->ca_intro_type, call->ca_method,
            WithNullAuth(
                PackFields(0U, kCall, kRpcVersion, program->number, program->version, call->ca_method->id))};
  }
  StoreBig<uint32_t>(last.bytes.data(), call->ca_SN);
  return BeginSizedOutputMessage(call, last.bytes, argument_size, err);
}

wex_Boolean _sunrpc_StartRequest(wex_Call* call, uint32_t argument_size, wex_Error* err) {
  if (SendsNullCredentials(*call)) return StartPlainRequest(call, argument_size, err);
  const Program* program = ProgramOfRequest(call);
  if (!program) return Raise(err, kInvObjref, inv_objref_minor::kProtocolInfo);
  const auto header =
      PackFields(call->ca_SN, kCall, kRpcVersion, program->number, program->version, call->ca_method->id);
  if (!BeginOutputMessage(call, header, err)) return false;
  if (!WriteCredentialsAndVerifier(call, err)) return AbandonOutputMessage(call);
  ExpectRestOfSizedMessage(call, argument_size);
  return true;
}

wex_Boolean _sunrpc_InterpretRequest(wex_Call* call, wex_Error* err) {
  uint32_t rpc_version = 0, method_id = 0;
  Program program = {};
  if (!ReadFields(call, std::tie(rpc_version, program.number, program.version, method_id), err) ||
      !ReadCredentialsAndVerifier(call, err)) {
    call->ca_pe = wex_PE_GarbageArguments;
    return false;
  }
  WEX_TRACE(kTraceInput, "_sunrpc_InterpretRequest:  request %u, program 0x%x, version %u, method %u.\n",
            call->ca_SN, program.number, program.version, method_id);
  Dispatch& last = static_cast<DataBlock*>(call->ca_connection->protocol_data)->last_request;
  if (last.method && last.program == program && last.method_id == method_id) {
    call->ca_intro_type = last.type;
    call->ca_method = last.method;
    SizeForLongRuns(call);
    return true;
  }
  if (!SelectMethod(call, _sunrpc_ClassFromProgramNumber(program), method_id)) return false;
  // An old number is answered with its message every time.
  if (!IsOldKernelProgram(program.number)) last = {program, method_id, call->ca_intro_type, call->ca_method};
  SizeForLongRuns(call);
  return true;
}

inline wex_ProtocolException AcceptedOutcome(wex_Call* call, uint32_t status, uint32_t* exception_index,
                                             wex_Error* err) {
  if (status > wex_PE_GarbageArguments) return wex_PE_Unknown;
  const bool has_index = status == wex_PE_Success && !call->ca_method->exceptions.empty();
  if (has_index && !Xdr::Get<uint32_t>(call, exception_index, err)) return wex_PE_Not;
  return static_cast<wex_ProtocolException>(status);
}

wex_ProtocolException ReadAcceptedReply(wex_Call* call, uint32_t* exception_index, wex_Error* err) {
  uint32_t verifier_size = 0, status = 0;
  if (!SkipVerifier(call, &verifier_size, err) || !Xdr::Get<uint32_t>(call, &status, err)) return wex_PE_Not;
  return AcceptedOutcome(call, status, exception_index, err);
}

// Most replies are accepted with an empty verifier, which is passed over in place where the buffer holds the
// words up to the status. Otherwise null, with nothing read.
std::optional<uint32_t> AcceptStatusAtOnce(wex_Call* call) {
  constexpr uint32_t kSize = 4 * sizeof(uint32_t);  // the fate, the verifier's flavour and size, the status
  const uint8_t* words = MessagesAtOnce() ? PeekBuffered(call, kSize) : nullptr;
  if (!words || LoadBig<uint32_t>(words) != kAccepted || LoadBig<uint32_t>(words + 2 * sizeof(uint32_t)) != 0)
    return std::nullopt;
  ConsumeBuffered(call, kSize);
  return LoadBig<uint32_t>(words + 3 * sizeof(uint32_t));
}

wex_ProtocolException ReadReplyOutcome(wex_Call* call, uint32_t* exception_index, wex_Error* err) {
  if (const std::optional<uint32_t> status = AcceptStatusAtOnce(call)) {
    Succeed(err);
    return AcceptedOutcome(call, *status, exception_index, err);
  }
  uint32_t fate = 0;
  if (!Xdr::Get<uint32_t>(call, &fate, err)) return wex_PE_Not;
  return fate == kAccepted ? ReadAcceptedReply(call, exception_index, err)
         : fate == kDenied ? wex_PE_RequestRejected
                           : wex_PE_Unknown;
}

wex_ProtocolException _sunrpc_InterpretReply(wex_Call* call, uint32_t* exception_index, wex_Error* err) {
  *exception_index = 0;
  const wex_ProtocolException outcome = ReadReplyOutcome(call, exception_index, err);
  WEX_TRACE(kTraceInput, "_sunrpc_InterpretReply:  reply %u is %s, exception %u.\n", call->ca_SN,
            wex_PENames[outcome], *exception_index);
  return outcome;
}

// `rest` is the status, and the exception index if there is one; `argument_size` is what the stub said would
// follow.
template <class... Words>
[[gnu::always_inline]] inline bool BeginAcceptedReply(wex_Call* call, uint32_t argument_size, wex_Error* err,
                                                      Words... rest) {
  const auto header = PackFields(call->ca_SN, kReply, kAccepted, uint32_t{kAuthNull}, 0U, uint32_t{rest}...);
  return BeginSizedOutputMessage(call, header, argument_size, err);
}

wex_Boolean _sunrpc_BeginReply(wex_Call* call, wex_Boolean exceptions_possible, uint32_t argument_size,
                               wex_Error* err) {
  constexpr uint32_t kNoException = 0;
  WEX_TRACE(kTracePacket, "_sunrpc_BeginReply:  reply %u, %u bytes of results.\n", call->ca_SN,
            argument_size);
  return exceptions_possible ? BeginAcceptedReply(call, argument_size, err, wex_PE_Success, kNoException)
                             : BeginAcceptedReply(call, argument_size, err, wex_PE_Success);
}

wex_Boolean _sunrpc_BeginException(wex_Call* call, uint32_t index, wex_ProtocolException pe,
                                   uint32_t argument_size, wex_Error* err) {
  WEX_TRACE(kTracePacket, "_sunrpc_BeginException:  reply %u, exception %u, status %u, %u bytes of value.\n",
            call->ca_SN, index, pe, argument_size);
  return index != 0 ? BeginAcceptedReply(call, argument_size, err, wex_PE_Success, index)
                    : BeginAcceptedReply(call, argument_size, err, pe);
}

template <uint32_t kVariant>
char* _sunrpc_FormProtocolHandle(void* /*data*/, wex_Object* object) {
  if (!object) return nullptr;
  wex_Class* type = wex_ClassOfObject(object);
  const Program* program = GetSunRPCProgramNumberAndVersion(type);
  if (!program) {
    wex_DebugPrintf("%s program#/version for class %s.\n", "WEX: _sunrpc_FormProtocolHandle:  Can't figure",
                    type->name);
    return nullptr;
  }
  const String prefix = String(kVariant & kBatching ? "b" : "") + (kVariant & kConcurrent ? "c" : "");
  return _wex_Strdup(Format("%ssunrpc_2_0x%x_%u", prefix.c_str(), program->number, program->version).c_str());
}

template <uint32_t kVariant>
constexpr wex_Protocol MakeProtocol() {
  wex_Protocol protocol = BigEndianProtocol<XdrPolicy>();
  SetMessageSlots(protocol);
  // Sun RPC needs no sizes. A method's messages of the kind that have carried a long run are sized all the
  // same, so that record marking can send a run that ends one with the message's last mark, in one send.
  protocol.pr_sizing_required = true;
  protocol.pr_init_call = _sunrpc_InitCall;
  protocol.pr_concurrent_requests = (kVariant & kConcurrent) != 0;
  protocol.pr_form_handle = _sunrpc_FormProtocolHandle<kVariant>;
  protocol.pr_create_data_block = [](const char* /*pinfo*/, wex_Error* err) -> void* {
    return New<DataBlock>(err, (kVariant & kBatching) != 0, (kVariant & kConcurrent) != 0).release();
  };
  protocol.pr_free_data_block = wex_free;
  protocol.pr_start_request = _sunrpc_StartRequest;
  protocol.pr_read_header = _sunrpc_ReadHeader;
  protocol.pr_interpret_request = _sunrpc_InterpretRequest;
  protocol.pr_interpret_reply = _sunrpc_InterpretReply;
  protocol.pr_begin_reply = _sunrpc_BeginReply;
  protocol.pr_begin_exception = _sunrpc_BeginException;
  return protocol;
}

template <uint32_t kVariant>
const wex_Protocol* RecordOf(wex_Error* err) {
  static constexpr wex_Protocol kProtocol = MakeProtocol<kVariant>();
  Succeed(err);
  return &kProtocol;
}

}  // namespace
}  // namespace wex::sunrpc

namespace wex {

using namespace sunrpc;

const wex_Protocol* _wex_sunrpc_Protocol(const char* /*pinfo*/, wex_Error* err) {
  return RecordOf<kPlain>(err);
}

const wex_Protocol* _wex_bsunrpc_Protocol(const char* /*pinfo*/, wex_Error* err) {
  return RecordOf<kBatching>(err);
}

const wex_Protocol* _wex_csunrpc_Protocol(const char* /*pinfo*/, wex_Error* err) {
  return RecordOf<kConcurrent>(err);
}

const wex_Protocol* _wex_bcsunrpc_Protocol(const char* /*pinfo*/, wex_Error* err) {
  return RecordOf<kBatching | kConcurrent>(err);
}

}  // namespace wex

wex_Boolean _wex_sunrpc_CanMoveAsBlock(wex_Call* /*call*/, wex_LanguageIndex /*language*/,
                                       const wex_Type* /*type*/, wex_Boolean /*nested*/,
                                       uint32_t* /*alignment*/, wex_Error* err) {
  wex::Succeed(err);
  return false;
}
