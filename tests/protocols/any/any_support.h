// For the tests of anys: an object that gives back whichever it is sent, and types to put in them.
#pragma once

#include "protocols/iiop/iiop_support.h"

namespace wex::test {

// Its one method is "hand_back". The definition registers no value type but its own.
inline wex_Class* RelayType() {
  const wex_Type* pickle = TypeOf(wex_TypeID_wex_pickle);
  static wex_Class* const type = Define({.name = "Test.Relay",
                                         .id = "IDL:Test/Relay:1.0",
                                         .methods = {{"hand_back", {pickle}, {pickle}}},
                                         .supertypes = {wex_TypeID_wex_CORBA_Object}});
  return type;
}

inline Value AsAny(Value value) { return {TypeOf(wex_TypeID_wex_pickle), 0, {}, {std::move(value)}}; }

inline testing::AssertionResult ComesBack(const Ref& relay, const Value& value) {
  return Returned(Call(relay, "hand_back", {AsAny(value)}), {AsAny(value)});
}

// Runs an entry point of the registry.
template <class EntryPoint, class... Arguments>
auto Registered(EntryPoint entry_point, Arguments... arguments) {
  wex_AcquireMutex(wex_otmu);
  const auto result = entry_point(arguments..., Must());
  wex_ReleaseMutex(wex_otmu);
  return result;
}

// A type of the interface "Geo", with the id "IDL:<name>:1.0".
template <class EntryPoint, class... Description>
wex_Type* NewType(EntryPoint entry_point, const std::string& name, Description... description) {
  const std::string id = "IDL:" + name + ":1.0";
  return Registered(entry_point, name.c_str(), "Geo", nullptr, id.c_str(), description..., nullptr);
}

struct Field {
  const char* name;
  const char* type_id;
};

inline wex_Type* NewRecord(const std::string& name, const std::vector<Field>& fields,
                           const char* supertype = nullptr) {
  wex_Type* record = NewType(wex_RegisterRecordType, name, fields.size(), false, supertype);
  for (uint32_t i = 0; i < fields.size(); ++i)
    Registered(wex_RegisterRecordField, record, i, fields[i].name, fields[i].type_id);
  return record;
}

struct Arm : Field {
  std::vector<uint8_t> selectors;
};

// Discriminated by an alias of byte, and allowing no other values.
inline wex_Type* NewUnion(const std::string& name, const std::vector<Arm>& arms, uint32_t default_arm = 0) {
  const wex_Type* tag = NewType(wex_RegisterAliasType, "Tag", wex_TypeID_wex_byte);
  wex_Type* variant = NewType(wex_RegisterUnionType, name, tag->uid, arms.size(), default_arm, false);
  for (uint32_t i = 0; i < arms.size(); ++i) {
    wex_UnionArm* arm =
        Registered(wex_RegisterUnionArm, variant, i, arms[i].name, arms[i].type_id, arms[i].selectors.size());
    for (uint32_t j = 0; j < arms[i].selectors.size(); ++j) {
      const wex_ConstantValue selector = {wex_byte_cvk, {.byte = arms[i].selectors[j]}};
      Registered(wex_RegisterUnionArmValue, arm, j, &selector);
    }
  }
  return variant;
}

// {a = 0, b = 5}
inline wex_Type* NewValuedEnumeration() {
  wex_Type* type = NewType(wex_RegisterEnumerationType, "E", 2);
  Registered(wex_RegisterEnumerationElement, type, 0, "a", 0);
  Registered(wex_RegisterEnumerationElement, type, 1, "b", 5);
  return type;
}

}  // namespace wex::test
