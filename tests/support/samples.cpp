/*
 * Registers a set of test types with the kernel once per process, and builds one list of named
 * values over them. Types refer to one another by id string, so the registering code needs no type
 * pointers. Small builders turn numbers, bytes and nested values into a Value, which pairs a type
 * with its bits, bytes or members. Asking for a sample type triggers the registration, so building
 * the list sets up whatever it needs.
 */
#include "support/samples.h"

#include <bit>
#include <limits>

#include "support/must.h"

namespace wex::test {
namespace {

std::string Id(const std::string& name) { return "IDL:Test/" + name + ":1.0"; }

// Supplies the arguments that the registration procedures share: name, interface and id in front,
// the newness flag and error at the back. Only the middle ones differ by kind of type. The flag is
// dropped, since registration runs once.
template <class Register, class... Args>
wex_Type* Add(Register register_type, const char* name, Args... args) {
  wex_Boolean is_new = false;
  return register_type(name, "Test", nullptr, Id(name).c_str(), args..., &is_new, Must());
}

// The id is an owned string because Id() returns a temporary that would not outlive a pointer into
// it.
struct Member {
  const char* name;
  std::string type_id;
};

void AddRecord(const char* name, const std::vector<Member>& fields, bool extensible = false,
               const char* supertype = nullptr) {
  wex_Type* record = Add(wex_RegisterRecordType, name, fields.size(), extensible, supertype);
  for (uint32_t i = 0; i < fields.size(); ++i) {
    wex_RegisterRecordField(record, i, fields[i].name, fields[i].type_id.c_str(), Must());
  }
}

// An arm without selectors is the one named as the default.
struct Arm : Member {
  std::vector<wex_ConstantValue> selectors;
};

// `default_arm` counts from one, with 0 for none, whereas the index given to each arm counts from
// zero. Choice passes 3 for its third arm, "other"; Paint passes 0, as its selectors cover all
// three colours.
void AddUnion(const char* name, const std::string& discriminant, const std::vector<Arm>& arms,
              uint32_t default_arm) {
  wex_Type* variant = Add(wex_RegisterUnionType, name, discriminant.c_str(), arms.size(), default_arm, false);
  for (uint32_t i = 0; i < arms.size(); ++i) {
    const auto& selectors = arms[i].selectors;
    wex_UnionArm* arm =
        wex_RegisterUnionArm(variant, i, arms[i].name, arms[i].type_id.c_str(), selectors.size(), Must());
    for (uint32_t j = 0; j < selectors.size(); ++j) wex_RegisterUnionArmValue(arm, j, &selectors[j], Must());
  }
}

void RegisterRuns() {
  // The last number of a sequence or string is its limit, and 0 sets none: ShortText stops at 8
  // characters, while a sample of Octets runs to 20001.
  Add(wex_RegisterSequenceType, "Octets", wex_TypeID_wex_byte, 0);
  Add(wex_RegisterSequenceType, "ShortText", wex_TypeID_wex_shortcharacter, 8);
  Add(wex_RegisterSequenceType, "WideText", wex_TypeID_wex_character, 0);
  Add(wex_RegisterStringType, "Utf8Text", "en", wex_charset_utf8, 0);
  Add(wex_RegisterStringType, "AnyText", "en", wex_charset_any, 0);
  const uint32_t five[] = {5};
  // Arrays take the number of dimensions and then their sizes.
  Add(wex_RegisterArrayType, "FiveOctets", wex_TypeID_wex_byte, 1, five);
  Add(wex_RegisterArrayType, "FiveLetters", wex_TypeID_wex_shortcharacter, 1, five);
  Add(wex_RegisterArrayType, "FiveWideLetters", wex_TypeID_wex_character, 1, five);
}

void RegisterConstructed() {
  wex_Type* colour = Add(wex_RegisterEnumerationType, "Colour", 3);
  // The index doubles as the element's value, so red is 0, green 1 and blue 2. Samples of Colour
  // and Paint rely on these numbers.
  for (uint32_t i = 0; const char* name : {"red", "green", "blue"}) {
    wex_RegisterEnumerationElement(colour, i, name, i, Must());
    ++i;
  }
  AddRecord("Point", {{"x", wex_TypeID_wex_integer}, {"y", wex_TypeID_wex_integer}});
  AddRecord("Mixed", {{"flag", wex_TypeID_wex_byte},
                      {"weight", wex_TypeID_wex_real},
                      {"label", wex_TypeID_wex_CString},
                      {"small", wex_TypeID_wex_shortinteger},
                      {"large", wex_TypeID_wex_longcardinal}});
  Add(wex_RegisterSequenceType, "Points", Id("Point").c_str(), 0);
  Add(wex_RegisterSequenceType, "FewShorts", wex_TypeID_wex_shortinteger, 4);
  const uint32_t two_by_three[] = {2, 3};
  Add(wex_RegisterArrayType, "Grid", wex_TypeID_wex_integer, 2, two_by_three);
  Add(wex_RegisterAliasType, "Distance", wex_TypeID_wex_cardinal);
  // List and Node refer to each other, so one of them has to name an id that is not registered
  // yet.
  Add(wex_RegisterOptionalType, "List", Id("Node").c_str());
  AddRecord("Node", {{"item", wex_TypeID_wex_integer}, {"rest", Id("List")}});
  AddUnion("Choice", wex_TypeID_wex_shortinteger,
           {{{"number", wex_TypeID_wex_integer}, {{wex_shortinteger_cvk, {.shortinteger = 1}}}},
            {{"text", wex_TypeID_wex_CString}, {{wex_shortinteger_cvk, {.shortinteger = 2}}}},
            {{"other", wex_TypeID_wex_real}, {}}},
           3);
  // Selectors go by element name here, but a sample's discriminant is the number: 2 is blue, and
  // so picks "spot".
  AddUnion(
      "Paint", Id("Colour"),
      {{{"shade", wex_TypeID_wex_cardinal}, {{wex_enumeration_cvk, {.enumeration = "red"}}}},
       {{"spot", Id("Point")},
        {{wex_enumeration_cvk, {.enumeration = "green"}}, {wex_enumeration_cvk, {.enumeration = "blue"}}}}},
      0);
}

// The static's initialiser runs once even if threads race to it, and later callers wait until it
// is done. Nothing inside may call SampleType, which would enter the same initialiser again.
void RegisterTypes() {
  static const bool registered = [] {
    wex_AcquireMutex(wex_otmu);
    RegisterRuns();
    RegisterConstructed();
    wex_ReleaseMutex(wex_otmu);
    return true;
  }();
  static_cast<void>(registered);
}

Value Scalar(const char* uid, uint64_t bits) { return {TypeOf(uid), bits}; }
Value Real(double real) { return Scalar(wex_TypeID_wex_real, std::bit_cast<uint64_t>(real)); }
// Going through the unsigned type keeps the sign out of the upper bits: -2 becomes 0xFFFE, not
// 0xFFFFFFFFFFFFFFFE.
Value Short(int16_t number) { return Scalar(wex_TypeID_wex_shortinteger, static_cast<uint16_t>(number)); }
Value Run(const char* type, std::string bytes, uint64_t charset = 0) {
  return {SampleType(type), charset, std::move(bytes)};
}
// The bytes are the UTF-16 units in the machine's own order, so three units give six bytes.
Value Wide(const char* type, std::u16string_view units) {
  return Run(type, {reinterpret_cast<const char*>(units.data()), units.size() * sizeof(char16_t)});
}
// For a union, `members` holds just the chosen arm's value.
Value Made(const char* type, std::vector<Value> members, uint64_t discriminant = 0) {
  return {SampleType(type), discriminant, {}, std::move(members)};
}
Value Point(int32_t x, int32_t y) { return Made("Point", {Integer(x), Integer(y)}); }
Value InPickle(Value value) { return {TypeOf(wex_TypeID_wex_pickle), 0, {}, {std::move(value)}}; }

// An absent optional has no members and a present one has exactly one. List(3) nests items 3, 2, 1
// and then an absent tail. The length must not be negative, or the recursion would miss its end.
Value List(int32_t length) {
  return length == 0 ? Made("List", {}) : Made("List", {Made("Node", {Integer(length), List(length - 1)})});
}

Value ManyPoints(int32_t count) {
  Value points = Made("Points", {});
  for (int32_t i = 0; i < count; ++i) points.members.push_back(Point(i, -i));
  return points;
}

std::vector<Sample> Scalars() {
  return {
      {"byte", Scalar(wex_TypeID_wex_byte, 0xFE)},
      {"true", Scalar(wex_TypeID_wex_boolean, 1)},
      {"false", Scalar(wex_TypeID_wex_boolean, 0)},
      {"short character", Scalar(wex_TypeID_wex_shortcharacter, 0xE9)},
      {"character", Scalar(wex_TypeID_wex_character, 0x20AC)},
      {"short integer", Short(-2)},
      {"integer", Integer(std::numeric_limits<int32_t>::min())},
      {"long integer", Scalar(wex_TypeID_wex_longinteger, static_cast<uint64_t>(-0x0102030405060708))},
      {"short cardinal", Scalar(wex_TypeID_wex_shortcardinal, 0xFFFE)},
      {"cardinal", Cardinal(0xFEDCBA98)},
      {"long cardinal", Scalar(wex_TypeID_wex_longcardinal, 0xFEDCBA9876543210)},
      {"short real", Scalar(wex_TypeID_wex_shortreal, std::bit_cast<uint32_t>(-1.5F))},
      {"real", Real(1.0 / 3)},
      {"infinity", Real(std::numeric_limits<double>::infinity())},
      {"long real", {TypeOf(wex_TypeID_wex_longreal), 0, "0123456789abcde\xFF"}},
      {"enumeration", {SampleType("Colour"), 2}},
      {"alias", {SampleType("Distance"), 42}},
  };
}

// Text with a zero byte needs its length spelled out, as the opaque sample does; a plain literal
// would end at its first byte.
std::vector<Sample> Runs() {
  return {
      {"empty string", Text("")},
      {"string", Text("caf\xE9 au lait\r\n%")},
      {"string at its limit", Run("ShortText", "12345678")},
      {"empty wide string", Wide("WideText", u"")},
      {"wide string", Wide("WideText", u"h\u00E9\u20AC")},
      {"UTF-8 string", Run("Utf8Text", "h\xC3\xA9", wex_charset_utf8)},
      {"string naming its character set", Run("AnyText", "h\xC3\xA9", wex_charset_utf8)},
      {"no bytes", Octets(0)},
      {"bytes", Octets(5)},
      {"bytes beyond a buffer", Octets(20001)},
      {"opaque", Run("FiveOctets", {"\0\1\2\r\n", 5})},
      {"string vector", Run("FiveLetters", "hello")},
      {"wide string vector", Wide("FiveWideLetters", u"h\u00E9ll\u20AC")},
  };
}

// Discriminant 9 matches neither selector of Choice, 1 or 2, and so falls to the default arm.
std::vector<Sample> Constructed() {
  const Value mixed = Made("Mixed", {Scalar(wex_TypeID_wex_byte, 1), Real(2.5), Text("odd"), Short(-3),
                                     Scalar(wex_TypeID_wex_longcardinal, uint64_t{1} << 40)});
  return {
      {"record", Point(1, -2)},
      {"record that needs padding", mixed},
      {"empty sequence", ManyPoints(0)},
      {"sequence at its limit", Made("FewShorts", {Short(1), Short(-1), Short(3), Short(4)})},
      {"sequence beyond a buffer", ManyPoints(2500)},
      {"array", Made("Grid", {Integer(1), Integer(2), Integer(3), Integer(4), Integer(5), Integer(6)})},
      {"absent optional", List(0)},
      {"list", List(3)},
      {"union", Made("Choice", {Text("second")}, 2)},
      {"union's default arm", Made("Choice", {Real(0.25)}, 9)},
      {"union by enumeration", Made("Paint", {Point(7, 8)}, 2)},
      {"pickle", InPickle(Cardinal(7))},
      {"pickle of a record", InPickle(mixed)},
      {"pickle of a pickle", InPickle(InPickle(Text("inner")))},
  };
}

}  // namespace

const std::vector<Sample>& Samples() {
  // Never deleted, so references into the list stay valid even while the process exits.
  static const auto* samples = [] {
    auto* all = new std::vector<Sample>;
    for (const auto& group : {Scalars(), Runs(), Constructed()})
      all->insert(all->end(), group.begin(), group.end());
    return all;
  }();
  return *samples;
}

const Value& SampleNamed(const std::string& name) {
  for (const Sample& sample : Samples()) {
    if (sample.name == name) return sample.value;
  }
  Require(false, name.c_str());
  std::abort();
}

// Registration has to come first, since the lookup goes by id.
const wex_Type* SampleType(const std::string& name) {
  RegisterTypes();
  return TypeOf(Id(name).c_str());
}

Value Octets(size_t count) {
  // A prime period keeps the pattern out of step with power-of-two block sizes: byte 256 holds 5,
  // not 0, so a block dropped or repeated shows.
  constexpr size_t kPrime = 251;
  std::string bytes(count, '\0');
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>(i % kPrime);
  return Run("Octets", std::move(bytes));
}

}  // namespace wex::test
