// The clock, and the exported arithmetic on fine times.
#include "runtime/fine_time.h"

#include <algorithm>
#include <cmath>

#include "platform/clock.h"

using namespace wex;

constinit const uint32_t wex_FineTimeRate = kFineTimeRate;

wex_FineTime wex_FineTime_Now() { return FromMilliseconds(platform::NowInMilliseconds()); }

int32_t wex_CoarseTime_Now() { return wex_FineTime_Now().ft_s; }

wex_FineTime wex_FineTime_Add(wex_FineTime a, wex_FineTime b) { return a + b; }

wex_FineTime wex_FineTime_Sub(wex_FineTime a, wex_FineTime b) { return a - b; }

wex_FineTime wex_FineTime_Mul(wex_FineTime a, float factor) {
  // Twice {1, 500} is 1.5 * 2 = 3.0 seconds, hence {3, 0}.
  return wex_FineTime_FromDouble((a.ft_s + static_cast<double>(a.ft_t) / kFineTimeRate) * factor);
}

// What a fine time cannot hold becomes the nearest that it can, and "not a number" the latest.
wex_FineTime wex_FineTime_FromDouble(double seconds) {
  constexpr auto kEarliest = static_cast<double>(ToMilliseconds({INT32_MIN, 0}));
  constexpr auto kLatest = static_cast<double>(ToMilliseconds({INT32_MAX, kFineTimeRate - 1}));
  // The floor rounds towards the past, so -0.0005 seconds becomes -1 millisecond. The limits must
  // be applied before the cast, which is undefined for a double beyond the integer's range; fmin
  // passes over "not a number" and yields kLatest.
  const double count = std::fmax(kEarliest, std::fmin(kLatest, std::floor(seconds * kFineTimeRate)));
  return FromMilliseconds(static_cast<int64_t>(count));
}

int32_t wex_FineTime_Cmp(wex_FineTime a, wex_FineTime b) {
  // Only the sign is meant to be used: the size is in seconds or in milliseconds, depending on
  // which part differs. The clamp keeps the sign where the 64-bit difference would not fit.
  const int64_t difference = a.ft_s != b.ft_s ? int64_t{a.ft_s} - b.ft_s : int64_t{a.ft_t} - b.ft_t;
  return static_cast<int32_t>(std::clamp<int64_t>(difference, INT32_MIN, INT32_MAX));
}

uint32_t wex_rescale(uint32_t n, uint32_t from, uint32_t to) {
  // A rate of 0 stands for 2^32, so rescaling 500 from 1000 to 0 gives 2147483648. The product of
  // two such factors still fits in 64 bits.
  const auto modulus = [](uint32_t value) { return value != 0 ? value : uint64_t{UINT32_MAX} + 1; };
  return static_cast<uint32_t>(n * modulus(to) / modulus(from));
}
