#include "core/types/type_table.h"

#include <array>

#include "core/types/class.h"
#include "runtime/lock.h"
#include "runtime/memory.h"
#include "runtime/trace.h"

namespace wex {
namespace {

constexpr std::array kKindNames = {
    "byte",        "boolean",       "character", "shortcharacter", "shortinteger", "integer",
    "longinteger", "shortcardinal", "cardinal",  "longcardinal",   "real",         "shortreal",
    "longreal",    "object",        "pipe",      "optional",       "alias",        "union",
    "sequence",    "record",        "array",     "enumeration",    "pickle",       "string"};
static_assert(kKindNames.size() == wex_string_tk + 1);

using TypeTable = Map<String, wex_Type*>;

constinit bool tables_made = false;
constinit Lazy<TypeTable> TypeTableByUID;
constinit Lazy<TypeTable> TypeTableByName;
constinit Lazy<Map<String, List<wex_Type**>>> UnsatisfiedTypeRefs;

wex_Type* Find(const TypeTable& table, std::string_view key) {
  _wex_InitTypeTables();
  const auto found = table.find(key);
  return found == table.end() ? nullptr : found->second;
}

void _wex_update_unsatisfied_types(wex_Type* type) {
  const auto waiting = UnsatisfiedTypeRefs->extract(type->uid);
  if (!waiting) return;
  for (wex_Type** reference : waiting.mapped()) {
    WEX_ASSERT(!*reference, "_wex_update_unsatisfied_types:  non-NIL unsatisfied type ref");
    *reference = type;
  }
}

bool Extends(const wex_Type* record, const wex_Type* ancestor) {
  // A chain longer than the table has run into a circle.
  for (size_t hops = TypeTableByUID->size(); hops > 0 && record && record->kind == wex_record_tk; --hops) {
    record = record->as.record.supertype;
    if (record == ancestor) return true;
  }
  return false;
}

}  // namespace

const char* TypeKindName(wex_TypeKind kind) { return kind < kKindNames.size() ? kKindNames[kind] : nullptr; }

void _wex_InitTypeTables() {
  wex_HoldMutex(wex_otmu);
  if (tables_made) return;
  tables_made = true;
  _wex_InitDebugging();
  _wex_RegisterPrimitiveTypes();
}

wex_Type* _wex_FindTypeByUID(std::string_view uid) { return Find(*TypeTableByUID, uid); }

wex_Type* FindTypeByDottedName(std::string_view dotted_name) { return Find(*TypeTableByName, dotted_name); }

void EnterTypeName(std::string_view dotted_name, wex_Type* type) {
  TypeTableByName->emplace(dotted_name, type);
}

void EnterTypeUID(wex_Type* type) {
  TypeTableByUID->emplace(type->uid, type);
  _wex_update_unsatisfied_types(type);
}

void ResolveTypeReference(wex_Type*& reference, const char* uid) {
  reference = uid ? _wex_FindTypeByUID(uid) : nullptr;
  if (uid && !reference) (*UnsatisfiedTypeRefs)[uid].push_back(&reference);
}

void WithdrawTypeReference(wex_Type*& reference) {
  if (reference) return;
  for (auto entry = UnsatisfiedTypeRefs->begin(); entry != UnsatisfiedTypeRefs->end(); ++entry) {
    if (std::erase(entry->second, &reference) == 0) continue;
    if (entry->second.empty()) UnsatisfiedTypeRefs->erase(entry);
    return;
  }
}

}  // namespace wex

using namespace wex;

wex_Boolean wex_CheckForUnsatisfiedTypeRefs(void) {
  _wex_InitTypeTables();
  const auto count = static_cast<int>(UnsatisfiedTypeRefs->size());
  if (Tracing(kTraceType)) {
    wex_DebugPrintf("wex_CheckForUnsatisfiedTypeRefs:  %d unsatisfied type refs%s\n", count,
                    count > 0 ? ":" : ".");
    for (const auto& [uid, references] : *UnsatisfiedTypeRefs)
      wex_DebugPrintf("  %s (%d)\n", uid.c_str(), static_cast<int>(references.size()));
  }
  return count > 0;
}

wex_Type* wex_FindTypeByUID(const char* uid, wex_Error* err) {
  Lock lock(wex_otmu);
  Succeed(err);
  return uid ? _wex_FindTypeByUID(uid) : nullptr;
}

wex_Type* wex_FindTypeByName(const char* dotted_name, wex_Error* err) {
  Lock lock(wex_otmu);
  Succeed(err);
  return dotted_name ? FindTypeByDottedName(dotted_name) : nullptr;
}

wex_Boolean wex_CheckSubtype(const wex_Type* type, const wex_Type* ancestor) {
  if (!type || !ancestor || type == ancestor || type->kind != ancestor->kind) return false;
  Lock lock(wex_otmu);
  return type->kind == wex_object_tk ? _wex_IsSubObjectTypeUnlocked(type->as.object, ancestor->as.object)
                                     : Extends(type, ancestor);
}
