// The gss transport: a reliable byte stream, each run of which travels wrapped in one message of the lower
// one.
#pragma once

#include "transports/filter.h"
#include "transports/gss/identity.h"

namespace wex::gss {

// Takes `lower` and the established context over, and gives both up if it fails. Only a buffered transport
// lets a protocol write in place.
wex_Transport* NewTrans(LowerTransport lower, SharedContext context, bool buffered, wex_Error* err);

// The same for the accepting side, whose context is established by the transport's first reads, and which
// no read gets past until then. The credential must outlive the handshake. The passport, if there is one, is
// given the peer's identity at once, which names the context once it is established.
wex_Transport* NewAcceptingTrans(LowerTransport lower, gss_cred_id_t credential, wex_Passport* passport,
                                 bool buffered, wex_Error* err);

}  // namespace wex::gss
