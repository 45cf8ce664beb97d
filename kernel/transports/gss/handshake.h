// Establishing a context: the two sides exchange tokens, one to a message, until the library has had enough.
#pragma once

#include <wex/transport.h>

#include "transports/gss/identity.h"

namespace wex::gss {

// Without a credential the mechanism uses its default one.
SharedContext InitiateContext(wex_Transport* lower, gss_cred_id_t credential, gss_name_t target,
                              gss_const_OID mechanism, wex_Error* err);

// Takes the tokens that have come, without waiting for one to begin, answers each, and says whether the
// context is established. The rest of a token that has begun is waited for until `deadline`, and a handshake
// that has not ended by then fails.
bool AcceptArrivedTokens(wex_Transport* lower, gss_cred_id_t credential, wex_GSSIdentityInfo& shared,
                         const wex_FineTime& deadline, bool* established, wex_Error* err);

}  // namespace wex::gss
