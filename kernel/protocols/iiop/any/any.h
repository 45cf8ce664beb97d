// The pickle slots of IIOP. A pickle travels as a CORBA any: the TypeCode of its value's type, then the value
// as a stub would write it. Reading one registers the types in it that are new here.
//
// A pickle whose type is not registered travels as the bytes that it is, under the standard pickle type, and
// arrives as a pickle of that type. The slots are called with no mutex held; they take wex_otmu, and enter
// the servers of the objects in a value.
#pragma once

#include <wex/pickle.h>

namespace wex {

uint32_t _IIOP_SizeOfPickle(wex_Call* call, wex_Pickle pickle, const wex_Type* static_type, wex_Error* err);
void _IIOP_OutputPickle(wex_Call* call, wex_Pickle pickle, const wex_Type* static_type, wex_Error* err);
// The new pickle is the caller's.
wex_Boolean _IIOP_InputPickle(wex_Call* call, wex_Pickle* pickle, const wex_Type* static_type,
                              wex_Error* err);

}  // namespace wex
