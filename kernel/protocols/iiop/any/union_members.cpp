/*
 * Turns the arms of a union type into the flat, labelled members that its TypeCode lists, and a
 * label read back into a selector value. Selectors are first reduced to 32-bit labels, of which
 * LabelWidth tells how many low bytes count for a given discriminant. Nothing is kept between
 * calls. The members borrow their names and types from the union's description, which has to
 * outlive them.
 */
#include "protocols/iiop/any/union_members.h"

#include <algorithm>
#include <climits>

namespace wex {
namespace {

std::span<const wex_EnumerationElement> ElementsOf(const wex_Type& type) {
  if (type.kind != wex_enumeration_tk) return {};
  return {type.as.enumeration.elements, type.as.enumeration.element_count};
}

// 0 for a name that no element has.
uint32_t _IIOP_EnumValueOfName(std::string_view name, const wex_Type& enumeration) {
  for (const wex_EnumerationElement& element : ElementsOf(enumeration)) {
    if (element.name && element.name == name) return element.value;
  }
  return 0;
}

const char* _IIOP_EnumNameOfValue(uint16_t value, const wex_Type& enumeration, wex_Error* err) {
  const auto elements = ElementsOf(enumeration);
  const auto found = std::ranges::find(elements, value, &wex_EnumerationElement::value);
  if (found == elements.end() || !found->name) return Raise(err, kMarshal, marshal_minor::kBadDiscriminant);
  return found->name;
}

uint32_t LabelOfSelector(const wex_ConstantValue& selector, const wex_Type& discriminant) {
  switch (selector.kind) {
    case wex_byte_cvk: return selector.value.byte;
    case wex_shortinteger_cvk: return static_cast<uint32_t>(selector.value.shortinteger);
    case wex_integer_cvk: return static_cast<uint32_t>(selector.value.integer);
    case wex_shortcardinal_cvk: return selector.value.shortcardinal;
    case wex_boolean_cvk: return selector.value.boolean != 0;
    case wex_enumeration_cvk: return _IIOP_EnumValueOfName(selector.value.enumeration, discriminant);
    default: return selector.value.cardinal;
  }
}

List<uint32_t> LabelsOfArm(const wex_UnionArm& arm, const wex_Type& discriminant) {
  List<uint32_t> labels;
  for (const wex_ConstantValue& selector : std::span(arm.values, arm.value_count))
    labels.push_back(LabelOfSelector(selector, discriminant));
  return labels;
}

// The last label of a discriminant that is no enumeration, taken as unsigned.
uint32_t LastLabel(wex_TypeKind discriminant) {
  LocalError ignored;
  // The shift needs 64 bits because a 4-byte label has 2^32 values; one byte gives 256 - 1 = 255.
  // A boolean takes a byte too, but has only the labels 0 and 1.
  const uint64_t labels = uint64_t{1} << (LabelWidth(discriminant, &ignored) * CHAR_BIT);
  return discriminant == wex_boolean_tk ? 1 : static_cast<uint32_t>(labels - 1);
}

// Nothing when the arms use every value, so that no default could be chosen.
std::optional<uint32_t> UnusedLabel(std::span<const wex_UnionArm> arms, const wex_Type& discriminant) {
  const uint32_t last = LastLabel(discriminant.kind);
  Set<uint32_t> used;
  for (const wex_UnionArm& arm : arms) {
    // LabelOfSelector extends the sign, so a short -1 arrives as 0xFFFFFFFF. Without the mask,
    // 0xFFFF would seem free although that arm uses it.
    for (const uint32_t label : LabelsOfArm(arm, discriminant)) used.insert(label & last);
  }
  // Only the values of the elements are candidates, in the order of the description, since
  // SelectorOfLabel could find no name for another number.
  if (discriminant.kind == wex_enumeration_tk) {
    for (const wex_EnumerationElement& element : ElementsOf(discriminant)) {
      if (!used.contains(element.value)) return element.value;
    }
    return std::nullopt;
  }
  // The smallest free number: with 0, 1 and 3 used it is 2. A boolean with both values used also
  // stops at 2, which is above its last label, and so gives nothing.
  uint32_t label = 0;
  while (used.contains(label)) ++label;
  return label <= last ? std::optional(label) : std::nullopt;
}

}  // namespace

uint32_t LabelWidth(wex_TypeKind discriminant, wex_Error* err) {
  Succeed(err);
  switch (discriminant) {
    case wex_byte_tk:
    case wex_boolean_tk:
    case wex_shortcharacter_tk: return sizeof(uint8_t);
    case wex_shortinteger_tk:
    case wex_shortcardinal_tk: return sizeof(uint16_t);
    case wex_integer_tk:
    case wex_cardinal_tk:
    case wex_enumeration_tk: return sizeof(uint32_t);
    default: return Raise(err, kInternal, internal_minor::kBadKind);
  }
}

UnionMembers MembersOfUnion(const wex_Type& variant, const wex_Type& discriminant) {
  const std::span arms(variant.as.variant.arms, variant.as.variant.arm_count);
  UnionMembers result;
  ArmNumbering numbering;
  for (uint32_t position = 0; const wex_UnionArm& arm : arms) {
    // default_arm counts from 1, so 0 matches no arm.
    const bool is_default = ++position == variant.as.variant.default_arm;
    List<uint32_t> labels = LabelsOfArm(arm, discriminant);
    if (is_default && labels.empty()) {
      if (const std::optional<uint32_t> unused = UnusedLabel(arms, discriminant)) labels.push_back(*unused);
    }
    // An arm without labels yields no member, so it must not take a number either: a reader
    // numbers only the arms it meets. A default arm dropped here leaves default_index at
    // kNoDefaultArm.
    if (labels.empty()) continue;
    const char* name = arm.name ? arm.name : "";
    // Arms alike in name and type uid share a number, so the index counts arms, not members. Over
    // an integer, arms a {1, 2} and b {3} with a default c without values give the labels 1, 2, 3,
    // 0 and default_index 2.
    const uint32_t index = numbering.ArmOf(name, arm.type ? arm.type->uid : "");
    if (is_default) result.default_index = index;
    for (const uint32_t label : labels) result.members.push_back({label, name, arm.type});
  }
  return result;
}

bool SelectorOfLabel(uint32_t label, const wex_Type& discriminant, wex_ConstantValue& selector,
                     wex_Error* err) {
  Succeed(err);
  const auto half = static_cast<uint16_t>(label);
  switch (discriminant.kind) {
    case wex_byte_tk:
    case wex_shortcharacter_tk: selector = {wex_byte_cvk, {.byte = static_cast<uint8_t>(label)}}; break;
    case wex_boolean_tk: selector = {wex_boolean_cvk, {.boolean = label != 0}}; break;
    case wex_shortinteger_tk:
      selector = {wex_shortinteger_cvk, {.shortinteger = static_cast<int16_t>(half)}};
      break;
    case wex_shortcardinal_tk: selector = {wex_shortcardinal_cvk, {.shortcardinal = half}}; break;
    case wex_integer_tk: selector = {wex_integer_cvk, {.integer = static_cast<int32_t>(label)}}; break;
    case wex_cardinal_tk: selector = {wex_cardinal_cvk, {.cardinal = label}}; break;
    case wex_enumeration_tk:
      // A value that no element has fills `err`, which the return below turns into false. The
      // selector has been assigned by then and must not be used.
      selector = {wex_enumeration_cvk, {.enumeration = _IIOP_EnumNameOfValue(half, discriminant, err)}};
      break;
    default: Raise(err, kInternal, internal_minor::kBadKind);
  }
  return Ok(err);
}

}  // namespace wex
