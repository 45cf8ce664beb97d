/*
 * Defines or adopts the root object type, serves its GetTypeHierarchy method to peers, and calls
 * that method on a surrogate's server to find a class that is known here. SetUpRootType publishes
 * the type through one atomic pointer, which the serving and the calling side both read, so it has
 * to succeed before a hierarchy call is made. On the serving side HierarchyRequest captures the
 * target's hierarchy, then sizes and writes it. On the calling side the reply is read into a
 * HierarchyCall, from which FindKnownClass picks the class.
 */
#include "web/w3ng/root_type.h"

#include <wex/w3ng.h>

#include <optional>

#include "core/calls/kernel_call.h"
#include "core/objects/object.h"
#include "core/objects/root_stub.h"
#include "core/types/class_table.h"
#include "runtime/trace.h"
#include "web/w3ng/hierarchy.h"
#include "web/w3ng/w3ng.h"

namespace wex::w3ng {
namespace {

constexpr uint32_t kGetTypeHierarchyId = 0xFF86;
constexpr uint32_t kTraceDiscovery = kTraceObject | kTraceType;

// Set once, when the type is complete. GetTypeHierarchy is its first method.
constinit std::atomic<wex_Class*> _wex_w3ng_RemoteObjectBase = nullptr;

// The serving side.

class HierarchyRequest : public RootRequest {
  wex_Class* TargetType() const override { return _wex_w3ng_RemoteObjectBase; }
  bool Perform(wex_Object& target) override {
    hierarchy_.emplace(*target.type);
    return true;
  }
  uint32_t SizeResults(wex_Call* call, wex_Error* err) override { return hierarchy_->Size(call, err); }
  void WriteResults(wex_Call* call, wex_Error* err) override { hierarchy_->Write(call, err); }

  // Empty until Perform fills it from the target's type. SizeResults and WriteResults dereference
  // it untested, so Perform must come first; both then work from the same hierarchy.
  std::optional<LocalHierarchy> hierarchy_;
};

void _w3ng_GetTypeHierarchyStub(wex_Call* call) { ServeRootRequest(call, HierarchyRequest()); }

// The calling side.

struct HierarchyCall : CallBody {
  void ReadResults(wex_Call* call, wex_Error* err) override { hierarchy.Read(call, err); }

  RemoteHierarchy hierarchy;
};

bool CallGetTypeHierarchy(wex_Object* surrogate, HierarchyCall& body, wex_Error* err) {
  WEX_TRACE(kTraceObject, "_wex_w3ng_FindClassViaRPC:  object %p...\n", surrogate);
  wex_Class* root = _wex_w3ng_RemoteObjectBase;
  if (CallKernelMethod(surrogate, root, root->methods.data(), body, err).returned()) return true;
  // A call can fail to return while err still says success. Raising here means that false comes
  // with an error, which the caller goes on to trace and pass on.
  if (Ok(err)) Raise(err, kInternal, internal_minor::kUnexpected);
  return false;
}

// The definition, under wex_otmu.

Failure CannotRegister() {
  // Leaves err as the failing step filled it. The result converts to null in DefineRootType and to
  // false in SetUpRootType.
  WEX_TRACE(kTraceW3ng, "_wex_w3ng_Protocol:  Can't register HTTP-ng.RemoteObjectBase!\n");
  return {};
}

wex_Class* DefineRootType(wex_Error* err) {
  wex_Class* type = wex_DefineObjectType("HTTP-ng.RemoteObjectBase", nullptr, WEX_W3NG_ROOT_TYPE_ID, nullptr,
                                         /*optional=*/false, /*collectible=*/false,
                                         "internal root type for all HTTP-ng objects", 1, 0, nullptr, err);
  if (!type) return CannotRegister();
  // CallGetTypeHierarchy and SetUpRootType both reach this method through methods.data(), so it
  // must stay the first of the type.
  if (!wex_DefineMethod(type, 0, "GetTypeHierarchy", kGetTypeHierarchyId, /*cacheable=*/true,
                        /*asynchronous=*/false, 0, nullptr, 0, WEX_W3NG_TYPE_ID("InheritanceHierarchy"),
                        err)) {
    WEX_TRACE(kTraceW3ng,
              "_wex_w3ng_Protocol:  Can't define method HTTP-ng.RemoteObjectBase.GetTypeHierachy!\n");
    return nullptr;
  }
  return type;
}

// A runtime's own definition may lack the method.
bool IsComplete(const wex_Class* type, wex_Error* err) {
  // Tested first because SetUpRootType goes on to use the first element of this list.
  if (type->methods.empty()) return Raise(err, kInternal, internal_minor::kTypeIncomplete);
  return wex_ObjectTypeDefined(type, err);
}

}  // namespace

bool SetUpRootType(wex_Error* err) {
  // Needs no lock: the pointer is stored after the type is complete and its stub is in place, so a
  // value other than null means that the work is done.
  if (_wex_w3ng_RemoteObjectBase) return Succeed(err);
  const Lock lock(wex_otmu);
  // A thread that waited for the lock while another did the setup finds the finished type here,
  // keeps its stub and stores the same pointer again.
  wex_Class* type = FindDefinedClass(WEX_W3NG_ROOT_TYPE_ID);
  if (!type) type = DefineRootType(err);
  if (!type) return false;
  if (!IsComplete(type, err)) return CannotRegister();
  wex_Method* method = type->methods.data();
  // A stub that is already installed for the kernel's language is kept.
  if (!wex_GetMethodStubProc(method, kInternalLanguage))
    wex_SetMethodStubProc(method, _w3ng_GetTypeHierarchyStub, kInternalLanguage);
  _wex_w3ng_RemoteObjectBase = type;
  return true;
}

}  // namespace wex::w3ng

namespace wex {

bool DescendsFromW3ngRoot(const wex_Class* type) {
  const wex_Class* root = w3ng::_wex_w3ng_RemoteObjectBase;
  return root && wex_IsSubObjectType(type, root);
}

wex_Class* _wex_w3ng_FindClassViaRPC(wex_Object* surrogate, wex_Error* unreachable) {
  using namespace w3ng;
  // Answers null without a remote call, and leaves `unreachable` untouched.
  if (surrogate->type->singleton) {
    WEX_TRACE(kTraceObject, "%s %s is singleton, not attempting GetTypes RPC call.\n",
              "_wex_w3ng_FindClassViaRPC:  pclass", surrogate->type->name);
    return nullptr;
  }
  WEX_ASSERT(!surrogate->server->is_true, "_wex_w3ng_FindClassViaRPC: called on true object");
  HierarchyCall body;
  if (LocalError err; !CallGetTypeHierarchy(surrogate, body, &err)) {
    WEX_TRACE(kTraceDiscovery, "_wex_w3ng_FindClassViaRPC:  CallGetTypeHierarchy raised %s from %s:%d\n",
              ErrorName(&err), err.file, err.line);
    // The error of the call stays in the local record, and this is the one step that can tell the
    // caller about it. A null result by itself may also mean a singleton or a hierarchy with no
    // known type.
    PassOnUnreachable(err, unreachable);
    return nullptr;
  }
  wex_Class* type = body.hierarchy.FindKnownClass();
  if (!type) {
    WEX_TRACE(kTraceDiscovery,
              "_wex_w3ng_FindClassViaRPC:  Can't figure any known type from the type hierarchy\n");
  }
  return type;
}

}  // namespace wex
