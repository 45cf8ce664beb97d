#include "protocols/common/union_arms.h"

#include <span>

#include "runtime/error.h"
#include "runtime/memory.h"
#include "runtime/trace.h"

namespace wex {
namespace {

// A chain of aliases that is longer than this is taken for a circle.
constexpr int kMostAliases = 1024;

using Names = Set<std::string_view>;

// The elements that have the value. They are looked for once and not for each label, since a peer may have
// chosen how many there are of both.
Names NamesOfValue(const wex_Type& discriminant, uint16_t value) {
  Names names;
  if (discriminant.kind != wex_enumeration_tk) return names;
  const auto& [count, elements] = discriminant.as.enumeration;
  for (const wex_EnumerationElement& element : std::span(elements, count)) {
    if (element.value == value && element.name) names.insert(element.name);
  }
  return names;
}

bool MatchValues(uint32_t value, const Names& names, const wex_Type& discriminant,
                 const wex_ConstantValue& label, wex_Error* err) {
  switch (label.kind) {
    case wex_byte_cvk: return label.value.byte == static_cast<uint8_t>(value);
    case wex_shortinteger_cvk: return label.value.shortinteger == static_cast<int16_t>(value);
    case wex_shortcardinal_cvk: return label.value.shortcardinal == static_cast<uint16_t>(value);
    case wex_integer_cvk: return label.value.integer == static_cast<int32_t>(value);
    case wex_cardinal_cvk: return label.value.cardinal == value;
    case wex_boolean_cvk: return static_cast<uint32_t>(label.value.boolean) == value;
    default: break;
  }
  if (label.kind == wex_enumeration_cvk && discriminant.kind == wex_enumeration_tk)
    return names.contains(std::string_view(label.value.enumeration));

  constexpr const char* kComplaint = "in unmarshalling union as opaque val, bad disc/constantvalue combo";
  WEX_TRACE(kTraceCall, "(wex:MatchValues)  %s\n", kComplaint);
  WEX_TRACE(kTraceW3ng, "(wex -- w3ng.c:MatchValues)  %s\n", kComplaint);
  return wex_FullCheckFailed(err, __FILE__, __LINE__);
}

}  // namespace

const wex_Type* Unaliased(const wex_Type* type) {
  for (int followed = 0; type && followed < kMostAliases; ++followed) {
    if (type->kind != wex_alias_tk) return type;
    type = type->as.base;
  }
  return nullptr;
}

const wex_UnionArm* SelectArm(const wex_Type& variant, const wex_Type& discriminant, uint32_t value,
                              wex_Error* err) {
  Succeed(err);
  const std::span arms(variant.as.variant.arms, variant.as.variant.arm_count);
  const Names names = NamesOfValue(discriminant, static_cast<uint16_t>(value));
  for (const wex_UnionArm& arm : arms) {
    for (const wex_ConstantValue& label : std::span(arm.values, arm.value_count)) {
      if (MatchValues(value, names, discriminant, label, err)) return &arm;
      if (Failed(err)) return nullptr;
    }
  }
  const uint32_t default_arm = variant.as.variant.default_arm;
  if (default_arm != 0 && default_arm <= arms.size()) return &arms[default_arm - 1];
  if (!variant.as.variant.others_allowed) Raise(err, kMarshal, marshal_minor::kBadDiscriminant);
  return nullptr;
}

}  // namespace wex
