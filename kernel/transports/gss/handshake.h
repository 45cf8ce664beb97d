// Establishing a context: the two sides exchange tokens, one to a message, until the library has had enough.
#pragma once

#include <wex/transport.h>

#include "transports/gss/identity.h"

namespace wex::gss {

// Without a credential the mechanism uses its default one.
SharedContext InitiateContext(wex_Transport* lower, gss_cred_id_t credential, gss_name_t target,
                              gss_const_OID mechanism, wex_Error* err);

// The port does nothing else meanwhile, so the peer has a limited time.
SharedContext AcceptContext(wex_Transport* lower, gss_cred_id_t credential, wex_Error* err);

}  // namespace wex::gss
