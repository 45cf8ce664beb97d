// Conversions between UTF-8 and 16-bit units. Each unit is a character of its own, of one to three bytes;
// surrogates are not paired.
#pragma once

#include <bit>
#include <optional>

#include "runtime/byte_buffer.h"
#include "runtime/byte_order.h"

namespace wex {

inline constexpr uint32_t kUnitSize = sizeof(uint16_t);
inline constexpr uint32_t kMaxUtf8PerUnit = 3;

// A run of 16-bit units, at any alignment.
struct Units {
  static Units Host(const uint16_t* units, size_t count) {
    return {reinterpret_cast<const uint8_t*>(units), count, std::endian::native};
  }
  // An odd byte at the end is left out.
  static Units Big(Bytes bytes) { return {bytes.data(), bytes.size() / kUnitSize, std::endian::big}; }

  uint16_t operator[](size_t index) const { return Load<uint16_t>(bytes + index * kUnitSize, order); }

  const uint8_t* bytes;
  size_t count;
  std::endian order;
};

// The bytes that the units take in UTF-8.
uint64_t Utf8Length(Units units);
// `out` has room for that many. Returns the end of what was written.
uint8_t* EncodeUtf8(Units units, uint8_t* out);

// The characters in `text`, not counting one that its end cuts short. One beyond 16 bits is bad_param.
std::optional<uint32_t> CountUtf8(Bytes text, wex_Error* err);
// Stores up to `count` units at `out`. True when `text` is exactly that many characters.
bool DecodeUtf8(Bytes text, void* out, size_t count, std::endian order);

// Whole texts in new blocks. A NUL, or a zero unit, follows the bytes that the size counts.
std::optional<ByteBuffer> UnitsToUtf8(Units units, wex_Error* err);
std::optional<ByteBuffer> Utf8ToUnits(Bytes text, std::endian order, wex_Error* err);

}  // namespace wex
