// Calls and URLs between two kernels.
#include <wex/w3ng.h>

#include <cstring>

#include "support/echo_checks.h"
#include "support/errors.h"
#include "support/must.h"

namespace wex::test {
namespace {

// With no transport given, the endpoint runs over record marking on loopback TCP, as the URL
// expected near the end of these tests shows.
const Endpoint kOverRecords = {"w3ng_1"};

// Takes over a string that the library allocated: it copies the text and frees the original, so
// the caller must not use the pointer again. Null gives an empty string.
std::string Take(char* text) {
  std::string copy = text ? text : "";
  wex_free(text);
  return copy;
}

// Another object of the same server, which is taken on trust.
Ref Sibling(const Ref& object, const std::string& instance_handle, const std::string& encoded_type_id) {
  // The front up to the first '/' and the end from the last ';' are kept, so server and contact
  // info stay the same. From "wex:s/echo;T;c" with "thing" and "U" comes "wex:s/thing;U;c". Both
  // parts go in as they stand, so the type id has to be escaped already.
  const std::string handle = object.Handle();
  return Ref::Of(handle.substr(0, handle.find('/') + 1) + instance_handle + ';' + encoded_type_id +
                     handle.substr(handle.rfind(';')),
                 wex_rootClass);
}
constexpr char kEncodedEchoId[] = "IDL%3ATest%2FEcho%3A1.0";

// It differs from one connection to the next.
std::string ConnectionOf(const Ref& echo) {
  const Outcome outcome = Call(echo, "Caller", {Text("ConnectionIdentity")});
  EXPECT_TRUE(outcome.returned() && !outcome.results[0].bytes.empty()) << outcome;
  // The expectation above records a failure but does not leave the function, so the outcome is
  // checked again before results[0] is touched.
  return outcome.returned() ? outcome.results[0].bytes : "";
}

void ExpectCarriesEverything(Threading threading, const Endpoint& endpoint) {
  Child server = EchoProcess(threading, endpoint);
  StartRuntime(threading);
  const Ref echo = Ref::Of(server.Greeting(), EchoType());
  ExpectEchoesSamples(echo);
  ExpectCarriesCalls(echo);

  // The callback object lives in this process, which therefore has to listen as well: the other
  // side needs contact info in the reference to call back.
  Server own("client");
  own.Listen(endpoint);
  const Value callback = AsValue(own.Export(EchoType(), "callback"));
  EXPECT_TRUE(Returned(Call(echo, "CallBack", {callback, Cardinal(4)}), {Cardinal(5)}));
}

TEST(W3ngOverW3mux, CarriesEverything) {
  ExpectCarriesEverything(Threading::kThreaded, {"w3ng", {"w3mux", "tcp_127.0.0.1_0"}});
}

class W3ng : public testing::TestWithParam<Threading> {};

TEST_P(W3ng, CarriesEverything) { ExpectCarriesEverything(GetParam(), kOverRecords); }

// Once a method's messages have carried long runs they are sized, on both sides; the echoes stay exact for
// runs that end the message and for those whose padding follows them.
TEST_P(W3ng, EchoesLongRunsOnceTheyAreSized) {
  Child server = EchoProcess(GetParam(), kOverRecords);
  StartRuntime(GetParam());
  const Ref echo = Ref::Of(server.Greeting(), EchoType());
  // Each length goes twice, so that a method that has just carried such a run is used again. 20000
  // and 1 << 20 are multiples of 4 and end the message with the run; 20001 is followed by 3 bytes
  // of padding.
  for (const size_t length : {20000, 20000, 20001, 20001, 1 << 20, 1 << 20})
    EXPECT_TRUE(Returned(Echo(echo, Octets(length)), {Octets(length)})) << length;
}

TEST_P(W3ng, OneConnectionOutlastsCallsThatGoWrong) {
  Child server([](Parent& parent) {
    StartRuntime(GetParam());
    wex_Class* type = EchoType();
    Server objects("server");
    objects.Listen(kOverRecords);
    const Ref thing = objects.Export(wex_FindClassFromID(kThingId), "thing");
    const Ref second = objects.Export(type, "second");
    parent.GreetAndServe(objects.Export(type, "echo").Handle());
  });
  StartRuntime(GetParam());
  const Ref echo = Ref::Of(server.Greeting(), EchoType());
  // Defined on this side alone, after the child has its own types, so that the server has to
  // refuse the class and not the object.
  Define({.name = "Test.Private", .id = "Private", .methods = {{"Nothing"}}});
  const std::string connection = ConnectionOf(echo);

  // Three refusals that differ in cause: no object has the handle, the server lacks the type, and
  // "thing" exists but is no Echo. The first and the last give the same exception.
  EXPECT_EQ(Call(Sibling(echo, "missing", kEncodedEchoId), "Nothing").pe, wex_PE_GarbageArguments);
  EXPECT_EQ(Call(Sibling(echo, "other", "Private"), "Nothing").pe, wex_PE_NoSuchClassAtServer);
  EXPECT_EQ(Call(Sibling(echo, "thing", kEncodedEchoId), "Nothing").pe, wex_PE_GarbageArguments);

  wex_Call unsent;
  wex_Connection* opened = nullptr;
  // A call that is started and finished without a request must leave the connection fit for the
  // calls below.
  wex_StartCall(&unsent, echo.server(), EchoType(), wex_MethodNOfClass(EchoType(), 0), ClientLanguage(),
                nullptr, &opened, Must());
  wex_FinishCall(&unsent, Must());

  Value too_long = SampleNamed("string at its limit");
  too_long.bytes += '9';
  EXPECT_THAT(Echo(echo, too_long).error, Raised(wex_ET_bad_param, 15));

  const Ref second = Sibling(echo, "second", kEncodedEchoId);
  for (uint32_t i = 0; i < 2; ++i)
    EXPECT_TRUE(Returned(Call(second, "Add", {Cardinal(i), Cardinal(2)}), {Cardinal(i + 2)}));
  // A reconnection at any point above would have changed the identity, so equality shows that one
  // connection carried it all.
  EXPECT_EQ(ConnectionOf(echo), connection);
}

// A port over record marking.
struct Destination {
  const char* pinfo;
  uint16_t port;
};

void Relocate(wex_Server* /*server*/, void* destination, wex_Error* err) {
  const auto [pinfo, port] = *static_cast<Destination*>(destination);
  const std::string cinfo = "tcp_127.0.0.1_" + std::to_string(port);
  // One allocation holds the three pointers and, right behind them, the characters that block[1]
  // points to, so a single free releases the whole list. The extra byte is for the terminating
  // zero, and block[2] ends the list.
  auto* block = static_cast<const char**>(wex_malloc(3 * sizeof(char*) + cinfo.size() + 1));
  block[0] = "sunrpcrm";
  block[1] = std::strcpy(reinterpret_cast<char*>(block + 3), cinfo.c_str());
  block[2] = nullptr;
  *err = {__FILE__, __LINE__, wex_ET_relocate};
  err->u.relocate = {wex_relocate_call, wex_StrdupE(pinfo, Must()), block};
}

void ExpectFollowsRelocation(Threading threading, const char* pinfo) {
  Child home = EchoProcess(threading, {pinfo});
  // The port comes from the first server's greeting, so that server has to be up before the
  // forwarder is made. The forwarder passes on the address of this variable, which must outlive
  // its use there.
  Destination destination = {pinfo, TcpPortOf(home.Greeting())};
  Child forwarder([&](Parent& parent) {
    StartRuntime(threading);
    Server objects("server");
    wex_EnterServer(objects.get(), wex_rootClass);
    wex_SetServerRelocateProc(objects.get(), Relocate, &destination, Must());
    wex_ExitServer(objects.get(), wex_rootClass);
    objects.Listen(kOverRecords);
    parent.GreetAndServe(objects.Export(EchoType(), "echo").Handle());
  });
  StartRuntime(threading);
  const Ref echo = Ref::Of(forwarder.Greeting(), EchoType());
  EXPECT_TRUE(Returned(Call(echo, "Add", {Cardinal(1), Cardinal(2)}), {Cardinal(3)}));
  // The forwarder is gone before the second call, so 3 + 4 can be answered by the new home alone:
  // the client has to remember where it was sent.
  EXPECT_EQ(forwarder.Finish(), 0);
  EXPECT_TRUE(Returned(Call(echo, "Add", {Cardinal(3), Cardinal(4)}), {Cardinal(7)}));
}

TEST_P(W3ng, FollowsARelocation) { ExpectFollowsRelocation(GetParam(), "w3ng"); }
TEST_P(W3ng, FollowsARelocationIntoHttp) { ExpectFollowsRelocation(GetParam(), "http_1_1"); }

// The client has no thread to notice the close, and so sends its request on the connection that has gone.
TEST_P(W3ng, RestartsACallWhenTheServerNeededItsDescriptorBack) {
  Child server([](Parent& parent) {
    StartRuntime(GetParam());
    Server objects("server");
    objects.Listen(kOverRecords);
    const Ref echo = objects.Export(EchoType(), "echo");
    // Asking for a budget of 0 gives back the least that the server can do with while nobody is
    // connected. This has to be measured before the handle is given out. Going down to that figure
    // later leaves no descriptor for the client's connection, which is then closed; the old budget
    // is restored each time.
    const uint32_t budget = wex_GetFDBudget();
    const uint32_t unconnected = wex_SetFDBudget(0);
    wex_SetFDBudget(budget);
    parent.Say(echo.Handle());
    parent.Hear();
    wex_SetFDBudget(unconnected);
    wex_SetFDBudget(budget);
    parent.GreetAndServe("closed");
  });
  StartRuntime(Threading::kSingle);
  const Ref echo = Ref::Of(server.Greeting(), EchoType());
  const std::string connection = ConnectionOf(echo);
  server.Say("close");
  ASSERT_EQ(server.Hear(), "closed");

  PendingCall call(echo, "Add", {Cardinal(1), Cardinal(2)});
  // Serial number 2 shows that the request was written on the old connection, where ConnectionOf
  // had used number 1. One further try and a new identity then show the restart.
  EXPECT_EQ(call.get()->ca_SN, 2U);
  EXPECT_TRUE(Returned(call.Finish(), {Cardinal(3)}));
  EXPECT_EQ(call.get()->ca_flags.tries, 1);
  EXPECT_NE(ConnectionOf(echo), connection);
}

INSTANTIATE_TEST_SUITE_P(, W3ng, BothThreadings(), testing::PrintToStringParamName());

TEST(W3ngCaches, AFullDiscriminantCacheCostsOneCallAndTheConnection) {
  constexpr int kCapacity = 16382;
  Child server = EchoProcess(Threading::kSingle, kOverRecords);
  StartRuntime(Threading::kSingle);
  const Ref echo = Ref::Of(server.Greeting(), EchoType());
  const CallOptions batched = {.batcher = wex_CreateBatcher({}, true, Must())};
  // The objects "1" to "16381" do not exist, yet each one named takes a place in the connection's
  // cache, which leaves a single place free.
  for (int i = 1; i < kCapacity; ++i) {
    ASSERT_TRUE(
        Returned(Call(Sibling(echo, std::to_string(i), kEncodedEchoId), "Note", {Cardinal(0)}, batched)));
    // Batched calls do not wait for an answer, so every 1000 of them an ordinary call, to an
    // object already named, reads what has piled up.
    if (i % 1000 == 0) Call(Sibling(echo, "1", kEncodedEchoId), "Nothing");  // reads the refusals
  }
  wex_ReleaseBatcher(batched.batcher, Must());
  // The first call puts "echo" in the last place, number 16382; the second finds it there, so a
  // full cache still serves what it holds. The surplus object is one too many and fails, and its
  // next call gets an answer over a new connection.
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(Returned(Call(echo, "Nothing")));
  const Ref surplus = Sibling(echo, "surplus", kEncodedEchoId);
  EXPECT_THAT(Call(surplus, "Nothing").error, Raised(wex_ET_imp_limit, 0));
  EXPECT_EQ(Call(surplus, "Nothing").pe, wex_PE_GarbageArguments);
}

TEST(W3ngPorts, AcceptOnlyTheFirstMajorVersion) {
  StartRuntime(Threading::kSingle);
  Server server("server");
  // The digits are not read as ten: "w3ng_10" is taken as major version 1 and accepted, while
  // "w3ng_2" is refused.
  server.Listen({"w3ng_10"});
  const char* const tinfo[] = {"sunrpcrm", "tcp_127.0.0.1_0", nullptr};
  wex_Error err = {};
  wex_CreatePort(server.get(), "w3ng_2", tinfo, nullptr, &err);
  EXPECT_THAT(err, Raised(wex_ET_bad_param, 6));
}

// "server id|instance handle|type id|contact info", or the minor code of the failure.
std::string Parsed(const std::string& url, bool with_contact = true) {
  char *handle = nullptr, *server_id = nullptr, *type_id = nullptr;
  const char* cinfo = nullptr;
  uint32_t length = 0;
  wex_Boolean owned = false;
  wex_Error err = {};
  // A null in place of &cinfo says that no contact info is wanted, and a URL without any is then
  // accepted.
  if (!wex_ParseSBH(url.c_str(), &handle, &server_id, &type_id, with_contact ? &cinfo : nullptr, &length,
                    &owned, &err))
    return std::to_string(err.u.minor);
  return Take(server_id) + '|' + Take(handle) + '|' + Take(type_id) + '|' + Take(const_cast<char*>(cinfo));
}

TEST(W3ngUrls, AreParsed) {
  // Escapes are decoded in the first three parts, while contact info is kept as written. The
  // server id ends at the first '/', parameters come in either order, and a space ends the URL. So
  // in the third case the contact info is not seen, and it fails like the fourth, which has none.
  // An id or handle that is empty or has 1024 characters is refused.
  const std::pair<std::string, const char*> cases[] = {
      {"w3ng:a%2Fb/x;cinfo=w3ng_1@tcp%5Fh_7;type=T%3A1", "a/b|x|T:1|w3ng_1@tcp%5Fh_7"},
      {"w3ng:a/x/y;type=T;cinfo=c d", "a|x/y|T|c"},
      {"w3ng:a/x;type=T ;cinfo=c", "2"},
      {"w3ng:abc/def", "2"},
      {"w3ng:abc", "16"},
      {"w3ng:/x;cinfo=c", "16"},
      {"w3ng:a/;cinfo=c", "16"},
      {"w3ng:" + std::string(1024, 'a') + "/x;cinfo=c", "16"},
      {"w3ng:a/" + std::string(1024, 'x') + ";cinfo=c", "16"},
      {"w3ng:a/%x;cinfo=c", "23"},
  };
  for (const auto& [url, parts] : cases) EXPECT_EQ(Parsed(url), parts) << url;
  EXPECT_EQ(Parsed("w3ng:abc/def", false), "abc|def|wex:root-object-type|");
}

wex_Class* Supertype() {
  return Define(
      {.name = "Test.Super", .id = "Super", .methods = {{"Nothing"}}, .supertypes = {WEX_W3NG_ROOT_TYPE_ID}});
}

TEST(W3ngUrls, LeadToAnObjectOfWhichOnlyASupertypeIsKnown) {
  Child server([](Parent& parent) {
    StartRuntime(Threading::kSingle);
    Supertype();
    Server objects("a/b");
    // This default endpoint gives no w3ng contact info, so a URL cannot be formed yet; once the
    // same server listens on w3ng_1 as well, it can.
    objects.Listen();
    const Ref leaf =
        objects.Export(Define({.name = "Test.Leaf", .id = "Leaf:1", .supertypes = {"Super"}}), "x;y");
    wex_Error err = {};
    parent.Say(wex_w3ng_URLOfObject(leaf.get(), &err) ? "formed" : std::to_string(err.u.minor));
    objects.Listen(kOverRecords);
    parent.GreetAndServe(Take(wex_w3ng_URLOfObject(leaf.get(), Must())));
  });
  EXPECT_EQ(server.Hear(), "5");
  const std::string url = server.Hear();
  EXPECT_THAT(url,
              testing::StartsWith("w3ng:a%2Fb/x%3By;type=Leaf%3A1;cinfo=w3ng_1@sunrpcrm=tcp_127.0.0.1_"));

  StartRuntime(Threading::kThreaded);
  wex_Class* supertype = Supertype();
  // The client has no definition of "Leaf:1", so the reference gets the type that the caller
  // expects. The last check shows that the id from the URL is still kept and not replaced by the
  // supertype's.
  const Ref leaf = Ref::Of(url, supertype);
  EXPECT_EQ(leaf.type(), supertype);
  EXPECT_TRUE(Returned(Call(leaf, "Nothing")));
  EXPECT_EQ(Take(wex_w3ng_URLOfObject(leaf.get(), Must())), url);
}

}  // namespace
}  // namespace wex::test
