// Defining and asking about types: the vectors and constants that the kernel's registrations take.
#include "types.h"

#include <string_view>

#include "blocks.h"

namespace wex::lisp {
namespace {

struct BuiltInType {
  std::string_view name;
  const char* id;
};

constexpr BuiltInType kBuiltInTypes[] = {
    {"wex.CString", wex_TypeID_wex_CString},
    {"short cardinal", wex_TypeID_wex_shortcardinal},
    {"cardinal", wex_TypeID_wex_cardinal},
    {"long cardinal", wex_TypeID_wex_longcardinal},
    {"short integer", wex_TypeID_wex_shortinteger},
    {"integer", wex_TypeID_wex_integer},
    {"long integer", wex_TypeID_wex_longinteger},
    {"short real", wex_TypeID_wex_shortreal},
    {"real", wex_TypeID_wex_real},
    {"long real", wex_TypeID_wex_longreal},
    {"short character", wex_TypeID_wex_shortcharacter},
    {"character", wex_TypeID_wex_character},
    {"byte", wex_TypeID_wex_byte},
    {"boolean", wex_TypeID_wex_boolean},
    {"pickle", wex_TypeID_wex_pickle},
};

}  // namespace

ClassFacts FactsOf(const wex_Class* type) {
  ClassFacts facts;
  wex_DataOfClass(type, &facts.name, nullptr, &facts.id, &facts.singleton, nullptr, nullptr, nullptr, nullptr,
                  &facts.optional, nullptr);
  return facts;
}

}  // namespace wex::lisp

using namespace wex::lisp;

wex_Class* wexlisp_getRootClass() { return wex_rootClass; }
const char* wexlisp_IDOfClass(const wex_Class* type) { return wex_IDOfClass(type); }
wex_Boolean wexlisp_can_be_null(const wex_Class* type) { return FactsOf(type).optional != 0; }
uint32_t wexlisp_IDOfMethod(const wex_Method* method) { return wex_IDOfMethod(method); }

const char* wexlisp_GetTypeUID(const char* name) {
  for (const BuiltInType& type : kBuiltInTypes) {
    if (name && type.name == name) return type.id;
  }
  return nullptr;
}

void wexlisp_Acquire_otmu() { wex_AcquireMutex(wex_GetOTMutex()); }
void wexlisp_Release_otmu() { wex_ReleaseMutex(wex_GetOTMutex()); }

const void** wexlisp_StartSuperclassVector(int32_t count, const void* first) {
  if (count <= 0) return nullptr;
  const void** vector = MustAllocate<const void*>(count);
  std::fill_n(vector, count, nullptr);
  vector[0] = first;
  return vector;
}

void wexlisp_AddSuperclassToVector(const void** vector, int32_t count, int32_t index, const void* supertype) {
  if (vector && index >= 0 && index < count) vector[index] = supertype;
}

wex_Exception* wexlisp_ConsExceptionVector(uint32_t count) {
  return count == 0 ? nullptr : MustAllocate<wex_Exception>(count);
}

void wexlisp_SetExceptionVector(wex_Exception* vector, uint32_t index, wex_Exception exception) {
  vector[index] = exception;
}

uint32_t* wexlisp_MakeDimVector(uint32_t count, wex_Error* err) {
  return Allocate<uint32_t>(count, err).release();
}

void wexlisp_SetDimVectorElement(uint32_t* vector, uint32_t index, uint32_t dimension) {
  vector[index] = dimension;
}

wex_Boolean wexlisp_RegisterUnionArmValue(wex_UnionArm* arm, uint32_t index, wex_ConstantKind kind,
                                          uint32_t unsigned_value, int32_t signed_value,
                                          wex_Boolean boolean_value, const char* element_name,
                                          wex_Error* err) {
  wex_ConstantValue constant = {kind, {}};
  switch (kind) {
    case wex_byte_cvk: constant.value.byte = static_cast<uint8_t>(unsigned_value); break;
    case wex_shortcardinal_cvk: constant.value.shortcardinal = static_cast<uint16_t>(unsigned_value); break;
    case wex_cardinal_cvk: constant.value.cardinal = unsigned_value; break;
    case wex_shortinteger_cvk: constant.value.shortinteger = static_cast<int16_t>(signed_value); break;
    case wex_integer_cvk: constant.value.integer = signed_value; break;
    case wex_boolean_cvk: constant.value.boolean = boolean_value; break;
    case wex_enumeration_cvk: constant.value.enumeration = element_name; break;
    default: break;  // no other kind can discriminate a union
  }
  return wex_RegisterUnionArmValue(arm, index, &constant, err);
}
