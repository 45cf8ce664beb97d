// The values that the host's procedures return, which carry a tag in their two low bits.
#pragma once

#include <wex/lisp.h>

namespace wex::lisp {

inline constexpr int kFixnumTagBits = 2;

inline intptr_t SignedValue(wexfranz_Fixnum fixnum) { return fixnum >> kFixnumTagBits; }
inline uintptr_t UnsignedValue(wexfranz_Fixnum fixnum) {
  return static_cast<uintptr_t>(fixnum) >> kFixnumTagBits;
}
inline bool IsTrue(wexfranz_Fixnum fixnum) { return SignedValue(fixnum) != 0; }

}  // namespace wex::lisp
