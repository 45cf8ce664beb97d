// Request messages. After the preamble: response_expected, the object key, the operation, the principal, and
// the arguments. The three in the middle are written as the discriminant.
#include "core/types/class.h"
#include "protocols/iiop/giop.h"
#include "runtime/trace.h"

namespace wex {
namespace {

// Leaves the answer with the call, for wex_FinishCall to send.
Failure Refuse(wex_Call* call, wex_ProtocolException answer) {
  call->ca_pe = answer;
  return {};
}

bool SkipPrincipal(wex_Call* call, wex_Error* err) {
  uint32_t length = 0;
  if (!_cdr_get_count(PacketOf(call), length, kMaxFieldLength, err)) return false;
  WEX_TRACE(kTraceIiop | kTraceSecurity, "_IIOP_InterpretRequest:  (call %u) principal of %u bytes.\n",
            call->ca_SN, length);
  return _cdr_skip(PacketOf(call), length, err);
}

// Gives the call the type and method of the request's target, or refuses it.
bool FindMethod(wex_Call* call, RequestTarget& target, wex_Error* err) {
  wex_Class* type = target.FindClassFromObjectKey(call->ca_server);
  if (!type) {
    WEX_TRACE(kTraceIiop, "%s  (call %u) %s %p (%zul)\n", "_IIOP_InterpretRequest:", call->ca_SN,
              "Can't find wex_Class for object_key", static_cast<const void*>(target.key().data()),
              target.key().size());
    return Refuse(call, wex_PE_NoSuchClassAtServer);
  }
  if (target._IIOP_FindMethod(call, type)) return true;
  WEX_TRACE(kTraceIiop, "%s  (call %u) %s \"%s\" with methodID = <%s>.\n",
            "_IIOP_InterpretRequest:", call->ca_SN, "Can't find method on class", type->name,
            target.operation().c_str());
  Raise(err, kBadOperation, bad_operation_minor::kNoSuchMethod);
  return Refuse(call, wex_PE_NoSuchMethodOnClass);
}

}  // namespace

wex_Boolean _IIOP_StartRequest(wex_Call* call, uint32_t argument_size, wex_Error* err) {
  WEX_TRACE(kTraceIiop, "%s %p (sn %u), argSize %u, class %s (%s), meth %s (%u)\n",
            "_IIOP_StartRequest:  call", static_cast<void*>(call), call->ca_SN, argument_size,
            call->ca_intro_type->name, call->ca_intro_type->unique_id, call->ca_method->name,
            call->ca_method->id);
  CDRPacket& packet = PacketOf(call);
  const bool with_code_sets = StateOf(call).sends_code_sets;
  const uint64_t size = uint64_t{RequestHeaderSize(with_code_sets)} + argument_size;
  if (!BeginRequestMessage(packet, size, with_code_sets, call->ca_SN, !call->ca_method->asynchronous,
                           HoldFor(call), err))
    return false;
  BlockOf(call).code_sets_sent = true;
  return true;
}

wex_Boolean _IIOP_FinishRequest(wex_Call* call, wex_Message* /*copy*/, wex_Boolean push, wex_Error* err) {
  return FinishMessage(call, "request", push, err);
}

wex_Boolean _IIOP_InterpretRequest(wex_Call* call, wex_Error* err) {
  CDRPacket& packet = PacketOf(call);
  uint8_t response_expected = 0;
  if (!_cdr_get(packet, response_expected, err)) return Refuse(call, wex_PE_GarbageArguments);
  // Known first, so that not even a refusal answers a request that asks for no answer.
  StateOf(call).unanswered = response_expected == 0;
  if (!packet.cp_code_sets.Carries(kCodeSetLatin1)) {
    Raise(err, kBadParam, bad_param_minor::kCharCodeSet);
    return Refuse(call, wex_PE_GarbageArguments);
  }
  RequestTarget& target = BlockOf(call).target;
  if (!target.Read(packet, err)) return Refuse(call, wex_PE_GarbageArguments);
  if (!FindMethod(call, target, err)) return false;
  if (!target.principal_read() && !SkipPrincipal(call, err)) return Refuse(call, wex_PE_RequestRejected);
  ChooseSizing(call);
  return true;
}

}  // namespace wex
