/*
 * Carries object references through a call. The discriminant normally travels in the head of the
 * request, while other objects go as counted text among the arguments. The call's state selects
 * the form, and writing the discriminant moves the state on so that the arguments or a record can
 * follow. On the receiving side TakeDiscriminantText steps through the server id and the handle,
 * after which the object is looked up in the connection's server.
 */
#include "web/http/object_values.h"

#include "core/objects/object.h"
#include "runtime/trace.h"
#include "web/http/line_values.h"
#include "web/http/resource_records.h"
#include "web/http/sizing.h"
#include "web/http/syntax.h"
#include "web/http/url.h"

namespace wex::http {
namespace {

constexpr std::string_view kNil = "NIL_OBJ";
constexpr uint32_t kLongestHandle = UINT16_MAX;

// Leaves the object's server.
Target TakeTarget(wex_Call* call, wex_Object* object, ServerLock /*entered*/) {
  // The redirection is taken out of the call's data, so it directs one request and no later one.
  if (std::optional<Target> moved = std::exchange(DataOf(call).redirection, std::nullopt))
    return std::move(*moved);
  return {object->instance_handle.get(), call->ca_server->id.get()};
}

// Whether the server will read this very handle off the request line.
bool SurvivesRequestLine(std::string_view handle) {
  // PathOf cuts a handle at a parameter mark and reduces an absolute URI to its path, so either
  // would reach the server as a different handle.
  return IsToken(handle) && !ContainsAny(handle, kParameterMarks) && !IsAbsoluteUri(handle);
}

bool AddressKernelCall(wex_Call* call, const Target& target, wex_Error* err) {
  if (!SurvivesRequestLine(target.instance_handle) || !FitsInLine(target.server_id))
    return Raise(err, kBadParam, bad_param_minor::kNoObject);
  // The version completes the request line that the handle is part of, so it has to come before
  // the headers; the body buffer is opened last.
  return Write(call->ca_transport, {target.instance_handle}, err) && WriteRequestVersion(call, err) &&
         WriteHost(call, err) &&
         Write(call->ca_transport, {kServerIdHeader, ": ", target.server_id, kLineEnd}, err) &&
         OpenBodyBuffer(call, err);
}

// A proxy needs the whole URL. Empty when there is none: a handle that is no path would run on into the host.
String UrlForProxy(const wex_Connection& connection, const Target& target) {
  if (!target.location.empty()) return target.location;
  const String origin = OriginOfContact(connection.pinfo, connection.tinfo);
  if (origin.empty() || !target.instance_handle.starts_with('/')) return {};
  return "http://" + origin + target.instance_handle;
}

bool AddressResourceCall(wex_Call* call, const Target& target, wex_Error* err) {
  const bool by_proxy = ProxyIsSet();
  const String uri =
      by_proxy ? UrlForProxy(*call->ca_connection, target) : target.instance_handle + target.parameters;
  if (by_proxy && uri.empty()) return Raise(err, kBadParam, bad_param_minor::kNoUrl);
  if (!IsToken(uri)) return Raise(err, kBadParam, bad_param_minor::kNoObject);
  DataOf(call).follows_location = !target.location.empty();
  // Unlike AddressKernelCall, this stops after the URI: neither the version nor a header is
  // written yet.
  return Write(call->ca_transport, {uri}, err);
}

void OutputDiscriminant(wex_Call* call, bool of_resource, const Target& target, wex_Error* err) {
  if (of_resource ? AddressResourceCall(call, target, err) : AddressKernelCall(call, target, err))
    _http_set_call_state(call, of_resource ? State::kResourceRequestRecord : State::kKernelWritingArguments);
}

// The server stays entered meanwhile, which does no harm: the value goes to memory.
void OutputReference(wex_Call* call, wex_Object* object, wex_Error* err) {
  if (const char* sbh = wex_SBHOfObject(object)) return WriteCounted(call, sbh, kLongestHandle, err);
  WEX_TRACE(kTraceHttp,
            call->ca_flags.incoming ? "_http_output_object_id:  can't form SBH for object %s/%s.\n"
                                    : "_http_output_object_id: can't form SBH for object %s/%s.\n",
            object->server->id.get(), object->instance_handle.get());
  Raise(err, kBadParam, bad_param_minor::kNoSbh);
}

// Any object but the discriminant.
void WriteReference(wex_Call* call, wex_Object* object, const wex_Class* static_type, wex_Error* err) {
  if (object) return OutputReference(call, object, err);
  // Without a static type there is nothing to say that nil is allowed, so a null object is then
  // refused.
  if (static_type && static_type->optional) return WriteCounted(call, kNil, kLongestHandle, err);
  Raise(err, kBadParam, bad_param_minor::kNoObject);
}

wex_Object* InputDiscriminant(wex_Call* call, wex_Class* static_type, wex_Error* err) {
  const std::optional<std::string_view> server_id = TakeDiscriminantText(call);
  // The second call is there for its change of state: it steps past the handle, which is read from
  // the head below, so that what follows the discriminant can be read.
  if (!server_id || !TakeDiscriminantText(call)) UnexpectedState(call);
  wex_Server* server = call->ca_connection->server;
  if (*server_id != server->id.get()) return Raise(err, kMarshal, marshal_minor::kWrongServer);
  return FindDiscriminant(server, DataOf(call).head.instance_handle.c_str(), static_type, err);
}

wex_Object* InputReference(wex_Call* call, wex_Class* static_type, wex_Error* err) {
  if (!ReadsLines(_http_get_call_state(call))) UnexpectedState(call);
  uint8_t* bytes = nullptr;
  uint32_t length = 0;
  ReadCounted(call, &bytes, &length, kLongestHandle, err);
  // Takes the bytes over before the error check, so they are freed on every return except where
  // the error receives them below.
  OwnedString text(reinterpret_cast<char*>(bytes));
  if (Failed(err)) return nullptr;
  if (text.get() != kNil) return wex_ObjectOfSBH(text.get(), static_type, err);
  if (!static_type->optional) {
    Raise(err, wex_ET_NoObjectForSBH);
    err->u.text = text.release();
  }
  return nullptr;
}

}  // namespace

void _http_output_object_id(wex_Call* call, wex_Object* object, wex_Boolean discriminant,
                            wex_Class* static_type, wex_Error* err) {
  ServerLock entered = object ? ServerLock(object->server, object->type, ServerLock::kEntered) : ServerLock();
  if (!call->ca_connection) return void(Raise(err, kCommFailure, comm_failure_minor::kConnectionLost));
  const State state = _http_get_call_state(call);
  if (state == State::kPlainWritingError) return void(Succeed(err));

  // Tested ahead of `discriminant`, so in these states even the discriminant is written as an
  // ordinary reference.
  if (WritesLines(state)) return WriteReference(call, object, static_type, err);
  if (state != State::kResourceTarget && (state != State::kKernelTarget || !discriminant))
    UnexpectedState(call);
  if (object && discriminant) {
    // Handing the lock over leaves the object's server before the target is written to the
    // transport.
    const Target target = TakeTarget(call, object, std::move(entered));
    return OutputDiscriminant(call, state == State::kResourceTarget, target, err);
  }
  Raise(err, kBadParam, bad_param_minor::kNoObject);
}

uint32_t _http_size_of_object_id(wex_Call* call, wex_Object* object, wex_Boolean discriminant,
                                 wex_Class* static_type, wex_Error* err) {
  // A discriminant counts as 0, since its place is the head of the request and not the sized
  // arguments.
  if (!discriminant) return Sized<WriteReference>::Of(call, object, static_type, err);
  Succeed(err);
  return 0;
}

void _http_input_object_id(wex_Call* call, wex_Object** object, wex_Boolean discriminant,
                           wex_Class* static_type, wex_Error* err) {
  // InputReference reads `static_type->optional`, so the type must not be null.
  if (!call->ca_connection || !static_type) return void(Raise(err, kBadParam, bad_param_minor::kInvalid));
  *object = discriminant ? InputDiscriminant(call, static_type, err) : InputReference(call, static_type, err);
}

std::optional<std::string_view> TakeDiscriminantText(wex_Call* call) {
  const MessageHead& head = DataOf(call).head;
  const auto give = [call](std::string_view text, State next) {
    _http_set_call_state(call, next);
    return text;
  };
  // A kernel's request goes from kServedServerId through kServedHandle to the arguments. A plain
  // one has no server id in its head, so the call's own server supplies it before the handle and
  // the record follow. In other states nothing is given and the state stays as it is.
  switch (_http_get_call_state(call)) {
    case State::kPlainServerId: return give(call->ca_server->id.get(), State::kPlainHandle);
    case State::kPlainHandle: return give(head.instance_handle, State::kPlainRequestRecord);
    case State::kServedServerId: return give(head.server_id, State::kServedHandle);
    case State::kServedHandle: return give(head.instance_handle, State::kServedReadingArguments);
    default: return std::nullopt;
  }
}

}  // namespace wex::http
