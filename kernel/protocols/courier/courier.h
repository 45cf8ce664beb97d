// Courier: call, reject, return and abort messages, with values in 16-bit units.
#pragma once

#include <wex/protocol.h>

namespace wex {

const wex_Protocol* _wex_courier_Protocol(const char* pinfo, wex_Error* err);

}  // namespace wex
