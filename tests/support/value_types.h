// What the values of tests learn of their types: the kinds that travel as scalars, and the arms of unions.
#pragma once

#include <wex/wex.h>

#include <cstdint>
#include <cstdlib>
#include <type_traits>

namespace wex::test {

// The type that an alias stands for, through any number of them.
const wex_Type* Resolved(const wex_Type* type);

uint32_t ElementCount(const wex_Type* array);

// The kind of an array's elements if they may travel as one run, as they do only in one dimension.
wex_TypeKind RunKind(const wex_Type* array);

// Null when the discriminant selects no arm.
const wex_Type* ArmType(const wex_Type* type, uint32_t discriminant);

// The unsigned integer as wide as T.
template <class T>
using Bits = std::conditional_t<
    sizeof(T) == 8, uint64_t,
    std::conditional_t<sizeof(T) == 4, uint32_t, std::conditional_t<sizeof(T) == 2, uint16_t, uint8_t>>>;

// Calls `use` with the output, size and input entry points of a scalar kind.
template <class Use>
void WithScalar(wex_TypeKind kind, Use use) {
#define WEX_SCALAR(kind, Kind) \
  case wex_##kind##_tk: return use(wex_Output##Kind, wex_SizeOf##Kind, wex_Input##Kind)
  switch (kind) {
    WEX_SCALAR(byte, Byte);
    WEX_SCALAR(boolean, Boolean);
    WEX_SCALAR(character, Character);
    WEX_SCALAR(shortcharacter, ShortCharacter);
    WEX_SCALAR(shortinteger, ShortInteger);
    WEX_SCALAR(integer, Integer);
    WEX_SCALAR(longinteger, LongInteger);
    WEX_SCALAR(shortcardinal, ShortCardinal);
    WEX_SCALAR(cardinal, Cardinal);
    WEX_SCALAR(longcardinal, LongCardinal);
    WEX_SCALAR(real, Real);
    WEX_SCALAR(shortreal, ShortReal);
    default: std::abort();
  }
#undef WEX_SCALAR
}

}  // namespace wex::test
