/*
 * Asks a surrogate's server whether an object exists and which types it has, and answers the same
 * questions for objects that live here. The asking side goes through CallKernelMethod with a
 * CallBody that collects the results. The answering side hands a RootRequest to ServeRootRequest,
 * which runs its steps in order. Results computed in Perform stay in the request, since sizing and
 * writing the reply both need them.
 */
#include "core/objects/root_methods.h"

#include <wex/marshal.h>

#include "core/calls/kernel_call.h"
#include "core/objects/object.h"
#include "core/objects/root_stub.h"
#include "core/types/ancestry.h"
#include "runtime/trace.h"

namespace wex {
namespace {

// Bounds the type texts in both directions, reading and writing.
constexpr uint32_t kTypeTextLimit = 0xFFFF;

// Gives null if the read fails, so callers can test the pointer instead of the error.
OwnedString ReadTypeText(wex_Call* call, wex_Error* err) {
  char* text = nullptr;
  uint32_t length = 0;
  wex_InputString(call, &text, &length, kTypeTextLimit, err);
  return OwnedString(Ok(err) ? text : nullptr);
}

struct GetTypesCall : CallBody {
  void ReadResults(wex_Call* call, wex_Error* err) override { ancestry = ReadTypeText(call, err); }

  OwnedString ancestry;
};

// Answers with the text that _wex_ClassToString makes of the target's type. The text is built
// once, so that the size announced and the bytes written agree.
class GetTypesRequest : public RootRequest {
  bool Perform(wex_Object& target) override {
    ancestry_ = _wex_ClassToString(target.type);
    return true;
  }
  uint32_t SizeResults(wex_Call* call, wex_Error* err) override {
    return wex_SizeOfString(call, ancestry_.c_str(), ancestry_.size(), kTypeTextLimit, err);
  }
  void WriteResults(wex_Call* call, wex_Error* err) override {
    wex_OutputString(call, ancestry_.c_str(), ancestry_.size(), kTypeTextLimit, err);
  }

  String ancestry_;
};

// Tells whether the target's type is the named type or descends from it, as wex_IsSubObjectType
// judges. An ID that no class here has is an answer of false, not an error.
class IsARequest : public RootRequest {
  void ReadArguments(wex_Call* call, wex_Error* err) override { type_id_ = ReadTypeText(call, err); }
  bool Perform(wex_Object& target) override {
    // Without a type ID there is no question to answer, and the false makes the stub reply with
    // garbage arguments.
    if (!type_id_) return false;
    const wex_Class* type = wex_FindClassFromID(type_id_.get());
    answer_ = type && wex_IsSubObjectType(target.type, type);
    return true;
  }
  uint32_t SizeResults(wex_Call* call, wex_Error* err) override {
    return wex_SizeOfBoolean(call, answer_, err);
  }
  void WriteResults(wex_Call* call, wex_Error* err) override { wex_OutputBoolean(call, answer_, err); }

  OwnedString type_id_;
  bool answer_ = false;
};

// Null when the server does not tell.
OwnedString FetchAncestry(wex_Object* surrogate, wex_Error* unreachable) {
  GetTypesCall body;
  LocalError err;
  if (CallKernelMethod(surrogate, wex_rootClass, MethodOf(RootMethod::kGetTypes), body, &err).returned()) {
    return std::move(body.ancestry);
  }
  // A call can fail to return without leaving an error, and the trace and PassOnUnreachable below
  // need one to work with.
  if (Ok(&err)) Raise(&err, kInternal, internal_minor::kUnexpected);
  WEX_TRACE(kTraceObject, "_wex_FindClassViaRPC:  no types.  WEXGetTypes call raised %s from %s:%d\n",
            ErrorName(&err), err.file, err.line);
  PassOnUnreachable(err, unreachable);
  return nullptr;
}

// Every failure comes out as false: the error stays in the local `err`, and only the trace tells a
// call that never started from one that ended badly.
bool PingSurrogate(wex_Object* surrogate, wex_Connection** new_connection, const wex_FineTime* deadline) {
  CallBody body;
  LocalError err;
  const CallOutcome outcome = CallKernelMethod(surrogate, wex_rootClass, MethodOf(RootMethod::kPing), body,
                                               &err, new_connection, deadline);
  if (outcome.started) {
    WEX_TRACE(kTraceObject, "wex_PingObject:  returns %u and %u => %s.\n", outcome.pe,
              outcome.exception_index, outcome.returned() ? "Good object" : "Bad object");
  } else {
    WEX_TRACE(kTraceObject, "wex_PingObject:  wex_StartCall failed.\n");
  }
  return outcome.returned();
}

}  // namespace

// A null result covers a singleton type, a failed call and a type text in which no class is
// recognised. For a singleton `err` is left untouched, as no call is made.
wex_Class* _wex_FindClassViaRPC(wex_Object* surrogate, wex_Error* err) {
  if (surrogate->type->singleton) {
    WEX_TRACE(kTraceObject,
              "_wex_FindClassViaRPC:  pclass %s is singleton, not attempting GetTypes RPC call.\n",
              surrogate->type->name);
    return nullptr;
  }
  WEX_ASSERT(!surrogate->server->is_true, "_wex_FindClassViaRPC: called on true object");
  WEX_TRACE(kTraceObject, "_wex_FindClassViaRPC:  object %p...\n", surrogate);
  wex_Class* type = nullptr;
  if (const OwnedString ancestry = FetchAncestry(surrogate, err)) {
    WEX_TRACE(kTraceObject, "_wex_FindClassViaRPC:  typestring is <%s>...\n", ancestry.get());
    type = _wex_StringToClass(ancestry.get());
  }
  WEX_TRACE(kTraceObject, "_wex_FindClassViaRPC:  class is \"%s\".\n", type ? type->name : "*unknown*");
  return type;
}

// A surrogate is asked over the wire, before any lock is taken here. A true object exists as long
// as its slot for the server's own language is filled, which is read under the server's mutex.
bool Ping(wex_Object* object, wex_Connection** new_connection, const wex_FineTime* deadline) {
  if (object->type->singleton) return false;
  const wex_Server& server = *object->server;
  if (!server.is_true) return PingSurrogate(object, new_connection, deadline);
  const Lock lock(server.mutex.get());
  return object->language_objects[server.true_language] != nullptr;
}

// The plain RootRequest reads no arguments and writes no results; that a normal reply arrives is
// the whole answer.
void _wex_TruePing(wex_Call* call) { ServeRootRequest(call, RootRequest()); }
void _wex_TrueGetTypes(wex_Call* call) { ServeRootRequest(call, GetTypesRequest()); }
void _wex_TrueIsA(wex_Call* call) { ServeRootRequest(call, IsARequest()); }

}  // namespace wex

wex_Boolean wex_PingObject(wex_Object* object, wex_Connection** new_connection) {
  // Cleared first, because a singleton or a true object is answered without touching it.
  if (new_connection) *new_connection = nullptr;
  return wex::Ping(object, new_connection);
}
