// The record-marking transport: reliable messages over a reliable byte stream.
#pragma once

#include "transports/filter.h"

namespace wex {

// Takes `lower` over, and closes it if no transport can be made over it.
wex_Transport* NewRecordTransport(LowerTransport lower, wex_Error* err);

}  // namespace wex
