// The object type CosNaming::NamingContext, which the kernel defines for itself in order to resolve names.
#pragma once

#include <wex/object_type.h>

namespace wex {

// The exceptions of "resolve", by the index that a reply gives.
enum class ResolveException : uint32_t { kNotFound = 1, kCannotProceed, kInvalidName };

// Defines the whole type, so that a runtime's stubs, before or after, make the same definition. Takes
// wex_otmu.
wex_Class* _IIOP_DefineNamingContextType(wex_Error* err);

wex_Method* ResolveMethodOf(const wex_Class* naming_context);

}  // namespace wex
