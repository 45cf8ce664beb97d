// The wall clock, and sleeping.
#pragma once

#include <cstdint>

namespace wex::platform {

// Since 1 January 1970 UTC.
int64_t NowInMilliseconds();

void SleepMilliseconds(uint32_t count);

}  // namespace wex::platform
