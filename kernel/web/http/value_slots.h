// The value slots. Those of the kinds that a resource's records hold choose by the call's state between lines
// of text and the pieces of an HTTP message.
#pragma once

#include <wex/protocol.h>

namespace wex::http {

// Leaves the sizing slots empty.
void SetValueSlots(wex_Protocol& protocol);

}  // namespace wex::http
