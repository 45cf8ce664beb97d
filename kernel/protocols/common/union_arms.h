// Which arm of a union a discriminant selects.
#pragma once

#include <wex/value_type.h>

namespace wex {

// The type behind any aliases; null if one of them leads nowhere, or round in a circle.
const wex_Type* Unaliased(const wex_Type* type);

// The first arm with a label for `value`, or else the default arm. Null with success where the union allows
// other values; where it does not, that is marshal. `discriminant` is the union's, unaliased.
const wex_UnionArm* SelectArm(const wex_Type& variant, const wex_Type& discriminant, uint32_t value,
                              wex_Error* err);

}  // namespace wex
