// Establishing a context. The first token tells the acceptor which mechanism to use: it opens with one byte
// of length and the mechanism's OID, which the mechanism itself never sees.
#include <utility>

#include "buffer.h"
#include "debug.h"
#include "entry.h"
#include "handles.h"

namespace wex::sec {
namespace {

// Carries tokens between callers and mechanisms while a context is set up, one round per call. On
// both sides a null *context marks the first round, and only that round's token has the prefix:
// the initiator adds it after the mechanism has run, the acceptor removes it before and picks the
// mechanism by it. Both sides then go through RunRound, which alone decides when a new handle
// reaches the caller.
constexpr uint32_t kDebugToken = kDebugPacket | kDebugInit;

// Replaces the mechanism's token by one with the prefix; on failure, by nothing.
OM_uint32 _wexgss_InsertMechanismOID(gss_const_OID oid, gss_buffer_t token) {
  // Emptying *token first means a failed join cannot leave the unprefixed token there. `bare`
  // keeps the mechanism's block alive until its bytes have been copied. With a 9-byte OID, a
  // 20-byte token grows to 1 + 9 + 20 = 30 bytes.
  gss_buffer_desc bare = std::exchange(*token, {});
  const auto length = static_cast<char>(oid->length);
  const OM_uint32 major = Concatenate({{&length, 1}, BytesOf(oid), BytesOf(&bare)}, token);
  gss_release_buffer(nullptr, &bare);
  return major;
}

// Points `oid` into the caller's block, and `token` at a new copy of what follows the prefix.
OM_uint32 _wexgss_StripMechanismOID(gss_buffer_t token, gss_OID_desc& oid) {
  // This view and `oid` keep pointing at the old block after Concatenate has redirected the
  // descriptor. That block is not freed here, so the OID can still be looked up afterwards.
  const std::string_view bytes = BytesOf(token);
  if (bytes.empty()) return GSS_S_DEFECTIVE_TOKEN;
  // Going through uint8_t keeps lengths from 128 up positive where char is signed; otherwise 0x80
  // would become a huge OM_uint32.
  oid = {static_cast<uint8_t>(bytes.front()), static_cast<char*>(token->value) + 1};
  const size_t prefix_length = 1 + size_t{oid.length};
  // A first byte of 9 calls for a prefix of 10 bytes: a token of 9 bytes is defective, while one
  // of exactly 10 passes and leaves an empty rest for the mechanism.
  if (bytes.size() < prefix_length) return GSS_S_DEFECTIVE_TOKEN;
  return Concatenate({bytes.substr(prefix_length)}, token);
}

// Finds the mechanism that a first token names, and takes the prefix off.
OM_uint32 SelectMechanism(gss_buffer_t token, const GssMechanismOps*& mech) {
  gss_OID_desc oid{};
  const OM_uint32 major = _wexgss_StripMechanismOID(token, oid);
  if (major == GSS_S_DEFECTIVE_TOKEN) {
    _wexgss_Debug(kDebugFailedCall, "gss_accept_sec_context() returning GSS_S_DEFECTIVE_TOKEN\n");
  }
  // Also catches a failed copy of the rest, which is not a defect of the token and so gets no
  // message above.
  if (GSS_ERROR(major)) return major;

  LogBuffer(kDebugToken, "gss_accept_sec_context(): input token (no OID):", token);
  mech = _wexgss_FindScheme(&oid);
  if (mech) return GSS_S_COMPLETE;
  _wexgss_Debug(kDebugFailedCall, "gss_accept_sec_context() returning GSS_S_BAD_MECH\n");
  return GSS_S_BAD_MECH;
}

// Runs one round of `mech` on the caller's context. A new context gets a handle only if its round succeeds.
template <class Round>
OM_uint32 RunRound(const GssMechanismOps* mech, gss_ctx_id_t* context, Round round) {
  // A continued context lends its stored object to the round, and its handle stays in place even
  // if the round fails.
  if (*context) return round(&(*context)->object);
  Owned<GssContextHandle> handle = New<GssContextHandle>(mech);
  if (!handle) return GSS_S_FAILURE;
  // The handle stays private during the round. A failing round must not leave an object in it,
  // since only the handle is dropped here.
  const OM_uint32 major = round(&handle->object);
  // GSS_ERROR ignores the supplementary bits, so GSS_S_CONTINUE_NEEDED counts as success and the
  // caller gets the handle for the next round.
  if (!GSS_ERROR(major)) *context = handle.release();
  return major;
}

// Makes a new context's token ready to send, or else deletes the context.
bool PrefixFirstToken(gss_ctx_id_t* context, gss_buffer_t token) {
  // Without its prefix the token would be useless to an acceptor. Deleting the context puts
  // *context back to none, as it was before the call.
  if (GSS_ERROR(_wexgss_InsertMechanismOID((*context)->mech->oid, token))) {
    gss_delete_sec_context(nullptr, context, nullptr);
    return false;
  }
  LogBuffer(kDebugCall | kDebugPacket, "gss_init_sec_context() output token (OID inserted):", token);
  return true;
}

void LogInitiatorInput(gss_const_buffer_t token) {
  if (BytesOf(token).empty()) {
    _wexgss_Debug(kDebugToken, "gss_init_sec_context(): empty input token.\n");
  } else {
    LogBuffer(kDebugToken, "gss_init_sec_context() input_token:", token);
  }
}

// No credential becomes a null object, which leaves the choice of identity to the mechanism.
const MechCredential* ObjectOf(gss_cred_id_t cred) { return cred ? cred->object : nullptr; }

}  // namespace
}  // namespace wex::sec

