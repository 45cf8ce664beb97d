// The entry points on an existing context, each forwarded to the mechanism that owns it.
#include <utility>

#include "allocation.h"
#include "debug.h"
#include "entry.h"
#include "handles.h"
#include "status.h"

namespace wex::sec {
namespace {

// Picks the function out of the mechanism's table by a member pointer and passes the mechanism's
// own object in place of the handle. With the get_mic slot this becomes
// context->mech->get_mic(minor, context->object, qop, message, token). A null context gives
// GSS_S_NO_CONTEXT without calling anything. The arguments must come in the order of the slot's
// parameters.
template <class Slot, class... Args>
OM_uint32 Forward(Slot GssMechanismOps::*slot, OM_uint32* minor, gss_ctx_id_t context, Args... args) {
  return context ? (context->mech->*slot)(minor, context->object, args...) : GSS_S_NO_CONTEXT;
}

// Version 1 has qualities of protection as int, which may alias the unsigned type of the same size.
gss_qop_t* AsQop(int* qop_state) { return reinterpret_cast<gss_qop_t*>(qop_state); }

}  // namespace
}  // namespace wex::sec

using namespace wex::sec;

OM_uint32 gss_delete_sec_context(OM_uint32* minor, gss_ctx_id_t* context, gss_buffer_t output_token) {
  // A missing required pointer ends the call here, before anything is logged and before the
  // context is touched. The other entry points that make this check keep the same order.
  if (const OM_uint32 missing = MissingPointer({}, {context})) return missing;
  Enter(minor, output_token);
  _wexgss_Debug(kDebugCall, "gss_delete_sec_context() called.\n");
  // The caller's variable becomes null first and stays null even if the mechanism then fails, so
  // deleting again through it gives GSS_S_NO_CONTEXT. The handle is freed when the function
  // returns, after the mechanism has used the address of its object.
  const Owned<GssContextHandle> handle(std::exchange(*context, nullptr));
  return LogResult(
      kDebugCall, "gss_delete_sec_context() returning:",
      handle ? handle->mech->delete_sec_context(minor, &handle->object, output_token) : GSS_S_NO_CONTEXT);
}

OM_uint32 gss_process_context_token(OM_uint32* minor, gss_ctx_id_t context, gss_const_buffer_t token) {
  if (const OM_uint32 missing = MissingPointer({token})) return missing;
  Enter(minor);
  _wexgss_Debug(kDebugCall, "gss_process_context_token() called.\n");
  // A null context is refused by Forward and not by the pointer check, so such a call is still
  // logged, with GSS_S_NO_CONTEXT as its result.
  const OM_uint32 major = Forward(&GssMechanismOps::process_context_token, minor, context, token);
  _wexgss_Debug(kDebugCall, "gss_process_context_token(): returning %u (%s) \n", major,
                _wexgss_StatusText(major));
  return major;
}

OM_uint32 gss_context_time(OM_uint32* minor, gss_ctx_id_t context, OM_uint32* time_rec) {
  if (const OM_uint32 missing = MissingPointer({}, {time_rec})) return missing;
  Enter(minor, time_rec);
  _wexgss_Debug(kDebugCall, "gss_context_time() called.\n");
  const OM_uint32 major = Forward(&GssMechanismOps::context_time, minor, context, time_rec);
  return LogResult(kDebugCall, "gss_context_time() returning:", major);
}

OM_uint32 gss_inquire_context(OM_uint32* minor, gss_ctx_id_t context, gss_name_t* source, gss_name_t* target,
                              OM_uint32* lifetime, gss_OID* mech_type, OM_uint32* flags,
                              int* locally_initiated, int* open) {
  Enter(minor, source, target, lifetime, mech_type, flags, locally_initiated, open);
  _wexgss_Debug(kDebugCall, "gss_inquire_context() called\n");
  // The handle already tells the mechanism type, and the slot has no parameter for it. It is
  // stored before the forward, so it is reported even when the mechanism goes on to fail.
  if (context) Store(mech_type, context->mech->oid);
  const OM_uint32 major = Forward(&GssMechanismOps::inquire_context, minor, context, source, target, lifetime,
                                  flags, locally_initiated, open);
  return LogFailure("gss_inquire_cred() returning", major);
}

OM_uint32 gss_get_mic(OM_uint32* minor, gss_ctx_id_t context, gss_qop_t qop, gss_const_buffer_t message,
                      gss_buffer_t token) {
  if (const OM_uint32 missing = MissingPointer({message}, {token})) return missing;
  Enter(minor, token);
  _wexgss_Debug(kDebugCall, "gss_get_mic() called\n");
  const OM_uint32 major = Forward(&GssMechanismOps::get_mic, minor, context, qop, message, token);
  return LogResult(kDebugCall, "gss_get_mic() returning:", major);
}

