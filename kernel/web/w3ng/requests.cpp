// A request is its header word, then as far as that calls for them the id of the type that introduced the
// method, the contexts and the instance handle, and then the arguments.
#include <functional>

#include "core/types/class.h"
#include "protocols/common/message_slots.h"
#include "web/w3ng/data_block.h"
#include "web/w3ng/messages.h"
#include "web/w3ng/values.h"

namespace wex::w3ng {
namespace {

constexpr uint32_t kTypeIdLimit = 0x3FFF;

// The calling side.

// Decides how the call's operation is to be named, and refuses one that cannot be.
bool _w3ng_FindOperation(const wex_Call* call, Naming& naming, wex_Error* err) {
  const std::span<wex_Method> methods = call->ca_intro_type->methods;
  const wex_Method* method = call->ca_method;
  if (std::less()(method, methods.data()) || !std::less()(method, methods.data() + methods.size()))
    return Raise(err, kBadParam, bad_param_minor::kNoObject);
  const auto index = static_cast<uint32_t>(method - methods.data());
  if (index > Naming::kDetail.largest()) return Raise(err, kImpLimit, imp_limit_minor::kFieldTooSmall);

  naming = BlockOf(call).sent_operations.NamingOf(method, index);
  if (!naming.cached() && std::strlen(call->ca_intro_type->unique_id) > kTypeIdLimit)
    return Raise(err, kBadParam, bad_param_minor::kTooLong);
  return Succeed(err);
}

// With its header word a request begins to count, at both ends, even if it is then abandoned. The number that
// the kernel gave the call takes no account of calls that sent nothing.
bool _w3ng_WriteRequestHeader(wex_Call* call, Naming discriminant, wex_Error* err) {
  W3ngDataBlock& block = BlockOf(call);
  const Naming operation = block.pending_operation;
  const uint32_t word = kOperation.With(operation.bits()) | kDiscriminant.With(discriminant.bits());
  if (!Xdr::Put<uint32_t>(call, word, err)) return false;
  block.header_pending = false;
  block.unsent = {.serial_before = block.last_serial,
                  .operation = operation.adds() ? call->ca_method : nullptr};
  call->ca_SN = block.CountRequest();
  if (operation.adds()) block.sent_operations.Add(call->ca_method);
  return operation.cached() || WriteString(call, call->ca_intro_type->unique_id, kTypeIdLimit, err);
}

// A request must not be sent without its header word.
bool HasHeader(const wex_Call* call, wex_Error* err) {
  return !BlockOf(call).header_pending || Raise(err, kCommFailure, comm_failure_minor::kProtocolSync);
}

// The serving side.

Naming OperationOf(const wex_Call* call) { return Naming(kOperation.From(call->ca_prword)); }
Naming DiscriminantOf(const wex_Call* call) { return Naming(kDiscriminant.From(call->ca_prword)); }

bool ReadOperation(wex_Call* call, wex_Error* err) {
  const Naming naming = OperationOf(call);
  if (naming.cached()) return Succeed(err);
  OwnedString type_id = ReadText(call, err);
  if (ReceivedOperation* entry = BlockOf(call).received_operations.selected())
    *entry = {.type_id = std::move(type_id), .method_index = naming.number()};
  return Ok(err);
}

bool ReadInstanceHandle(wex_Call* call, wex_Error* err) {
  const Naming naming = DiscriminantOf(call);
  if (naming.cached()) return Succeed(err);
  OwnedBytes handle = Xdr::GetRun(call, naming.number(), err);
  if (OwnedString* entry = BlockOf(call).received_discriminants.selected())
    entry->reset(reinterpret_cast<char*>(handle.release()));
  return Ok(err);
}

bool CachesHadRoom(const wex_Call* call, wex_Error* err) {
  const W3ngDataBlock& block = BlockOf(call);
  if ((OperationOf(call).adds() && !block.received_operations.selected()) ||
      (DiscriminantOf(call).adds() && !block.received_discriminants.selected()))
    return Raise(err, kImpLimit, imp_limit_minor::kCacheFull);
  return true;
}

// Sets the call's type and method, or else its answer where that is not the usual one.
bool _w3ng_OperationOfIndex(wex_Call* call, wex_Error* err) {
  ReceivedOperation* entry = BlockOf(call).received_operations.selected();
  if (!entry || (!entry->type && !entry->type_id)) return Raise(err, kInternal, internal_minor::kUnexpected);
  if (!entry->type) entry->type = wex_FindClassFromID(entry->type_id.get());
  if (!entry->type) {
    call->ca_pe = wex_PE_NoSuchClassAtServer;
    return Raise(err, kMarshal, marshal_minor::kUnknownType);
  }
  entry->type_id.reset();
  const std::span<wex_Method> methods = entry->type->methods;
  if (entry->method_index >= methods.size() || !methods[entry->method_index].name) {
    call->ca_pe = wex_PE_NoSuchMethodOnClass;
    return Raise(err, kBadOperation, bad_operation_minor::kNoSuchMethod);
  }
  call->ca_intro_type = entry->type;
  call->ca_method = &methods[entry->method_index];
  return true;
}

void TraceRequest(const wex_Call* call) {
  const auto truth = [](bool flag) { return flag ? "wex_TRUE" : "wex_FALSE"; };
  const Naming discriminant = DiscriminantOf(call);
  wex_DebugPrintf(
      "_w3ng_InterpretRequest:  (call SN %u, disc_cached=%s, cache_disc=%s, disc_cache_index=%u) intro_type "
      "is %s:%s, method is %s\n",
      call->ca_SN, truth(discriminant.cached()), truth(discriminant.adds()), discriminant.number(),
      call->ca_intro_type->name, call->ca_intro_type->unique_id, call->ca_method->name);
}

}  // namespace

wex_Boolean _w3ng_StartRequest(wex_Call* call, uint32_t argument_size, wex_Error* err) {
  W3ngDataBlock& block = BlockOf(call);
  if (!_w3ng_FindOperation(call, block.pending_operation, err)) return false;
  if (!block.initialized && !_w3ng_SendInitializeConnection(call, err)) return false;
  if (!BeginMessage(call, {}, err)) return false;
  block.header_pending = true;
  // A singleton's request has no discriminant to wait for; any other's size counts its header.
  if (call->ca_intro_type->singleton && !_w3ng_WriteRequestHeader(call, Naming(), err)) return false;
  ExpectRestOfSizedMessage(call, argument_size);
  return true;
}

uint32_t SizeOfAddress(const wex_Call* call, std::string_view instance_handle, wex_Error* err) {
  const W3ngDataBlock& block = BlockOf(call);
  Naming operation;
  if (!_w3ng_FindOperation(call, operation, err)) return 0;
  const Naming discriminant = block.sent_discriminants.NamingOf(instance_handle, instance_handle.size());
  const uint32_t type_id =
      operation.cached() ? 0
                         : SizeOfString(call, std::strlen(call->ca_intro_type->unique_id), kTypeIdLimit, err);
  if (Failed(err)) return 0;
  const uint32_t handle = discriminant.cached() ? 0 : Xdr::SizeOfRun(0, instance_handle.size(), err);
  return Ok(err) ? sizeof(uint32_t) + type_id + handle : 0;
}

bool AddressRequest(wex_Call* call, std::string_view instance_handle, wex_Error* err) {
  W3ngDataBlock& block = BlockOf(call);
  if (!block.header_pending) return Raise(err, kBadParam, bad_param_minor::kInvalid);
  if (instance_handle.size() > Naming::kDetail.largest())
    return Raise(err, kImpLimit, imp_limit_minor::kFieldTooSmall);
  const Naming naming = block.sent_discriminants.NamingOf(instance_handle, instance_handle.size());
  if (naming.cached()) return _w3ng_WriteRequestHeader(call, naming, err);
  if (!naming.adds()) return Raise(err, kImpLimit, imp_limit_minor::kCacheFull);

  block.sent_discriminants.Add(instance_handle);
  if (!_w3ng_WriteRequestHeader(call, naming, err)) return false;
  block.unsent.adds_discriminant = true;
  block.unsent.discriminant = instance_handle;
  return Xdr::PutRun(call, AsBytes(instance_handle), err);
}

wex_Boolean _w3ng_FinishRequest(wex_Call* call, wex_Message* copy, wex_Boolean push, wex_Error* err) {
  return HasHeader(call, err) && FinishRequestMessage(call, copy, push, err);
}

// A request that never leaves gives back its number and the entries that its header word added. One that
// could not be named closes the connection, so that the next starts with empty caches.
wex_Boolean _w3ng_DiscardOutput(wex_Call* call, wex_Error* err) {
  W3ngDataBlock& block = BlockOf(call);
  const bool unnamed = std::exchange(block.header_pending, false);
  if (!DiscardOutput(call, err)) return false;
  if (unnamed) return Raise(err, kCommFailure, comm_failure_minor::kProtocolSync);
  if (block.incoming) return true;
  UnsentRequest unsent = std::exchange(block.unsent, {});
  block.last_serial = unsent.serial_before;
  if (unsent.operation) block.sent_operations.Remove(unsent.operation);
  if (unsent.adds_discriminant) block.sent_discriminants.Remove(unsent.discriminant);
  return true;
}

uint32_t AdmitRequest(wex_Call* call) {
  W3ngDataBlock& block = BlockOf(call);
  block.received_operations.Select(OperationOf(call));
  block.received_discriminants.Select(DiscriminantOf(call));
  return block.CountRequest();
}

bool ReadRequestNames(wex_Call* call, wex_Error* err) {
  return ReadOperation(call, err) && SkipContexts(call, err) && ReadInstanceHandle(call, err);
}

wex_Boolean _w3ng_InterpretRequest(wex_Call* call, wex_Error* err) {
  call->ca_pe = wex_PE_GarbageArguments;
  if (!ReadRequestNames(call, err) || !CachesHadRoom(call, err) || !_w3ng_OperationOfIndex(call, err))
    return false;
  call->ca_pe = wex_PE_Success;
  if (Tracing(kTraceInput)) TraceRequest(call);
  SizeForLongRuns(call);
  return true;
}

}  // namespace wex::w3ng
