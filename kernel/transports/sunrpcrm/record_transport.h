// The record-marking transport: reliable messages over a reliable byte stream.
#pragma once

#include "transports/filter.h"

namespace wex {

// Takes `lower` over, and closes it if no transport can be made over it.
wex_Transport* NewRecordTransport(LowerTransport lower, wex_Error* err);

// For a protocol that knows the length of what it has yet to write of an output message: over record
// marking, a long run that ends the message then leaves with its last mark, in one send, and a write past
// that end fails with comm_failure. Other transports need not know.
void ExpectRestOfMessage(wex_Transport* transport, uint64_t length);

}  // namespace wex
