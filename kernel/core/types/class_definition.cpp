// Defining object types, their methods and their exceptions.
#include <algorithm>
#include <cstring>

#include "core/types/class_table.h"
#include "core/types/draft.h"
#include "runtime/text.h"

namespace wex {
namespace {

// Each is its full name, a NUL, the type id of its value (empty for none) and a NUL.
constinit Lazy<Set<std::string_view>> errtab;

// Null equals only null.
bool SameText(const char* a, const char* b) { return a && b ? std::strcmp(a, b) == 0 : a == b; }

const char* NullIfEmpty(const char* text) { return text && *text ? text : nullptr; }

// What a repeated definition must repeat; the documentation and the optional flag may differ.
bool Repeats(const wex_Class& offered, size_t method_count, const wex_Class& known) {
  return SameText(offered.name, known.name) && SameText(offered.brand, NullIfEmpty(known.brand)) &&
         SameText(offered.singleton, known.singleton) && offered.collectible == known.collectible &&
         method_count == known.methods.size() &&
         std::ranges::equal(offered.supertype_ids, known.supertype_ids, SameText);
}

// The arguments and the return type are not compared.
bool Repeats(const wex_Method& offered, const wex_Method& known) {
  return SameText(offered.name, known.name) && offered.id == known.id &&
         offered.cacheable == known.cacheable && offered.asynchronous == known.asynchronous &&
         std::ranges::equal(offered.exceptions, known.exceptions);
}

// A lasting copy of `offered`, with empty method slots and no supertype linked.
wex_Class* NewClass(const wex_Class& offered, size_t method_count, wex_Error* err) {
  Draft draft(err);
  auto* type = draft.Record<wex_Class>();
  if (!type) return nullptr;
  type->name = draft.Copy(offered.name);
  type->brand = draft.Copy(offered.brand);
  type->unique_id = draft.Copy(offered.unique_id);
  type->singleton = draft.Copy(offered.singleton);
  type->documentation = draft.Copy(offered.documentation);
  type->collectible = offered.collectible;
  type->optional = offered.optional;
  type->methods = draft.Array<wex_Method>(method_count);
  const auto ids = draft.Array<const char*>(offered.supertype_ids.size());
  for (size_t i = 0; i < ids.size(); ++i) ids[i] = draft.Copy(offered.supertype_ids[i]);
  type->supertype_ids = ids;
  type->supertypes = draft.Array<wex_Class*>(ids.size());
  return draft.Keep() ? type : nullptr;
}

bool FillSlot(wex_Method& slot, wex_Method offered, size_t argument_count, wex_Error* err) {
  if (std::ranges::count(offered.exceptions, nullptr) > 0)
    return Raise(err, kInternal, internal_minor::kTypeIncomplete);
  Draft draft(err);
  offered.name = draft.Copy(offered.name);
  offered.exceptions = draft.CopyArray(offered.exceptions.data(), offered.exceptions.size());
  offered.arguments = draft.Array<wex_MethodArg>(argument_count);
  offered.return_type_id = draft.Copy(offered.return_type_id);
  offered.stubs = slot.stubs;
  if (!draft.Keep()) return false;
  slot = offered;
  return true;
}

}  // namespace
}  // namespace wex

using namespace wex;

wex_Class* wex_DefineObjectType(const char* name, const char* brand, const char* unique_id,
                                const char* singleton, wex_Boolean optional, wex_Boolean collectible,
                                const char* documentation, uint32_t method_count, uint32_t supertype_count,
                                const char* const* supertype_ids, wex_Error* err) {
  if (!name || !unique_id) return Raise(err, kBadParam, bad_param_minor::kNull);
  const wex_Class offered = {.name = name,
                             .brand = NullIfEmpty(brand),
                             .unique_id = unique_id,
                             .singleton = singleton,
                             .documentation = documentation,
                             .collectible = collectible != 0,
                             .optional = optional != 0,
                             .supertype_ids = {supertype_ids, supertype_count}};
  OpenClassTables();
  if (wex_Class* known = FindClassUnlocked(unique_id)) {
    if (!Repeats(offered, method_count, *known)) return Raise(err, kInternal, internal_minor::kTypeMismatch);
    Succeed(err);
    return known;
  }
  wex_Class* type = NewClass(offered, method_count, err);
  if (type) _wex_RegisterClass(type);
  return type;
}

wex_Method* wex_DefineMethod(wex_Class* type, uint32_t index, const char* name, uint32_t id,
                             wex_Boolean cacheable, wex_Boolean asynchronous, uint32_t exception_count,
                             const wex_Exception* exceptions, uint32_t argument_count,
                             const char* return_type_id, wex_Error* err) {
  if (!type || !name) return Raise(err, kBadParam, bad_param_minor::kNull);
  if (index >= type->methods.size()) return Raise(err, kBadParam, bad_param_minor::kInvalid);
  const wex_Method offered = {.name = name,
                              .id = id,
                              .cacheable = cacheable != 0,
                              .asynchronous = asynchronous != 0,
                              .returns_values = return_type_id != nullptr,
                              .exceptions = {exceptions, exception_count},
                              .return_type_id = return_type_id};
  wex_Method& slot = type->methods[index];
  if (!slot.name) return FillSlot(slot, offered, argument_count, err) ? &slot : nullptr;
  if (!Repeats(offered, slot)) return Raise(err, kInternal, internal_minor::kTypeMismatch);
  Succeed(err);
  return &slot;
}

wex_Boolean wex_DefineMethodArg(wex_Method* method, uint32_t index, const char* name, wex_Boolean sibling,
                                wex_ArgDirection direction, const char* type_id, wex_Error* err) {
  if (!method) return Raise(err, kBadParam, bad_param_minor::kNull);
  if (index >= method->arguments.size()) return Raise(err, kBadParam, bad_param_minor::kArgumentIndex);
  Draft draft(err);
  const wex_MethodArg argument = {draft.Copy(name), draft.Copy(type_id), direction, sibling != 0};
  if (!draft.Keep()) return false;
  method->arguments[index] = argument;
  if (direction == wex_arg_out || direction == wex_arg_in_out) method->returns_values = true;
  return true;
}

wex_Boolean wex_ObjectTypeDefined(const wex_Class* type, wex_Error* err) {
  if (!type) return Raise(err, kBadParam, bad_param_minor::kNull);
  if (std::ranges::count(type->methods, nullptr, &wex_Method::name) > 0)
    return Raise(err, kInternal, internal_minor::kTypeIncomplete);
  return Succeed(err);
}

wex_Exception wex_DefineException(const char* interface_name, const char* name, const char* value_type_id,
                                  wex_Error* err) {
  if (!name) return Raise(err, kBadParam, bad_param_minor::kNull);
  const String full_name = interface_name ? Format("wex:%s.%s", interface_name, name) : name;
  Draft draft(err);
  if (const auto known = errtab->find(full_name); known != errtab->end()) return known->data();
  const wex_Exception exception = draft.Copy(full_name + '\0' + (value_type_id ? value_type_id : ""));
  if (!draft.Keep()) return nullptr;
  errtab->emplace(exception);
  return exception;
}

const char* wex_TypeOfException(wex_Exception exception) {
  return exception ? NullIfEmpty(exception + std::strlen(exception) + 1) : nullptr;
}
