/* Uses the header from C, in a program that also holds another GSS-API library's entry point. */
#include <wex/gssapi.h>

/* Takes the place of the library's for this program's own calls, but must not for the library's. */
OM_uint32 gss_get_mic(OM_uint32* minor, gss_ctx_id_t context, gss_qop_t qop, gss_const_buffer_t message,
                      gss_buffer_t token) {
  (void)minor, (void)context, (void)qop, (void)message, (void)token;
  return GSS_S_UNAVAILABLE;
}

OM_uint32 SignFromC(gss_ctx_id_t context) {
  OM_uint32 minor;
  gss_buffer_desc message = GSS_C_EMPTY_BUFFER;
  gss_buffer_desc token;
  return gss_sign(&minor, context, GSS_C_QOP_DEFAULT, &message, &token);
}
