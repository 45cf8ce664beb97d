// The tables of the defined object types. The caller of everything here holds wex_otmu.
#pragma once

#include <string_view>

#include "core/types/class.h"

namespace wex {

// Makes the tables, with the GC callback type in them, unless that was done.
void OpenClassTables();

// Enters a type whose id is new, and links it to its supertypes and to the subtypes that were waiting for it.
void _wex_RegisterClass(wex_Class* type);

// The root type is in no table: only the second of these finds it.
wex_Class* FindDefinedClass(std::string_view unique_id);
wex_Class* FindClassUnlocked(std::string_view unique_id);

// Grows with each definition, so it tells whether something worked out from the tables is still good.
size_t DefinedClassCount();

}  // namespace wex
