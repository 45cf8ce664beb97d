// Finding the type of a foreign object through the operation "_is_a", which every CORBA object has.
#include <wex/marshal.h>

#include "core/calls/kernel_call.h"
#include "core/objects/object.h"
#include "protocols/iiop/cdr.h"
#include "protocols/iiop/iiop.h"
#include "runtime/trace.h"

namespace wex {
namespace {

// Carries one question: a type id goes out and a boolean comes back. The id is viewed, not copied,
// so its text must outlive the call.
class IsAQuestion final : public CallBody {
 public:
  explicit IsAQuestion(std::string_view type_id) : type_id_(type_id) {}

  uint32_t SizeArguments(wex_Call* call, wex_Error* err) override {
    // Takes the same text, length and limit as WriteArguments, so that the size matches what is
    // written.
    return wex_SizeOfString(call, type_id_.data(), type_id_.size(), kMaxFieldLength, err);
  }
  void WriteArguments(wex_Call* call, wex_Error* err) override {
    wex_OutputString(call, type_id_.data(), type_id_.size(), kMaxFieldLength, err);
  }
  void ReadResults(wex_Call* call, wex_Error* err) override { wex_InputBoolean(call, &answer_, err); }

  bool answer() const { return answer_; }

 private:
  std::string_view type_id_;
  wex_Boolean answer_ = false;
};

// Nothing when the object gives no answer.
std::optional<bool> IsOfTypeViaRPC(wex_Object* object, const wex_Class* type, wex_Error* unreachable) {
  WEX_TRACE(kTraceObject, "(iiop:IsOfTypeViaRPC):  object %p, type \"%s\"...\n", static_cast<void*>(object),
            type->name);
  IsAQuestion question(type->unique_id);
  LocalError err;
  // The failure lands in a local error, and the caller's is touched only through
  // PassOnUnreachable. The empty result keeps a failed call distinct from a plain no.
  if (!CallKernelMethod(object, wex_rootClass, MethodOf(RootMethod::kIsA), question, &err).returned()) {
    PassOnUnreachable(err, unreachable);
    return std::nullopt;
  }
  return question.answer();
}

// A snapshot, since the enumeration holds wex_otmu and a call must not.
List<wex_Class*> DefinedTypes() {
  List<wex_Class*> types;
  _wex_EnumerateClasses(
      [](wex_Class* type, void* list) { static_cast<List<wex_Class*>*>(list)->push_back(type); }, &types);
  return types;
}

// One pass is enough, whatever the order of the types, because the candidate only ever moves down
// to a subtype. Take B with subtype C, and C with subtype D, starting at B: if D comes first and
// is confirmed, C is skipped as no subtype of D; if C comes first, D is still asked about later.
// Of two unrelated subtypes that the object has, the one listed first wins.
wex_Class* Narrow(wex_Object* object, wex_Class* candidate, wex_Error* err) {
  for (wex_Class* type : DefinedTypes()) {
    if (type == candidate || !wex_IsSubObjectType(type, candidate)) continue;
    const std::optional<bool> is_of_type = IsOfTypeViaRPC(object, type, err);
    // A missing answer gives up the whole search, even if a candidate was already confirmed.
    if (!is_of_type) return nullptr;
    if (*is_of_type) candidate = type;
  }
  return candidate;
}

}  // namespace

wex_Class* _wex_IIOP_FindClassViaRPC(wex_Object* surrogate, wex_Error* err) {
  // No other ORB knows the kernel's root type.
  wex_Class* candidate =
      surrogate->type == wex_rootClass ? wex_FindClassFromID(wex_TypeID_wex_CORBA_Object) : nullptr;
  // This also catches a root-typed surrogate when the CORBA object type is not found.
  if (!candidate) candidate = surrogate->type;
  if (candidate->singleton) {
    WEX_TRACE(kTraceIiop | kTraceObject,
              "%s %s is singleton, not attempting to figure the real types via an RPC call.\n",
              "_wex_IIOP_FindClassViaRPC:  pclass", candidate->name);
    return nullptr;
  }
  WEX_TRACE(kTraceIiop | kTraceObject, "_wex_IIOP_FindClassViaRPC(%p \"%s\" \"%s\")\n",
            static_cast<void*>(surrogate), surrogate->server->id.get(), surrogate->instance_handle.get());
  WEX_ASSERT(!surrogate->server->is_true, "_wex_IIOP_FindClassViaRPC: called on true object");
  // The starting type must itself be confirmed before any subtype is tried; a no and a missing
  // answer both end in null.
  return IsOfTypeViaRPC(surrogate, candidate, err).value_or(false) ? Narrow(surrogate, candidate, err)
                                                                   : nullptr;
}

}  // namespace wex
