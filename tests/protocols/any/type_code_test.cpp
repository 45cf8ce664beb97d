// The TypeCodes that the kernel writes to, and reads from, a peer that is played by hand.
#include <set>
#include <span>

#include "protocols/any/any_support.h"

namespace wex::test {
namespace {

// Checks the bytes of anys in both directions, with the test playing the peer on a raw socket.
// Small functions build TypeCodes as strings, which the tests compare with what the kernel sends,
// or put into a reply for it to read. Written captures an outgoing any; Read and ValueOf feed one
// in and keep the resulting pickle or value. Both go through Answer, which uses one connection for
// the whole test, so a bad any that left bytes unread would upset the calls after it.
enum Kind : uint32_t {
  kNull = 0,
  kLong = 3,
  kUlong = 5,
  kDouble = 7,
  kChar = 9,
  kOctet = 10,
  kAny = 11,
  kTypeCode = 12,
  kObjref = 14,
  kStruct = 15,
  // Kinds without a number count on from the one before: this is 16, kExcept is 22 and kOptional
  // is 27. The numbers go on the wire, so a new entry must not shift them.
  kUnion,
  kEnum,
  kString,
  kSequence,
  kArray,
  kAlias,
  kExcept,
  kWideChar = 26,
  kOptional,
  kIndirection = 0xFFFFFFFF,
};

// Little-endian pieces of an any. Each is a whole number of words, so that they can be strung together.

std::string Words(std::initializer_list<uint32_t> words) {
  // Copies the words as they lie in memory, so the pieces are little-endian on a little-endian
  // host.
  return {reinterpret_cast<const char*>(words.begin()), words.size() * sizeof(uint32_t)};
}

// The length counts the closing NUL, and one to four NULs end the text and fill its last word. "x"
// gives 2 and one word of text; a text of four characters gives 5 and two words.
std::string Str(const std::string& text) {
  return Words({static_cast<uint32_t>(text.size() + 1)}) + text + std::string(4 - text.size() % 4, '\0');
}

// The parameters form an encapsulation. Its length includes the first word, whose leading byte 1
// means little-endian; "END" is the filler that the kernel writes after it.
std::string Complex(Kind kind, const std::string& parameters) {
  return Words({kind, static_cast<uint32_t>(parameters.size() + 4)}) + "\1END" + parameters;
}

std::string Named(Kind kind, const std::string& name, const std::string& description) {
  return Complex(kind, Str("IDL:" + name + ":1.0") + Str(name) + description);
}

// The id and the name each have length zero, without even the NUL that Str("") would write.
std::string Nameless(Kind kind, const std::string& description) {
  return Complex(kind, Words({0, 0}) + description);
}

std::string Repeated(const std::string& piece, size_t count) {
  std::string all;
  while (count-- > 0) all += piece;
  return all;
}

// Stands for an indirection, until Aimed makes it lead to the TypeCode at `target`.
const std::string kBack = Words({kIndirection, kIndirection});

// Aims the first kBack in the code, which must contain one. The target is an index into the same
// string, but what is stored is a distance, so the finished piece can be placed inside or after
// others unchanged.
std::string Aimed(std::string code, size_t target = 0) {
  const size_t offset = code.find(kBack) + 4;
  return code.replace(offset, 4, Words({static_cast<uint32_t>(target - (offset + 4))}));
}

// A count of one and a field's name. The TypeCode of the field has to follow.
const std::string kOneField = Words({1}) + Str("x");
// A linked list: L is an optional N, and the field of N leads back to L, at index 0.
const std::string kList = Aimed(Named(kOptional, "L", Named(kStruct, "N", kOneField + kBack)));

class TypeCodes : public testing::Test {
 protected:
  TypeCodes() {
    StartRuntime(Threading::kSingle);
    const std::string port = std::to_string(listener_.port());
    // Making the reference needs no answer from the peer. The connection is accepted in Answer,
    // once a call has been sent.
    target_ = Ref::Of("wex:s/i;IDL%3ATest%2FRelay%3A1.0;iiop@tcp_127.0.0.1_" + port, RelayType());
  }

