/*
 * Supplies printable names for a call's outcomes and its peer, and the public functions that read
 * or set single fields of a call record.
 */
#include "core/calls/call.h"

// Indexed by wex_ProtocolException, so the order must follow that enumeration, with "Not" last;
// NameOf checks its index against wex_PE_Not.
const char* const wex_PENames[] = {
    "Success", "NoSuchClassAtServer", "ClassVersionMismatch", "NoSuchMethodOnClass", "GarbageArguments",
    "Unknown", "LostConnection",      "RequestRejected",      "RequestTimeout",      "Not",
};

// The null entry marks the end for a reader that walks the list.
const char* const wex_CompletionNames[] = {"yes", "no", "maybe", nullptr};

namespace wex {

const char* NameOf(wex_ProtocolException pe) {
  return pe <= wex_PE_Not ? wex_PENames[pe] : "(invalid ProtoExn!)";
}

const char* NameOfScope(wex_RelocateScope scope) {
  if (scope == wex_relocate_call) return "call";
  return scope == wex_relocate_conn ? "conn" : "(invalid wex_RelocateScope)";
}

// An incoming connection gives its peer's information even if the call also has a server.
// Otherwise the server's id is used, or "*" when there is none.
const char* PeerOf(const wex_Call& call) {
  if (call.ca_connection && call.ca_connection->incoming()) return call.ca_connection->peer_info;
  return call.ca_server ? call.ca_server->id.get() : "*";
}

}  // namespace wex

wex_Class* wex_IntroTypeOfCall(const wex_Call* call) { return call ? call->ca_intro_type : nullptr; }

wex_Method* wex_MethodOfCall(const wex_Call* call) { return call ? call->ca_method : nullptr; }

wex_Connection* wex_ConnectionOfCall(const wex_Call* call) { return call ? call->ca_connection : nullptr; }

// Most calls of the protocols that size their messages are sized later, which the call's own flag tells.
wex_Boolean wex_CallNeedsSizing(const wex_Call* call) {
  return call && !call->ca_flags.sizes_later && call->ca_connection &&
         wex::ProtocolOf(call).pr_sizing_required;
}

// Unlike the readers above, this one needs a call that is not null.
wex_Passport* wex_CallerPassportOfCall(const wex_Call* call) { return call->ca_caller; }

// The call stores the pointer itself, so the change to `inherited` shows in the caller's passport
// too. A null passport clears the field.
void wex_SetCallerPassportOfCall(wex_Call* call, wex_Passport* passport) {
  // Whatever it inherited came from some other call's connection.
  if (passport && call->ca_flags.incoming) passport->inherited = 0;
  call->ca_caller = passport;
}
