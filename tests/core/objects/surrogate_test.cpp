// From a reference to an object: refusals, type discovery, singletons and the root type's methods.
#include <thread>

#include "core/objects/probes.h"
#include "support/echo_checks.h"
#include "support/errors.h"

namespace wex::test {
namespace {

class Surrogates : public testing::Test {
  void SetUp() override { StartRuntime(Threading::kSingle); }
};

TEST_F(Surrogates, HostileReferencesAreRefusedAndLeaveNothingBehind) {
  wex_Class* wanted = Define({.name = "T.Wanted", .id = "wanted", .collectible = true});
  Define({.name = "T.Other", .id = "other"});
  std::string deep = "sunrpc@";
  for (int i = 0; i < 1000; ++i) deep += "sunrpcrm=";

  const struct {
    std::string text;
    wex_ErrorType type;
    uint32_t minor;
  } cases[] = {
      {"", wex_ET_inv_objref, 14},
      {"gopher:s/i;wanted;" + kNowhere, wex_ET_inv_objref, 14},
      {"wex:s", wex_ET_inv_objref, 9},
      {HandleOf("s", "ab%", "wanted"), wex_ET_inv_objref, 10},
      {HandleOf("s", "i", "%G1"), wex_ET_inv_objref, 11},
      {HandleOf("s%00x", "i", "wanted"), wex_ET_inv_objref, 9},
      {HandleOf("s", "i%00x", "wanted"), wex_ET_inv_objref, 10},
      {"w3ng:s/i%00x;type=wanted;cinfo=" + kNowhere, wex_ET_inv_objref, 10},
      {HandleOf("s", "i", "wanted", "sunrpc%00x@inmem"), wex_ET_inv_objref, 2},
      {HandleOf("s", "i", "wanted", kNowhere + ';' + std::string(1 << 20, 'x')), wex_ET_inv_objref, 1},
      {HandleOf("s", "i", "wanted", ""), wex_ET_inv_objref, 2},
      {HandleOf("s", "i", "wanted", "sunrpc;x@inmem"), wex_ET_inv_objref, 2},
      {HandleOf("s", "i", "wanted", "sunrpc@tcp%"), wex_ET_inv_objref, 6},
      {HandleOf("s", "i", "wanted", "sunrpc@pigeon"), wex_ET_inv_objref, 7},
      {HandleOf("s", "i", "wanted", "sunrpc@udp_127.0.0.1_1"), wex_ET_inv_objref, 7},
      {HandleOf("s", "i", "wanted", deep + "tcp_127.0.0.1_1"), wex_ET_inv_objref, 7},
      {HandleOf("s", "i", "other"), wex_ET_inv_objref, 22},
      // A server that cannot be asked for the type says so, as a call to it would.
      {HandleOf("s", "i", "unheard-of"), wex_ET_inv_objref, 17},
      {HandleOf("s", "i", "unheard-of", "sunrpc@inmem"), wex_ET_inv_objref, 17},
      {HandleOf("s", "i", "unheard-of", "sunrpc@tcp_127.0.0.1_1"), wex_ET_inv_objref, 12},
  };
  for (const auto& [text, type, minor] : cases) {
    SCOPED_TRACE(text.substr(0, 80));
    wex_Error err;
    EXPECT_FALSE(Ref::Of(text, wanted, &err));
    EXPECT_THAT(err, Raised(type, minor));
    EXPECT_FALSE(ObjectExists("s", "i"));
    EXPECT_FALSE(ServerExists("s"));
  }

  wex_Error err;
  EXPECT_FALSE(Ref::Of(HandleOf("s", "i", "wanted", "morse_1@tcp_127.0.0.1_1"), wanted, &err));
  ASSERT_THAT(err, Raised(wex_ET_BadProtocolInfo));
  EXPECT_STREQ(err.u.text, "morse_1");
  wex_FreeErrp(&err);
  EXPECT_FALSE(ServerExists("s"));
}

// Gives a reference that names no type; or, for the scheme's name alone, the nil reference.
wex_Boolean ParseUntyped(const char* reference, char** instance_handle, char** server_id, char** type_id,
                         const char** cinfo, uint32_t* cinfo_length, wex_Boolean* cinfo_owned,
                         wex_Error* err) {
  const bool nil = std::string_view(reference).ends_with(':');
  *instance_handle = wex_StrdupE(nil ? nullptr : "i", err);
  *server_id = wex_StrdupE(nil ? nullptr : "s", err);
  *type_id = nullptr;
  *cinfo = nil ? nullptr : kNowhere.c_str();
  *cinfo_length = nil ? 0 : kNowhere.size();
  *cinfo_owned = false;
  return true;
}

TEST_F(Surrogates, OnlyCorbaFormsMayOmitTheTypeAndOnlyOptionalTypesAdmitNil) {
  ASSERT_TRUE(wex_RegisterSBHParser("ior", ParseUntyped));
  ASSERT_TRUE(wex_RegisterSBHParser("mine", ParseUntyped));
  wex_Class* lone = Define({.name = "T.Lone", .id = "lone", .singleton = "sunrpc_2_1_1"});
  wex_Class* optional = Define({.name = "T.Optional", .id = "optional", .optional = true});
  wex_Error err;

  EXPECT_EQ(Ref::Of("ior:x", lone).type(), lone);
  EXPECT_FALSE(Ref::Of("mine:x", lone, &err));
  EXPECT_THAT(err, Raised(wex_ET_inv_objref, 12));
  EXPECT_FALSE(Ref::Of("ior:", lone, &err));
  EXPECT_THAT(err, Raised(wex_ET_inv_objref, 13));
  EXPECT_FALSE(Ref::Of("ior:", optional, &err));
  EXPECT_THAT(err, Succeeded());
}

TEST_F(Surrogates, AReferenceNamesOneObjectWhichKeepsItsFirstType) {
  wex_Class* base = Define({.name = "T.Base", .id = "base"});
  wex_Class* derived = Define({.name = "T.Derived", .id = "derived", .supertypes = {"base"}});
  const Ref keeper = Ref::Of(HandleOf("s", "keeper", "base"), base);
  wex_Error err;

  EXPECT_FALSE(Ref::Of(HandleOf("s", "i", "base"), derived, &err));
  const std::string text = HandleOf("s", "i", "derived");
  const Ref object = Ref::Of(text, base);
  EXPECT_EQ(object.type(), derived) << "the refused reference has spoiled this one";
  EXPECT_EQ(object.Handle(), text);
  EXPECT_EQ(Ref::Of(HandleOf("s", "i", "base", "ignored"), derived), object);
  EXPECT_FALSE(Ref::Of(HandleOf("s", "keeper", "derived"), derived, &err));
  EXPECT_THAT(err, Raised(wex_ET_inv_objref, 22));

  Server own("own");
  const Ref real = own.Export(derived, "real");
  EXPECT_EQ(Ref::Of(HandleOf("own", "real", "unheard-of"), base), real);
  EXPECT_FALSE(Ref::Of(HandleOf("own", "forged", "base"), base, &err));
  EXPECT_THAT(err, Raised(wex_ET_inv_objref, 20));
}

TEST_F(Surrogates, AServerHasOneObjectOfASingletonTypeAndItsAncestors) {
  const auto define = [](const char* id, std::vector<std::string> supertypes) {
    return Define(
        {.name = std::string("T.") + id, .id = id, .supertypes = supertypes, .singleton = "sunrpc_2"});
  };
  wex_Class* top = define("top", {});
  wex_Class* left = define("left", {"top"});
  wex_Class* right = define("right", {"top", "not-yet-defined"});
  wex_Class* diamond = define("diamond", {"left", "right"});
  wex_Class* apart = define("apart", {});

  Server own("own");
  EXPECT_TRUE(own.Export(diamond, "first"));
  for (wex_Class* type : {top, left, right, diamond}) EXPECT_FALSE(own.Export(type, "second"));
  EXPECT_TRUE(own.Export(apart, "second"));

  const Ref keeper = Ref::Of(HandleOf("s", "keeper", "apart"), apart);
  Ref first = Ref::Of(HandleOf("s", "first", "diamond"), top);
  wex_Error err;
  EXPECT_FALSE(wex_FindOrCreateSurrogate(keeper.server(), "second", left, &err));
  EXPECT_THAT(err, Raised(wex_ET_inv_objref, 21));
  first = {};
  const Ref second(wex_FindOrCreateSurrogate(keeper.server(), "second", left, Must()), left);
  EXPECT_EQ(second.type(), left);
  EXPECT_FALSE(Pings(second));
}

// A server whose object "secret" is of a subtype of Echo that the test does not define.
class Discovery : public testing::TestWithParam<Threading> {
 protected:
  void SetUp() override {
    handle_ = child_.Greeting();
    cinfo_ = handle_.substr(handle_.rfind(';') + 1);
    StartRuntime(GetParam());
    EchoType();
  }

