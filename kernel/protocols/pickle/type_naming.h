// How a pickle names the type of its value, apart from the way in which a format spells that.
// These take wex_otmu, and each fills `err`.
#pragma once

#include <wex/value_type.h>

#include <optional>

#include "runtime/memory.h"

namespace wex::pickle {

// A type that a code names by itself.
struct BuiltinType {
  const char* uid;
  wex_TypeKind kind;
  uint8_t format2_code;
  uint8_t format3_code;
};

// `column` is one format's code. Null when no row has it.
const BuiltinType* BuiltinWithCode(uint8_t BuiltinType::*column, uint32_t code);

enum class Naming {
  kBuiltin,      // no type string
  kUid,          // the type's id
  kObject,       // the ancestry string of the object's own type
  kRecordChain,  // the ids of a record and its supertypes, percent-encoded and joined by ";"
};

// What is to be written for a type.
struct ChosenType {
  Naming naming;
  const BuiltinType* builtin = nullptr;
  const wex_Type* registered = nullptr;  // for kUid; null if it is not
  String type_string;                    // an object's is not known until the object is written
};

std::optional<ChosenType> ChooseType(const char* uid, wex_Error* err);

// What a header says.
struct Header {
  Naming naming;
  uint32_t size;
  const BuiltinType* builtin = nullptr;
  const char* type_string = nullptr;  // in the pickle, where its NUL is too
};

// The most specific type that is known here, or else the one that is named. The text is not the caller's.
const char* TypeOf(const Header& header, wex_Error* err);
// A new array of new texts.
bool TypesOf(const Header& header, char*** uids, uint32_t* count, wex_Error* err);

}  // namespace wex::pickle
