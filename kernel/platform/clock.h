// The clocks, and sleeping.
#pragma once

#include <time.h>

#include <cstdint>

namespace wex::platform {

// Since 1 January 1970 UTC.
int64_t NowInMilliseconds();

// Since some moment in the past; it never goes back. Inline and straight from the system's clock, since a
// call with threads reads it twice.
inline int64_t SteadyMicroseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  constexpr int64_t kMicrosecondsPerSecond = 1000000;
  constexpr int64_t kNanosecondsPerMicrosecond = 1000;
  return int64_t{now.tv_sec} * kMicrosecondsPerSecond + now.tv_nsec / kNanosecondsPerMicrosecond;
}

void SleepMilliseconds(uint32_t count);

}  // namespace wex::platform
