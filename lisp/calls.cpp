// The steps of a call whose results a host cannot take as the kernel gives them.
#include <cstdio>

#include "blocks.h"
#include "marshal.h"
#include "types.h"

using namespace wex::lisp;

wex_Call* wexlisp_CreateCallStruct(wex_Error* err) {
  Owned<wex_Call> call = Allocate<wex_Call>(1, err);
  // Allocate hands over raw memory, so the record is cleared before the host sees it.
  if (call) *call = {};
  return call.release();
}

wex_ProtocolException wexlisp_GetReply(wex_Call* call, uint32_t* exception_index, wex_Boolean* retry,
                                       wex_Connection** new_connection, wex_Error* err) {
  const wex_ProtocolException result = wex_GetReply(call, exception_index, new_connection, err);
  *retry = err->type == wex_ET_transient && err->u.minor == kTransientRetry;
  // Wipes the type and minor code that `*retry` was worked out from, so it has to come after that
  // test. The result of wex_GetReply is returned unchanged.
  if (*retry) Succeed(err);
  return result;
}

wex_ReceiveResult wexlisp_ReceiveRequest(wex_Call* call, wex_Boolean* initialised, wex_Connection* connection,
                                         wex_Class** intro_type, const char** method_name,
                                         const char** type_name, uint32_t* serial, wex_Error* err) {
  wex_Method* method = nullptr;
  const wex_ReceiveResult result =
      wex_ReceiveRequest(call, initialised, connection, intro_type, &method, serial, err);
  // Both conditions matter: without a request to serve, `method` may still be null and
  // `*intro_type` may not have been set, so neither is looked into for a name.
  const bool received = Ok(err) && result == wex_receive_request;
  *method_name = received ? wex_NameOfMethod(method) : nullptr;
  *type_name = received ? FactsOf(*intro_type).name : nullptr;
  return result;
}

wex_Connection* wexlisp_HandleNewConnection(wex_Port* port) {
  // There is no error record in the signature, so an error ends here and is freed with this one.
  LocalError err;
  wex_Boolean closed = false;
  wex_Connection* connection = wex_HandleNewConnection(port, &closed, &err);
  // A connection is handed on when there was no error and `closed` stayed false; any other outcome
  // looks the same to the host.
  return Ok(&err) && !closed ? connection : nullptr;
}

wex_Object* wexlisp_InputObjectID(wex_Call* call, wex_Class** type, wex_Class* static_type,
                                  wex_Boolean discriminant, wex_Error* err) {
  // Looked up before reading, as the singleton test and both failure messages use it.
  const ClassFacts facts = FactsOf(static_type);
  // The discriminant of a singleton type is taken from the call itself. A singleton passed as an
  // ordinary argument still goes through wex_InputObjectID.
  wex_Object* object = discriminant && facts.singleton
                           ? wex_GetCallSingleton(call, err)
                           : Input(wex_InputObjectID, call, err, discriminant, static_type);
  if (object) {
    *type = wex_ClassOfObject(object);
  } else if (discriminant) {
    std::fprintf(
        stderr,
        "wex-lisp-skin:wexlisp_InputObjectID:  ******** Couldn't input discriminator of type %s (%s)\n",
        facts.name, facts.id);
  } else {
    std::fprintf(stderr,
                 "wex-lisp-skin:wexlisp_InputObjectID:  ******** Couldn't input object with pclass %s (%s)\n",
                 facts.name, facts.id);
  }
  return object;
}

const char* wexlisp_GetLispRuntimeVersion() { return wex_GetWEXVersion(); }
// Returns a copy rather than the literal because the host frees this text, unlike the version
// above.
char* wexlisp_GetAuthenticationAsString() { return wexlisp_Strdup(""); }
