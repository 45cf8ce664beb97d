#include "core/types/class_table.h"

#include <wex/hash.h>

#include <algorithm>

#include "runtime/lock.h"
#include "runtime/memory.h"
#include "runtime/trace.h"

namespace wex {
namespace {

// Peers see the order of this table in the order of a type search's questions.
constexpr uint32_t kNameBuckets = 53;
constinit wex_HashTable* ClassNameTable = nullptr;

// The types whose name an earlier one had taken.
constinit Lazy<List<wex_Class*>> namesakes;

constinit Lazy<Map<std::string_view, wex_Class*>> ClassIDTable;

// The supertype entries that wait for an id to be defined.
constinit Lazy<Map<std::string_view, List<wex_Class**>>> UnlinkedClasses;

// How many types there were when a trace last listed them.
constinit size_t listed_count = 0;

template <class Visitor>
void ForEachClass(Visitor visit) {
  if (!ClassNameTable) return;
  wex_hash_TableEnumerate(
      ClassNameTable,
      [](void* type, void* visitor) { (*static_cast<Visitor*>(visitor))(static_cast<wex_Class*>(type)); },
      &visit);
  std::ranges::for_each(*namesakes, visit);
}

void EnterName(wex_Class* type) {
  if (wex_hash_FindInTable(ClassNameTable, type->name)) return namesakes->push_back(type);
  const bool added = wex_hash_AddToTable(ClassNameTable, type->name, type);
  WEX_ASSERT(added, "RegisterClass AddToTable ClassNameTable");
}

void LinkSupertypes(wex_Class* type) {
  for (size_t i = 0; i < type->supertypes.size(); ++i) {
    const char* id = type->supertype_ids[i];
    if (!id) continue;
    type->supertypes[i] = FindClassUnlocked(id);
    if (!type->supertypes[i]) (*UnlinkedClasses)[id].push_back(&type->supertypes[i]);
  }
}

void LinkSubtypes(wex_Class* type) {
  const auto waiting = UnlinkedClasses->extract(type->unique_id);
  if (!waiting) return;
  for (wex_Class** entry : waiting.mapped()) *entry = type;
}

// Before the first traced look-up after a definition.
void TraceTable(const char* caller, const void* table) {
  if (std::exchange(listed_count, DefinedClassCount()) == DefinedClassCount()) return;
  wex_DebugPrintf("%s:  class table is %p:\n", caller, table);
  ForEachClass([](wex_Class* type) {
    wex_DebugPrintf("    %s (%s)   %p\n", type->name, type->unique_id, static_cast<void*>(type));
  });
}

bool Descends(const wex_Class* type, const wex_Class* ancestor, const ClassWalk& walk) {
  if (type == ancestor) return true;
  return walk.FirstVisit(type) && std::ranges::any_of(type->supertypes, [&](const wex_Class* supertype) {
           return supertype && Descends(supertype, ancestor, walk);
         });
}

}  // namespace

void OpenClassTables() {
  if (ClassNameTable) return;
  ClassNameTable = wex_hash_MakeNewTable(kNameBuckets, wex_hash_HashString, wex_hash_StringCompare);
  _wex_RegisterClass(_wex_GcCallbackClass);
}

void _wex_RegisterClass(wex_Class* type) {
  WEX_TRACE(kTraceType, "_wex_RegisterClass:  Registering object type %s, id=%s, wex_Class=%p.\n", type->name,
            type->unique_id, static_cast<void*>(type));
  EnterName(type);
  ClassIDTable->emplace(type->unique_id, type);
  LinkSupertypes(type);
  LinkSubtypes(type);
}

wex_Class* FindDefinedClass(std::string_view unique_id) {
  const auto found = ClassIDTable->find(unique_id);
  return found == ClassIDTable->end() ? nullptr : found->second;
}

wex_Class* FindClassUnlocked(std::string_view unique_id) {
  return unique_id == wex_rootClass->unique_id ? wex_rootClass : FindDefinedClass(unique_id);
}

size_t DefinedClassCount() { return ClassIDTable->size(); }

bool _wex_IsSubObjectTypeUnlocked(const wex_Class* type, const wex_Class* ancestor) {
  return ancestor == wex_rootClass || (type && Descends(type, ancestor, ClassWalk()));
}

void _wex_EnumerateClasses(void (*visit)(wex_Class* type, void* rock), void* rock) {
  Lock lock(wex_otmu);
  ForEachClass([&](wex_Class* type) { visit(type, rock); });
}

}  // namespace wex

using namespace wex;

wex_Class* wex_FindClassFromName(const char* name) {
  if (!name) return nullptr;
  Lock lock(wex_otmu);
  wex_Class* type = std::string_view(name) == wex_rootClass->name
                        ? wex_rootClass
                        : static_cast<wex_Class*>(wex_hash_FindInTable(ClassNameTable, name));
  if (Tracing(kTraceType)) {
    TraceTable(__func__, ClassNameTable);
    wex_DebugPrintf("wex_FindClassFromName (\"%s\") => %p (%s)\n", name, static_cast<void*>(type),
                    type ? type->unique_id : "?");
  }
  return type;
}

wex_Class* wex_FindClassFromID(const char* unique_id) {
  if (!unique_id) return nullptr;
  Lock lock(wex_otmu);
  wex_Class* type = FindClassUnlocked(unique_id);
  if (Tracing(kTraceType)) {
    TraceTable(__func__, &*ClassIDTable);
    wex_DebugPrintf("wex_FindClassFromID (\"%s\") => %p (%s)\n", unique_id, static_cast<void*>(type),
                    type ? type->name : "?");
  }
  return type;
}

wex_Boolean wex_IsSubObjectType(const wex_Class* type, const wex_Class* ancestor) {
  if (type == ancestor || ancestor == wex_rootClass) return true;
  Lock lock(wex_otmu);
  return _wex_IsSubObjectTypeUnlocked(type, ancestor);
}

wex_Boolean wex_HasSubtypes(const wex_Class* type) {
  Lock lock(wex_otmu);
  return std::ranges::any_of(*ClassIDTable, [type](const auto& entry) {
    return entry.second != type && _wex_IsSubObjectTypeUnlocked(entry.second, type);
  });
}
