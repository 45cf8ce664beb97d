// The wrappers that need no techniques: marshalling, pickles, types and error texts. Values travel in pickles
// of format 2, which are big-endian and have no padding.
#include <cfloat>
#include <functional>
#include <memory>

#include "lisp/host.h"
#include "support/errors.h"
#include "support/must.h"
#include "support/raw_socket.h"
#include "support/samples.h"

namespace wex::test {
namespace {

using testing::ElementsAre;
using Block = std::unique_ptr<LispVectorBlock, void (*)(LispVectorBlock*)>;

// The first byte of a pickle of a cardinal. What follows it is not checked against that type.
constexpr char kHeader[] = "48";

Block Own(LispVectorBlock* block) { return {block, wexlisp_FreeByteVector}; }

Block ByteBlock(const std::string& hex) {
  const std::string bytes = FromHex(hex);
  return Own(wexlisp_ConvertByteVectorToC(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

Block UnitBlock(const std::vector<uint16_t>& units) {
  return {wexlisp_ConvertUnicodeVectorToC(units.data(), units.size()), wexlisp_FreeUnicodeVector};
}

std::string TakeBytes(LispVectorBlock* block) {
  std::string bytes(wexlisp_ByteVectorSize(block), '?');
  EXPECT_EQ(wexlisp_CopyByteVectorToLisp(block, reinterpret_cast<uint8_t*>(bytes.data())), bytes.size());
  wexlisp_FreeByteVector(block);
  return ToHex(bytes);
}

std::string TakeUnits(LispVectorBlock* block) {
  std::vector<uint16_t> units(wexlisp_UnicodeVectorSize(block));
  EXPECT_EQ(wexlisp_CopyUnicodeVectorToLisp(block, units.data()), units.size());
  wexlisp_FreeUnicodeVector(block);
  return testing::PrintToString(units);
}

wex_Call* StartForming() {
  wex_Call* call = wexlisp_StartPickle(Must());
  wex_WritePickle(call, 0, wexlisp_GetTypeUID("cardinal"), Must());
  return call;
}

wex_Call* StartReading(const std::string& hex) {
  wex_Call* call = wexlisp_CreateCallStruct(Must());
  EXPECT_TRUE(wexlisp_ReadPickle(call, ByteBlock(kHeader + hex).get(), Must()));
  return call;
}

// A wrapper with the arguments that go between the call and the error record.
template <class Wrapper, class... Arguments>
auto With(Wrapper wrapper, Arguments... arguments) {
  return [=](wex_Call* call, wex_Error* err) { return wrapper(call, arguments..., err); };
}

using Step = std::function<uint32_t(wex_Call*, wex_Error*)>;

struct Writer {
  template <class Wrapper, class... Arguments>
  Writer(Wrapper output_wrapper, Wrapper size_wrapper, Arguments... arguments)
      : output(With(output_wrapper, arguments...)), size(With(size_wrapper, arguments...)) {}

  Step output;
  Step size;
};

TEST(Output, WritesAndSizesBoundaryValues) {
  const Block none = ByteBlock(""), bytes = ByteBlock("00ff80"), units = UnitBlock({0x41, 0x20ac, 0xffff});
  const Block long_real = ByteBlock("00010203 04050607 08090a0b 0c0d0e0f");
  const std::pair<Writer, const char*> cases[] = {
      {{wexlisp_OutputLongCardinal, wexlisp_SizeOfLongCardinal, 1U, 5U}, "00000001 00000005"},
      {{wexlisp_OutputLongCardinal, wexlisp_SizeOfLongCardinal, 0U, UINT32_MAX}, "00000000 ffffffff"},
      {{wexlisp_OutputLongInteger, wexlisp_SizeOfLongInteger, -1, UINT32_MAX - 1}, "ffffffff fffffffe"},
      {{wexlisp_OutputLongInteger, wexlisp_SizeOfLongInteger, INT32_MIN, 0U}, "80000000 00000000"},
      {{wexlisp_OutputLongInteger, wexlisp_SizeOfLongInteger, 0, 0x80000000}, "00000000 80000000"},
      {{wexlisp_KandROutputShortReal, wexlisp_KandRSizeOfShortReal, 0.1}, "3dcccccd"},
      {{wexlisp_OutputLongReal, wexlisp_SizeOfLongReal, long_real.get()},
       "0f0e0d0c 0b0a0908 07060504 03020100"},
      {{wexlisp_OutputString, wexlisp_SizeOfString, "abc", 2U, 2U, false, false}, "00000002 6162"},
      {{wexlisp_OutputString, wexlisp_SizeOfString, "", 0U, 0U, true, true}, "00000000"},
      {{wexlisp_OutputStringVec, wexlisp_SizeOfStringVec, "abc", 3U}, "616263"},
      {{wexlisp_OutputByteSequence, wexlisp_SizeOfByteSequence, bytes.get(), 3U}, "00000003 00ff80"},
      {{wexlisp_OutputByteSequence, wexlisp_SizeOfByteSequence, none.get(), 0U}, "00000000"},
      {{wexlisp_OutputByteVector, wexlisp_SizeOfByteVector, bytes.get(), 2U}, "00ff"},
      {{wexlisp_OutputWString, wexlisp_SizeOfWString, units.get(), 3U}, "00000003 00000007 41e282acefbfbf"},
      {{wexlisp_OutputWString, wexlisp_SizeOfWString, nullptr, 0U}, "00000000 00000000"},
      {{wexlisp_OutputWStringVec, wexlisp_SizeOfWStringVec, units.get(), 2U}, "00000002 00000004 41e282ac"},
  };
  for (const auto& [writer, hex] : cases) {
    SCOPED_TRACE(hex);
    wex_Call* call = StartForming();
    EXPECT_EQ(writer.size(call, Must()), FromHex(hex).size());
    EXPECT_EQ(writer.output(call, Must()), 1U);
    EXPECT_EQ(TakeBytes(wexlisp_EndFormPickle(call, Must())), ToHex(FromHex(kHeader) + FromHex(hex)));
  }
}

TEST(Output, IsFalseAndWritesNothingWhenRefused) {
  const Block bytes = ByteBlock("00ff80"), units = UnitBlock({1, 2, 3});
  // With the minor code: a value over its limit is 15.
  const std::pair<Writer, uint32_t> cases[] = {
      {{wexlisp_OutputByteVector, wexlisp_SizeOfByteVector, bytes.get(), 4U}, 0},
      {{wexlisp_OutputByteVector, wexlisp_SizeOfByteVector, nullptr, 1U}, 0},
      {{wexlisp_OutputWStringVec, wexlisp_SizeOfWStringVec, units.get(), 4U}, 0},
      {{wexlisp_OutputLongReal, wexlisp_SizeOfLongReal, bytes.get()}, 0},
      {{wexlisp_OutputString, wexlisp_SizeOfString, "abc", 3U, 0U, true, false}, 0},
      {{wexlisp_OutputString, wexlisp_SizeOfString, "abc", 3U, 2U, false, true}, 15},
      {{wexlisp_OutputByteSequence, wexlisp_SizeOfByteSequence, bytes.get(), 2U}, 15},
      {{wexlisp_OutputWString, wexlisp_SizeOfWString, units.get(), 2U}, 15},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const auto& [writer, minor] = cases[i];
    wex_Call* call = StartForming();
    for (const Step& step : {writer.size, writer.output}) {
      wex_Error err = {};
      EXPECT_EQ(step(call, &err), 0U);
      EXPECT_THAT(err, Raised(wex_ET_bad_param, minor));
    }
    EXPECT_EQ(TakeBytes(wexlisp_EndFormPickle(call, Must())), kHeader);
  }
}

// Each reads a value and shows it.
using Reader = std::function<std::string(wex_Call*, wex_Error*)>;

template <class Show, class... Arguments>
Reader Shown(Show show, Arguments... arguments) {
  return [show, read = With(arguments...)](wex_Call* call, wex_Error* err) { return show(read(call, err)); };
}

template <class... Arguments>
Reader Number(Arguments... arguments) {
  return Shown([](auto number) { return testing::PrintToString(+number); }, arguments...);
}

template <class High>
Reader Halves(wex_Boolean (*wrapper)(wex_Call*, High*, uint32_t*, wex_Error*)) {
  return [=](wex_Call* call, wex_Error* err) {
    High high = 7;
    uint32_t low = 7;
    const wex_Boolean read = wrapper(call, &high, &low, err);
    EXPECT_EQ(read, wexfranz_ErrorOK(err));
    return std::to_string(high) + " " + std::to_string(low);
  };
}

std::string TakeThreeLetters(char* letters) {
  std::string copy = letters ? std::string(letters, 3) : "NULL";
  wexfranz_FreeCStruct(letters);
  return copy;
}

TEST(Input, ReadsBoundaryValuesAndGivesNothingWhenTheLastByteIsMissing) {
  const struct {
    Reader read;
    std::string hex, value, nothing = "0";
  } cases[] = {
      {Number(wexlisp_InputByte), "ff", "255"},
      {Number(wexlisp_InputBoolean), "01", "1"},
      {Number(wexlisp_InputShortInteger), "8000", "-32768"},
      {Number(wexlisp_InputShortCardinal), "ffff", "65535"},
      {Number(wexlisp_InputInteger), "80000000", "-2147483648"},
      {Number(wexlisp_InputCardinal), "ffffffff", "4294967295"},
      {Number(wexlisp_InputReal), "ffefffff ffffffff", testing::PrintToString(-DBL_MAX)},
      {Number(wexlisp_ANSIInputShortReal), "7f7fffff", testing::PrintToString(FLT_MAX)},
      {Number(wexlisp_KandRInputShortReal), "bfc00000", "-1.5"},
      {Number(wexlisp_InputEnumCode, SampleType("Colour")), "0001", "1"},
      {Number(wexlisp_InputOptional, SampleType("List")), "02", "1"},
      {Number(wexlisp_InputSequence, -1, 4U, SampleType("FewShorts")), "00000004", "4"},
      {Number(wexlisp_InputUnion, wex_shortinteger_tk, SampleType("Choice")), "0102", "258"},
      {Halves(wexlisp_InputLongCardinal), "80000001 00000005", "2147483649 5", "0 0"},
      {Halves(wexlisp_InputLongInteger), "ffffffff fffffffe", "-1 4294967294", "0 0"},
      {Shown(TakeText, wexlisp_InputString, 2U), "00000002 6162", "ab", "NULL"},
      {Shown(TakeThreeLetters, wexlisp_InputCharacterVector, 3U), "616263", "abc", "NULL"},
      {Shown(TakeBytes, wexlisp_InputByteSequence, 0U), "00000002 00ff", "00ff", ""},
      {Shown(TakeBytes, wexlisp_InputByteSequence, 0U), "00000000", "", ""},
      {Shown(TakeBytes, wexlisp_InputByteVector, 2U), "00ff", "00ff", ""},
      {Shown(TakeBytes, wexlisp_InputLongReal), "0f0e0d0c 0b0a0908 07060504 03020100",
       "00010203 04050607 08090a0b 0c0d0e0f", ""},
      {Shown(TakeUnits, wexlisp_InputWString, 2U), "00000002 00000004 41efbfbf", "{ 65, 65535 }", "{}"},
      {Shown(TakeUnits, wexlisp_InputWStringVec, 2U), "00000002 00000004 41efbfbf", "{ 65, 65535 }", "{}"},
  };
  for (const auto& [read, hex, value, nothing] : cases) {
    SCOPED_TRACE(hex);
    wex_Call* call = StartReading(hex);
    EXPECT_EQ(read(call, Must()), value);
    wexlisp_EndDecodePickle(call, Must());

    wex_Error err = {};
    call = StartReading(hex.substr(0, hex.size() - 2));
    EXPECT_EQ(read(call, &err), nothing);
    EXPECT_THAT(err, Raised(wex_ET_marshal));
    wexlisp_EndDecodePickle(call, &err);
  }
}

// A copy that is leaked or freed twice is for the address sanitizer to find.
TEST(Pickles, BadOnesAreRefusedAndEndedCleanly) {
  wex_Error err = {};
  for (const char* hex : {"", "e0", "5f 7765"}) {  // empty, of an unknown format, with an unended type id
    SCOPED_TRACE(hex);
    const Block pickle = ByteBlock(hex);
    EXPECT_EQ(wexlisp_PickleTypeUID(pickle.get(), &err), nullptr);
    wex_Call* call = wexlisp_CreateCallStruct(Must());
    EXPECT_FALSE(wexlisp_ReadPickle(call, pickle.get(), &err));
    EXPECT_FALSE(wexfranz_ErrorOK(&err));
    wexlisp_EndDecodePickle(call, &err);
  }

  wexlisp_EndDecodePickle(StartReading("00000001"), &err);
  EXPECT_THAT(err, Raised(wex_ET_marshal, 0));

  wex_Call* never_started = wexlisp_CreateCallStruct(Must());
  EXPECT_EQ(wexlisp_EndFormPickle(never_started, &err), nullptr);
  wexlisp_FreeCStruct(never_started);

  EXPECT_EQ(TakeText(wexlisp_PickleTypeUID(ByteBlock("48 00000001").get(), Must())), wex_TypeID_wex_cardinal);
}

TEST(Types, BuiltInOnesAreFoundByName) {
  for (std::string name : {"wex.CString", "short cardinal", "cardinal", "long cardinal", "short integer",
                           "integer", "long integer", "short real", "real", "long real", "short character",
                           "character", "byte", "boolean", "pickle"}) {
    const wex_Type* type = TypeOf(wexlisp_GetTypeUID(name.c_str()));
    std::erase(name, ' ');
    EXPECT_EQ(type->names[0].name, name.substr(name.find('.') + 1));
  }
  EXPECT_EQ(wexlisp_GetTypeUID("Pickle"), nullptr);
}

TEST(Types, AnObjectTypeIsDefinedFromTheGluesVectors) {
  EXPECT_EQ(wexlisp_StartSuperclassVector(0, "IDL:A:1.0"), nullptr);
  EXPECT_EQ(wexlisp_ConsExceptionVector(0), nullptr);
  const void** supertypes = wexlisp_StartSuperclassVector(2, "IDL:A:1.0");
  for (const int32_t outside : {-1, 2}) wexlisp_AddSuperclassToVector(supertypes, 2, outside, "IDL:C:1.0");
  EXPECT_EQ(supertypes[1], nullptr);
  wexlisp_AddSuperclassToVector(supertypes, 2, 1, "IDL:B:1.0");

  wexlisp_Acquire_otmu();
  const auto define = [](const char* id, bool optional, uint32_t count, const void** ids) {
    return wex_DefineObjectType(id, nullptr, id, nullptr, optional, false, nullptr, count / 2, count,
                                reinterpret_cast<const char**>(ids), Must());
  };
  wex_Class* a = define("IDL:A:1.0", false, 0, nullptr);
  wex_Class* b = define("IDL:B:1.0", false, 0, nullptr);
  wex_Class* both = define("IDL:Both:1.0", true, 2, supertypes);
  wex_Exception* exceptions = wexlisp_ConsExceptionVector(1);
  wexlisp_SetExceptionVector(exceptions, 0, wex_DefineException("Test", "Oops", nullptr, Must()));
  wex_Method* method = wex_DefineMethod(both, 0, "Try", 77, false, false, 1, exceptions, 0, nullptr, Must());
  wexlisp_Release_otmu();
  wexlisp_FreeCStruct(supertypes);
  wexlisp_FreeCStruct(exceptions);

  for (wex_Class* ancestor : {a, b, wexlisp_getRootClass()}) EXPECT_TRUE(wex_IsSubObjectType(both, ancestor));
  EXPECT_STREQ(wexlisp_IDOfClass(both), "IDL:Both:1.0");
  EXPECT_TRUE(wexlisp_can_be_null(both));
  EXPECT_FALSE(wexlisp_can_be_null(a));
  EXPECT_EQ(wexlisp_IDOfMethod(method), 77U);
  EXPECT_STREQ(wex_ExceptionOfMethod(method, 1), "wex:Test.Oops");
}

TEST(Types, ArraysAndUnionArmsTakeTheirValues) {
  uint32_t* dimensions = wexlisp_MakeDimVector(2, Must());
  wexlisp_SetDimVectorElement(dimensions, 0, 3);
  wexlisp_SetDimVectorElement(dimensions, 1, UINT32_MAX);
  EXPECT_THAT(std::vector(dimensions, dimensions + 2), ElementsAre(3, UINT32_MAX));
  wexlisp_FreeCStruct(dimensions);

  wexlisp_Acquire_otmu();
  wex_Type* variant = wex_RegisterUnionType("U", "Test", nullptr, "IDL:U:1.0", wex_TypeID_wex_integer, 1, 0,
                                            false, nullptr, Must());
  wex_UnionArm* arm = wex_RegisterUnionArm(variant, 0, "arm", wex_TypeID_wex_byte, 1, Must());
  const auto constant = [&](wex_ConstantKind kind) {
    EXPECT_TRUE(wexlisp_RegisterUnionArmValue(arm, 0, kind, 0xfedcba98, -70000, true, "red", Must()));
    EXPECT_EQ(arm->values[0].kind, kind);
    return arm->values[0].value;
  };
  EXPECT_EQ(constant(wex_byte_cvk).byte, 0x98);
  EXPECT_EQ(constant(wex_shortcardinal_cvk).shortcardinal, 0xba98);
  EXPECT_EQ(constant(wex_cardinal_cvk).cardinal, 0xfedcba98);
  EXPECT_EQ(constant(wex_shortinteger_cvk).shortinteger, -4464);
  EXPECT_EQ(constant(wex_integer_cvk).integer, -70000);
  EXPECT_EQ(constant(wex_boolean_cvk).boolean, 1U);
  EXPECT_STREQ(constant(wex_enumeration_cvk).enumeration, "red");
  wex_Error err = {};
  EXPECT_FALSE(wexlisp_RegisterUnionArmValue(arm, 0, wex_string_cvk, 0, 0, false, "red", &err));
  wexlisp_Release_otmu();
}

TEST(Errors, AreDescribed) {
  wex_Error* err = wexfranz_CreateErrorStruct();
  EXPECT_EQ(TakeText(wexfranz_ErrorDetails(err)),
            "success: (the error code that signals success)\nraised on line 0 in ");
  *err = {"some/file.cpp", INT32_MAX, wex_ET_bad_locks};
  EXPECT_FALSE(wexfranz_ErrorOK(err));
  EXPECT_EQ(TakeText(wexfranz_ErrorDetails(err)),
            "bad_locks: caller violated locking precondition\nraised on line 2147483647 in some/file.cpp");
  EXPECT_TRUE(wexfranz_ErrorOK(wexfranz_ClearErrorStruct(err)));
  wexfranz_FreeCStruct(err);
  EXPECT_EQ(TakeText(wexlisp_FormatError(nullptr, 0, wex_ET_bad_param)),
            "<WEX-kernel-error `bad_param' ((a standard CORBA system exception))>");
}

TEST(Errors, EachFailureActionGoesToItsKind) {
  wexlisp_SetFailureActions(11, 12, 13);
  wex_Error err = {};
  EXPECT_EXIT(wex_FullCheckFailed(&err, __FILE__, __LINE__), testing::ExitedWithCode(11), "");
  EXPECT_EXIT(_wex_FullAssert(false, "clue", __FILE__, __LINE__), testing::ExitedWithCode(12), "clue");
}

TEST(Copies, OverlapAndNullAreAllowed) {
  char text[] = "abcdef";
  wexlisp_bytencopy(text + 1, text, 4);
  wexlisp_bytencopy(text, nullptr, 4);
  wexlisp_bytencopy(nullptr, text, 4);
  EXPECT_STREQ(text, "aabcdf");
  EXPECT_EQ(wexlisp_Strdup(nullptr), nullptr);
  EXPECT_EQ(TakeBytes(nullptr), "");
  EXPECT_EQ(TakeUnits(nullptr), "{}");
}

}  // namespace
}  // namespace wex::test
