// Major status codes in words.
#pragma once

#include <wex/gssapi.h>

namespace wex::sec {

// The static text of the status's routine error; empty if it has none of its own.
const char* _wexgss_StatusText(OM_uint32 major);

}  // namespace wex::sec
