// The gss transport: a reliable byte stream, each run of which travels wrapped in one message of the lower
// one.
#pragma once

#include "transports/filter.h"
#include "transports/gss/identity.h"

namespace wex::gss {

// Takes `lower` and the established context over, and gives both up if it fails. Only a buffered transport
// lets a protocol write in place.
wex_Transport* NewTrans(LowerTransport lower, SharedContext context, bool buffered, wex_Error* err);

}  // namespace wex::gss
