// The registry of value types.
#include <wex/wex.h>

#include <string>

#include "runtime/lock.h"
#include "support/errors.h"
#include "support/must.h"

namespace wex::test {
namespace {

// The name and the id of a type, as every registration takes them.
#define NAMED(name) name, "Test", nullptr, "id:" name

// An unregistered name gives null rather than an error, as the check for "Test.Bad" below expects.
wex_Type* ByName(const std::string& name) { return wex_FindTypeByName(name.c_str(), Must()); }

TEST(ValueTypes, TheBuiltInTypesAreThereAtFirstUse) {
  const wex_Type* integer = wex_FindTypeByUID("wex:nf0EIEuSgtCJuWWvPNt9Fz51i8x", Must());
  ASSERT_NE(integer, nullptr);
  EXPECT_EQ(integer->kind, wex_integer_tk);
  EXPECT_EQ(ByName("wex.integer"), integer);
  EXPECT_EQ(ByName("wex.CString")->as.sequence.element, ByName("wex.shortcharacter"));
  EXPECT_STREQ(ByName("wex.longreal")->uid, "wex:dfZB0JYJmkLKN4IsjHjpF29qzAh");
  EXPECT_EQ(ByName("wex.CORBA-Object")->as.object, wex_FindClassFromID("IDL:omg.org/CORBA/Object:1.0"));
  // Except for the last one, the tests hold this mutex around registrations and the check for
  // waiting references, and look types up by name or id without it.
  Lock lock(wex_otmu);
  EXPECT_FALSE(wex_CheckForUnsatisfiedTypeRefs());
}

TEST(ValueTypes, ReferencesWaitForTheirType) {
  Lock lock(wex_otmu);
  const uint32_t dimensions[] = {2, 3};
  // Nothing has registered "id:Node" yet, so the five types and the arm are made with null
  // references that the registry must remember.
  wex_Type* sequence = wex_RegisterSequenceType(NAMED("Sequence"), "id:Node", 5, nullptr, Must());
  wex_Type* array = wex_RegisterArrayType(NAMED("Array"), "id:Node", 2, dimensions, nullptr, Must());
  wex_Type* optional = wex_RegisterOptionalType(NAMED("Optional"), "id:Node", nullptr, Must());
  wex_Type* alias = wex_RegisterAliasType(NAMED("Alias"), "id:Node", nullptr, Must());
  wex_Type* variant = wex_RegisterUnionType(NAMED("Union"), "id:Node", 1, 1, false, nullptr, Must());
  const wex_UnionArm* arm = wex_RegisterUnionArm(variant, 0, "arm", "id:Node", 0, Must());
  EXPECT_EQ(sequence->as.sequence.element, nullptr);
  EXPECT_TRUE(wex_CheckForUnsatisfiedTypeRefs());

  wex_Boolean is_new = false;
  wex_Type* node = wex_RegisterRecordType(NAMED("Node"), 1, false, nullptr, &is_new, Must());
  EXPECT_TRUE(is_new);
  // This closes a loop from Node through Optional back to Node. Optional is registered already, so
  // the field gets its type at once and nothing is left waiting.
  wex_RegisterRecordField(node, 0, "next", "id:Optional", Must());
  EXPECT_FALSE(wex_CheckForUnsatisfiedTypeRefs());
  for (const wex_Type* reference : {sequence->as.sequence.element, array->as.array.element, optional->as.base,
                                    alias->as.base, variant->as.variant.discriminant, arm->type})
    EXPECT_EQ(reference, node);
  EXPECT_EQ(node->as.record.fields[0].type, optional);
  EXPECT_EQ(array->as.array.dimensions[1], 3u);

  // A second registration of an id returns the first type, whatever kind it asks for: an
  // enumeration is requested here and the record comes back unchanged. The caller can tell from
  // is_new.
  EXPECT_EQ(wex_RegisterEnumerationType(NAMED("Node"), 4, &is_new, Must()), node);
  EXPECT_FALSE(is_new);
  EXPECT_EQ(node->kind, wex_record_tk);
}

TEST(ValueTypes, AFailedRegistrationLeavesNoTrace) {
  {
    Lock lock(wex_otmu);
    wex_Error err;
    // The id is new but the name "wex.integer" is taken, so the name makes this fail. A reference
    // to "id:Missing" left behind would be found by the check for waiting references further down.
    wex_RegisterSequenceType("integer", "wex", nullptr, "id:Bad", "id:Missing", 0, nullptr, &err);
    EXPECT_THAT(err, Raised(wex_ET_internal, 30));
    // One arm too many: the 32766 of "Widest" below are accepted.
    wex_RegisterUnionType(NAMED("Bad"), "id:Missing", 32767, 0, false, nullptr, &err);
    EXPECT_THAT(err, Raised(wex_ET_imp_limit, 6));
    // The number after the arm count may equal it but not exceed it: 3 with two arms is refused,
    // 32766 with 32766 arms passes.
    wex_RegisterUnionType(NAMED("Bad"), "id:Missing", 2, 3, false, nullptr, &err);
    EXPECT_THAT(err, Raised(wex_ET_bad_param, 41));
    // The supertype is missing as well, so a reference noted before the allocation failed would
    // show up in the next check.
    wex_RegisterRecordType(NAMED("Bad"), UINT32_MAX, false, "id:Missing", nullptr, &err);
    EXPECT_THAT(err, Raised(wex_ET_no_memory));
    EXPECT_FALSE(wex_CheckForUnsatisfiedTypeRefs());
    wex_RegisterUnionType(NAMED("Widest"), wex_TypeID_wex_cardinal, 32766, 32766, false, nullptr, Must());
  }
  EXPECT_EQ(wex_FindTypeByUID("id:Bad", Must()), nullptr);
  EXPECT_EQ(ByName("Test.Bad"), nullptr);
}

TEST(ValueTypes, AnAliasOfAKnownIdAddsAName) {
  const std::string names[] = {"A", "B", "C", "D", "E", "A"};
  wex_Type* byte = ByName("wex.byte");
  for (const std::string& name : names) {
    Lock lock(wex_otmu);
    wex_Boolean is_new = true;
    // The alias would have the same id as its base, so no type is made and wex.byte gains a name
    // instead.
    EXPECT_EQ(wex_RegisterAliasType(name.c_str(), "Test", nullptr, byte->uid, byte->uid, &is_new, Must()),
              byte);
    EXPECT_FALSE(is_new);
  }
  // "byte" and A to E make six, since the second "A" adds nothing. Names keep the order in which
  // they came: byte->names[5] is "E", which is names[4] here.
  ASSERT_EQ(byte->name_count, 6u);
  EXPECT_STREQ(byte->names[0].name, "byte");
  for (uint32_t i = 1; i < byte->name_count; ++i) EXPECT_EQ(byte->names[i].name, names[i - 1]);
  EXPECT_EQ(ByName("Test.E"), byte);
}

TEST(ValueTypes, AnAliasThatSharesItsBasesIdLeavesTheIdToTheBase) {
  Lock lock(wex_otmu);
  wex_Type* alias = wex_RegisterAliasType("Alias", "Test", nullptr, "id:Base", "id:Base", nullptr, Must());
  // Unlike wex.byte above, the base was unknown when the alias was made, so the alias became a
  // type of its own. The shared id must not lead to it, or this call would return the alias.
  wex_Type* base = wex_RegisterEnumerationType(NAMED("Base"), 1, nullptr, Must());
  EXPECT_NE(base, alias);
  EXPECT_EQ(alias->as.base, base);
}

TEST(ValueTypes, ElementsAreCheckedAndMayBeReplaced) {
  Lock lock(wex_otmu);
  wex_Type* record = wex_RegisterRecordType(NAMED("Record"), 1, false, nullptr, nullptr, Must());
  wex_Type* colours = wex_RegisterEnumerationType(NAMED("Colours"), 1, nullptr, Must());
  wex_Type* variant = wex_RegisterUnionType(NAMED("Union"), "id:Colours", 1, 0, true, nullptr, Must());
  wex_UnionArm* arm = wex_RegisterUnionArm(variant, 0, "arm", "id:Record", 1, Must());
  std::string red = "red";
  const wex_ConstantValue element = {wex_enumeration_cvk, {.enumeration = red.c_str()}};
  const wex_ConstantValue text = {wex_string_cvk, {}};

  wex_Error err;
  // Gives the minor code of a bad_param failure and ~0u for anything else, so that the code 0
  // expected for arm values cannot be mistaken for success.
  const auto refusal = [&err](bool filled) {
    return !filled && err.type == wex_ET_bad_param ? err.u.minor : ~0u;
  };
  EXPECT_EQ(refusal(wex_RegisterRecordField(nullptr, 0, "f", "id:X", &err)), 17u);
  EXPECT_EQ(refusal(wex_RegisterRecordField(colours, 0, "f", "id:X", &err)), 44u);
  EXPECT_EQ(refusal(wex_RegisterRecordField(record, 1, "f", "id:X", &err)), 45u);
  EXPECT_EQ(refusal(wex_RegisterEnumerationElement(record, 0, "e", 0, &err)), 46u);
  EXPECT_EQ(refusal(wex_RegisterEnumerationElement(colours, 1, "e", 0, &err)), 47u);
  EXPECT_EQ(refusal(wex_RegisterUnionArm(record, 0, "a", "id:X", 0, &err)), 40u);
  EXPECT_EQ(refusal(wex_RegisterUnionArm(variant, 1, "a", "id:X", 0, &err)), 41u);
  EXPECT_EQ(refusal(wex_RegisterUnionArmValue(arm, 1, &element, &err)), 0u);
  EXPECT_EQ(refusal(wex_RegisterUnionArmValue(arm, 0, &text, &err)), 0u);

  wex_RegisterUnionArmValue(arm, 0, &element, Must());
  // Changes the caller's string after the call; the arm still reads "red" because it holds a copy.
  red[0] = 'b';
  EXPECT_STREQ(arm->values[0].value.enumeration, "red");

  wex_RegisterRecordField(record, 0, "old", "id:Later", Must());
  // Replacing the field must also cancel its wait for "id:Later". Otherwise registering Later
  // below would overwrite the new field's type.
  wex_RegisterRecordField(record, 0, "new", "id:Colours", Must());
  EXPECT_FALSE(wex_CheckForUnsatisfiedTypeRefs());
  wex_RegisterEnumerationType(NAMED("Later"), 0, nullptr, Must());
  EXPECT_STREQ(record->as.record.fields[0].name, "new");
  EXPECT_EQ(record->as.record.fields[0].type, colours);
}

TEST(ValueTypes, ProperSubtypes) {
  {
    Lock lock(wex_otmu);
    // Each subtype is registered before its supertype, so R3 reaches R1 only through links that
    // are filled in later.
    wex_RegisterRecordType(NAMED("R3"), 0, true, "id:R2", nullptr, Must());
    wex_RegisterRecordType(NAMED("R2"), 0, true, "id:R1", nullptr, Must());
    wex_RegisterRecordType(NAMED("R1"), 0, true, nullptr, nullptr, Must());
    // A record that is its own supertype: the search must end instead of going round for ever.
    wex_RegisterRecordType(NAMED("Circle"), 0, true, "id:Circle", nullptr, Must());
    wex_RegisterObjectType(NAMED("Root"), wex_rootClass, nullptr, Must());
  }
  const auto subtype = [](const char* a, const char* b) { return wex_CheckSubtype(ByName(a), ByName(b)); };
  EXPECT_TRUE(subtype("Test.R3", "Test.R1"));
  EXPECT_TRUE(subtype("wex.CORBA-Object", "Test.Root"));
  EXPECT_FALSE(subtype("Test.Root", "wex.CORBA-Object"));
  EXPECT_FALSE(subtype("Test.R1", "Test.R3"));
  EXPECT_FALSE(subtype("Test.R1", "Test.R1"));
  EXPECT_FALSE(subtype("Test.R1", "Test.Root"));
  EXPECT_FALSE(subtype("Test.Circle", "Test.R1"));
}

TEST(ValueTypes, RegistrationNeedsTheMutex) {
  // EXPECT_EXIT runs the call in a child process, so the assertion ends that process and not the
  // test program.
  EXPECT_EXIT(wex_RegisterEnumerationType(NAMED("E"), 0, nullptr, Must()),
              testing::ExitedWithCode(kAssertionExit), "");
}

}  // namespace
}  // namespace wex::test