  // The any in which a value goes out. The request ends with it, where its header says.
  std::string Written(const Value& value) {
    // The call is left pending, so that this one thread can play the peer before it finishes the
    // call. The reply is a plain long of 0, since only the request matters.
    PendingCall call(target_, "hand_back", {AsAny(value)});
    const std::string request = Answer(call, Words({kLong, 0}));
    EXPECT_TRUE(call.Finish().returned());
    // The operation's name and an empty principal end the request header, and the arguments start
    // right after.
    const std::string end_of_header = Str("hand_back") + Words({0});
    return request.substr(request.find(end_of_header) + end_of_header.size());
  }

  // Nobody answers here, so this is only for values that fail before a request is sent. One that
  // could be written would leave the call waiting for its reply.
  wex_Error WritingError(const Value& value) { return Call(target_, "hand_back", {AsAny(value)}).error; }

  // Has the kernel read an any, and keeps the pickle.
  wex_Error Read(const std::string& any) {
    // The argument only gets a call under way; what is tested is the any in the reply.
    PendingCall call(target_, "hand_back", {AsAny(Cardinal(0))});
    Answer(call, any);
    uint32_t exception = 0;
    wex_Connection* opened = nullptr;
    wex_GetReply(call.get(), &exception, &opened, Must());
    wex_Pickle pickle = {};
    wex_Error err = {};
    if (wex_InputPickle(call.get(), &pickle, nullptr, &err)) wex_ReplyRead(call.get(), Must());
    // A failed read may leave no bytes, and then the length is not used. The copy is made before
    // the pickle is freed.
    pickle_.assign(pickle.bytes, pickle.bytes + (pickle.bytes ? pickle.length : 0));
    wex_FreePickle(&pickle, Must());
    return err;
  }

  Value ValueOf(const std::string& any) {
    EXPECT_THAT(Read(any), Succeeded());
    return Unpickled(pickle_, Must());
  }

 private:
  // Gives the request.
  std::string Answer(PendingCall& call, const std::string& any) {
    // The first call opens the connection and later ones reuse it, so Accept runs once a test.
    if (peer_.fd() < 0) peer_ = listener_.Accept();
    std::string request = ReceiveMessage(peer_);
    // No service contexts, the serial number of the call as the id, and status 0 for a normal
    // result. The any then starts at byte 24, a word boundary as its pieces need.
    peer_.Send(std::string(Cdr::Message(kReply).Long(0).Long(call.get()->ca_SN).Long(0).Raw(any)));
    return request;
  }

