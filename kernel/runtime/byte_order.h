// Loads and stores of unsigned numbers in a given byte order, at any alignment.
//
//   const auto length = LoadBig<uint32_t>(header);
//   Store<uint16_t>(out, port, std::endian::little);
#pragma once

#include <bit>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace wex {

template <std::unsigned_integral T>
constexpr T SwapBytes(T value) {
  if constexpr (sizeof(T) == sizeof(uint16_t)) return __builtin_bswap16(value);
  if constexpr (sizeof(T) == sizeof(uint32_t)) return __builtin_bswap32(value);
  if constexpr (sizeof(T) == sizeof(uint64_t)) return __builtin_bswap64(value);
  return value;
}

template <std::unsigned_integral T>
T Load(const void* from, std::endian order) {
  T value;
  std::memcpy(&value, from, sizeof value);
  return order == std::endian::native ? value : SwapBytes(value);
}

// The width is always spelled out, so that a promoted argument cannot widen a field on the wire.
template <std::unsigned_integral T>
void Store(void* to, std::type_identity_t<T> value, std::endian order) {
  if (order != std::endian::native) value = SwapBytes(value);
  std::memcpy(to, &value, sizeof value);
}

template <std::unsigned_integral T>
T LoadBig(const void* from) {
  return Load<T>(from, std::endian::big);
}

template <std::unsigned_integral T>
T LoadLittle(const void* from) {
  return Load<T>(from, std::endian::little);
}

template <std::unsigned_integral T>
void StoreBig(void* to, std::type_identity_t<T> value) {
  Store<T>(to, value, std::endian::big);
}

template <std::unsigned_integral T>
void StoreLittle(void* to, std::type_identity_t<T> value) {
  Store<T>(to, value, std::endian::little);
}

// The bytes from `size` up to the next multiple of `unit`, a power of two.
constexpr uint32_t Padding(uint64_t size, uint32_t unit) { return static_cast<uint32_t>(-size & (unit - 1)); }

constexpr uint64_t RoundUp(uint64_t size, uint32_t unit) { return size + Padding(size, unit); }

}  // namespace wex
