/*
 * Answers questions about wex_Type descriptions that the marshalling of values asks on both its
 * writing and its reading side, so that the two choose alike. The functions keep no state and only
 * read the types.
 */
#include "support/value_types.h"

#include <cstring>
#include <span>

namespace wex::test {
namespace {

bool Selects(const wex_ConstantValue& constant, const wex_Type* discriminant, uint32_t value) {
  switch (constant.kind) {
    case wex_byte_cvk: return constant.value.byte == static_cast<uint8_t>(value);
    case wex_shortinteger_cvk:
    case wex_shortcardinal_cvk: return constant.value.shortcardinal == static_cast<uint16_t>(value);
    // The constant holds an element's name, so its number is looked up in the discriminant's type,
    // which must have its aliases resolved already.
    case wex_enumeration_cvk:
      for (const auto& element :
           std::span(discriminant->as.enumeration.elements, discriminant->as.enumeration.element_count)) {
        if (std::strcmp(element.name, constant.value.enumeration) == 0) return element.value == value;
      }
      return false;
    default: return constant.value.cardinal == value;
  }
}

}  // namespace

const wex_Type* Resolved(const wex_Type* type) {
  while (type->kind == wex_alias_tk) type = type->as.base;
  return type;
}

// Multiplies the extents: 2 by 3 gives 6, and no dimensions give 1.
uint32_t ElementCount(const wex_Type* array) {
  uint32_t count = 1;
  for (uint32_t extent : std::span(array->as.array.dimensions, array->as.array.dimension_count))
    count *= extent;
  return count;
}

wex_TypeKind RunKind(const wex_Type* array) {
  return array->as.array.dimension_count == 1 ? array->as.array.element->kind : wex_array_tk;
}

const wex_Type* ArmType(const wex_Type* type, uint32_t discriminant) {
  const auto& variant = type->as.variant;
  for (const wex_UnionArm& arm : std::span(variant.arms, variant.arm_count)) {
    for (const wex_ConstantValue& constant : std::span(arm.values, arm.value_count)) {
      if (Selects(constant, Resolved(variant.discriminant), discriminant)) return arm.type;
    }
  }
  // The default arm is counted from 1, with 0 for none, so 2 means arms[1].
  return variant.default_arm ? variant.arms[variant.default_arm - 1].type : nullptr;
}

}  // namespace wex::test
