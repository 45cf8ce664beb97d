// The singleton rule: a server has at most one object of a singleton type, counting those of its subtypes.
// Everything here is called holding the server's mutex.
#pragma once

#include "core/objects/object.h"

namespace wex {

// When not, `rival` is the object that stands in the way of a new one of `type`.
bool _wex_CanCreateSingleton(const wex_Server& server, const wex_Class* type, const wex_Object*& rival);

void _wex_AddSingleton(wex_Object& object);
void _wex_RemoveSingletons(const wex_Object& object);

}  // namespace wex
