// The format of a TypeCode, the description of a type with which every CORBA any begins.
//
// A TypeCode is its kind, and for a complex kind an encapsulation of parameters. The layout is CORBA's, with
// these differences, on which kernels rely among themselves:
//
// - kind 27 is an optional;
// - a string, sequence or array stands inside an alias that carries its id and name;
// - the name of a type whose id is not of the "IDL:" form holds its interface and brand too;
// - a union's member count has a flag in its top bit, and its default index counts arms, not members;
// - an enumeration whose values are not 0, 1, 2... has the count 0, then the true count and the values;
// - an indirection may lead to any kind, and its offset counts from the end of the offset's own word.
#pragma once

#include <wex/value_type.h>

#include <optional>

#include "runtime/memory.h"

namespace wex {

// The kinds that the code names; KindTraits knows them all.
enum class TypeCodeKind : uint32_t {
  kObject = 14,
  kRecord = 15,
  kUnion = 16,
  kEnumeration = 17,
  kString = 18,
  kSequence = 19,
  kArray = 20,
  kAlias = 21,
  kException = 22,
  kOptional = 27,
  kIndirection = 0xFFFFFFFF,
};

// How many encapsulations may lie within each other.
inline constexpr uint32_t kMaxTypeCodeDepth = 256;

inline constexpr uint32_t kOthersForbidden = 0x80000000;  // in a union's member count
inline constexpr uint32_t kNoDefaultArm = 0xFFFFFFFF;
inline constexpr uint32_t kValuesFollow = 0;  // in place of an enumeration's count

struct KindTraits {
  const char* name;
  std::optional<wex_TypeKind> type_kind = {};  // nothing for a kind that stands for no type here
  const char* builtin_uid = nullptr;           // set for the kinds without parameters
};

// For any number at all.
const KindTraits& TraitsOf(TypeCodeKind kind);
inline const char* _IIOP_TypeCodeKindName(TypeCodeKind kind) { return TraitsOf(kind).name; }

// The kind that describes a type, not counting the alias around it. A pipe has none.
std::optional<TypeCodeKind> _IIOP_TypeCodeKind(const wex_Type& type);

// The interface of the types whose TypeCodes name none.
inline constexpr char kForeignInterface[] = "<foreign>";

struct TypeName {
  String interface_name = kForeignInterface;
  String brand = {};  // empty for none
  String name = {};
};

// The name parameter of a type's TypeCode. The caller holds wex_otmu.
std::optional<String> _IIOP_TypeCodeName(const wex_Type& type, wex_Error* err);
std::optional<TypeName> _IIOP_ParseTypeCodeName(std::string_view text, wex_Error* err);

}  // namespace wex
