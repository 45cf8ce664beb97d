// The entry points of the binding that no mechanism has an operation for.
#include "entry.h"

namespace {

// `missing` is the entry point's check of its required pointers; the optional outputs are cleared.
template <class... T>
OM_uint32 Unsupported(OM_uint32 missing, OM_uint32* minor, T*... outputs) {
  if (missing) return missing;
  wex::sec::Enter(minor, outputs...);
  return GSS_S_FAILURE;
}

}  // namespace

using wex::sec::MissingPointer;

OM_uint32 gss_add_cred(OM_uint32* minor, gss_cred_id_t /*input_cred*/, gss_name_t /*desired_name*/,
                       gss_const_OID /*desired_mech*/, gss_cred_usage_t /*usage*/,
                       OM_uint32 /*initiator_time_req*/, OM_uint32 /*acceptor_time_req*/,
                       gss_cred_id_t* output_cred, gss_OID_set* actual_mechs, OM_uint32* initiator_time_rec,
                       OM_uint32* acceptor_time_rec) {
  return Unsupported(GSS_S_COMPLETE, minor, output_cred, actual_mechs, initiator_time_rec, acceptor_time_rec);
}

OM_uint32 gss_canonicalize_name(OM_uint32* minor, gss_name_t /*name*/, gss_const_OID /*mech_type*/,
                                gss_name_t* canonical) {
  return Unsupported(MissingPointer({}, {canonical}), minor, canonical);
}

OM_uint32 gss_export_sec_context(OM_uint32* minor, gss_ctx_id_t* context, gss_buffer_t token) {
  return Unsupported(MissingPointer({}, {context, token}), minor, token);
}

OM_uint32 gss_import_sec_context(OM_uint32* minor, gss_const_buffer_t token, gss_ctx_id_t* context) {
  return Unsupported(MissingPointer({token}, {context}), minor, context);
}

OM_uint32 gss_inquire_names_for_mech(OM_uint32* minor, gss_const_OID /*mech_type*/, gss_OID_set* name_types) {
  return Unsupported(MissingPointer({}, {name_types}), minor, name_types);
}

OM_uint32 gss_inquire_mechs_for_name(OM_uint32* minor, gss_name_t /*name*/, gss_OID_set* mech_types) {
  return Unsupported(MissingPointer({}, {mech_types}), minor, mech_types);
}
