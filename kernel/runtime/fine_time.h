// Operators for fine times. They stand beside wex_FineTime, outside the namespace, so that look-up finds
// them from anywhere.
#pragma once

#include <wex/time.h>

#include <compare>

namespace wex {

inline constexpr uint32_t kFineTimeRate = 1000;

// The seconds are widened before the multiplication, which would overflow 32 bits from about 25
// days on.
constexpr int64_t ToMilliseconds(wex_FineTime time) { return int64_t{time.ft_s} * kFineTimeRate + time.ft_t; }

constexpr wex_FineTime FromMilliseconds(int64_t count) {
  // Division truncates towards zero, so a negative remainder takes one second more off. That keeps
  // ft_t between 0 and 999: -700 becomes {-1, 300}.
  const int64_t seconds = count / kFineTimeRate - (count % kFineTimeRate < 0 ? 1 : 0);
  return {static_cast<int32_t>(seconds), static_cast<uint32_t>(count - seconds * kFineTimeRate)};
}

}  // namespace wex

// Totals are compared, so {0, 1000} equals {1, 0}.
constexpr bool operator==(wex_FineTime a, wex_FineTime b) {
  return wex::ToMilliseconds(a) == wex::ToMilliseconds(b);
}

constexpr std::strong_ordering operator<=>(wex_FineTime a, wex_FineTime b) {
  return wex::ToMilliseconds(a) <=> wex::ToMilliseconds(b);
}

constexpr wex_FineTime operator+(wex_FineTime a, wex_FineTime b) {
  // The detour through one count does the carrying: {1, 700} plus {0, 500} is 2200, hence {2,
  // 200}.
  return wex::FromMilliseconds(wex::ToMilliseconds(a) + wex::ToMilliseconds(b));
}

constexpr wex_FineTime operator-(wex_FineTime a, wex_FineTime b) {
  return wex::FromMilliseconds(wex::ToMilliseconds(a) - wex::ToMilliseconds(b));
}
