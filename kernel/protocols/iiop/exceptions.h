// Exceptions by the repository ids under which they travel.
#pragma once

#include <wex/handles.h>

#include <string_view>

namespace wex {

// The id of the method's exception with that index, counted from 1; for index 0, that of the system exception
// which stands for `pe`. Null when there is none.
const char* FigureNameOfException(const wex_Method* method, uint32_t index, wex_ProtocolException pe);

// The index of the method's exception with that id, or 0.
uint32_t FigureExceptionIndexFromIDLName(const wex_Method& method, std::string_view id);

// Unknown for any id that tells no more.
wex_ProtocolException ProtocolExceptionOf(std::string_view system_exception_id);

}  // namespace wex
