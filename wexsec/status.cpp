#include "status.h"

#include <iterator>

#include "buffer.h"
#include "debug.h"
#include "entry.h"

namespace wex::sec {
namespace {

// Indexed by routine error.
constexpr const char* kStatusTexts[] = {
    "no error",
    "GSS_S_BAD_MECH (An unsupported mechanism was requested)",
    "GSS_S_BAD_NAME (An invalid name was supplied)",
    "GSS_S_BAD_NAMETYPE (A supplied name was of an unsupported type)",
    "GSS_S_BAD_BINDINGS (Incorrect channel bindings were supplied)",
    "GSS_S_BAD_STATUS (An invalid status code was supplied)",
    "GSS_S_BAD_SIG (A token had an invalid signature or MIC)",
    "GSS_S_NO_CRED (No credentials were supplied)",
    "GSS_S_NO_CONTEXT (No context has been established)",
    "GSS_S_DEFECTIVE_TOKEN (A token was invalid)",
    "GSS_S_DEFECTIVE_CREDENTIAL (A credential was invalid)",
    "GSS_S_CREDENTIALS_EXPIRED (The referenced credentials have expired)",
    "GSS_S_CONTEXT_EXPIRED (The context has expired)",
    "GSS_S_FAILURE (Miscellaneous failure)",
    "GSS_S_BAD_QOP (The quality-of-protection requested could not be provided)",
};

OM_uint32 DisplayMajorStatus(OM_uint32 major, gss_buffer_t out) {
  const std::string_view text = _wexgss_StatusText(major);
  if (text.empty()) return GSS_S_BAD_STATUS;
  const std::string_view with_nul(text.data(), text.size() + 1);
  return Concatenate({with_nul}, out);
}

}  // namespace

const char* _wexgss_StatusText(OM_uint32 major) {
  const size_t routine_error = GSS_ROUTINE_ERROR(major) >> GSS_C_ROUTINE_ERROR_OFFSET;
  return routine_error < std::size(kStatusTexts) ? kStatusTexts[routine_error] : "";
}

}  // namespace wex::sec

using namespace wex::sec;

OM_uint32 gss_display_status(OM_uint32* minor, OM_uint32 status, int status_type, gss_const_OID mech_type,
                             OM_uint32* message_context, gss_buffer_t text) {
  if (const OM_uint32 missing = MissingPointer({}, {text})) return missing;
  Enter(minor, text);
  if (status_type == GSS_C_GSS_CODE) {
    Clear(message_context);
    return DisplayMajorStatus(status, text);
  }
  const GssMechanismOps* mech = _wexgss_FindScheme(mech_type);
  if (!mech) {
    _wexgss_Debug(kDebugFailedCall, "gss_display_status() returning: GSS_S_BAD_MECH\n");
    return GSS_S_BAD_MECH;
  }
  return LogResult(kDebugCall, "gss_display_status() returning:",
                   mech->display_status(minor, status, message_context, text));
}
