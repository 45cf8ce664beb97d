/*
 * Runs one kernel method on the serving side: it reads the discriminant and arguments, performs
 * the request and sends a reply or an exception. Errors on the way are gathered in one local
 * error, which ServeRootRequest finally turns into a protocol exception on the call.
 */
#include "core/objects/root_stub.h"

#include <wex/marshal.h>

#include "core/objects/object.h"

namespace wex {
namespace {

// The size has to be known before the reply begins, so SizeResults and WriteResults must describe
// the same values.
void Reply(wex_Call* call, RootRequest& request, wex_Error* err) {
  uint32_t size = wex_BeginSizingReply(call, /*exceptions_possible=*/false, err);
  if (Ok(err)) size += request.SizeResults(call, err);
  if (Failed(err) || !wex_BeginReply(call, /*exceptions_possible=*/false, size, err)) return;
  request.WriteResults(call, err);
  if (Ok(err)) wex_FinishReply(call, err);
}

void ReplyGarbageArguments(wex_Call* call, wex_Error* err) {
  // System exceptions are passed as the negated protocol exception code.
  constexpr int32_t kException = -static_cast<int32_t>(wex_PE_GarbageArguments);
  const uint32_t size = wex_BeginSizingException(call, kException, err);
  if (Ok(err) && wex_BeginException(call, kException, size, err)) wex_FinishException(call, err);
}

void Serve(wex_Call* call, RootRequest& request, wex_Error* err) {
  wex_Object* discriminant = nullptr;
  wex_InputObjectID(call, &discriminant, /*discriminant=*/true, request.TargetType(), err);
  if (Failed(err)) return;
  const HeldObject target(discriminant, request.TargetType());
  request.ReadArguments(call, err);
  if (Failed(err) || !wex_RequestRead(call, err)) return;

  // Tested only after the request has been read to its end. A null target, a surrogate and a
  // refusal by Perform all get the same exception.
  if (target && target->server->is_true && request.Perform(*target.get())) {
    Reply(call, request, err);
  } else {
    ReplyGarbageArguments(call, err);
  }
}

}  // namespace

void ServeRootRequest(wex_Call* call, RootRequest&& request) {
  LocalError err;
  Serve(call, request, &err);
  if (Ok(&err)) return;
  // Errors that stem from what the peer sent count as garbage arguments; the rest are reported as
  // unknown.
  const bool bad_input = err.type == kInvObjref || err.type == kMarshal || err.type == wex_ET_NoObjectForSBH;
  call->ca_pe = bad_input ? wex_PE_GarbageArguments : wex_PE_Unknown;
}

}  // namespace wex
