/* libwexsec: the GSS-API C binding (RFC 2744), with the "nil" mechanism and the "anonymous" and "rfc822" name
   spaces. The nil mechanism authenticates nothing and protects nothing: an acceptor believes whatever name
   the initiator claims, and messages travel as they are.

   Ownership. Buffers, names, credentials, contexts, OIDs and OID sets that a call returns are the caller's
   until given to the matching release call; an OID called "registered" is the library's and is never
   released. An empty buffer that a call returns has a NULL value. Inputs stay the caller's.

   Outputs. Those marked "optional" may be NULL. A call that fails leaves nothing to release.

   Locks. None is held on entry or on return. Threads may call at once and share handles, so long as none is
   used after its release. There is no default mechanism and no default name type. An absent context gives
   GSS_S_NO_CONTEXT, an absent name GSS_S_BAD_NAME.

   Debugging. GSSDEBUG lists categories (PACKET, INIT, PROTO, ERROR, CALL, ALL), separated by commas;
   GSSDEBUGFILE names a file to append to in place of standard error. */
#ifndef WEX_GSSAPI_H
#define WEX_GSSAPI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define WEXSEC_API extern "C" __attribute__((visibility("default")))
#else
#define WEXSEC_API extern __attribute__((visibility("default")))
#endif

/* ---- Types ---- */

typedef uint32_t OM_uint32;
typedef OM_uint32 gss_qop_t;
typedef int gss_cred_usage_t;

typedef struct GssNameHandle* gss_name_t;
typedef struct GssCredHandle* gss_cred_id_t;
typedef struct GssContextHandle* gss_ctx_id_t;

/* An object identifier: the DER content octets, without tag and length. */
typedef struct gss_OID_desc_struct {
  OM_uint32 length;
  void* elements;
} gss_OID_desc, *gss_OID;

typedef struct gss_OID_set_desc_struct {
  size_t count;
  gss_OID elements;
} gss_OID_set_desc, *gss_OID_set;

typedef struct gss_buffer_desc_struct {
  size_t length;
  void* value;
} gss_buffer_desc, *gss_buffer_t;

typedef struct gss_channel_bindings_struct {
  OM_uint32 initiator_addrtype;
  gss_buffer_desc initiator_address;
  OM_uint32 acceptor_addrtype;
  gss_buffer_desc acceptor_address;
  gss_buffer_desc application_data;
} * gss_channel_bindings_t;

typedef const gss_OID_desc* gss_const_OID;
typedef const gss_OID_set_desc* gss_const_OID_set;
typedef const gss_buffer_desc* gss_const_buffer_t;

/* ---- Constants ---- */

#define GSS_C_NO_NAME ((gss_name_t)0)
#define GSS_C_NO_BUFFER ((gss_buffer_t)0)
#define GSS_C_NO_OID ((gss_OID)0)
#define GSS_C_NO_OID_SET ((gss_OID_set)0)
#define GSS_C_NO_CONTEXT ((gss_ctx_id_t)0)
#define GSS_C_NO_CREDENTIAL ((gss_cred_id_t)0)
#define GSS_C_NO_CHANNEL_BINDINGS ((gss_channel_bindings_t)0)
#define GSS_C_NULL_OID GSS_C_NO_OID
#define GSS_C_NULL_OID_SET GSS_C_NO_OID_SET
#define GSS_C_EMPTY_BUFFER \
  { 0, NULL }

/* Services of a context. */
#define GSS_C_DELEG_FLAG 0x001u
#define GSS_C_MUTUAL_FLAG 0x002u
#define GSS_C_REPLAY_FLAG 0x004u
#define GSS_C_SEQUENCE_FLAG 0x008u
#define GSS_C_CONF_FLAG 0x010u
#define GSS_C_INTEG_FLAG 0x020u
#define GSS_C_ANON_FLAG 0x040u
#define GSS_C_PROT_READY_FLAG 0x080u
#define GSS_C_TRANS_FLAG 0x100u

/* Usages of a credential. */
#define GSS_C_BOTH 0
#define GSS_C_INITIATE 1
#define GSS_C_ACCEPT 2

/* Kinds of status for gss_display_status. */
#define GSS_C_GSS_CODE 1
#define GSS_C_MECH_CODE 2

