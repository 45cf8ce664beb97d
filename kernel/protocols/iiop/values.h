// The value slots of IIOP, which work on the call's packet. Sizing moves the packet's position as writing
// would, since the padding before a value depends on all that went before it.
#pragma once

#include <wex/protocol.h>

namespace wex {

// Fills the slots of every kind.
void SetValueSlots(wex_Protocol& protocol);

// An object is an IOR, except for the discriminant, which is the end of the request's header: the object key,
// the operation and an empty principal. Locks are as for the entry points.
uint32_t _IIOP_SizeOfObjectID(wex_Call* call, wex_Object* object, wex_Boolean discriminant,
                              wex_Class* static_type, wex_Error* err);
void _IIOP_OutputObjectID(wex_Call* call, wex_Object* object, wex_Boolean discriminant,
                          wex_Class* static_type, wex_Error* err);
void _IIOP_InputObjectID(wex_Call* call, wex_Object** object, wex_Boolean discriminant,
                         wex_Class* static_type, wex_Error* err);

}  // namespace wex
