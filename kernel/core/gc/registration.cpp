/*
 * Calls a root method on a surrogate's server with this process's callback object as the argument,
 * so that the server adds or drops the interest recorded under that object. Both entry points go
 * through RegWork and differ only in the method they name. wex_SetGcClient has to come first:
 * until then RegWork fails without making a call.
 */
#include "core/gc/registration.h"

#include <atomic>

#include "core/calls/kernel_call.h"
#include "core/objects/object.h"
#include "runtime/trace.h"

namespace wex {
namespace {

constinit std::atomic<wex_Object*> own_callback = nullptr;

// Sizing and writing must pass the same flag and static type, which are also those that
// InterestRequest reads the object with.
class InterestCall : public CallBody {
  uint32_t SizeArguments(wex_Call* call, wex_Error* err) override {
    return SizeOfObject(call, own_callback, /*discriminant=*/false, _wex_GcCallbackClass, err);
  }
  void WriteArguments(wex_Call* call, wex_Error* err) override {
    WriteObject(call, own_callback, /*discriminant=*/false, _wex_GcCallbackClass, err);
  }
};

// Takes over `cause`, if that is a failure.
bool RaiseGcRegFailed(wex_Error* err, const char* why, LocalError& cause, Where where = {}) {
  // `nested` stays null when `cause` holds no failure, as when no callback object is set.
  // Otherwise `cause` is reset once `nested` has its contents.
  wex_Error* nested = Failed(&cause) ? wex_ErrDup(&cause) : nullptr;
  if (nested) Succeed(&cause);
  Raise(err, wex_ET_GcRegFailed, 0, where);
  err->u.gc_reg_failed = {why, nested};
  return false;
}

bool RegWork(wex_Object& surrogate, wex_Method* method, wex_Error* err) {
  LocalError cause;
  if (!own_callback) return RaiseGcRegFailed(err, "no GC callback object is registered", cause);
  WEX_TRACE(kTraceGc, "WEX:  calling %s on <%s/%s>\n", method->name, surrogate.server->id.get(),
            surrogate.instance_handle.get());
  InterestCall body;
  const CallOutcome outcome = CallKernelMethod(&surrogate, wex_rootClass, method, body, &cause);
  if (outcome.returned()) return Succeed(err);
  return RaiseGcRegFailed(err, outcome.started ? "error in GC (un)reg client stub" : "BeginCall failed",
                          cause);
}

}  // namespace

bool _wex_RegisterGCInterest(wex_Object& surrogate, wex_Error* err) {
  return RegWork(surrogate, MethodOf(RootMethod::kRegisterGcInterest), err);
}

bool _wex_UnregisterGCInterest(wex_Object& surrogate, wex_Error* err) {
  return RegWork(surrogate, MethodOf(RootMethod::kUnregisterGcInterest), err);
}

}  // namespace wex

void wex_SetGcClient(wex_Object* callback) {
  WEX_ASSERT(wex::own_callback.exchange(callback) == nullptr, "SetGcClient: already set");
}

wex_Boolean wex_IsGcClientSet() { return wex::own_callback != nullptr; }
