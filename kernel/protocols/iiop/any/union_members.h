// A union has arms, each with any number of selector values; its TypeCode has one member for each value,
// which is the member's label. Members of the same name and type are one arm.
#pragma once

#include "protocols/iiop/any/type_code.h"

namespace wex {

// The bytes that a label takes. A kind that has no labels is internal, and 0.
uint32_t LabelWidth(wex_TypeKind discriminant, wex_Error* err);

struct UnionMember {
  uint32_t label;
  const char* name;
  const wex_Type* type;
};

struct UnionMembers {
  List<UnionMember> members;
  uint32_t default_index = kNoDefaultArm;  // among the arms that a reader makes of the members
};

// A default arm without a selector value is given one that no arm has, or no reader would learn its type.
// `discriminant` is the union's, unaliased, here and below.
UnionMembers MembersOfUnion(const wex_Type& variant, const wex_Type& discriminant);

// The selector value that a label stands for; it may point into the discriminant's description.
bool SelectorOfLabel(uint32_t label, const wex_Type& discriminant, wex_ConstantValue& selector,
                     wex_Error* err);

// Numbers the arms in the order of their first members.
class ArmNumbering {
 public:
  uint32_t ArmOf(std::string_view name, std::string_view type_uid) {
    const auto next = static_cast<uint32_t>(arms_.size());
    return arms_.try_emplace(String(name).append(1, '\0').append(type_uid), next).first->second;
  }

 private:
  Map<String, uint32_t> arms_;
};

}  // namespace wex
