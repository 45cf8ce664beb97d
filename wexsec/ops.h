// What a mechanism and a name space offer the dispatcher: one static record of operations each.
//
// The operations are the entry points of the same names, on the provider's own objects. They find the minor
// status and their outputs cleared, and write only what they have to report.
#pragma once

#include <wex/gssapi.h>

namespace wex::sec {

// The bases of a mechanism's own records.
struct MechCredential {};
struct MechContext {};

struct GssMechanismOps {
  gss_OID oid;
  OM_uint32 (*acquire_cred)(OM_uint32* minor, gss_name_t name, OM_uint32 time_req, gss_cred_usage_t usage,
                            MechCredential** cred, OM_uint32* time_rec);
  OM_uint32 (*release_cred)(OM_uint32* minor, MechCredential** cred);
  OM_uint32 (*init_sec_context)(OM_uint32* minor, const MechCredential* cred, MechContext** context,
                                gss_name_t target, OM_uint32 req_flags, OM_uint32 time_req,
                                gss_channel_bindings_t bindings, gss_const_buffer_t input_token,
                                gss_buffer_t output_token, OM_uint32* ret_flags, OM_uint32* time_rec);
  OM_uint32 (*accept_sec_context)(OM_uint32* minor, MechContext** context, const MechCredential* cred,
                                  gss_const_buffer_t input_token, gss_channel_bindings_t bindings,
                                  gss_name_t* source, gss_buffer_t output_token, OM_uint32* ret_flags,
                                  OM_uint32* time_rec, MechCredential** delegated_cred);
  OM_uint32 (*process_context_token)(OM_uint32* minor, MechContext* context, gss_const_buffer_t token);
  OM_uint32 (*delete_sec_context)(OM_uint32* minor, MechContext** context, gss_buffer_t output_token);
  OM_uint32 (*context_time)(OM_uint32* minor, MechContext* context, OM_uint32* time_rec);
  OM_uint32 (*get_mic)(OM_uint32* minor, MechContext* context, gss_qop_t qop, gss_const_buffer_t message,
                       gss_buffer_t token);
  OM_uint32 (*verify_mic)(OM_uint32* minor, MechContext* context, gss_const_buffer_t message,
                          gss_const_buffer_t token, gss_qop_t* qop_state);
  OM_uint32 (*wrap)(OM_uint32* minor, MechContext* context, int conf_req, gss_qop_t qop,
                    gss_const_buffer_t input, int* conf_state, gss_buffer_t output);
  OM_uint32 (*unwrap)(OM_uint32* minor, MechContext* context, gss_const_buffer_t input, gss_buffer_t output,
                      int* conf_state, gss_qop_t* qop_state);
  OM_uint32 (*display_status)(OM_uint32* minor, OM_uint32 status, OM_uint32* message_context,
                              gss_buffer_t text);
  OM_uint32 (*inquire_cred)(OM_uint32* minor, const MechCredential* cred, gss_name_t* name,
                            OM_uint32* lifetime, gss_cred_usage_t* usage);
  OM_uint32 (*inquire_context)(OM_uint32* minor, MechContext* context, gss_name_t* source, gss_name_t* target,
                               OM_uint32* lifetime, OM_uint32* flags, int* locally_initiated, int* open);
  OM_uint32 (*wrap_size_limit)(OM_uint32* minor, MechContext* context, int conf_req, gss_qop_t qop,
                               OM_uint32 output_size, OM_uint32* max_input);
};

// Name objects are untyped because they cross the C interface (gss_import_name_object).
struct GssNamespaceOps {
  gss_OID oid;  // Also the name type that it imports.
  OM_uint32 (*compare)(OM_uint32* minor, const void* first, const void* second, int* equal);
  OM_uint32 (*display)(OM_uint32* minor, const void* name, gss_buffer_t text);
  OM_uint32 (*import)(OM_uint32* minor, gss_const_buffer_t text, void** name);
  OM_uint32 (*release)(OM_uint32* minor, void* name);
};

}  // namespace wex::sec
