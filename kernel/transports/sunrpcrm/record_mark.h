// Record marking (RFC 1831, section 10) sends a message as fragments, each behind a big-endian word that
// holds its length and says whether it is the last.
#pragma once

#include <cstdint>

#include "runtime/byte_order.h"
#include "runtime/fast_roads.h"

namespace wex {

// Whether record marking's fast roads may be taken. Only its slow roads print its trace.
[[gnu::always_inline]] inline bool RecordsAtOnce() { return FastRoadsOpen(); }

inline constexpr uint32_t kMarkSize = 4;
inline constexpr uint32_t kLastFragment = 0x80000000;
inline constexpr uint32_t kMaxFragmentLength = kLastFragment - 1;

// A fragment's mark as it arrived: whether its fragment is the message's last, and how long that fragment is.
struct FragmentMark {
  bool last;
  uint32_t length;
};

inline FragmentMark ReadMark(const uint8_t* at) {
  const auto word = LoadBig<uint32_t>(at);
  return {.last = (word & kLastFragment) != 0, .length = word & kMaxFragmentLength};
}

// Holds a fragment of 8192 bytes, its own mark and the next.
inline constexpr uint32_t kRecordBufferSize = 8192 + 2 * kMarkSize;

}  // namespace wex