  Child child_{[](Parent& parent) {
    StartRuntime(GetParam());
    EchoType();
    wex_Class* secret = Define({.name = "T.Secret", .id = "secret", .supertypes = {kEchoId}});
    Server server("s");
    server.Listen();
    parent.GreetAndServe(server.Export(secret, "secret").Handle());
  }};
  std::string handle_;
  std::string cinfo_;
};

INSTANTIATE_TEST_SUITE_P(, Discovery, BothThreadings(), testing::PrintToStringParamName());

TEST_P(Discovery, FindsTheNearestKnownTypeAndRemembersIt) {
  const Ref object = Ref::Of(handle_, wex_FindClassFromID(kThingId));
  ASSERT_EQ(object.type(), EchoType());
  EXPECT_TRUE(Returned(Call(object, "Add", {Cardinal(1), Cardinal(2)}), {Cardinal(3)}));
  {
    const Entered entered(object.get());
    EXPECT_STREQ(wex_MstidOfObject(object.get()), "secret");
  }
  EXPECT_EQ(Ref::Of(HandleOf("unreachable", "i", "secret"), wex_rootClass).type(), EchoType());
}

TEST_P(Discovery, ThatFailsLeavesNoServerUnlessAnyTypeWillDo) {
  const std::string missing = HandleOf("s", "missing", "unheard-of", cinfo_);
  wex_Error err;
  EXPECT_FALSE(Ref::Of(missing, EchoType(), &err));
  EXPECT_THAT(err, Raised(wex_ET_inv_objref, 12));
  EXPECT_FALSE(Ref::Of(handle_, Define({.name = "T.Other", .id = "other"}), &err));
  EXPECT_THAT(err, Raised(wex_ET_inv_objref, 22));
  EXPECT_TRUE(RunUntil([] { return !ServerExists("s"); }));

  EXPECT_EQ(Ref::Of(missing, wex_rootClass).type(), wex_rootClass);
}

TEST_P(Discovery, RootMethodsAnswerForObjectsThatExistAndThoseThatDoNot) {
  const Ref object = Ref::Of(handle_, EchoType());
  const Ref missing = Ref::Of(HandleOf("s", "missing", "secret", cinfo_), EchoType());
  const wex_Type* boolean = TypeOf(wex_TypeID_wex_boolean);

  EXPECT_TRUE(Returned(CallRoot(object, kGetTypesId, {}, TypeOf(wex_TypeID_wex_CString)),
                       {Text("secret(IDL:Test/Echo:1.0(IDL:Test/Thing:1.0))")}));
  for (const auto& [id, is_a] : {std::pair{"secret", true}, {kThingId, true}, {"unheard-of", false}}) {
    EXPECT_TRUE(Returned(CallRoot(object, kIsAId, {Text(id)}, boolean), {{boolean, is_a}})) << id;
  }
  EXPECT_EQ(CallRoot(object, kIsAId, {}).pe, wex_PE_GarbageArguments);
  for (RootMethodId id : {kRegisterId, kUnregisterId, kGetTypesId, kPingId, kIsAId}) {
    EXPECT_EQ(CallRoot(missing, id, {}).pe, wex_PE_GarbageArguments) << id;
  }

  EXPECT_FALSE(Pings(missing));
  EXPECT_TRUE(Pings(object));
  child_.Kill();
  EXPECT_FALSE(Pings(object));
}

TEST(DiscoveryRace, ThreadsThatResolveOneReferenceGetOneObject) {
  Child child = EchoProcess(Threading::kThreaded);
  const std::string greeting = child.Greeting();
  StartRuntime(Threading::kThreaded);
  EchoType();
  // The server never confirms this id, so every thread has to ask.
  const std::string handle = HandleOf("server", "echo", "alias", greeting.substr(greeting.rfind(';') + 1));

  for (int round = 0; round < 20; ++round) {
    std::vector<Ref> found(4);
    std::vector<std::thread> threads;
    for (Ref& object : found) threads.emplace_back([&] { object = Ref::Of(handle, wex_rootClass); });
    for (std::thread& thread : threads) thread.join();
    EXPECT_THAT(found, testing::Each(found[0]));
    EXPECT_EQ(found[0].type(), EchoType());
  }
}

}  // namespace
}  // namespace wex::test