using namespace wex::sec;

OM_uint32 gss_init_sec_context(OM_uint32* minor, gss_cred_id_t cred, gss_ctx_id_t* context, gss_name_t target,
                               gss_const_OID mech_type, OM_uint32 req_flags, OM_uint32 time_req,
                               gss_channel_bindings_t bindings, gss_const_buffer_t input_token,
                               gss_OID* actual_mech, gss_buffer_t output_token, OM_uint32* ret_flags,
                               OM_uint32* time_rec) {
  // Must come before Enter, which already writes through output_token. A null input_token is no
  // error here, as an initiator starts without one.
  if (const OM_uint32 missing = MissingPointer({}, {context, output_token})) return missing;
  Enter(minor, actual_mech, output_token, ret_flags, time_rec);
  _wexgss_Debug(kDebugCall | kDebugInit, "gss_init_sec_context() called\n");
  const GssMechanismOps* mech = _wexgss_FindScheme(mech_type);
  if (!mech) {
    _wexgss_Debug(kDebugFailedCall, "gss_init_sec_context() returning: GSS_S_BAD_MECH\n");
    return GSS_S_BAD_MECH;
  }
  Store(actual_mech, mech->oid);
  // A credential's object makes sense only to the mechanism that made it, so a mismatch stops
  // here, before the object is handed over.
  if (cred && cred->mech != mech) {
    _wexgss_Debug(kDebugFailedCall, "gss_init_sec_context() returning: GSS_S_DEFECTIVE_CREDENTIAL\n");
    return GSS_S_DEFECTIVE_CREDENTIAL;
  }

  LogInitiatorInput(input_token);
  // Has to be read before RunRound, which fills *context when a first round succeeds.
  const bool first_round = !*context;
  OM_uint32 major = RunRound(mech, context, [&](MechContext** object) {
    return mech->init_sec_context(minor, ObjectOf(cred), object, target, req_flags, time_req, bindings,
                                  input_token, output_token, ret_flags, time_rec);
  });
  LogBuffer(kDebugToken, "gss_init_sec_context() output_token (no OID):", output_token);
  // Later tokens go out bare, matching the acceptor, which strips a prefix only while it has no
  // context.
  if (first_round && !GSS_ERROR(major) && !PrefixFirstToken(context, output_token)) major = GSS_S_FAILURE;
  return LogResult(kDebugFailedCall, "gss_init_sec_context() returning:", major);
}

OM_uint32 gss_accept_sec_context(OM_uint32* minor, gss_ctx_id_t* context, gss_cred_id_t cred,
                                 gss_buffer_t input_token, gss_channel_bindings_t bindings,
                                 gss_name_t* source, gss_OID* mech_type, gss_buffer_t output_token,
                                 OM_uint32* ret_flags, OM_uint32* time_rec, gss_cred_id_t* delegated_cred) {
  if (const OM_uint32 missing = MissingPointer({input_token}, {context, output_token})) return missing;
  // `context` is left out of the clearing on purpose: its old value tells a first round from a
  // later one.
  Enter(minor, source, mech_type, output_token, ret_flags, time_rec, delegated_cred);
  _wexgss_Debug(kDebugCall, "gss_accept_sec_context() called\n");
  LogBuffer(kDebugToken, "gss_accept_sec_context(): input token:", input_token);
  const GssMechanismOps* mech = *context ? (*context)->mech : nullptr;
  // Only a first token names its mechanism; later rounds take it from the handle. From here on
  // input_token describes the rest without the prefix, and keeps doing so if the round fails.
  if (!mech) {
    if (const OM_uint32 major = SelectMechanism(input_token, mech); GSS_ERROR(major)) return major;
  }
  Store(mech_type, mech->oid);

  const OM_uint32 major = RunRound(mech, context, [&](MechContext** object) {
    MechCredential* delegated = nullptr;  // Delegation is not passed on to callers.
    return mech->accept_sec_context(minor, object, ObjectOf(cred), input_token, bindings, source,
                                    output_token, ret_flags, time_rec, &delegated);
  });
  LogBuffer(kDebugToken, "gss_accept_sec_context(): output token:", output_token);
  // A failure is printed when either ERROR or CALL is on, a success only under CALL.
  return LogResult(GSS_ERROR(major) ? kDebugFailedCall : kDebugCall,
                   "gss_accept_sec_context() returning:", major);
}