#define GSS_C_QOP_DEFAULT 0u
#define GSS_C_INDEFINITE 0xFFFFFFFFu

/* ---- Major status: a calling error, a routine error and supplementary bits ---- */

#define GSS_C_CALLING_ERROR_OFFSET 24
#define GSS_C_ROUTINE_ERROR_OFFSET 16
#define GSS_C_SUPPLEMENTARY_OFFSET 0
#define GSS_C_CALLING_ERROR_MASK 0xFFu
#define GSS_C_ROUTINE_ERROR_MASK 0xFFu
#define GSS_C_SUPPLEMENTARY_MASK 0xFFFFu

#define GSS_CALLING_ERROR(major) ((major) & (GSS_C_CALLING_ERROR_MASK << GSS_C_CALLING_ERROR_OFFSET))
#define GSS_ROUTINE_ERROR(major) ((major) & (GSS_C_ROUTINE_ERROR_MASK << GSS_C_ROUTINE_ERROR_OFFSET))
#define GSS_SUPPLEMENTARY_INFO(major) ((major) & (GSS_C_SUPPLEMENTARY_MASK << GSS_C_SUPPLEMENTARY_OFFSET))
#define GSS_ERROR(major) ((major) & ~(GSS_C_SUPPLEMENTARY_MASK << GSS_C_SUPPLEMENTARY_OFFSET))

#define GSS_S_COMPLETE 0u

#define GSS_S_CALL_INACCESSIBLE_READ (1u << GSS_C_CALLING_ERROR_OFFSET)
#define GSS_S_CALL_INACCESSIBLE_WRITE (2u << GSS_C_CALLING_ERROR_OFFSET)
#define GSS_S_CALL_BAD_STRUCTURE (3u << GSS_C_CALLING_ERROR_OFFSET)

#define GSS_S_BAD_MECH (1u << GSS_C_ROUTINE_ERROR_OFFSET)
#define GSS_S_BAD_NAME (2u << GSS_C_ROUTINE_ERROR_OFFSET)
#define GSS_S_BAD_NAMETYPE (3u << GSS_C_ROUTINE_ERROR_OFFSET)
#define GSS_S_BAD_BINDINGS (4u << GSS_C_ROUTINE_ERROR_OFFSET)
#define GSS_S_BAD_STATUS (5u << GSS_C_ROUTINE_ERROR_OFFSET)
#define GSS_S_BAD_SIG (6u << GSS_C_ROUTINE_ERROR_OFFSET)
#define GSS_S_BAD_MIC GSS_S_BAD_SIG
#define GSS_S_NO_CRED (7u << GSS_C_ROUTINE_ERROR_OFFSET)
#define GSS_S_NO_CONTEXT (8u << GSS_C_ROUTINE_ERROR_OFFSET)
#define GSS_S_DEFECTIVE_TOKEN (9u << GSS_C_ROUTINE_ERROR_OFFSET)
#define GSS_S_DEFECTIVE_CREDENTIAL (10u << GSS_C_ROUTINE_ERROR_OFFSET)
#define GSS_S_CREDENTIALS_EXPIRED (11u << GSS_C_ROUTINE_ERROR_OFFSET)
#define GSS_S_CONTEXT_EXPIRED (12u << GSS_C_ROUTINE_ERROR_OFFSET)
#define GSS_S_FAILURE (13u << GSS_C_ROUTINE_ERROR_OFFSET)
#define GSS_S_BAD_QOP (14u << GSS_C_ROUTINE_ERROR_OFFSET)
#define GSS_S_UNAUTHORIZED (15u << GSS_C_ROUTINE_ERROR_OFFSET)
#define GSS_S_UNAVAILABLE (16u << GSS_C_ROUTINE_ERROR_OFFSET)
#define GSS_S_DUPLICATE_ELEMENT (17u << GSS_C_ROUTINE_ERROR_OFFSET)
#define GSS_S_NAME_NOT_MN (18u << GSS_C_ROUTINE_ERROR_OFFSET)

#define GSS_S_CONTINUE_NEEDED 0x01u
#define GSS_S_DUPLICATE_TOKEN 0x02u
#define GSS_S_OLD_TOKEN 0x04u
#define GSS_S_UNSEQ_TOKEN 0x08u
#define GSS_S_GAP_TOKEN 0x10u

