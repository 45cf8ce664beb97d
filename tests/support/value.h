// Values of any registered type, marshalled by walking the type as a generated stub would.
#pragma once

#include <wex/pickle.h>
#include <wex/wex.h>

#include <iosfwd>
#include <string>
#include <vector>

#include "support/reference.h"

namespace wex::test {

struct Value {
  const wex_Type* type = nullptr;
  // A scalar's bits, an enumeration's value, a union's discriminant, or the character set of a string type's
  // text.
  uint64_t number = 0;
  // A long real, or a sequence or one-dimensional array of bytes or of either kind of character as it lies in
  // memory.
  std::string bytes = {};
  // Fields (inherited ones first) and elements; what an optional, a union or a pickle holds, if anything.
  std::vector<Value> members = {};
  Ref object = {};

  bool operator==(const Value&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Value& value);

// The registered type, which must exist.
const wex_Type* TypeOf(const char* uid);

Value Cardinal(uint32_t number);
Value Integer(int32_t number);
Value Text(std::string text);

uint32_t SizeOfValue(wex_Call* call, const Value& value, wex_Error* err);
void WriteValue(wex_Call* call, const Value& value, wex_Error* err);
Value ReadValue(wex_Call* call, const wex_Type* type, wex_Error* err);

// The bytes of a pickle, in format 2; and the value in a pickle of either format, whose type must be
// registered.
std::string Pickled(const Value& value, wex_Error* err);
Value Unpickled(std::string pickle, wex_Error* err);

}  // namespace wex::test
