// Between the kernel's fine times and the host's milliseconds.
#pragma once

#include <wex/time.h>

namespace wex::lisp {

inline constexpr uint32_t kMillisecondsPerSecond = 1000;

inline uint32_t FractionInMilliseconds(wex_FineTime time) {
  return wex_rescale(time.ft_t, wex_FineTimeRate, kMillisecondsPerSecond);
}

inline int64_t InMilliseconds(wex_FineTime time) {
  return int64_t{time.ft_s} * kMillisecondsPerSecond + FractionInMilliseconds(time);
}

}  // namespace wex::lisp
