#include "protocols/common/union_arms.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "runtime/error.h"
#include "runtime/trace.h"

namespace wex {
namespace {

// A chain of aliases that is longer than this is taken for a circle.
constexpr int kMostAliases = 1024;

bool NamesElement(const char* name, const wex_Type& enumeration, uint16_t value) {
  const auto& [count, elements] = enumeration.as.enumeration;
  return std::ranges::any_of(std::span(elements, count), [&](const wex_EnumerationElement& element) {
    return element.value == value && element.name && std::strcmp(element.name, name) == 0;
  });
}

bool MatchValues(uint32_t value, const wex_Type& discriminant, const wex_ConstantValue& label,
                 wex_Error* err) {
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
    return NamesElement(label.value.enumeration, discriminant, static_cast<uint16_t>(value));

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
  for (const wex_UnionArm& arm : arms) {
    for (const wex_ConstantValue& label : std::span(arm.values, arm.value_count)) {
      if (MatchValues(value, discriminant, label, err)) return &arm;
      if (Failed(err)) return nullptr;
    }
  }
  const uint32_t default_arm = variant.as.variant.default_arm;
  if (default_arm != 0 && default_arm <= arms.size()) return &arms[default_arm - 1];
  if (!variant.as.variant.others_allowed) Raise(err, kMarshal, marshal_minor::kBadDiscriminant);
  return nullptr;
}

}  // namespace wex
