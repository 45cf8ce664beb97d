// The clocks, and sleeping.
#pragma once

#include <cstdint>

namespace wex::platform {

// Since 1 January 1970 UTC.
int64_t NowInMilliseconds();

// Since some moment in the past; it never goes back.
int64_t SteadyMicroseconds();

void SleepMilliseconds(uint32_t count);

}  // namespace wex::platform
