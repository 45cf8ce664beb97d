// Registering value types. All that can fail comes before the first change to a table, so that a failed
// registration leaves no trace.
#include <algorithm>
#include <bit>

#include "core/types/draft.h"
#include "core/types/type_table.h"
#include "runtime/trace.h"

namespace wex {
namespace {

constexpr uint32_t kArmLimit = 0x7FFF;

// What every registration is told, and where it answers.
struct Request {
  wex_TypeName name;
  const char* uid;
  wex_Boolean* is_new;
  wex_Error* err;

  String DottedName() const { return String(name.interface_name) + '.' + name.name; }

  // Checks the lock and the arguments, and answers "not new" until Created says otherwise.
  bool Begin() const {
    _wex_InitTypeTables();
    if (is_new) *is_new = false;
    if (!name.name || !name.interface_name || !uid) return Raise(err, kBadParam, bad_param_minor::kNull);
    return Succeed(err);
  }

  wex_Type* Created(wex_Type* type) const {
    if (is_new) *is_new = true;
    return type;
  }
};

// The one other type that a description may name at registration.
struct Reference {
  wex_Type** field = nullptr;
  const char* uid = nullptr;
};

wex_TypeName CopyName(Draft& draft, const wex_TypeName& name) {
  return {draft.Copy(name.interface_name), draft.Copy(name.brand), draft.Copy(name.name)};
}

// A record with an empty description, or null.
wex_Type* NewType(Draft& draft, const Request& request, wex_TypeKind kind) {
  const wex_TypeName name = CopyName(draft, request.name);
  wex_TypeName* names = draft.CopyArray(&name, 1).data();
  const char* uid = draft.Copy(request.uid);
  auto* type = draft.Record<wex_Type>();
  if (!type) return nullptr;
  type->name_count = 1;
  type->names = names;
  type->uid = uid;
  type->kind = kind;
  return type;
}

bool NameIsFree(const wex_Type& type, std::string_view dotted_name, wex_Error* err) {
  const wex_TypeName& name = type.names[0];
  WEX_TRACE(kTraceType, "_wex_RegisterType:  Registering %s type %s%s%s%s.%s, id=%s, ptr=0x%p.\n",
            TypeKindName(type.kind), name.interface_name, name.brand ? "(brand=" : "",
            Printable(name.brand, ""), name.brand ? ")" : "", name.name, type.uid,
            static_cast<const void*>(&type));
  const wex_Type* holder = FindTypeByDottedName(dotted_name);
  if (!holder) return true;
  WEX_TRACE(
      kTraceType,
      "_wex_RegisterType:  Collision at name %s.%s, between types of id %s (brand %s) and %s (brand %s).\n",
      name.interface_name, name.name, type.uid, Printable(name.brand), holder->uid,
      Printable(holder->names[0].brand));
  return Raise(err, kInternal, internal_minor::kDuplicateTypeName);
}

// `describe` fills in the description of a new type from the draft and returns its Reference; it may raise.
template <class Describe>
wex_Type* _wex_RegisterType(const Request& request, wex_TypeKind kind, Describe describe) {
  if (!request.Begin()) return nullptr;
  if (wex_Type* known = _wex_FindTypeByUID(request.uid)) return known;
  Draft draft(request.err);
  wex_Type* type = NewType(draft, request, kind);
  if (!type) return nullptr;
  const Reference reference = describe(type->as, draft);
  const String dotted_name = request.DottedName();
  if (Failed(request.err) || !NameIsFree(*type, dotted_name, request.err) || !draft.Keep()) return nullptr;
  if (reference.field) ResolveTypeReference(*reference.field, reference.uid);
  EnterTypeName(dotted_name, type);
  EnterTypeUID(type);
  return request.Created(type);
}

// The array of names has room up to the next power of two.
bool AddName(wex_Type& type, const Request& request) {
  Draft draft(request.err);
  const wex_TypeName name = CopyName(draft, request.name);
  const bool full = std::has_single_bit(type.name_count);
  wex_TypeName* names = full ? draft.Array<wex_TypeName>(size_t{2} * type.name_count).data() : type.names;
  if (!draft.Keep()) return false;
  if (full) std::copy_n(type.names, type.name_count, names);
  names[type.name_count++] = name;
  type.names = names;
  EnterTypeName(request.DottedName(), &type);
  return true;
}

wex_Type* NewAlias(const Request& request, const char* base_uid) {
  Draft draft(request.err);
  wex_Type* alias = NewType(draft, request, wex_alias_tk);
  if (!draft.Keep()) return nullptr;
  ResolveTypeReference(alias->as.base, base_uid);
  EnterTypeName(request.DottedName(), alias);
  // One that shares its base's id leaves that id to the base.
  if (!base_uid || std::string_view(base_uid) != alias->uid) EnterTypeUID(alias);
  return request.Created(alias);
}

}  // namespace
}  // namespace wex

using namespace wex;

wex_Type* wex_RegisterPrimitiveType(WEX_TYPE_NAMING, wex_TypeKind kind, wex_Boolean* is_new, wex_Error* err) {
  const auto describe = [&](wex_TypeDescription& /*as*/, Draft& /*draft*/) -> Reference {
    if (!TypeKindName(kind)) return Raise(err, kBadParam, bad_param_minor::kInvalid);
    return {};
  };
  return _wex_RegisterType({{interface_name, brand, name}, uid, is_new, err}, kind, describe);
}

