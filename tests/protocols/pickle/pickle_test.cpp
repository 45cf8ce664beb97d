/*
 * Checks the runtime's pickle calls in byte formats 2 and 3, comparing written bytes with literal
 * ones and reading hand-made bytes back. The parameterised tests run once per format and build
 * their pickles with Form, while TypesIn lists the type ids that a header names. Expected results
 * come in pairs, from which ByFormat picks one. Calls that must succeed get Must() as their error
 * argument, and those expected to fail get a local wex_Error, matched by type and minor code.
 */
#include <gtest/gtest.h>

#include "protocols/known_bytes.h"
#include "protocols/pickle/pickle_slots.h"
#include "support/echo.h"
#include "support/errors.h"
#include "support/must.h"
#include "support/raw_socket.h"

namespace wex::test {
namespace {

using namespace std::string_literals;
using testing::ElementsAre;
using testing::StartsWith;

// The result borrows the string's buffer, so the string has to outlive it and stay unresized
// meanwhile. The string still owns the bytes, so they must not go to wex_FreePickle.
wex_Pickle View(std::string& bytes) {
  return {static_cast<uint32_t>(bytes.size()), reinterpret_cast<uint8_t*>(bytes.data())};
}

// A pickle that names `uid`, and that has to grow to hold the value.
std::string Form(int format, const Value& value, const char* uid = nullptr) {
  wex_Call call;
  format == 2 ? wex_StartPickle(&call, nullptr, Must()) : _wex_pickle3_StartPickle(&call, nullptr, Must());
  const uint32_t size = SizeOfValue(&call, value, Must());
  wex_WritePickle(&call, 0, uid ? uid : value.type->uid, Must());
  // Read between the type and the value, this is the length of the header alone, which lets the
  // check below test the predicted size. A cardinal under its built-in code takes 1 + 4 = 5 bytes
  // in format 2 and 4 + 4 = 8 in format 3.
  const uint32_t header_size = call.ca_prword;
  WriteValue(&call, value, Must());
  wex_Pickle pickle = {};
  wex_EndPickle(&call, &pickle, Must());
  // An object's header is written with the object.
  EXPECT_TRUE(header_size == 0 || header_size + size == pickle.length) << value << " was sized at " << size;
  std::string bytes(pickle.bytes, pickle.bytes + pickle.length);
  wex_FreePickle(&pickle, Must());
  return bytes;
}

// Takes its own copy of the pickle because View needs a mutable string. A failure gives an empty
// list, which differs from a list holding one empty id.
std::vector<std::string> TypesIn(std::string pickle, wex_Error* err) {
  char** uids = nullptr;
  uint32_t count = 0;
  if (!wex_PickleTypes(View(pickle), &uids, &count, err)) return {};
  std::vector<std::string> all(uids, uids + count);
  // The ids and the array that holds them are separate allocations, and the ids have been copied
  // by now.
  std::for_each(uids, uids + count, wex_free);
  wex_free(uids);
  return all;
}

// Several tests call this in one process, so registering the same types again has to succeed,
// whatever is_new says. R1 goes before R2, which names it as its supertype.
void RegisterTypes() {
  wex_Boolean is_new = false;
  wex_AcquireMutex(wex_otmu);
  wex_RegisterRecordType("ABC", "T", nullptr, "wex:ABC", 0, false, nullptr, &is_new, Must());
  wex_RegisterRecordType("R1", "T", nullptr, "wex:R1", 0, true, nullptr, &is_new, Must());
  wex_RegisterRecordType("R2", "T", nullptr, "wex:R2", 0, false, "wex:R1", &is_new, Must());
  wex_RegisterPrimitiveType("Own", "T", nullptr, "own", wex_cardinal_tk, &is_new, Must());
  wex_ReleaseMutex(wex_otmu);
}

class PickleFormat : public testing::TestWithParam<int> {
 protected:
  PickleFormat() { StartRuntime(Threading::kSingle); }

