// The URL that names an object by its name in a CosNaming service: "iiopname://<addresses>/<path>".
#include <wex/marshal.h>

#include "core/calls/kernel_call.h"
#include "core/objects/object.h"
#include "protocols/iiop/cos_name.h"
#include "protocols/iiop/iiop.h"
#include "protocols/iiop/naming_context.h"
#include "protocols/iiop/urls.h"
#include "runtime/text.h"
#include "runtime/trace.h"

namespace wex {
namespace {

// What NotFound gives as its reason.
constexpr const char* kNotFoundReasons[] = {"missing-node", "not-context", "not-object"};

// After a failed read the pointer is replaced by null, so callers get an empty holder and find the
// reason in err.
HeldObject InputObject(wex_Call* call, wex_Class* static_type, wex_Error* err) {
  wex_Object* object = nullptr;
  wex_InputObjectID(call, &object, /*discriminant=*/false, static_type, err);
  return {Ok(err) ? object : nullptr, static_type};
}

ReferenceParts PartsOf(const wex_Object& object) {
  // The server's id and contact information are read under its mutex, so they belong together.
  const Lock lock(object.server->mutex.get());
  return {.instance_handle = object.instance_handle.get(),
          .server_id = object.server->id.get(),
          .cinfo = object.server->cinfo};
}

// The call of "resolve". What its exceptions say is checked, but serves only the trace.
class Resolution final : public CallBody {
 public:
  // Keeps a reference to the name, which must outlive the call; CosNamingResolve's caller holds it
  // throughout.
  explicit Resolution(const CosName& name) : name_(name) {}

  uint32_t SizeArguments(wex_Call* call, wex_Error* err) override {
    return _IIOP_SizeOfName(call, name_, err);
  }
  void WriteArguments(wex_Call* call, wex_Error* err) override { _IIOP_OutputName(call, name_, err); }
  void ReadResults(wex_Call* call, wex_Error* err) override {
    object_.emplace(InputObject(call, wex_rootClass, err));
  }

  void ReadException(wex_Call* call, uint32_t index, wex_Error* err) override {
    // Clears err first, because the readers below go on only while it is clear and must see just
    // their own failures. An index that matches no case leaves the switch and becomes a marshal
    // error.
    Succeed(err);
    switch (static_cast<ResolveException>(index)) {
      case ResolveException::kNotFound: return ReadNotFound(call, err);
      case ResolveException::kCannotProceed: return ReadCannotProceed(call, err);
      case ResolveException::kInvalidName: failure_ = inv_objref_minor::kNameInvalid; return;
    }
    Raise(err, kMarshal, marshal_minor::kBadExceptionIndex);
  }

  // After a reply that was read: the object's parts, or why there is no object. A name that is bound to the
  // nil reference counts as not found.
  bool Conclude(ReferenceParts& parts, wex_Error* err) const {
    // object_ is unset when an exception was read instead of a result, and holds null when the
    // name is bound to nil. failure_ starts as not found, which covers both that exception and
    // nil; the other exceptions replace it.
    if (!object_ || !*object_) return Raise(err, kInvObjref, failure_);
    parts = PartsOf(*object_->get());
    return true;
  }

 private:
  void ReadNotFound(wex_Call* call, wex_Error* err) {
    uint16_t reason = 0;
    wex_InputEnum(call, &reason, nullptr, err);
    // The reason comes from the peer and indexes an array, so it is checked first: 2 gives
    // "not-object", while 3 raises a marshal error.
    if (Ok(err) && reason >= std::size(kNotFoundReasons)) Raise(err, kMarshal, marshal_minor::kBadEnumValue);
    if (Ok(err)) ReadRestOfName(call, kNotFoundReasons[reason], err);
  }

  void ReadCannotProceed(wex_Call* call, wex_Error* err) {
    failure_ = inv_objref_minor::kNameCannotProceed;
    // The context precedes the rest of the name in the exception, so it has to be read to reach
    // the name, though nothing else uses it.
    const HeldObject context = InputObject(call, call->ca_intro_type, err);
    if (Ok(err)) ReadRestOfName(call, "cannot proceed", err);
  }

  static void ReadRestOfName(wex_Call* call, const char* reason, wex_Error* err) {
    // The name is read in the condition, outside the trace, so a malformed one sets err even when
    // tracing is off.
    if (CosName rest; _IIOP_InputName(call, rest, err))
      WEX_TRACE(kTraceIiop, "(iiop:CosNamingResolve):  %s at <%s>\n", reason,
                _IIOP_JoinNamePath(rest).c_str());
  }

  const CosName& name_;
  std::optional<HeldObject> object_;
  uint32_t failure_ = inv_objref_minor::kNameNotFound;
};

// Turns a failure of the call itself into a system exception; codes without a case of their own
// become kUnknown.
Failure RaiseProtocolException(wex_ProtocolException pe, wex_Error* err) {
  switch (pe) {
    case wex_PE_NoSuchClassAtServer:
    case wex_PE_ClassVersionMismatch: return Raise(err, kBadTypecode, bad_typecode_minor::kUnknown);
    case wex_PE_NoSuchMethodOnClass: return Raise(err, kBadOperation, bad_operation_minor::kNoSuchMethod);
    case wex_PE_GarbageArguments: return Raise(err, kMarshal, marshal_minor::kGarbageArguments);
    case wex_PE_LostConnection: return Raise(err, kCommFailure, comm_failure_minor::kConnectionLost);
    case wex_PE_RequestTimeout: return Raise(err, wex_ET_no_response);
    default: return Raise(err, kUnknown);
  }
}

bool CosNamingResolve(wex_Object* service, wex_Class* context_type, const CosName& name,
                      ReferenceParts& parts, wex_Error* err) {
  WEX_TRACE(kTraceObject, "(iiop:CosNamingResolve):  name service object %p\n", static_cast<void*>(service));
  Resolution resolution(name);
  const CallOutcome outcome =
      CallKernelMethod(service, context_type, ResolveMethodOf(context_type), resolution, err);
  // Failures are told apart in order: an error in err is passed on as it stands, then an
  // unsuccessful protocol outcome is translated, and only then is the resolution asked for its
  // object or its reason.
  if (Failed(err)) return false;
  if (outcome.pe != wex_PE_Success) return RaiseProtocolException(outcome.pe, err);
  return resolution.Conclude(parts, err);
}

}  // namespace

bool _wex_IIOP_ParseIIOPName(const char* text, ReferenceParts& parts, wex_Error* err) {
  wex_Class* context_type = _IIOP_DefineNamingContextType(err);
  if (!context_type) return false;
  const std::optional<IiopUrl> url = SplitUrl(text, "iiopname://");
  if (!url) return Raise(err, kInvObjref, inv_objref_minor::kBadUrl);
  // The trace and Format take C strings, so the addresses are copied into a terminated string.
  const String addresses(url->addresses);
  WEX_TRACE(kTraceIiop, "wex_IIOP_ResolveIIOPName:  addresses are <%s>, path is <%s>\n", addresses.c_str(),
            String(url->key_text).c_str());
  // The path is split before the service is contacted, so a malformed name fails without a remote
  // call.
  const std::optional<CosName> name = _IIOP_SplitNamePath(url->key_text, err);
  if (!name) return false;

  const String location = Format("iioploc://%s/NameService", addresses.c_str());
  const HeldObject service(wex_ObjectOfSBH(location.c_str(), context_type, err), context_type);
  return service && CosNamingResolve(service.get(), context_type, *name, parts, err);
}

}  // namespace wex