/* ---- The built-in mechanism and name spaces ---- */

WEXSEC_API gss_OID_desc wexgssmech_nil_OID;     /* 1.3.6.1.4.1.32473.1 */
WEXSEC_API gss_OID_desc wexgssns_rfc822_OID;    /* 1.3.6.1.4.1.32473.3 */
WEXSEC_API gss_OID_desc wexgssns_anonymous_OID; /* 1.3.6.1.4.1.32473.5.1 */

/* The library runs these itself at its first call. Running the first again makes the mechanism forget every
   credential and context it has made. */
WEXSEC_API void wexgssmech_nil_initialize(void);
WEXSEC_API void wexgssns_rfc822_initialize(void);
WEXSEC_API void wexgssns_anonymous_initialize(void);

/* A new handle on the anonymous name, "<* anonymous *>"; none when memory runs out. */
WEXSEC_API gss_name_t wexgssns_anonymous_default_name(void);

/* ---- Buffers, status texts and mechanisms ---- */

/* Frees a buffer that the library filled, and leaves it empty. */
WEXSEC_API OM_uint32 gss_release_buffer(OM_uint32* minor, gss_buffer_t buffer);

/* The text of a status in a new buffer, whose length counts the NUL. Of a major status only the routine error
   is shown; one beyond GSS_S_BAD_QOP has no text and gives GSS_S_BAD_STATUS. */
WEXSEC_API OM_uint32 gss_display_status(OM_uint32* minor, OM_uint32 status, int status_type,
                                        gss_const_OID mech_type, OM_uint32* message_context,
                                        gss_buffer_t text);

/* A new set of the registered mechanisms. */
WEXSEC_API OM_uint32 gss_indicate_mechs(OM_uint32* minor, gss_OID_set* mechs);

/* ---- Object identifiers. The four calls on sets leave the minor status alone. ---- */

/* A new OID from dotted text of at least four arcs, each of at most 32 bits. */
WEXSEC_API OM_uint32 gss_str_to_oid(OM_uint32* minor, gss_const_buffer_t text, gss_OID* oid);

/* The dotted text in a new buffer, followed by a NUL that its length does not count. */
WEXSEC_API OM_uint32 gss_oid_to_str(OM_uint32* minor, gss_const_OID oid, gss_buffer_t text);

/* Frees an OID made by gss_str_to_oid, and clears *oid. */
WEXSEC_API OM_uint32 gss_release_oid(OM_uint32* minor, gss_OID* oid);

/* A new set, whatever *set held before. */
WEXSEC_API OM_uint32 gss_create_empty_oid_set(OM_uint32* minor, gss_OID_set* set);

/* Adds a copy of `member` to a set made by the library, unless an equal one is there. */
WEXSEC_API OM_uint32 gss_add_oid_set_member(OM_uint32* minor, gss_const_OID member, gss_OID_set* set);

/* Whether the set, which may be of the caller's making, holds an equal OID. */
WEXSEC_API OM_uint32 gss_test_oid_set_member(OM_uint32* minor, gss_const_OID member, gss_const_OID_set set,
                                             int* present);

/* Frees a set made by the library with its members, and clears *set. */
WEXSEC_API OM_uint32 gss_release_oid_set(OM_uint32* minor, gss_OID_set* set);

/* ---- Names ---- */

/* A new name. The rfc822 name space explains GSS_S_BAD_NAME in the minor status: 1 for white space in a bare
   address, 3 for a missing ">" or ")", 4 for a missing "(". */
WEXSEC_API OM_uint32 gss_import_name(OM_uint32* minor, gss_const_buffer_t text, gss_const_OID name_type,
                                     gss_name_t* name);

/* The name's text in a new buffer, which need not end in a NUL. `name_type` is optional and registered. */
WEXSEC_API OM_uint32 gss_display_name(OM_uint32* minor, gss_name_t name, gss_buffer_t text,
                                      gss_OID* name_type);

/* Names of different name spaces are unequal. */
WEXSEC_API OM_uint32 gss_compare_name(OM_uint32* minor, gss_name_t first, gss_name_t second, int* equal);

/* Gives up one reference. Only the last one frees the name and clears *name. */
WEXSEC_API OM_uint32 gss_release_name(OM_uint32* minor, gss_name_t* name);

