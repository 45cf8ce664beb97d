// Filling in the fields, elements and arms of registered value types.
#include "core/types/draft.h"
#include "core/types/type_table.h"

namespace wex {
namespace {

// Whether a runtime may fill in an element of that name in `type`, which is to be of `kind`.
bool MayFill(const wex_Type* type, const char* name, wex_TypeKind kind, uint32_t wrong_kind_minor,
             wex_Error* err) {
  _wex_InitTypeTables();
  if (!type || !name) return Raise(err, kBadParam, bad_param_minor::kNull);
  if (type->kind != kind) return Raise(err, kBadParam, wrong_kind_minor);
  return true;
}

// Gives a field or an arm, which may have been filled before, its name and its type.
template <class Member>
void Fill(Member& member, const char* name, const char* type_uid) {
  if (member.name) WithdrawTypeReference(member.type);
  member.name = name;
  ResolveTypeReference(member.type, type_uid);
}

}  // namespace
}  // namespace wex

using namespace wex;

wex_Boolean wex_RegisterRecordField(wex_Type* record, uint32_t index, const char* name, const char* type_uid,
                                    wex_Error* err) {
  if (!MayFill(record, name, wex_record_tk, bad_param_minor::kNotARecord, err)) return false;
  if (index >= record->as.record.field_count) return Raise(err, kBadParam, bad_param_minor::kFieldIndex);
  Draft draft(err);
  const char* copy = draft.Copy(name);
  if (!draft.Keep()) return false;
  Fill(record->as.record.fields[index], copy, type_uid);
  return true;
}

wex_Boolean wex_RegisterEnumerationElement(wex_Type* enumeration, uint32_t index, const char* name,
                                           uint32_t value, wex_Error* err) {
  if (!MayFill(enumeration, name, wex_enumeration_tk, bad_param_minor::kNotAnEnumeration, err)) return false;
  if (index >= enumeration->as.enumeration.element_count)
    return Raise(err, kBadParam, bad_param_minor::kElementIndex);
  Draft draft(err);
  const char* copy = draft.Copy(name);
  if (!draft.Keep()) return false;
  enumeration->as.enumeration.elements[index] = {copy, value};
  return true;
}

wex_UnionArm* wex_RegisterUnionArm(wex_Type* variant, uint32_t index, const char* name, const char* type_uid,
                                   uint32_t value_count, wex_Error* err) {
  if (!MayFill(variant, name, wex_union_tk, bad_param_minor::kNotAUnion, err)) return nullptr;
  if (index >= variant->as.variant.arm_count) return Raise(err, kBadParam, bad_param_minor::kArmIndex);
  Draft draft(err);
  const char* copy = draft.Copy(name);
  wex_ConstantValue* values = draft.Array<wex_ConstantValue>(value_count).data();
  if (!draft.Keep()) return nullptr;
  wex_UnionArm& arm = variant->as.variant.arms[index];
  Fill(arm, copy, type_uid);
  arm.value_count = value_count;
  arm.values = values;
  return &arm;
}

wex_Boolean wex_RegisterUnionArmValue(wex_UnionArm* arm, uint32_t index, const wex_ConstantValue* value,
                                      wex_Error* err) {
  _wex_InitTypeTables();
  if (!arm || !value) return Raise(err, kBadParam, bad_param_minor::kNull);
  if (index >= arm->value_count || value->kind >= wex_string_cvk)
    return Raise(err, kBadParam, bad_param_minor::kInvalid);
  Draft draft(err);
  wex_ConstantValue copy = *value;
  if (copy.kind == wex_enumeration_cvk) copy.value.enumeration = draft.Copy(copy.value.enumeration);
  if (!draft.Keep()) return false;
  arm->values[index] = copy;
  return true;
}
