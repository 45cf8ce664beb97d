// Debug output beyond what <wex/debug.h> offers.
#pragma once

#include <wex/debug.h>

namespace wex {

// As wex_DebugPrintf, with the thread's label whatever the mask says.
void PrintNamingThread(const char* format, ...) WEX_PRINTF(1, 2);

}  // namespace wex