  RawSocket listener_ = RawSocket::Listen();
  RawSocket peer_;
  Ref target_;
  std::string pickle_;
};

TEST_F(TypeCodes, WritesARecordToTheByte) {
  const Value record = {NewRecord("P", {{"x", wex_TypeID_wex_cardinal}}), 0, {}, {Cardinal(7)}};
  // The length 0x2c is 44: 4 for the byte order, 16 for the id, 8 for "P", 4 for the count, 8 for
  // "x" and 4 for the field's kind. The final 7 is the value, outside the encapsulation.
  const std::string expected = FromHex(
      "0f000000 2c000000 01454e44"
      "0a000000 49444c3a 503a312e 30000000"  // IDL:P:1.0
      "02000000 50000000 01000000"           // P, one member
      "02000000 78000000 05000000"           // x, a cardinal
      "07000000");
  EXPECT_EQ(ToHex(Written(record)), ToHex(expected));
  // A second writing must give the same bytes, whatever the first has left behind.
  EXPECT_EQ(ToHex(Written(record)), ToHex(expected));
}

TEST_F(TypeCodes, WritesTheFormsThatKernelsRelyOn) {
  const char* cardinal = wex_TypeID_wex_cardinal;
  const wex_Type* run = NewType(wex_RegisterSequenceType, "Run", cardinal, 9);
  const std::string run_code = Named(kAlias, "Run", Complex(kSequence, Words({kUlong, 9})));
  const std::string twice = Named(kStruct, "Two", Words({2}) + Str("a") + run_code + Str("b") + kBack);
  const std::string either =
      Named(kUnion, "U",
            Named(kAlias, "Tag", Words({kOctet})) + Words({0xFFFFFFFF, 0x80000003, 1}) + Str("x") +
                Words({kUlong, 2}) + Str("x") + Words({kUlong, 3}) + Str("y") + Words({kLong}));
  const wex_Type* text = NewType(wex_RegisterSequenceType, "Text", wex_TypeID_wex_shortcharacter, 10);
  // A TypeCode array has one dimension, so this grid goes out as an array of 1 holding an array of
  // 2, with its two elements in a row.
  const uint32_t dimensions[] = {1, 2};
  // L is registered only in the cases below. Naming it by id is what lets the two types refer to
  // each other.
  NewRecord("N", {{"x", "IDL:L:1.0"}});
  // A standard ORB follows no indirection, so a member type with no members of its own is written again.
  wex_Type* hue = NewType(wex_RegisterEnumerationType, "Hue", 1);
  Registered(wex_RegisterEnumerationElement, hue, 0, "red", 0);
  // An enumeration whose values are its positions has just a count and names. One with other
  // values, as in the case of "E", starts with a count of 0, then the real count, and gives a
  // value after each name.
  const std::string hue_code = Named(kEnum, "Hue", Words({1}) + Str("red"));

  // An arm with two selectors becomes two members of the same name, so the arms x and y of "U"
  // make three. An alias of a named text goes straight to the string and its limit of 10, leaving
  // out "Text". Where the id is not of the IDL form, the name carries the interface as well.
  const std::pair<Value, std::string> cases[] = {
      {{NewRecord("Two", {{"a", run->uid}, {"b", run->uid}}), 0, {}, {{run}, {run}}},
       Aimed(twice, twice.find(run_code)) + Words({0, 0})},
      {{NewUnion("U", {{{"x", cardinal}, {1, 2}}, {{"y", wex_TypeID_wex_integer}, {3}}}),
        2,
        {},
        {Cardinal(7)}},
       either + Words({2, 7})},
      {{NewValuedEnumeration(), 5},
       Named(kEnum, "E", Words({0, 2}) + Str("a") + Words({0}) + Str("b") + Words({5})) + Words({5})},
      {{NewType(wex_RegisterAliasType, "Mod/Word", text->uid), 0, "abc"},
       Complex(kAlias, Str("IDL:Mod/Word:1.0") + Str("Word") + Words({kString, 10})) + Str("abc")},
      {{NewType(wex_RegisterArrayType, "Grid", cardinal, 2, dimensions), 0, {}, {Cardinal(7), Cardinal(8)}},
       Named(kAlias, "Grid", Complex(kArray, Complex(kArray, Words({kUlong, 2})) + Words({1}))) +
           Words({7, 8})},
      {{Registered(wex_RegisterAliasType, "Point", "Geo", nullptr, "wex:p", cardinal, nullptr), 7},
       Complex(kAlias, Str("wex:p") + Str("_wex_Geo______Point") + Words({kUlong})) + Words({7})},
      {{NewType(wex_RegisterOptionalType, "L", "IDL:N:1.0")}, kList + Words({0})},
      {{NewRecord("Hues", {{"a", hue->uid}, {"b", hue->uid}}), 0, {}, {{hue}, {hue}}},
       Named(kStruct, "Hues", Words({2}) + Str("a") + hue_code + Str("b") + hue_code) + Words({0, 0})},
  };
  for (const auto& [value, any] : cases) EXPECT_EQ(ToHex(Written(value)), ToHex(any)) << value;
}

TEST_F(TypeCodes, RefusesToWriteWhatItCannotDescribe) {
  // An absent optional: its value is a single zero, so a refusal can only be due to the type.
  const auto maybe = [](const std::string& name, const char* base) {
    return Value{NewType(wex_RegisterOptionalType, name, base)};
  };
  const wex_Type* pipe = NewType(wex_RegisterPrimitiveType, "Pipe", wex_pipe_tk);
  EXPECT_THAT(WritingError(maybe("A", pipe->uid)), Raised(wex_ET_marshal, 3));
  EXPECT_THAT(WritingError(maybe("B", "never registered")), Raised(wex_ET_marshal, 3));

  // This id has no version after the name, unlike those that NewType makes.
  const wex_Type* no_segment =
      Registered(wex_RegisterAliasType, "Point", "Geo", nullptr, "IDL:Point", wex_TypeID_wex_byte, nullptr);
  EXPECT_THAT(WritingError({no_segment}), Raised(wex_ET_bad_param, 7));

  Value deep = Cardinal(0);
  // Makes 257 optionals round a cardinal, one more level than the 256 sequences that a later test
  // has the kernel accept.
  for (int level = 0; level < 257; ++level) deep = maybe("D" + std::to_string(level), deep.type->uid);
  EXPECT_THAT(WritingError(deep), Raised(wex_ET_marshal, 5));
}

TEST_F(TypeCodes, RegistersWhatItReads) {
  const std::string rows = Complex(kArray, Complex(kArray, Words({kLong, 2})) + Words({1}));
  // The name splits into interface "Geo", brand "v2" and type "Grid". The nested arrays of 1 and 2
  // become a single array type with both dimensions.
  const wex_Type* grid =
      ValueOf(Complex(kAlias, Str("wex:g") + Str("_wex_Geo___v2___Grid") + rows) + Words({7, 8})).type;
  EXPECT_EQ(grid, wex_FindTypeByName("Geo.Grid", Must()));
  EXPECT_STREQ(grid->names[0].brand, "v2");
  ASSERT_EQ(grid->kind, wex_array_tk);
  EXPECT_THAT(std::span(grid->as.array.dimensions, grid->as.array.dimension_count),
              testing::ElementsAre(1, 2));

  // Three members, two arms, and so no arm 2 to be the default.
  const std::string x = Str("x") + Words({kLong});
  // The labels 1 and 2 have the same name and type and become one arm, although label 3 stands
  // between them.
  const std::string members = Words({1}) + x + Words({3}) + Str("y") + Words({kLong, 2}) + x;
  // A name without an interface is filed under "<foreign>". The discriminant 9 selects no arm, so
  // the value ends with it.
  const wex_Type* either = ValueOf(Named(kUnion, "U", Words({kUlong, 2, 3}) + members) + Words({9})).type;
  EXPECT_EQ(either, wex_FindTypeByName("<foreign>.U", Must()));
  ASSERT_EQ(either->as.variant.arm_count, 2);
  EXPECT_EQ(either->as.variant.arms[0].value_count, 2U);
  EXPECT_EQ(either->as.variant.default_arm, 0);

  // The value is in the message's byte order again.
  const std::string big_endian = Words({kSequence, 12, 0}) + Word(kUlong) + Word(0);
  // Only the TypeCode's encapsulation is big-endian, marked by a first word of 0 and with a length
  // of 12 for its three words. The count 1 and the element 7 follow in little-endian.
  EXPECT_EQ(ValueOf(big_endian + Words({1, 7})).members, Values{Cardinal(7)});

  // An object type is known by its id, or else is CORBA's Object, whatever the name says.
  const std::string unknown_object = Complex(kObjref, Str("IDL:Far:1.0") + Str("_wex_Far"));
  // The empty type id and the zero count of profiles make a nil reference, which leaves only the
  // type to be decided.
  EXPECT_EQ(ValueOf(unknown_object + Str("") + Words({0})).type,
            wex_FindTypeByUID(wex_TypeID_wex_CORBA_Object, Must()));

  EXPECT_EQ(ValueOf(Words({kString, 0}) + Str("abc")), Text("abc"));
  EXPECT_EQ(ValueOf(Words({kString, 3}) + Str("abc")).type->as.sequence.limit, 3U);
  // A nameless sequence of characters yields one member for each character, and its count of 4
  // includes no NUL.
  EXPECT_EQ(ValueOf(Complex(kSequence, Words({kChar, 0})) + Words({4}) + "abcd").members.at(3).number,
            uint64_t{'d'});
}

TEST_F(TypeCodes, KeepsEveryCharacterOfASequenceThatIsAStringHere) {
  const wex_Type* letters = NewType(wex_RegisterSequenceType, "Letters", wex_TypeID_wex_shortcharacter, 0);
  const wex_Type* record = NewRecord("R", {{"a", letters->uid}, {"b", wex_TypeID_wex_CString}});
  const std::string code = Named(kAlias, "Letters", Complex(kSequence, Words({kChar, 0})));
  const std::string fields = Words({2}) + Str("a") + code + Str("b") + Words({kString, 0});
  // The sequence has four characters and no NUL. Read as a CORBA string it would lose the "d", and
  // the text of the next field shows that reading went on at the right byte.
  EXPECT_EQ(ValueOf(Named(kStruct, "R", fields) + Words({4}) + "abcd" + Str("ef")),
            (Value{record, 0, {}, {{letters, 0, "abcd"}, Text("ef")}}));
  // An empty sequence has a count of 0, where an empty CORBA string would still count its NUL.
  EXPECT_EQ(ValueOf(code + Words({0})), Value{letters});
}

TEST_F(TypeCodes, GivesNamelessTypesOneIdForEachStructure) {
  // The sequences of the last two read alike, but lead back to different records.
  const auto tree = [](const char* field) {
    // A record whose field is a sequence of that same record. The field names are equally long, so
    // the distance back is the same and the two sequences match byte for byte.
    return Aimed(Nameless(kStruct, Words({1}) + Str(field) + Complex(kSequence, kBack + Words({0}))));
  };
  std::set<const wex_Type*> types;
  for (const std::string& code :
       {Complex(kSequence, Words({kLong, 0})), Complex(kSequence, Words({kLong, 1})),
        Complex(kSequence, Words({kUlong, 0})), tree("a"), tree("b")}) {
    const wex_Type* type = ValueOf(code + Words({0})).type;
    // The insertion succeeds only for a type not seen before, and the next line requires a second
    // reading to find that same type again.
    EXPECT_TRUE(types.insert(type).second);
    EXPECT_EQ(ValueOf(code + Words({0})).type, type);
    if (type->kind != wex_record_tk) continue;
    // The loop has to close on the registered record itself, not on a copy of it.
    EXPECT_EQ(type->as.record.fields[0].type->as.sequence.element, type);
  }
}

// The array absorbs its row, which the second field still names.
TEST_F(TypeCodes, FollowsAnIndirectionToATypeThatAnotherAbsorbed) {
  const std::string row = Complex(kArray, Words({kUlong, 1}));
  const std::string code =
      Named(kStruct, "R", Words({2}) + Str("a") + Complex(kArray, row + Words({1})) + Str("b") + kBack);
  // The indirection leads into the middle of the TypeCode of "a". The 7 belongs to that field and
  // the 8 to "b", which must still be an array of one.
  const Value value = ValueOf(Aimed(code, code.find(row)) + Words({7, 8}));
  EXPECT_EQ(value.members.at(1).members, Values{Cardinal(8)});
}

TEST_F(TypeCodes, RefusesBadAnysAndStaysInStep) {
  const auto sequence = [](const std::string& element) { return Complex(kSequence, element + Words({0})); };
  const auto huge_array = [](const std::string& element) {
    return Complex(kArray, element + Words({0xFFFFFFFF}));
  };
  const auto one_arm = [](const std::string& discriminant, uint32_t label) {
    return Nameless(kUnion,
                    discriminant + Words({0xFFFFFFFF, 0x80000001, label}) + Str("x") + Words({kLong}));
  };
  const std::string colour = Words({1}) + Str("red");
  // An enumeration in form, under the id of the string type. The id decides, so it cannot serve as
  // a discriminant.
  const std::string posing_as_text = Complex(kEnum, Str(wex_TypeID_wex_CString) + Str("C") + colour);
  std::string deep = Words({kLong});
  for (int level = 0; level < 256; ++level) deep = sequence(deep);
  // These three reads must succeed. They show that 256 levels and a list of 1000 are still
  // accepted, so the refusals below are of greater depth, and they register the name "Taken" for
  // the last case.
  ValueOf(deep + Words({0}));
  ValueOf(Named(kAlias, "Taken", Words({kLong})) + Words({0}));
  ValueOf(kList + Repeated(Words({1}), 1000) + Words({0}));

  // The huge counts have no matching data behind them. An array of empty records needs none, so it
  // has to be refused by its count alone. A record may contain itself only through something that
  // can be empty: an array always holds its elements, and such a record would have no end.
  const std::tuple<const char*, std::string, wex_ErrorType, uint32_t> cases[] = {
      {"no type", Words({kNull}), wex_ET_marshal, 3},
      {"unknown kind", Words({28}), wex_ET_marshal, 3},
      {"member of no type",
       Named(kStruct, "Half",
             Words({2}) + Str("a") + Named(kEnum, "Part", colour) + Str("b") + Words({kTypeCode})),
       wex_ET_marshal, 3},
      {"exception", Named(kExcept, "X", Words({0})), wex_ET_internal, 6},
      {"indirection to nothing", Aimed(sequence(kBack), 4), wex_ET_marshal, 3},
      {"alias of itself", Aimed(Named(kAlias, "A", Named(kAlias, "B", kBack))), wex_ET_marshal, 3},
      {"record in itself", Aimed(Named(kStruct, "R", kOneField + huge_array(kBack))), wex_ET_marshal, 3},
      {"the same in a sequence", Aimed(sequence(Named(kStruct, "R", kOneField + kBack)), 12), wex_ET_marshal,
       3},
      {"deep TypeCode", sequence(deep), wex_ET_marshal, 5},
      {"deep anys", Repeated(Words({kAny}), 20000), wex_ET_marshal, 5},
      {"long list", kList + Repeated(Words({1}), 20000), wex_ET_marshal, 5},
      {"count of fields", Nameless(kStruct, Words({0xFFFFFFFF})), wex_ET_marshal, 5},
      {"count of members", Nameless(kUnion, Words({kLong, 0, 0xFFFFFFFF})), wex_ET_marshal, 5},
      {"count of elements", Nameless(kEnum, Words({0, 0xFFFFFFFF})), wex_ET_marshal, 5},
      {"count of an id", Complex(kStruct, Words({0xFFFFFFFF})), wex_ET_marshal, 5},
      {"count of a sequence", sequence(Words({kLong})) + Words({0xFFFFFFFF, 1}), wex_ET_marshal, 5},
      {"wide text over its limit", Complex(kSequence, Words({kWideChar, 1})) + Words({2, 2}) + "ab",
       wex_ET_marshal, 5},
      {"array of nothing", huge_array(Nameless(kStruct, Words({0}))), wex_ET_marshal, 5},
      {"real discriminant", one_arm(Words({kDouble}), 0), wex_ET_internal, 6},
      {"discriminant under another's id", one_arm(posing_as_text, 0) + Words({0, 0}), wex_ET_internal, 6},
      {"label of no element", one_arm(Nameless(kEnum, colour), 1), wex_ET_marshal, 2},
      {"value of no arm", one_arm(Words({kLong}), 1) + Words({2, 0}), wex_ET_marshal, 2},
      {"half a name", Complex(kAlias, Str("i") + Str("_wex_Geo___x") + Words({kLong})), wex_ET_marshal, 12},
      {"typedef under a taken name", Complex(kAlias, Str("IDL:M/Taken:1.0") + Str("Taken") + Words({kChar})),
       wex_ET_internal, 30},
  };
  for (const auto& [name, any, type, minor] : cases) EXPECT_THAT(Read(any), Raised(type, minor)) << name;
  // "Part" was read in full before the next member failed. A TypeCode that is refused must leave
  // none of its types registered.
  EXPECT_EQ(wex_FindTypeByUID("IDL:Part:1.0", Must()), nullptr);
  // The connection still carries a good any after all the refusals.
  EXPECT_EQ(ValueOf(Words({kUlong, 7})), Cardinal(7));
}

TEST_F(TypeCodes, RefusesEveryTruncation) {
  const char* choice = SampleType("Choice")->uid;
  // Together these take the cuts through a union, a recursive type, an array, a discriminant that
  // is an enumeration, and an any within the any.
  const Values fields = {SampleNamed("union"), SampleNamed("list"), SampleNamed("array"),
                         SampleNamed("union by enumeration"), SampleNamed("pickle")};
  const wex_Type* all = NewRecord("All", {{"a", choice},
                                          {"b", fields[1].type->uid},
                                          {"c", fields[2].type->uid},
                                          {"d", fields[3].type->uid},
                                          {"e", wex_TypeID_wex_pickle}});
  const Value value = {all, 0, {}, fields};
  const std::string any = Written(value);
  // Each shortened any goes out in a complete message of its own, so the kernel runs out of data
  // inside the any while the connection stays in step. Length 0 lacks even the kind.
  for (size_t length = 0; length < any.size(); ++length)
    ASSERT_THAT(Read(any.substr(0, length)), Raised(wex_ET_marshal)) << length;
  // The uncut any reads back as the value, so the errors above came from the cutting.
  EXPECT_EQ(ValueOf(any), value);
}

}  // namespace
}  // namespace wex::test
