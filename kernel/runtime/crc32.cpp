// The reflected CRC-32 of IEEE 802.3, one table look-up for each byte.
#include <wex/hash.h>

#include <array>
#include <climits>
#include <span>

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320;

constexpr auto kTable = [] {
  std::array<uint32_t, UINT8_MAX + 1> table = {};
  for (uint32_t byte = 0; byte < table.size(); ++byte) {
    uint32_t remainder = byte;
    for (int bit = 0; bit < CHAR_BIT; ++bit) remainder = (remainder >> 1) ^ (remainder & 1 ? kPolynomial : 0);
    table[byte] = remainder;
  }
  return table;
}();

}  // namespace

uint32_t wex_CRC32WithAccum(const void* bytes, size_t length, uint32_t accumulator) {
  for (const uint8_t byte : std::span(static_cast<const uint8_t*>(bytes), length)) {
    accumulator = (accumulator >> CHAR_BIT) ^ kTable[static_cast<uint8_t>(accumulator ^ byte)];
  }
  return accumulator;
}

uint32_t wex_CRC32(const void* bytes, size_t length) { return wex_CRC32WithAccum(bytes, length, UINT32_MAX); }
