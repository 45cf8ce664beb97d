// The first half of a client's call: starting it, and sending its request.

#include "core/calls/batcher.h"
#include "core/calls/routing.h"
#include "core/calls/shaping.h"
#include "core/objects/languages.h"
#include "core/types/class.h"

namespace wex {
namespace {

// A true server's own kernel answers the methods above this itself.
constexpr uint32_t kLastMediatedMethodId = 0xFF80;

bool MayStart(const wex_Call& call, const wex_Serializer* serializer, const wex_Pipeline* pipeline,
              wex_Error* err) {
  const wex_Server& server = *call.ca_server;
  if (serializer && serializer->server != &server) {
    return Raise(err, kBadParam, bad_param_minor::kSerializerServer);
  }
  if ((pipeline && !pipeline->live) || (serializer && !serializer->live)) {
    return Raise(err, kBadParam, bad_param_minor::kInvalid);
  }
  if (server.is_true) {
    if (call.ca_method->id <= kLastMediatedMethodId && server.true_language != call.ca_lang) return true;
    WEX_TRACE(kTraceCall,
              "wex_FullStartCall:  attempting mediated call on true instance in same compatibility domain "
              "\"%s\", kernel server \"%s\"\n",
              Printable(LanguageName(call.ca_lang)), server.id.get());
    return Raise(err, kBadParam, bad_param_minor::kKernelMethod);
  }
  if (server.closing) return Raise(err, kInvObjref, inv_objref_minor::kServerClosed);
  if (call.ca_method->asynchronous && !server.contact.creator->tcr_reliable) {
    return Raise(err, kBadParam, bad_param_minor::kAsyncUnreliable);
  }
  return true;
}

bool Start(wex_Call& call, wex_Serializer* serializer, wex_Pipeline* pipeline,
           wex_Connection** new_connection, wex_Error* err) {
  if (!MayStart(call, serializer, pipeline, err)) return false;
  StartUsing(call, serializer, pipeline);
  const Seized seized = SeizeConnection(call, err);
  if (seized.connection && JoinConnection(call, seized, new_connection, err)) return true;
  StopUsing(call);
  return false;
}

}  // namespace
}  // namespace wex

using namespace wex;

wex_Boolean wex_StartCall(wex_Call* call, wex_Server* server, wex_Class* intro_type, wex_Method* method,
                          wex_LanguageIndex language, wex_Passport* passport, wex_Connection** new_connection,
                          wex_Error* err) {
  return wex_FullStartCall(call, server, intro_type, method, language, passport, nullptr, nullptr,
                           new_connection, err);
}

wex_Boolean wex_FullStartCall(wex_Call* call, wex_Server* server, wex_Class* intro_type, wex_Method* method,
                              wex_LanguageIndex language, wex_Passport* passport, wex_Serializer* serializer,
                              wex_Pipeline* pipeline, wex_Connection** new_connection, wex_Error* err) {
  Succeed(err);
  *new_connection = nullptr;
  if (!server) return Raise(err, kBadParam, bad_param_minor::kInvalid);
  _wex_InitCall(*call, nullptr, server, false);
  call->ca_intro_type = intro_type;
  call->ca_method = method;
  call->ca_lang = language;
  call->ca_caller = passport;

  const ServerLock lock(server);
  if (!Start(*call, serializer, pipeline, new_connection, err)) {
    WEX_TRACE(kTraceCall, "%-20.20s(to %s, %s.%s, pl=%p, si=%p) raises err %s (from %s ln %d).\n",
              "wex_StartCall", server->id.get(), intro_type->name, method->name, pipeline, serializer,
              ErrorName(err), err->file, err->line);
    return false;
  }
  WEX_TRACE_OUTGOING(kTraceCall, "wex_StartCall", *call, ", %s.%s, pl=%p, si=%p).\n", intro_type->name,
                     method->name, pipeline, serializer);
  return true;
}

wex_Boolean wex_StartRequest(wex_Call* call, uint32_t argument_size, wex_Error* err) {
  if (!HoldsIo(*call, err)) return false;
  const bool started = ProtocolOf(call).pr_start_request(call, argument_size, err);
  WEX_TRACE_OUTGOING(kTraceCall, "wex_StartRequest", *call, ", argSize %u) => %s\n", argument_size,
                     ErrorName(err));
  if (started) call->ca_flags.message = wex_message_writing;
  return started;
}

wex_Boolean wex_FinishRequest(wex_Call* call, wex_Error* err) {
  return wex_FullFinishRequest(call, nullptr, err);
}

wex_Boolean wex_FullFinishRequest(wex_Call* call, wex_Batcher* batcher, wex_Error* err) {
  if (!HoldsIo(*call, err)) return false;
  call->ca_flags.message = wex_message_none;
  call->ca_flags.pending = true;
  Connection::Of(*call).request_outstanding = true;
  const Batching batching(batcher);
  WEX_TRACE_OUTGOING(kTraceCall, "wex_FinishRequest", *call, ", %s)\n", batching.Describe().c_str());
  return ProtocolOf(call).pr_finish_request(call, &call->ca_msg, batching.push_now(), err) &&
         batching._wex_ScheduleBatchPush(*call, err);
}
