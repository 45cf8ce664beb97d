// Anys go to a process that has none of their types, and come back.
#include <thread>

#include "protocols/any/any_support.h"

namespace wex::test {
namespace {

// Sends values as anys to an object in a child process, which hands them back, and compares what
// returns with what went out. The tests register their types on this side only, so the child has
// to work from the TypeCodes that travel with the values. The child passes its object's handle up
// as a greeting, and relay_ is made from it. Each side starts a runtime of its own, threaded
// because one test calls from several threads.
class AnyRelay : public testing::Test {
 protected:
  // Members are initialised before this body runs, so the child is created before this process
  // starts its runtime. Greeting supplies the handle that Ref::Of needs, so relay_ can only be set
  // here.
  AnyRelay() {
    StartRuntime(Threading::kThreaded);
    relay_ = Ref::Of(process_.Greeting(), RelayType());
  }

  Child process_ = Child([](Parent& parent) {
    StartRuntime(Threading::kThreaded);
    Server server("relay");
    wex_Class* type = RelayType();
    server.Listen(kIiop);
    parent.GreetAndServe(server.Export(type, "relay").Handle());
  });
  Ref relay_;
};

// From several threads, which form and register the same types at once.
TEST_F(AnyRelay, CarriesEverySample) {
  // The samples are made once and captured by reference, so the copies of this lambda in the other
  // threads send the very same values and types.
  const auto send_all = [this, &samples = Samples()] {
    for (const auto& [name, value] : samples) {
      if (value.type->kind == wex_string_tk) continue;  // their text is not in the connection's code set
      EXPECT_TRUE(ComesBack(relay_, value)) << name;
    }
  };
  // These are joined when the test's scope ends, after the call below has made this thread the
  // third sender.
  const std::jthread others[] = {std::jthread(send_all), std::jthread(send_all)};
  send_all();
}

TEST_F(AnyRelay, KeepsWhatATypeCodeHasNoPlainPlaceFor) {
  const char* cardinal = wex_TypeID_wex_cardinal;
  const char* text = wex_TypeID_wex_CString;
  // A struct TypeCode has no place for a supertype. The value lists the inherited field first: 1
  // for "inherited", then the text for "own".
  const wex_Type* subtype =
      NewRecord("Sub", {{"own", text}}, NewRecord("Base", {{"inherited", cardinal}})->uid);
  // The elements are of an alias, not of the character type itself, and have to come back as
  // members of type Letter.
  const wex_Type* letter = NewType(wex_RegisterAliasType, "Letter", wex_TypeID_wex_shortcharacter);
  const wex_Type* letters = NewType(wex_RegisterSequenceType, "Letters", letter->uid, 0);
  // Neither an arm that is left out, nor two that are folded, may move the default to another arm.
  const wex_Type* variant = NewUnion("U",
                                     {{{"unused", text}, {}},
                                      {{"", cardinal}, {0}},
                                      {{"", cardinal}, {1}},
                                      {{"rest", text}, {}},
                                      {{"z", cardinal}, {3}}},
                                     4);
  const wex_Type* latin = NewType(wex_RegisterStringType, "Latin", "en", wex_charset_latin1, 3);
  // A record without fields takes no bytes, so the sequence of two below has a count of 2 with
  // nothing behind it. A reader may not refuse that count for want of data.
  const wex_Type* nothing = NewRecord("Nothing", {});
  const wex_Type* nothings = NewType(wex_RegisterSequenceType, "Nothings", nothing->uid, 0);

  // The default arm is given as 4, counted from one, and so is "rest". Selector 1 picks the second
  // of the arms without a name, while 200 belongs to no arm and falls to "rest", which holds a
  // text.
  for (const Value& value : Values{{subtype, 0, {}, {Cardinal(1), Text("own")}},
                                   {letters, 0, {}, {{letter, 'a'}, {letter, 'b'}}},
                                   {variant, 1, {}, {Cardinal(7)}},
                                   {variant, 200, {}, {Text("default")}},
                                   {NewValuedEnumeration(), 5},
                                   {latin, wex_charset_latin1, "abc"},
                                   {nothings, 0, {}, {{nothing}, {nothing}}}}) {
    EXPECT_TRUE(ComesBack(relay_, value));
  }
}

TEST_F(AnyRelay, CarriesObjects) {
  // Defined on this side only, so the child meets an object type that it cannot look up.
  wex_Class* unknown_there =
      Define({.name = "Test.Own", .id = "IDL:Test/Own:1.0", .supertypes = {wex_TypeID_wex_CORBA_Object}});
  Server server("own");
  server.Listen(kIiop);
  const Value own = {.type = TypeOf("IDL:Test/Own:1.0"), .object = server.Export(unknown_there, "own")};
  const Value remote = {.type = TypeOf(wex_IDOfClass(RelayType())), .object = relay_};
  const Value nil = {TypeOf(wex_TypeID_wex_CORBA_Object)};
  // One any carries three cases: an object served here, one that lives in the child itself, and a
  // nil reference.
  const wex_Type* three =
      NewRecord("Three", {{"own", own.type->uid}, {"remote", remote.type->uid}, {"nil", nil.type->uid}});
  EXPECT_TRUE(ComesBack(relay_, {three, 0, {}, {own, remote, nil}}));
  EXPECT_TRUE(ComesBack(relay_, remote));
}

TEST_F(AnyRelay, WrapsAnUnknownTypeOnceHoweverOftenItIsForwarded) {
  // A copy of the cardinal type under an id that was never registered. It lives on the stack and
  // is used only within this test.
  wex_Type unregistered = *TypeOf(wex_TypeID_wex_cardinal);
  unregistered.uid = "IDL:Unregistered:1.0";
  const Value value = {&unregistered, 7};

  const Outcome outcome = Call(relay_, "hand_back", {AsAny(value)});
  // The value comes back as its own pickle, held as the content of the standard pickle type.
  // Sending that again must return it unchanged, not wrapped a second time.
  const Value wrapped = {TypeOf("wex:--standard-pickle-type"), 0, Pickled(value, Must())};
  EXPECT_TRUE(Returned(outcome, {AsAny(wrapped)}));
  EXPECT_TRUE(ComesBack(relay_, wrapped));
}

// Written out in full, the TypeCode would double at each of the levels.
TEST_F(AnyRelay, RefersBackOnceATypeCodeHasGrownLarge) {
  const wex_Type* type = TypeOf(wex_TypeID_wex_cardinal);
  Value value;
  for (int level = 0; level < 40; ++level) {
    const std::string suffix = std::to_string(level);
    const wex_Type* left = NewType(wex_RegisterOptionalType, "Left" + suffix, type->uid);
    const wex_Type* right = NewType(wex_RegisterOptionalType, "Right" + suffix, type->uid);
    type = NewRecord("Fork" + suffix, {{"left", left->uid}, {"right", right->uid}});
    // Only the right branch is filled, so the value grows by one record a level while the type
    // forks: 40 levels written in full would repeat the innermost type 2 to the power of 40 times.
    // The right-hand side copies the old value before the assignment replaces it.
    value = {type, 0, {}, {{left}, {right, 0, {}, {level == 0 ? Cardinal(1) : value}}}};
  }
  EXPECT_TRUE(ComesBack(relay_, value));
}

}  // namespace
}  // namespace wex::test
