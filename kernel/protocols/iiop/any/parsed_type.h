// A received TypeCode becomes a type in three steps, so that one that does not read registers nothing: it is
// parsed, its nameless parts are given ids, and what is new in it is registered.
#pragma once

#include "protocols/iiop/any/type_code.h"
#include "protocols/iiop/cdr.h"

namespace wex {

struct ParsedType;

// A record's field, a union's member or an enumeration's element.
struct ParsedMember {
  String name;
  ParsedType* type = nullptr;  // an element has none
  uint32_t value = 0;          // a member's label, or an element's value
};

struct ParsedType {
  wex_TypeKind kind = {};
  String uid = {};  // empty until one is derived, if the TypeCode gave none
  TypeName name = {};
  bool anonymous = false;      // a bounded string, a sequence or an array that no alias has named
  bool of_characters = false;  // a sequence of char, which is no string

  ParsedType* inner = nullptr;  // the element, the base or the discriminant
  uint32_t limit = 0;
  List<uint32_t> dimensions = {};
  List<ParsedMember> members = {};
  uint32_t default_index = kNoDefaultArm;
  bool others_allowed = false;

  bool finished = false;  // it has been read to its end
  size_t index = 0;       // its place in ParsedTypeCode::types from then on

  void ForEachPart(auto visit) const {
    if (inner) visit(*inner);
    for (const ParsedMember& member : members) {
      if (member.type) visit(*member.type);
    }
  }
};

struct ParsedTypeCode {
  // Each comes after its parts, except for those that lead back to it. The last is the outermost.
  List<Owned<ParsedType>> types;

  const ParsedType& outermost() const { return *types.back(); }
};

// Takes wex_otmu to look object types up. A TypeCode of which any part is no type, or that holds itself with
// no sequence or optional in between, is marshal 3; one too deep, or with a count too large for the packet,
// is marshal 5.
std::optional<ParsedTypeCode> ParseTypeCode(CDRPacket& packet, wex_Error* err);

// Gives each type without an id one that its structure decides, and a name to match, so that the same
// TypeCode always comes to the same types.
void NameAnonymousTypes(ParsedTypeCode& code);

// The outermost type. A known id stands for the type registered under it, whatever the TypeCode says of it.
// Takes wex_otmu.
const wex_Type* RegisterTypeCode(const ParsedTypeCode& code, wex_Error* err);

// The registered types of its sequences of char. One whose id was known may be a string here, whose last
// character would be taken for the NUL. Takes wex_otmu.
Set<const wex_Type*> SequencesOfCharacters(const ParsedTypeCode& code);

}  // namespace wex