wex_Type* wex_RegisterObjectType(WEX_TYPE_NAMING, wex_Class* object_type, wex_Boolean* is_new,
                                 wex_Error* err) {
  const auto describe = [&](wex_TypeDescription& as, Draft& /*draft*/) {
    as.object = object_type;
    return Reference{};
  };
  return _wex_RegisterType({{interface_name, brand, name}, uid, is_new, err}, wex_object_tk, describe);
}

wex_Type* wex_RegisterSequenceType(WEX_TYPE_NAMING, const char* element_uid, uint32_t limit,
                                   wex_Boolean* is_new, wex_Error* err) {
  const auto describe = [&](wex_TypeDescription& as, Draft& /*draft*/) {
    as.sequence = {.limit = limit};
    return Reference{&as.sequence.element, element_uid};
  };
  return _wex_RegisterType({{interface_name, brand, name}, uid, is_new, err}, wex_sequence_tk, describe);
}

wex_Type* wex_RegisterStringType(WEX_TYPE_NAMING, const char* language, wex_Charset charset, uint32_t limit,
                                 wex_Boolean* is_new, wex_Error* err) {
  const auto describe = [&](wex_TypeDescription& as, Draft& draft) {
    as.string = {charset, limit, draft.Copy(language)};
    return Reference{};
  };
  return _wex_RegisterType({{interface_name, brand, name}, uid, is_new, err}, wex_string_tk, describe);
}

wex_Type* wex_RegisterArrayType(WEX_TYPE_NAMING, const char* element_uid, uint32_t dimension_count,
                                const uint32_t* dimensions, wex_Boolean* is_new, wex_Error* err) {
  const auto describe = [&](wex_TypeDescription& as, Draft& draft) {
    as.array = {.dimension_count = dimension_count,
                .dimensions = draft.CopyArray(dimensions, dimension_count).data()};
    return Reference{&as.array.element, element_uid};
  };
  return _wex_RegisterType({{interface_name, brand, name}, uid, is_new, err}, wex_array_tk, describe);
}

wex_Type* wex_RegisterRecordType(WEX_TYPE_NAMING, uint32_t field_count, wex_Boolean extensible,
                                 const char* supertype_uid, wex_Boolean* is_new, wex_Error* err) {
  const auto describe = [&](wex_TypeDescription& as, Draft& draft) {
    as.record = {.extensible = extensible != 0,
                 .field_count = field_count,
                 .fields = draft.Array<wex_RecordField>(field_count).data()};
    return Reference{&as.record.supertype, supertype_uid};
  };
  return _wex_RegisterType({{interface_name, brand, name}, uid, is_new, err}, wex_record_tk, describe);
}

wex_Type* wex_RegisterEnumerationType(WEX_TYPE_NAMING, uint32_t element_count, wex_Boolean* is_new,
                                      wex_Error* err) {
  const auto describe = [&](wex_TypeDescription& as, Draft& draft) {
    as.enumeration = {element_count, draft.Array<wex_EnumerationElement>(element_count).data()};
    return Reference{};
  };
  return _wex_RegisterType({{interface_name, brand, name}, uid, is_new, err}, wex_enumeration_tk, describe);
}

wex_Type* wex_RegisterUnionType(WEX_TYPE_NAMING, const char* discriminant_uid, uint32_t arm_count,
                                uint32_t default_arm, wex_Boolean others_allowed, wex_Boolean* is_new,
                                wex_Error* err) {
  const auto describe = [&](wex_TypeDescription& as, Draft& draft) -> Reference {
    if (arm_count >= kArmLimit) return Raise(err, kImpLimit, imp_limit_minor::kUnionArms);
    if (default_arm > arm_count) return Raise(err, kBadParam, bad_param_minor::kArmIndex);
    as.variant = {.arms = draft.Array<wex_UnionArm>(arm_count).data(),
                  .arm_count = static_cast<uint16_t>(arm_count),
                  .default_arm = static_cast<uint16_t>(default_arm),
                  .others_allowed = others_allowed != 0};
    return {&as.variant.discriminant, discriminant_uid};
  };
  return _wex_RegisterType({{interface_name, brand, name}, uid, is_new, err}, wex_union_tk, describe);
}

wex_Type* wex_RegisterOptionalType(WEX_TYPE_NAMING, const char* base_uid, wex_Boolean* is_new,
                                   wex_Error* err) {
  const auto describe = [&](wex_TypeDescription& as, Draft& /*draft*/) {
    return Reference{&as.base, base_uid};
  };
  return _wex_RegisterType({{interface_name, brand, name}, uid, is_new, err}, wex_optional_tk, describe);
}

wex_Type* wex_RegisterAliasType(WEX_TYPE_NAMING, const char* base_uid, wex_Boolean* is_new, wex_Error* err) {
  const Request request = {{interface_name, brand, name}, uid, is_new, err};
  if (!request.Begin()) return nullptr;
  if (wex_Type* named = FindTypeByDottedName(request.DottedName())) return named;
  if (wex_Type* known = _wex_FindTypeByUID(uid)) return AddName(*known, request) ? known : nullptr;
  return NewAlias(request, base_uid);
}
