#include "core/calls/kernel_call.h"

#include <wex/marshal.h>

#include "core/calls/call.h"
#include "core/connections/connection.h"
#include "core/objects/object.h"

namespace wex {
namespace {

// Sees that a connection opened for the call gets a watcher. `kept`, if given, holds on to the latest one.
void HandOn(wex_Connection* opened, wex_Connection** kept, wex_Error* err) {
  if (opened && kept) opened = std::exchange(*kept, opened);
  if (!opened) return;
  LocalError failure;
  _wex_PassNewOutgoingConnection(opened, &failure);
  failure.MergeInto(err);
}

bool SendRequest(wex_Call* call, wex_Object* target, CallBody& body, wex_Error* err) {
  uint32_t size = SizeOfObject(call, target, /*discriminant=*/true, call->ca_intro_type, err);
  if (Ok(err)) size += body.SizeArguments(call, err);
  if (Failed(err) || !wex_StartRequest(call, size, err)) return false;
  WriteObject(call, target, /*discriminant=*/true, call->ca_intro_type, err);
  if (Ok(err)) body.WriteArguments(call, err);
  return Ok(err) && wex_FinishRequest(call, err);
}

bool WasSetUpAgain(const wex_Error* err) {
  return err->type == kTransient && err->u.minor == transient_minor::kRetry;
}

void Exchange(wex_Call* call, wex_Object* target, CallBody& body, CallOutcome& outcome,
              wex_Connection** new_connection, const wex_FineTime* reply_deadline, wex_Error* err) {
  while (Ok(err) && SendRequest(call, target, body, err)) {
    wex_Connection* opened = nullptr;
    wex_Completion completion = wex_completed_maybe;
    outcome.pe = GetReplyBy(call, reply_deadline, &outcome.exception_index, &completion, &opened, err);
    const bool again = WasSetUpAgain(err);
    if (again) Forgive(err);
    HandOn(opened, new_connection, err);
    if (!again) break;
  }
  if (Failed(err) || outcome.pe != wex_PE_Success) return;
  if (!outcome.returned()) return body.ReadException(call, outcome.exception_index, err);
  body.ReadResults(call, err);
  if (Ok(err)) wex_ReplyRead(call, err);
}

}  // namespace

uint32_t CallBody::SizeArguments(wex_Call* /*call*/, wex_Error* err) {
  Succeed(err);
  return 0;
}

void CallBody::WriteArguments(wex_Call* /*call*/, wex_Error* err) { Succeed(err); }
void CallBody::ReadResults(wex_Call* /*call*/, wex_Error* err) { Succeed(err); }
void CallBody::ReadException(wex_Call* /*call*/, uint32_t /*index*/, wex_Error* err) { Succeed(err); }

CallOutcome CallKernelMethod(wex_Object* target, wex_Class* intro_type, wex_Method* method, CallBody& body,
                             wex_Error* err, wex_Connection** new_connection,
                             const wex_FineTime* reply_deadline) {
  if (new_connection) *new_connection = nullptr;
  wex_Call call;
  wex_Connection* opened = nullptr;
  CallOutcome outcome;
  outcome.started =
      wex_StartCall(&call, target->server, intro_type, method, kInternalLanguage, nullptr, &opened, err);
  HandOn(opened, new_connection, err);
  if (!outcome.started) return outcome;

  Exchange(&call, target, body, outcome, new_connection, reply_deadline, err);
  wex_FinishCall(&call, err);
  if (Failed(err)) outcome.pe = wex_PE_Not;
  return outcome;
}

uint32_t SizeOfObject(wex_Call* call, wex_Object* object, bool discriminant, wex_Class* static_type,
                      wex_Error* err) {
  const Lock lock(object->server->mutex.get());
  return wex_SizeOfObjectID(call, object, discriminant, static_type, err);
}

void WriteObject(wex_Call* call, wex_Object* object, bool discriminant, wex_Class* static_type,
                 wex_Error* err) {
  wex_EnterServer(object->server, object->type);
  wex_OutputObjectID(call, object, discriminant, static_type, err);
}

}  // namespace wex
