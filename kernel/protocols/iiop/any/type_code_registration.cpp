// Entering parsed types in the registry. All of it runs under one hold of wex_otmu, so that no other thread
// meets a type that is half filled in, or whose recursive parts still wait for it.
#include <algorithm>

#include "core/types/type_table.h"
#include "protocols/common/union_arms.h"
#include "protocols/iiop/any/parsed_type.h"
#include "protocols/iiop/any/union_members.h"
#include "runtime/lock.h"

namespace wex {
namespace {

bool IsKnown(const ParsedType& type) { return _wex_FindTypeByUID(type.uid) != nullptr; }

// The unknown types that the outermost one needs, in the order of the TypeCode's own list.
List<const ParsedType*> NewTypes(const ParsedTypeCode& code) {
  List<const ParsedType*> types;
  Set<const ParsedType*> seen;
  const auto consider = [&](const ParsedType& type) {
    if (seen.insert(&type).second && !IsKnown(type)) types.push_back(&type);
  };
  consider(code.outermost());
  for (size_t next = 0; next < types.size(); ++next) types[next]->ForEachPart(consider);
  std::ranges::sort(types, {}, &ParsedType::index);
  return types;
}

// Asked beforehand: the registry would take an alias for the type that has its name, and would refuse a
// recursive type only after its parts had been entered.
bool NamesAreFree(const List<const ParsedType*>& types, wex_Error* err) {
  Map<String, std::string_view> uids_by_name;
  for (const ParsedType* type : types) {
    const String dotted_name = type->name.interface_name + '.' + type->name.name;
    const std::string_view claimant = uids_by_name.try_emplace(dotted_name, type->uid).first->second;
    if (claimant != type->uid || FindTypeByDottedName(dotted_name))
      return Raise(err, kInternal, internal_minor::kDuplicateTypeName);
  }
  return true;
}

// Calls one of the wex_Register...Type family.
wex_Type* Register(const ParsedType& type, wex_Error* err, auto entry_point, auto... description) {
  const auto& [interface_name, brand, name] = type.name;
  return entry_point(name.c_str(), interface_name.c_str(), brand.empty() ? nullptr : brand.c_str(),
                     type.uid.c_str(), description..., /*is_new=*/nullptr, err);
}

void RegisterRecord(const ParsedType& type, wex_Error* err) {
  wex_Type* record = Register(type, err, wex_RegisterRecordType, type.members.size(), /*extensible=*/false,
                              /*supertype_uid=*/nullptr);
  for (uint32_t i = 0; Ok(err) && i < type.members.size(); ++i)
    wex_RegisterRecordField(record, i, type.members[i].name.c_str(), type.members[i].type->uid.c_str(), err);
}

void RegisterEnumeration(const ParsedType& type, wex_Error* err) {
  wex_Type* enumeration = Register(type, err, wex_RegisterEnumerationType, type.members.size());
  for (uint32_t i = 0; Ok(err) && i < type.members.size(); ++i)
    wex_RegisterEnumerationElement(enumeration, i, type.members[i].name.c_str(), type.members[i].value, err);
}

struct Arm {
  const ParsedMember* first_member;
  List<wex_ConstantValue> selectors = {};
};

// The selectors suit the discriminant as it is registered, which a peer may have described otherwise.
bool _IIOP_MergeUnionMembers(const ParsedType& type, List<Arm>& arms, wex_Error* err) {
  const wex_Type* discriminant = Unaliased(_wex_FindTypeByUID(type.inner->uid));
  if (!discriminant) return Raise(err, kMarshal, marshal_minor::kBadTypeKind);
  ArmNumbering numbering;
  for (const ParsedMember& member : type.members) {
    const uint32_t index = numbering.ArmOf(member.name, member.type->uid);
    if (index == arms.size()) arms.push_back({&member});
    if (!SelectorOfLabel(member.value, *discriminant, arms[index].selectors.emplace_back(), err))
      return false;
  }
  return true;
}

void RegisterArm(wex_Type* variant, uint32_t index, const Arm& arm, wex_Error* err) {
  wex_UnionArm* registered =
      wex_RegisterUnionArm(variant, index, arm.first_member->name.c_str(),
                           arm.first_member->type->uid.c_str(), arm.selectors.size(), err);
  for (uint32_t i = 0; Ok(err) && i < arm.selectors.size(); ++i)
    wex_RegisterUnionArmValue(registered, i, &arm.selectors[i], err);
}

void RegisterUnion(const ParsedType& type, wex_Error* err) {
  List<Arm> arms;
  if (!_IIOP_MergeUnionMembers(type, arms, err)) return;
  const uint32_t default_arm = type.default_index < arms.size() ? type.default_index + 1 : 0;
  wex_Type* variant = Register(type, err, wex_RegisterUnionType, type.inner->uid.c_str(), arms.size(),
                               default_arm, type.others_allowed);
  for (uint32_t i = 0; Ok(err) && i < arms.size(); ++i) RegisterArm(variant, i, arms[i], err);
}

bool _IIOP_RegisterInputType(const ParsedType& type, wex_Error* err) {
  if (IsKnown(type)) return true;  // the TypeCode describes it more than once
  const char* inner = type.inner ? type.inner->uid.c_str() : nullptr;
  switch (type.kind) {
    case wex_record_tk: RegisterRecord(type, err); break;
    case wex_union_tk: RegisterUnion(type, err); break;
    case wex_enumeration_tk: RegisterEnumeration(type, err); break;
    case wex_sequence_tk: Register(type, err, wex_RegisterSequenceType, inner, type.limit); break;
    case wex_array_tk:
      Register(type, err, wex_RegisterArrayType, inner, type.dimensions.size(), type.dimensions.data());
      break;
    case wex_optional_tk: Register(type, err, wex_RegisterOptionalType, inner); break;
    case wex_alias_tk: Register(type, err, wex_RegisterAliasType, inner); break;
    default: Raise(err, kInternal, internal_minor::kBadKind);
  }
  return Ok(err);
}

}  // namespace

const wex_Type* RegisterTypeCode(const ParsedTypeCode& code, wex_Error* err) {
  const Lock lock(wex_otmu);
  Succeed(err);
  if (const wex_Type* known = _wex_FindTypeByUID(code.outermost().uid)) return known;
  const List<const ParsedType*> types = NewTypes(code);
  if (!NamesAreFree(types, err)) return nullptr;
  for (const ParsedType* type : types) {
    if (!_IIOP_RegisterInputType(*type, err)) return nullptr;
  }
  const wex_Type* outermost = _wex_FindTypeByUID(code.outermost().uid);
  return outermost ? outermost : Raise(err, kMarshal, marshal_minor::kBadTypeKind);
}

Set<const wex_Type*> SequencesOfCharacters(const ParsedTypeCode& code) {
  Set<const wex_Type*> sequences;
  for (const Owned<ParsedType>& type : code.types) {
    if (!type->of_characters) continue;
    const Lock lock(wex_otmu);
    sequences.insert(Unaliased(_wex_FindTypeByUID(type->uid)));
  }
  return sequences;
}

}  // namespace wex
