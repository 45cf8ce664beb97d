// Writing the TypeCode of a registered type. Both procedures take wex_otmu.
//
// A pipe, or a reference to a type that is not registered yet, is marshal 3; too deep a type is marshal 5.
#pragma once

#include <wex/value_type.h>

#include "protocols/iiop/cdr.h"

namespace wex {

uint32_t _IIOP_SizeOfTypeCode(CDRPacket& packet, const wex_Type& type, wex_Error* err);
bool _IIOP_OutputTypeCode(CDRPacket& packet, const wex_Type& type, wex_Error* err);

}  // namespace wex
