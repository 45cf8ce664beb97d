#include "names/client_stub.h"

#include "names/values.h"
#include "names/wexc32/outgoing_call.h"

namespace wex::names {
namespace {

CORBA_Environment GetException(c32::Decoder& in, wex_Exception exception, const c32::Server& server) {
  const CosNamingTypes& types = Types();
  if (exception == types.not_found) return _CosNaming_NamingContext_NotFound__Input(in);
  if (exception == types.cannot_proceed) return _CosNaming_NamingContext_CannotProceed__Input(in, server);
  if (exception == types.invalid_name) return InvalidName{};
  return AlreadyBound{};
}

}  // namespace

CORBA_Environment PassOn(const c32::Object& context, const NameRequest& request, const c32::Server& server) {
  const auto put_arguments = [&](c32::Encoder& out) {
    _CosNaming_Name__Output(out, request.name);
    if (TakesObject(request.method)) out._WEX_C_OutputObject(request.object);
  };
  CORBA_Environment outcome;
  const auto get_answer = [&](c32::Decoder& in, wex_Exception exception) {
    if (exception) {
      outcome = GetException(in, exception, server);
    } else if (request.method == ContextMethod::resolve) {
      outcome = in._WEX_C_InputObject(server);
    }
  };
  const wex_ProtocolException ending = c32::CallElsewhere(
      context, Types().naming_context, static_cast<uint32_t>(request.method), put_arguments, get_answer);
  if (ending != wex_PE_Success) return SystemException{ending};
  return outcome;
}

}  // namespace wex::names