OM_uint32 gss_verify_mic(OM_uint32* minor, gss_ctx_id_t context, gss_const_buffer_t message,
                         gss_const_buffer_t token, gss_qop_t* qop_state) {
  if (const OM_uint32 missing = MissingPointer({message, token})) return missing;
  Enter(minor, qop_state);
  _wexgss_Debug(kDebugCall, "gss_verify_mic() called\n");
  const OM_uint32 major = Forward(&GssMechanismOps::verify_mic, minor, context, message, token, qop_state);
  return LogResult(kDebugCall, "gss_verify_mic() returning:", major);
}

OM_uint32 gss_wrap(OM_uint32* minor, gss_ctx_id_t context, int conf_req, gss_qop_t qop,
                   gss_const_buffer_t input, int* conf_state, gss_buffer_t output) {
  if (const OM_uint32 missing = MissingPointer({input}, {output})) return missing;
  Enter(minor, conf_state, output);
  _wexgss_Debug(kDebugCall, "gss_wrap() called\n");
  // With the PACKET category on, this writes the message as it is before wrapping to the debug
  // stream, up to the limit of a dump.
  LogBuffer(kDebugPacket, "gss_wrap() input buffer:", input);
  const OM_uint32 major =
      Forward(&GssMechanismOps::wrap, minor, context, conf_req, qop, input, conf_state, output);
  // Runs after a failure too, so the descriptor must hold a valid length and pointer by then,
  // whatever the mechanism answered. The pointer check above rules out a null descriptor.
  LogBuffer(kDebugPacket, "gss_wrap() output buffer:", output);
  return LogResult(kDebugCall, "gss_wrap() returning:", major);
}

OM_uint32 gss_unwrap(OM_uint32* minor, gss_ctx_id_t context, gss_const_buffer_t input, gss_buffer_t output,
                     int* conf_state, gss_qop_t* qop_state) {
  if (const OM_uint32 missing = MissingPointer({input}, {output})) return missing;
  Enter(minor, output, conf_state, qop_state);
  _wexgss_Debug(kDebugCall, "gss_unwrap() called\n");
  LogBuffer(kDebugPacket, "gss_unwrap() input buffer:", input);
  // The output comes before conf_state here, while gss_wrap has them the other way round. Both
  // keep the order of their own parameters.
  const OM_uint32 major =
      Forward(&GssMechanismOps::unwrap, minor, context, input, output, conf_state, qop_state);
  LogBuffer(kDebugPacket, "gss_unwrap() output buffer:", output);
  return LogResult(kDebugCall, "gss_unwrap() returning:", major);
}

OM_uint32 gss_wrap_size_limit(OM_uint32* minor, gss_ctx_id_t context, int conf_req, gss_qop_t qop,
                              OM_uint32 output_size, OM_uint32* max_input) {
  if (const OM_uint32 missing = MissingPointer({}, {max_input})) return missing;
  Enter(minor, max_input);
  _wexgss_Debug(kDebugCall, "gss_wrap_size_limit() called\n");
  const OM_uint32 major =
      Forward(&GssMechanismOps::wrap_size_limit, minor, context, conf_req, qop, output_size, max_input);
  // Logs nothing on success, unlike LogResult, so a successful call leaves just its opening line
  // in the log.
  return LogFailure("gss_wrap_size_limit() returning", major);
}

// The version 1 calls from here on add no checks of their own. Pointer checks and logging happen
// in the newer call, so the log shows gss_get_mic() for a gss_sign(). The quality of protection is
// converted by value, and a negative one arrives as a large unsigned number.
OM_uint32 gss_sign(OM_uint32* minor, gss_ctx_id_t context, int qop, gss_const_buffer_t message,
                   gss_buffer_t token) {
  return gss_get_mic(minor, context, qop, message, token);
}

OM_uint32 gss_verify(OM_uint32* minor, gss_ctx_id_t context, gss_const_buffer_t message,
                     gss_const_buffer_t token, int* qop_state) {
  // Here the quality is written through a pointer, so it is the pointer that is converted. A null
  // one stays null.
  return gss_verify_mic(minor, context, message, token, AsQop(qop_state));
}

OM_uint32 gss_seal(OM_uint32* minor, gss_ctx_id_t context, int conf_req, int qop, gss_const_buffer_t input,
                   int* conf_state, gss_buffer_t output) {
  return gss_wrap(minor, context, conf_req, qop, input, conf_state, output);
}

OM_uint32 gss_unseal(OM_uint32* minor, gss_ctx_id_t context, gss_const_buffer_t input, gss_buffer_t output,
                     int* conf_state, int* qop_state) {
  return gss_unwrap(minor, context, input, output, conf_state, AsQop(qop_state));
}
