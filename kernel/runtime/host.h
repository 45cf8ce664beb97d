// This host's name and address, looked up once.
#pragma once

#include <wex/host.h>

#include "platform/host.h"

namespace wex {

// The address in dotted form, or null with an error, in which case the next call tries again. The texts stay
// the kernel's. `name` and `address` may be null. The caller holds wex_trmu.
const char* _wex_CurrentHostIPAddrString(const char** name, platform::IpAddress* address, wex_Error* err);

}  // namespace wex