/* A new name like `object`, a name space's own record, which stays the caller's. */
WEXSEC_API OM_uint32 gss_import_name_object(OM_uint32* minor, void* object, gss_const_OID name_type,
                                            gss_name_t* name);

/* A copy of the name as its name space's own record. No call releases such a record. */
WEXSEC_API OM_uint32 gss_export_name_object(OM_uint32* minor, gss_name_t name, gss_const_OID desired_type,
                                            void** object);

/* ---- Credentials ---- */

/* A credential from the first of `desired_mechs` that grants one; it takes its own reference to the name.
   `actual_mechs` (a new set) and `time_rec` are optional. */
WEXSEC_API OM_uint32 gss_acquire_cred(OM_uint32* minor, gss_name_t desired_name, OM_uint32 time_req,
                                      gss_const_OID_set desired_mechs, gss_cred_usage_t usage,
                                      gss_cred_id_t* cred, gss_OID_set* actual_mechs, OM_uint32* time_rec);

/* Frees the credential and clears *cred, if its mechanism agrees. The nil mechanism never does: it answers
   GSS_S_NO_CRED, and the credential stays usable until the process ends. */
WEXSEC_API OM_uint32 gss_release_cred(OM_uint32* minor, gss_cred_id_t* cred);

/* Every output is optional; the name and the set are the caller's to release. */
WEXSEC_API OM_uint32 gss_inquire_cred(OM_uint32* minor, gss_cred_id_t cred, gss_name_t* name,
                                      OM_uint32* lifetime, gss_cred_usage_t* usage, gss_OID_set* mechs);

/* Likewise. The lifetime for a role that the credential cannot play is 0. */
WEXSEC_API OM_uint32 gss_inquire_cred_by_mech(OM_uint32* minor, gss_cred_id_t cred, gss_const_OID mech_type,
                                              gss_name_t* name, OM_uint32* initiator_lifetime,
                                              OM_uint32* acceptor_lifetime, gss_cred_usage_t* usage);

/* ---- Contexts ---- */

/* Starts a context (*context is none) or continues one; a failure leaves *context as it was. Without a
   credential the initiator is anonymous. The first token opens with the mechanism's OID behind a length byte.
   `input_token`, `actual_mech` (registered), `ret_flags` and `time_rec` are optional. */
WEXSEC_API OM_uint32 gss_init_sec_context(OM_uint32* minor, gss_cred_id_t cred, gss_ctx_id_t* context,
                                          gss_name_t target, gss_const_OID mech_type, OM_uint32 req_flags,
                                          OM_uint32 time_req, gss_channel_bindings_t bindings,
                                          gss_const_buffer_t input_token, gss_OID* actual_mech,
                                          gss_buffer_t output_token, OM_uint32* ret_flags,
                                          OM_uint32* time_rec);

/* The accepting side. `source`, `mech_type` (registered), `ret_flags`, `time_rec` and `delegated_cred`
   (always none) are optional.

   The descriptor of a first token is rewritten: once its OID has been read, and whether or not the call then
   succeeds, *input_token describes a new buffer holding the rest. The block it described before is untouched
   and still the caller's. So keep that block's address, and release *input_token if its value has changed. */
WEXSEC_API OM_uint32 gss_accept_sec_context(OM_uint32* minor, gss_ctx_id_t* context, gss_cred_id_t cred,
                                            gss_buffer_t input_token, gss_channel_bindings_t bindings,
                                            gss_name_t* source, gss_OID* mech_type, gss_buffer_t output_token,
                                            OM_uint32* ret_flags, OM_uint32* time_rec,
                                            gss_cred_id_t* delegated_cred);

/* Frees the context and clears *context, whatever the result. `output_token` is optional. */
WEXSEC_API OM_uint32 gss_delete_sec_context(OM_uint32* minor, gss_ctx_id_t* context,
                                            gss_buffer_t output_token);

/* Hands the mechanism a token from the peer. The nil mechanism has none, and fails. */
WEXSEC_API OM_uint32 gss_process_context_token(OM_uint32* minor, gss_ctx_id_t context,
                                               gss_const_buffer_t token);

/* The seconds left, or GSS_C_INDEFINITE; 0 on failure. */
WEXSEC_API OM_uint32 gss_context_time(OM_uint32* minor, gss_ctx_id_t context, OM_uint32* time_rec);

