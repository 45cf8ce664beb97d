// The host's objects: the noter that tells it which to keep alive, and tables that make them on demand.
#include <new>

#include "fixnum.h"

namespace wex::lisp {
namespace {

// Set in a handle while the host keeps its object alive for the kernel.
constexpr uintptr_t kKeptBit = 1;

constinit wexfranz_InterestHook host_interest = nullptr;
constinit wex_LanguageIndex host_language = 0;
constinit wexfranz_ObjectFinder host_object_of_ih = nullptr;
constinit wexfranz_TableFreer host_free_table = nullptr;

// Any other object is a true one that lives for as long as the host says.
bool LivesByInterest(const wex_Object* object) {
  return !wex_TrueInstanceP(object) || wex_CollectibleP(wex_ClassOfObject(object));
}

wex_Boolean franz_interest_noter(wex_Object* object, wex_Boolean interested) {
  const auto handle = reinterpret_cast<uintptr_t>(wex_GetLanguageSpecificObject(object, host_language));
  const bool kept = (handle & kKeptBit) != 0;
  if (handle == 0 || !host_interest || !LivesByInterest(object) || kept == (interested != 0)) return true;

  const uintptr_t new_handle = UnsignedValue(host_interest(handle, interested));
  // Registering no handle could free the object while the kernel is still using it.
  if (new_handle == 0) return false;
  if (new_handle != handle)
    wex_RegisterLanguageSpecificObject(object, reinterpret_cast<void*>(new_handle), host_language);
  return true;
}

wex_Object* franz_object_of_ih(wex_ObjectTable* table, const char* instance_handle) {
  if (!table || !host_object_of_ih) return nullptr;
  return reinterpret_cast<wex_Object*>(UnsignedValue(host_object_of_ih(table->ot_rock, instance_handle)));
}

void franz_free_self(wex_ObjectTable* table) {
  if (table && host_free_table) host_free_table(table->ot_rock);
  wex_free(table);
}

}  // namespace
}  // namespace wex::lisp

using namespace wex::lisp;

void wexfranz_SetInterestHook(wexfranz_InterestHook hook, wex_LanguageIndex language) {
  host_interest = hook;
  host_language = language;
  wex_SetNoter(franz_interest_noter, language);
}

void wexfranz_SetupObjectTables(wexfranz_ObjectFinder object_of_ih, wexfranz_TableFreer free_table) {
  host_object_of_ih = object_of_ih;
  host_free_table = free_table;
}

wex_ObjectTable* wexfranz_CreateObjectTable(void* rock) {
  void* block = wex_full_malloc(sizeof(wex_ObjectTable), __FILE__, __LINE__);
  return block ? new (block) wex_ObjectTable{franz_object_of_ih, franz_free_self, rock} : nullptr;
}
