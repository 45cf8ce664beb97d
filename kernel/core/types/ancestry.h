// Ancestry strings, in which a type travels with its supertypes: "D(B(A),C(A))". All of these take wex_otmu.
#pragma once

#include <wex/object_type.h>

#include <string_view>

#include "runtime/memory.h"

namespace wex {

String _wex_ClassToString(const wex_Class* type);

// The one most specific type defined here among those that a peer's string names, or null.
wex_Class* _wex_StringToClass(std::string_view ancestry);

// What an earlier string settled for an id that is not defined here, or null.
wex_Class* _wex_ClassOfUnknownTypeID(const char* id);

}  // namespace wex
