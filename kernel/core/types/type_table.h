// The tables of the registered value types. The caller of everything here but TypeKindName holds wex_otmu.
#pragma once

#include <wex/value_type.h>

#include <string_view>

namespace wex {

// "byte", "record" and so on; null for a number that is no kind.
const char* TypeKindName(wex_TypeKind kind);

// Asserts that wex_otmu is held, and registers the built-in types unless that was done.
void _wex_InitTypeTables();
void _wex_RegisterPrimitiveTypes();

// Both are null for a type that is not registered.
wex_Type* _wex_FindTypeByUID(std::string_view uid);
wex_Type* FindTypeByDottedName(std::string_view dotted_name);

// Enters a type under a name that is free.
void EnterTypeName(std::string_view dotted_name, wex_Type* type);
// Enters a type under its id, which is free, and fills in the references that were waiting for it.
void EnterTypeUID(wex_Type* type);

// Makes `reference`, which must not move, point to the type of that id, now or when that is registered.
// A null id leaves it null.
void ResolveTypeReference(wex_Type*& reference, const char* uid);
// Stops it from waiting, before it is given another id.
void WithdrawTypeReference(wex_Type*& reference);

}  // namespace wex