  // Returns a reference to one of its arguments. A temporary argument dies with the full
  // expression, so callers copy the result or use it up at once.
  template <class T>
  static const T& ByFormat(const T& for_2, const T& for_3) {
    return GetParam() == 2 ? for_2 : for_3;
  }
};

INSTANTIATE_TEST_SUITE_P(, PickleFormat, testing::Values(2, 3), testing::PrintToStringParamName());

TEST_P(PickleFormat, HoldsEveryValue) {
  for (const auto& [name, value] : Samples()) {
    if (name == "string naming its character set") {
      wex_Error err = {};
      Unpickled(Form(GetParam(), value), &err);
      EXPECT_THAT(err, Raised(wex_ET_marshal, 16)) << "a pickle keeps no character set";
    } else {
      EXPECT_EQ(Unpickled(Form(GetParam(), value), Must()), value) << name;
    }
  }
}

TEST_P(PickleFormat, WritesKnownBytes) {
  for (const KnownBytes& row : kKnownBytes) {
    const char* digits = ByFormat(row.format2, row.format3);
    // A sample without known bytes in this format has a null here.
    if (!digits) continue;
    EXPECT_EQ(ToHex(Form(GetParam(), SampleNamed(row.sample), "?")),
              ToHex(FromHex(ByFormat("5f 3f00"s, "60000002 3f000000"s) + digits)))
        << row.sample;
  }
}

TEST_P(PickleFormat, NamesABuiltInTypeByItsCode) {
  // The last two columns are the type's code in format 2 and in format 3.
  const std::tuple<const char*, wex_TypeKind, char, char> cases[] = {
      {wex_TypeID_wex_byte, wex_byte_tk, 0, 2},
      {wex_TypeID_wex_boolean, wex_boolean_tk, 1, 1},
      {wex_TypeID_wex_character, wex_character_tk, 2, 13},
      {wex_TypeID_wex_shortcharacter, wex_shortcharacter_tk, 3, 12},
      {wex_TypeID_wex_shortinteger, wex_shortinteger_tk, 4, 3},
      {wex_TypeID_wex_integer, wex_integer_tk, 5, 4},
      {wex_TypeID_wex_longinteger, wex_longinteger_tk, 6, 5},
      {wex_TypeID_wex_shortcardinal, wex_shortcardinal_tk, 7, 6},
      {wex_TypeID_wex_cardinal, wex_cardinal_tk, 8, 7},
      {wex_TypeID_wex_longcardinal, wex_longcardinal_tk, 9, 8},
      {wex_TypeID_wex_real, wex_real_tk, 10, 10},
      {wex_TypeID_wex_shortreal, wex_shortreal_tk, 11, 9},
      {wex_TypeID_wex_longreal, wex_longreal_tk, 12, 11},
      {wex_TypeID_wex_CString, wex_sequence_tk, 30, 14},
  };
  for (const auto& [uid, kind, code2, code3] : cases) {
    std::string pickle = Form(GetParam(), Cardinal(258), uid);
    // Format 2 packs the code into its single byte, so CString's 30 gives 0x40 | 30 = 0x5e. Format
    // 3 gives it the second byte of four: 60 0e 00 00.
    const std::string header = ByFormat(std::string{static_cast<char>(0x40 | code2)}, {0x60, code3, 0, 0});
    EXPECT_EQ(ToHex(pickle), ToHex(header + Word(258)));
    EXPECT_STREQ(wex_PickleType(View(pickle), Must()), uid);
    EXPECT_EQ(wex_PickleTypeKind(View(pickle), Must()), kind);
    EXPECT_THAT(TypesIn(pickle, Must()), ElementsAre(uid));
  }
}

TEST_P(PickleFormat, NamesOtherTypesByTheirIds) {
  RegisterTypes();
  const std::string long_id(3000, 'x');
  // Format 3 stores the id's length with its NUL, then pads to a multiple of four: 3000 characters
  // make 3001, or 0x0BB9, and Word(0) supplies the NUL and three bytes of padding. Ids in an
  // ancestry list have their colons escaped.
  const struct {
    std::vector<std::string> uids;
    std::string header2, header3;
    bool has_kind2, has_kind3;
  } cases[] = {
      {{"wex:ABC"}, "\x53wex:ABC\0"s, "\x60\0\0\x08wex:ABC\0"s, true, false},
      {{"wex:R1"}, "\x5Dwex%3AR1\0"s, "\x60\xFF\0\x09wex%3AR1\0\0\0\0"s, true, true},
      {{"wex:R2", "wex:R1"},
       "\x5Dwex%3AR2;wex%3AR1\0"s,
       "\x60\xFF\0\x12wex%3AR2;wex%3AR1\0\0\0"s,
       true,
       true},
      {{"own"}, "\x5Fown\0"s, "\x60\0\0\x04own\0"s, false, false},
      {{long_id}, "\x5F" + long_id + '\0', "\x60\0\x0B\xB9"s + long_id + Word(0), false, false},
  };
  for (const auto& row : cases) {
    std::string pickle = Form(GetParam(), Cardinal(1), row.uids[0].c_str());
    EXPECT_EQ(pickle, ByFormat(row.header2, row.header3) + Word(1));
    EXPECT_EQ(wex_PickleType(View(pickle), Must()), row.uids[0]);
    EXPECT_EQ(TypesIn(pickle, Must()), row.uids);
    wex_Error err = {};
    const wex_TypeKind kind = wex_PickleTypeKind(View(pickle), &err);
    if (ByFormat(row.has_kind2, row.has_kind3)) {
      EXPECT_EQ(kind, wex_record_tk) << err;
    } else {
      EXPECT_THAT(err, Raised(wex_ET_bad_typecode, 0));
    }
  }
}

TEST_P(PickleFormat, NamesAnObjectByItsOwnAncestry) {
  Define({.name = "Test.S", .id = "S", .optional = true});
  wex_Class* type = Define({.name = "Test.T", .id = "T", .supertypes = {"S"}});
  Server server("server");
  server.Listen();
  const Ref object = server.Export(type, "t");

  // The value is declared as S, but the header has to name T, the object's own type, with S as its
  // ancestor.
  std::string pickle = Form(GetParam(), {.type = TypeOf("S"), .object = object});
  EXPECT_THAT(pickle, StartsWith(ByFormat("\x4DT(S)\0"s, "\x60\x0F\0\x05T(S)\0\0\0\0"s) +
                                 Word(object.Handle().size()) + object.Handle()));
  EXPECT_EQ(wex_PickleTypeKind(View(pickle), Must()), wex_object_tk);
  EXPECT_EQ(Unpickled(pickle, Must()), (Value{.type = TypeOf("T"), .object = object}));
  // Without an object there is only the declared type to name, and the handle is an empty string.
  EXPECT_EQ(Form(GetParam(), {TypeOf("S")}), ByFormat("\x4DS\0"s, "\x60\x0F\0\x02S\0\0\0"s) + Word(0));
}

TEST_P(PickleFormat, RefusesEveryTruncationAndAnyExcess) {
  for (const char* sample :
       {"cardinal", "string", "opaque", "record that needs padding", "pickle of a pickle"}) {
    const std::string whole = Form(GetParam(), SampleNamed(sample));
    // The last round, at full size, appends a zero byte instead of cutting.
    for (size_t size = 0; size <= whole.size(); ++size) {
      wex_Error err = {};
      Unpickled(size < whole.size() ? whole.substr(0, size) : whole + '\0', &err);
      EXPECT_THAT(err, Raised(wex_ET_marshal, 0)) << sample << ", " << size << " bytes";
    }
  }
}

TEST(Pickle, FindsTheNearestKnownType) {
  RegisterTypes();
  // R3 is not registered, so the answer has to be R2, the next in the list, and not the more
  // distant R1.
  std::string record = "\x5Dwex%3AR3;wex%3AR2;wex%3AR1\0"s;
  EXPECT_STREQ(wex_PickleType(View(record), Must()), "wex:R2");
  // The literal is split because the A that follows would otherwise be read as a third hex digit
  // of the escape.
  std::string object =
      "\x4D"
      "A(B(D),C%2C)\0"s;
  EXPECT_STREQ(wex_PickleType(View(object), Must()), "wex:root-object-type");
  // Each type is followed by its own ancestors before its next sibling, and %2C becomes a comma
  // within an id, not a separator.
  EXPECT_THAT(TypesIn(object, Must()), ElementsAre("A", "B", "D", "C,"));
}

TEST(Pickle, ListOfTypesIsNeitherEmptyNorEndless) {
  // These spell an empty list, "()" and ";".
  for (const char* digits : {"5d 00", "4d 2829 00", "60ff0002 3b000000"})
    EXPECT_THAT(TypesIn(FromHex(digits), Must()), ElementsAre("")) << digits;
  std::string chain = FromHex("5d");
  while (chain.size() < 100'000) chain += "a;";
  wex_Error err = {};
  TypesIn(chain + '\0', &err);
  EXPECT_THAT(err, Raised(wex_ET_marshal, 5));
}

TEST(Pickle, RefusesMalformedOnes) {
  // The top three bits of the first byte hold the format, so 0x20 and 0x80 claim formats 1 and 4.
  // Further down are an id without its NUL, "A;;B" with an empty id, and the bad escape "%ZZ". The
  // length fffffffd would wrap to 0 in 32 bits once its three bytes of padding were added.
  const std::tuple<const char*, wex_ErrorType, uint32_t> cases[] = {
      {"20 00", wex_ET_imp_limit, 9},
      {"80 00", wex_ET_imp_limit, 9},
      {"58 4100", wex_ET_marshal, 7},
      {"60100000 00000000", wex_ET_marshal, 7},
      {"60000004 41424344 00000000", wex_ET_marshal, 0},
      {"6000ffff 41000000", wex_ET_marshal, 0},
      {"5d 413b3b42 00", wex_ET_bad_param, 49},
      {"5d 255a5a 00", wex_ET_marshal, 23},
      {"5e ffffffff 41", wex_ET_marshal, 0},
      {"600e0000 fffffffd 41000000", wex_ET_marshal, 0},
  };
  for (const auto& [digits, type, minor] : cases) {
    wex_Error err = {};
    Unpickled(FromHex(digits), &err);
    EXPECT_THAT(err, Raised(type, minor)) << digits;
  }
}

TEST(Pickle, ConstraintAdmitsTheTypeAndItsSubtypes) {
  RegisterTypes();
  // An id that is not registered is admitted under any constraint tried here.
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"wex:R1", "wex:R1", true},  {"wex:R1", "wex:R2", true},
      {"wex:R2", "wex:R1", false}, {"wex:R1", wex_TypeID_wex_cardinal, false},
      {"wex:R1", "unknown", true},
  };
  for (const auto& [constraint, uid, admitted] : cases) {
    wex_Call call;
    wex_Error err = {};
    wex_StartPickle(&call, TypeOf(constraint), Must());
    EXPECT_EQ(wex_WritePickle(&call, 0, uid, &err), admitted) << uid << " under " << constraint;
    EXPECT_TRUE(admitted || testing::Value(err, Raised(wex_ET_bad_param, 23))) << err;
    wex_EndPickle(&call, nullptr, Must());
  }
}

TEST(Pickle, DiscriminantsAreAsWideAsTheirKindAndRefusalsWriteNothing) {
  wex_Call call;
  wex_StartPickle(&call, nullptr, Must());
  wex_WritePickle(&call, 0, "?", Must());
  for (wex_TypeKind kind : {wex_boolean_tk, wex_shortcardinal_tk, wex_integer_tk})
    wex_OutputUnion(&call, 0x01020304, kind, nullptr, Must());
  // Any set bit counts as true, so 0x100 is written as 01, whereas a boolean discriminant just
  // keeps its low byte, 04.
  wex_OutputBoolean(&call, 0x100, Must());

  wex_Error err = {};
  wex_OutputUnion(&call, 1, wex_real_tk, nullptr, &err);
  EXPECT_THAT(err, Raised(wex_ET_bad_param, 16));
  std::string one_byte = "A";
  wex_OutputPickle(&call, View(one_byte), nullptr, &err);
  EXPECT_THAT(err, Raised(wex_ET_marshal, 11));

  wex_Pickle pickle = {};
  wex_EndPickle(&call, &pickle, Must());
  EXPECT_EQ(std::string(pickle.bytes, pickle.bytes + pickle.length),
            FromHex("5f 3f00  04 0304 01020304  01"));
  wex_FreePickle(&pickle, Must());
}

TEST(Pickle, FixedRunFillsOnlyTheCallersBuffer) {
  // The ff stands where padding goes, and would show up in the buffer if it were copied.
  std::string pickle = FromHex("60000002 3f000000  616263ff");
  wex_Call call;
  wex_ReadPickle(&call, View(pickle), Must());
  char buffer[] = "....";
  char* text = buffer;
  wex_InputStringVec(&call, &text, 3, Must());
  // The surviving dot proves that neither padding nor a terminator was written after the three
  // characters.
  EXPECT_STREQ(buffer, "abc.");
  wex_Pickle given_back = {};
  wex_EndPickle(&call, &given_back, Must());
  // Ending a read hands back the caller's own bytes, not a copy, so there is nothing to free.
  EXPECT_EQ(given_back.bytes, View(pickle).bytes);
}

TEST(Pickle, NeedsAPickleCall) {
  // Zeroed, and prepared by neither a start nor a read of a pickle.
  wex_Call call = {};
  wex_Error err = {};
  EXPECT_FALSE(wex_WritePickle(&call, 0, "?", &err));
  EXPECT_THAT(err, Raised(wex_ET_internal, 40));
  wex_Pickle pickle = {};
  EXPECT_FALSE(wex_InputPickle(&call, &pickle, nullptr, &err));
  EXPECT_THAT(err, Raised(wex_ET_internal, 40));
}

}  // namespace
}  // namespace wex::test
