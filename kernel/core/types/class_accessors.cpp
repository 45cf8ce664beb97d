// What a runtime may read of an object type and of a method.
#include <algorithm>

#include "core/types/class.h"

namespace {

template <class T, class Value>
void Report(T* wanted, Value value) {
  if (wanted) *wanted = static_cast<T>(value);
}

wex_Method* OwnMethod(const wex_Class& type, uint32_t id) {
  const auto found = std::ranges::find_if(
      type.methods, [id](const wex_Method& method) { return method.id == id && method.name; });
  return found == type.methods.end() ? nullptr : &*found;
}

}  // namespace

wex_Boolean wex_CollectibleP(const wex_Class* type) { return type && type->collectible; }

// No operation makes a phony type.
wex_Boolean wex_PhonyOfClass(const wex_Class* /*type*/) { return false; }

const char* wex_IDOfClass(const wex_Class* type) { return type ? type->unique_id : nullptr; }

const char* wex_DocStringOfClass(const wex_Class* type) { return type ? type->documentation : nullptr; }

wex_Method* wex_MethodNOfClass(const wex_Class* type, uint32_t index) {
  return type && index < type->methods.size() ? &type->methods[index] : nullptr;
}

wex_Boolean wex_DataOfClass(const wex_Class* type, const char** name, const char** brand,
                            const char** unique_id, const char** singleton, wex_Boolean* collectible,
                            uint32_t* method_count, uint32_t* supertype_count, wex_Class* const** supertypes,
                            wex_Boolean* optional, wex_Method** methods) {
  if (!type) return false;
  Report(name, type->name);
  Report(brand, type->brand);
  Report(unique_id, type->unique_id);
  Report(singleton, type->singleton);
  Report(collectible, type->collectible);
  Report(method_count, type->methods.size());
  Report(supertype_count, type->supertypes.size());
  Report(supertypes, type->supertypes.data());
  Report(optional, type->optional);
  Report(methods, type->methods.data());
  return true;
}

wex_Boolean wex_DataOfMethod(wex_Method* method, const char** name, uint32_t* id, wex_Boolean* cacheable,
                             wex_Boolean* asynchronous, uint32_t* exception_count,
                             const wex_Exception** exceptions, wex_MethodStubProc** stubs) {
  if (!method) return false;
  Report(name, method->name);
  Report(id, method->id);
  Report(cacheable, method->cacheable);
  Report(asynchronous, method->asynchronous);
  Report(exception_count, method->exceptions.size());
  Report(exceptions, method->exceptions.data());
  Report(stubs, method->stubs.data());
  return true;
}

wex_Method* wex_FindMethodByID(const wex_Class* type, uint32_t id) {
  if (wex_Method* kernel_method = OwnMethod(*wex_rootClass, id)) return kernel_method;
  return type ? OwnMethod(*type, id) : nullptr;
}

uint32_t wex_IDOfMethod(const wex_Method* method) { return method ? method->id : 0; }

const char* wex_NameOfMethod(const wex_Method* method) { return method ? method->name : nullptr; }

uint32_t wex_ExceptionCountOfMethod(const wex_Method* method) {
  return method ? static_cast<uint32_t>(method->exceptions.size()) : 0;
}

wex_Exception wex_ExceptionOfMethod(const wex_Method* method, uint32_t index) {
  return index >= 1 && index <= wex_ExceptionCountOfMethod(method) ? method->exceptions[index - 1] : nullptr;
}

wex_MethodStubProc wex_GetMethodStubProc(const wex_Method* method, wex_LanguageIndex language) {
  return method && language < WEX_MAX_LANGUAGES ? method->stubs[language] : nullptr;
}

void wex_SetMethodStubProc(wex_Method* method, wex_MethodStubProc stub, wex_LanguageIndex language) {
  if (method && language < WEX_MAX_LANGUAGES) method->stubs[language] = stub;
}
