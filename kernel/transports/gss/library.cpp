/*
 * Turns the library's major and minor status into the kernel's error record and into text for
 * traces. Check is the usual way in: it marks success, or traces the failure and hands it to
 * _gss_RaiseGSSError, which others call directly when no trace is wanted.
 */
#include "transports/gss/library.h"

#include "runtime/trace.h"

namespace wex::gss {
namespace {

// Matches the whole value, so GSS_S_FAILURE, and an error combined with supplementary bits, come
// out as wex_gss_failure.
wex_GSSStatusCode CodeOf(OM_uint32 major) {
  switch (major) {
    case GSS_S_BAD_BINDINGS: return wex_gss_bad_bindings;
    case GSS_S_BAD_MECH: return wex_gss_bad_mech;
    case GSS_S_BAD_NAME: return wex_gss_bad_name;
    case GSS_S_BAD_NAMETYPE: return wex_gss_bad_nametype;
    case GSS_S_BAD_STATUS: return wex_gss_bad_status;
    case GSS_S_BAD_SIG: return wex_gss_bad_sig;
    case GSS_S_CONTEXT_EXPIRED: return wex_gss_context_expired;
    case GSS_S_CREDENTIALS_EXPIRED: return wex_gss_credentials_expired;
    case GSS_S_DEFECTIVE_CREDENTIAL: return wex_gss_defective_credential;
    case GSS_S_DEFECTIVE_TOKEN: return wex_gss_defective_token;
    case GSS_S_NO_CONTEXT: return wex_gss_no_context;
    case GSS_S_NO_CRED: return wex_gss_no_cred;
    case GSS_S_BAD_QOP: return wex_gss_bad_qop;
    case GSS_S_UNAUTHORIZED: return wex_gss_unauthorized;
    case GSS_S_UNAVAILABLE: return wex_gss_unavailable;
    case GSS_S_CONTINUE_NEEDED: return wex_gss_continue_needed;
    case GSS_S_DUPLICATE_TOKEN: return wex_gss_duplicate_token;
    case GSS_S_OLD_TOKEN: return wex_gss_old_token;
    case GSS_S_UNSEQ_TOKEN: return wex_gss_unseq_token;
    case GSS_S_GAP_TOKEN: return wex_gss_gap_token;
    default: return wex_gss_failure;
  }
}

}  // namespace

String _gss_StatusString(OM_uint32 major) {
  OM_uint32 more_messages = 0;
  Buffer text;
  // Asks for the first message only, and only for the major status; Check prints the minor one as
  // a number.
  if (Invoke(gss_display_status, major, GSS_C_GSS_CODE, GSS_C_NO_OID, &more_messages, &text).failed()) {
    return "unknown GSS error";
  }
  // Cuts at a NUL if the library counted one in the length. Without one, find gives npos and the
  // whole text is kept.
  return String(text.text().substr(0, text.text().find('\0')));
}

Failure _gss_RaiseGSSError(Status status, wex_Error* err, Where where) {
  Raise(err, kGssSecurity, 0, where);
  err->u.gss_security = {CodeOf(status.major), status.minor};
  // Converts to false, null or 0, so callers can return this call's result directly.
  return {};
}

bool Check(Status status, const char* call, wex_Error* err, Where where) {
  if (!status.failed()) return Succeed(err);
  WEX_TRACE(kTraceSecurity, "%s signals error \"%s\" (%u).\n", call, _gss_StatusString(status.major).c_str(),
            status.minor);
  return _gss_RaiseGSSError(status, err, where);
}

}  // namespace wex::gss