/* Every output is optional; the names are the caller's to release, `mech_type` is registered. */
WEXSEC_API OM_uint32 gss_inquire_context(OM_uint32* minor, gss_ctx_id_t context, gss_name_t* source,
                                         gss_name_t* target, OM_uint32* lifetime, gss_OID* mech_type,
                                         OM_uint32* flags, int* locally_initiated, int* open);

/* ---- Messages. `conf_state` and `qop_state` are optional. ---- */

/* Integrity codes, the first in a new buffer. The nil mechanism has none, and fails. */
WEXSEC_API OM_uint32 gss_get_mic(OM_uint32* minor, gss_ctx_id_t context, gss_qop_t qop,
                                 gss_const_buffer_t message, gss_buffer_t token);
WEXSEC_API OM_uint32 gss_verify_mic(OM_uint32* minor, gss_ctx_id_t context, gss_const_buffer_t message,
                                    gss_const_buffer_t token, gss_qop_t* qop_state);

/* `output` is a new buffer. The nil mechanism copies the bytes and reports no confidentiality. */
WEXSEC_API OM_uint32 gss_wrap(OM_uint32* minor, gss_ctx_id_t context, int conf_req, gss_qop_t qop,
                              gss_const_buffer_t input, int* conf_state, gss_buffer_t output);
WEXSEC_API OM_uint32 gss_unwrap(OM_uint32* minor, gss_ctx_id_t context, gss_const_buffer_t input,
                                gss_buffer_t output, int* conf_state, gss_qop_t* qop_state);

/* The longest input whose wrapped form fits in `output_size` bytes. */
WEXSEC_API OM_uint32 gss_wrap_size_limit(OM_uint32* minor, gss_ctx_id_t context, int conf_req, gss_qop_t qop,
                                         OM_uint32 output_size, OM_uint32* max_input);

/* The version 1 names of gss_get_mic, gss_verify_mic, gss_wrap and gss_unwrap. */
WEXSEC_API OM_uint32 gss_sign(OM_uint32* minor, gss_ctx_id_t context, int qop, gss_const_buffer_t message,
                              gss_buffer_t token);
WEXSEC_API OM_uint32 gss_verify(OM_uint32* minor, gss_ctx_id_t context, gss_const_buffer_t message,
                                gss_const_buffer_t token, int* qop_state);
WEXSEC_API OM_uint32 gss_seal(OM_uint32* minor, gss_ctx_id_t context, int conf_req, int qop,
                              gss_const_buffer_t input, int* conf_state, gss_buffer_t output);
WEXSEC_API OM_uint32 gss_unseal(OM_uint32* minor, gss_ctx_id_t context, gss_const_buffer_t input,
                                gss_buffer_t output, int* conf_state, int* qop_state);

/* ---- Not supported: each clears its outputs and answers GSS_S_FAILURE. ---- */

WEXSEC_API OM_uint32 gss_add_cred(OM_uint32* minor, gss_cred_id_t input_cred, gss_name_t desired_name,
                                  gss_const_OID desired_mech, gss_cred_usage_t usage,
                                  OM_uint32 initiator_time_req, OM_uint32 acceptor_time_req,
                                  gss_cred_id_t* output_cred, gss_OID_set* actual_mechs,
                                  OM_uint32* initiator_time_rec, OM_uint32* acceptor_time_rec);
WEXSEC_API OM_uint32 gss_canonicalize_name(OM_uint32* minor, gss_name_t name, gss_const_OID mech_type,
                                           gss_name_t* canonical);
WEXSEC_API OM_uint32 gss_export_sec_context(OM_uint32* minor, gss_ctx_id_t* context, gss_buffer_t token);
WEXSEC_API OM_uint32 gss_import_sec_context(OM_uint32* minor, gss_const_buffer_t token,
                                            gss_ctx_id_t* context);
WEXSEC_API OM_uint32 gss_inquire_names_for_mech(OM_uint32* minor, gss_const_OID mech_type,
                                                gss_OID_set* name_types);
WEXSEC_API OM_uint32 gss_inquire_mechs_for_name(OM_uint32* minor, gss_name_t name, gss_OID_set* mech_types);

#endif
