/* Credentials, principals and identities for the "gss" transport, whose layer is
   "gss_1_<scheme>_<principal>" over reliable messages: {"gss_1_Palow.WEX.GSS.NIL", "sunrpcrm", "tcp_0_0"}.

   A port needs a GSS identity with an accepting credential in its passport, and advertises that credential's
   principal. A call that opens a connection may bring an initiating one, and is otherwise anonymous. The
   identity belongs to the connection: every request on it finds the same one in its caller's passport.

   A principal is a name space ("Palow.WEX.GSS.RFC822", "Palow.WEX.GSS.X509" or a dotted OID), ":" and a name.
   The only mechanism, "Palow.WEX.GSS.NIL", authenticates nothing and protects nothing.

   Nothing here takes a lock. */
#ifndef WEX_GSS_H
#define WEX_GSS_H

#include <wex/gssapi.h>
#include <wex/identity.h>

/* The first word of a gss_security error, which stands for a major status. The second is the minor status. */
typedef enum wex_GSSStatusCode {
  wex_gss_bad_bindings,
  wex_gss_bad_mech,
  wex_gss_bad_name,
  wex_gss_bad_nametype,
  wex_gss_bad_status,
  wex_gss_bad_sig,
  wex_gss_context_expired,
  wex_gss_credentials_expired,
  wex_gss_defective_credential,
  wex_gss_defective_token,
  wex_gss_failure, /* also for a status that has no code of its own */
  wex_gss_no_context,
  wex_gss_no_cred,
  wex_gss_bad_qop,
  wex_gss_unauthorized,
  wex_gss_unavailable,
  wex_gss_continue_needed,
  wex_gss_duplicate_token,
  wex_gss_old_token,
  wex_gss_unseq_token,
  wex_gss_gap_token
} wex_GSSStatusCode;

/* "GSSIdentity": a credential of this program's, or the context that a peer established. Copies share it, and
   keep a context usable after its connection has closed. It cannot be pickled. */
WEX_API const wex_IdentityType wex_GSSIdentity_s;

/* A credential, which is the caller's, for accepting only or for initiating only. `lifetime` is in seconds,
   or GSS_C_INDEFINITE. */
WEX_API gss_cred_id_t wex_AcquireGSSCredForName(const char* principal, uint32_t lifetime,
                                                gss_const_OID mechanism, wex_Boolean accept, wex_Error* err);

/* The identity is the caller's and takes the credential over: freeing its last copy releases that. The nil
   mechanism refuses every release, so that free reports wex_gss_no_cred and the credential stays usable. */
WEX_API wex_Identity* wex_AcquireGSSIdentity(gss_cred_id_t credential, wex_Error* err);

/* The name as a new principal, with a dotted OID. On success the caller's reference to `name` is released. */
WEX_API char* wex_GSSNameToString(gss_name_t name, wex_Error* err);

/* Who an identity stands for. Each output may be NULL; `*name` is the caller's to release, `*expiry` is zero
   for never, and `*local` is true for a credential. A context of another mechanism than `mechanism`, if that
   is not NULL, gives false without an error. */
WEX_API wex_Boolean wex_DecodeGSSIdentity(const wex_Identity* identity, gss_name_t* name,
                                          wex_FineTime* expiry, gss_const_OID mechanism, wex_Boolean* local,
                                          OM_uint32* flags, wex_Error* err);

#endif
