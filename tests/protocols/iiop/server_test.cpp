// The kernel as an IIOP server: for clients of its own kind, and for a peer that is played by hand.
#include <functional>
#include <thread>
#include <utility>

#include "protocols/iiop/iiop_support.h"
#include "runtime/captured_output.h"

namespace wex::test {
namespace {

using testing::HasSubstr;
using testing::Not;

class IiopCalls : public testing::TestWithParam<std::tuple<Threading, Endpoint>> {};

INSTANTIATE_TEST_SUITE_P(, IiopCalls,
                         testing::Combine(BothThreadings(),
                                          testing::Values(kIiop, Endpoint{"siiop_1_0_1", {"tcp_127.0.0.1_0"}},
                                                          Endpoint{"iiop", {"sunrpcrm", "tcp_127.0.0.1_0"}},
                                                          // headers that straddle the least buffer
                                                          Endpoint{"iiop", {"tcp_127.0.0.1_0_16"}})));

TEST_P(IiopCalls, CarryEveryKindOfValue) {
  const auto& [threading, endpoint] = GetParam();
  Child server = EchoProcess(threading, endpoint);
  StartRuntime(threading);
  const Ref echo = Ref::Of(server.Greeting(), EchoType());
  // Narrow text travels in ISO 8859-1 only.
  ExpectEchoesSamples(echo, {"UTF-8 string", "string naming its character set"});
  EXPECT_THAT(Echo(echo, SampleNamed("UTF-8 string")).error, Raised(wex_ET_bad_param, 62));
  ExpectCarriesCalls(echo);
}

TEST(IiopThreads, ShareAConnectionAndGetTheirOwnReplies) {
  constexpr uint32_t kThreads = 8;
  Child server = EchoProcess(Threading::kThreaded, kIiop);
  StartRuntime(Threading::kThreaded);
  const Ref echo = Ref::Of(server.Greeting(), EchoType());
  std::vector<std::jthread> threads;
  for (uint32_t thread = 0; thread < kThreads; ++thread) {
    threads.emplace_back([&, thread] {
      for (uint32_t round = 1; round <= 50; ++round) {
        EXPECT_TRUE(Returned(Call(echo, "Meet", {Cardinal(round * kThreads)}), {Cardinal(round * kThreads)}));
        EXPECT_TRUE(
            Returned(Call(echo, "Add", {Cardinal(thread), Cardinal(round)}), {Cardinal(thread + round)}));
      }
    });
  }
}

const std::string kEchoKey = NativeKey(kEchoId, "server", "echo");
const std::string kCodeSets = FromHex("01010000 01000100 00010100");
constexpr uint32_t kId = 9;

Cdr Request(const std::string& key, const std::string& operation, Order order = kLittle) {
  return Cdr::Message(kRequest, order).Long(0).Long(kId).Octet(1).Counted(key).String(operation).Counted("");
}

Cdr RequestInCodeSets(uint32_t narrow, uint32_t wide, const std::string& operation) {
  Cdr request = Cdr::Message(kRequest).Long(2).Long(77).Counted("odd");
  request.Long(1).Counted(Cdr::Encapsulation().Long(narrow).Long(wide));
  return request.Long(kId).Octet(1).Counted(kEchoKey).String(operation).Counted("");
}

Cdr ReplyWithCodeSets(uint32_t status) {
  return Cdr::Message(kReply).Long(1).Long(1).Counted(kCodeSets).Long(kId).Long(status);
}

std::string SystemException(const std::string& name, wex_ProtocolException pe) {
  return ReplyWithCodeSets(2).String("IDL:omg.org/CORBA/" + name + ":1.0").Long(pe).Long(2);
}

std::string Locate(const std::string& key) { return Cdr::Message(kLocate, kBig).Long(kId).Counted(key); }
std::string Located(uint32_t status) { return Cdr::Message(kLocateReply).Long(kId).Long(status); }

// The message announces trailing bytes, of which the last is missing.
std::string AllButTheEnd(Cdr message) {
  const std::string whole = message.Raw("trailing");
  return whole.substr(0, whole.size() - 1);
}

// A server with an echo object under a native and under a foreign key, and an object of another type.
class IiopServer : public testing::TestWithParam<Threading> {
 protected:
  static Child Start(const std::function<void(Server&)>& prepare = [](Server&) {}) {
    return Child([&](Parent& parent) {
      StartRuntime(GetParam());
      wex_Class* type = EchoType();
      Server server("server");
      server.Listen(kIiop);
      server.Export(type,
                    Taken(wex_IIOP_IHFromObjectKey(reinterpret_cast<const uint8_t*>("a b"), 3, Must())));
      server.Export(wex_FindClassFromID(kThingId), "thing");
      const Ref surrogate = Ref::Of("wex:far/away;IDL%3ATest%2FEcho%3A1.0;iiop_1_0_1@tcp_127.0.0.1_1", type);
      prepare(server);
      parent.GreetAndServe(server.Export(type, "echo").Handle());
    });
  }

  static RawSocket Connect(Child& server) { return RawSocket::Connect(TcpPortOf(server.Greeting())); }

  static std::string Ask(const RawSocket& peer, const std::string& message) {
    peer.Send(message);
    return ReceiveMessage(peer);
  }

  // The next request is understood, and its reply is the next message.
  static void ExpectInStep(const RawSocket& peer) {
    const std::string reply = Ask(peer, Request(kEchoKey, "Add").Long(40).Long(2));
    EXPECT_THAT(ToHex(reply), testing::EndsWith("09000000 00000000 2a000000"));
  }
};

INSTANTIATE_TEST_SUITE_P(, IiopServer, BothThreadings(), testing::PrintToStringParamName());

TEST_P(IiopServer, AnswersABigEndianPeerThatSendsAByteAtATime) {
  Child server = Start();
  const RawSocket peer = Connect(server);
  peer.SendByteByByte(std::string(Request(kEchoKey, "Add", kBig).Long(0x01020300).Long(4)));
  EXPECT_EQ(ReceiveMessage(peer), FromHex("47494f50 01000101 24000000"     // GIOP 1.0, a reply
                                          "01000000 01000000 0c000000"     // one context,
                                          "01010000 01000100 00010100"     // the code sets
                                          "09000000 00000000 04030201"));  // id, status, sum

  const std::string real = "0123456789abcdef";
  peer.SendByteByByte(
      std::string(Request("a b", "Echo_longreal", kBig).LongLong(0x3031323334353637).Raw("89abcdef")));
  EXPECT_EQ(ReceiveMessage(peer),
            std::string(Cdr::Message(kReply).Long(0).Long(kId).Long(0).Raw({real.rbegin(), real.rend()})));

  peer.SendByteByByte(std::string(
      Request(kEchoKey, "Echo_Mixed", kBig).Octet(1).LongLong(2).String("odd").Short(3).LongLong(4)));
  EXPECT_EQ(ReceiveMessage(peer), FromHex("47494f50 01000101 34000000 00000000 09000000 00000000"
                                          "01000000 00000000 02000000 00000000"  // padding is zero
                                          "04000000 6f646400 03000000 00000000 04000000 00000000"));
}

// The length of a reply is written once the reply ends, whether it still lies in the transport's buffer then
// or has moved to a block of its own, which the connection keeps for later replies.
TEST_P(IiopServer, WritesTheLengthOfAReplyWhenItEnds) {
  Child server = Start();
  const RawSocket peer = Connect(server);
  for (const uint32_t count : {2U, 9000U, 9000U, 2U}) {
    SCOPED_TRACE(count);
    Cdr points(kLittle);
    for (uint32_t i = 0; i < count; ++i) points.Long(i).Long(-i);
    const std::string reply = Ask(peer, Request(kEchoKey, "Echo_Points").Long(count).Raw(points));
    EXPECT_EQ(reply.size(), 12 + WordAt(reply, 8));
    EXPECT_TRUE(reply.ends_with(std::string(Cdr(kLittle).Long(kId).Long(0).Long(count).Raw(points))));
  }
  ExpectInStep(peer);
}

TEST_P(IiopServer, AnswersABadRequestAndStaysInStep) {
  const std::string no_class = SystemException("BAD_TYPECODE", wex_PE_NoSuchClassAtServer);
  const std::string no_method = SystemException("BAD_OPERATION", wex_PE_NoSuchMethodOnClass);
  const std::string garbage = SystemException("BAD_PARAM", wex_PE_GarbageArguments);
  const Cdr bare = Cdr::Message(kRequest).Long(0).Long(kId).Octet(1);
  const std::tuple<const char*, std::string, std::string> cases[] = {
      {"unknown type", Request(NativeKey("IDL:None:1.0", "server", "echo"), "Nothing"), no_class},
      {"unknown foreign key", Request(std::string(5000, '\xFF'), "Nothing"), no_class},
      {"empty key", Request("", "Nothing"), no_class},
      {"cut native key", Request(kEchoKey.substr(0, kEchoKey.size() - 1), "Nothing"), no_class},
      {"unknown operation", Request(kEchoKey, "Subtract").Long(1), no_method},
      {"method as an attribute", Request(kEchoKey, "_Nothing"), no_method},
      {"operation of count 0", Cdr(bare).Counted(kEchoKey).Long(0).Long(0), no_method},
      {"other server", Request(NativeKey(kEchoId, "other", "echo"), "Nothing"), garbage},
      {"unknown object", Request(NativeKey(kEchoId, "server", "none"), "Nothing"), garbage},
      {"object of another type", Request(NativeKey(kEchoId, "server", "thing"), "Nothing"), garbage},
      {"key beyond the message", Cdr(bare).Long(100), garbage},
      {"endless key", Cdr(bare).Long(0xFFFFFFFF), garbage},
      {"missing argument", Request(kEchoKey, "Add").Long(1), garbage},
      {"endless bytes", Request(kEchoKey, "Echo_Octets").Long(0xFFFFFFFF), garbage},
      {"endless sequence", Request(kEchoKey, "Echo_Points").Long(0xFFFFFFFF).Long(1), garbage},
      {"string over its limit", Request(kEchoKey, "Echo_ShortText").String("123456789"), garbage},
      {"string without its NUL", Request(kEchoKey, "Echo_CString").Counted("abc"), garbage},
      {"string of count 0", Request(kEchoKey, "Echo_CString").Long(0), garbage},
      {"sequence over its limit", Request(kEchoKey, "Echo_FewShorts").Long(5).Raw("1122334455"), garbage},
      {"endless profiles", Request(kEchoKey, "Pass").String(kEchoId).Long(0xFFFF), garbage},
      {"empty profile", Request(kEchoKey, "Pass").Ior(kEchoId, {{0, ""}}), garbage},
      {"narrow text in UTF-8", RequestInCodeSets(0x05010001, 0x00010100, "Nothing"), garbage},
      {"character in UTF-16", RequestInCodeSets(0x00010001, 0x00010109, "Echo_character").Short(1), garbage},
      {"endless principal", Cdr(bare).Counted(kEchoKey).String("Nothing").Long(0x10000),
       SystemException("UNKNOWN", wex_PE_RequestRejected)},
      {"user exception", Request(kEchoKey, "Raise").Long(2),
       ReplyWithCodeSets(1).String("wex:Test.Valued").String("the reason")},
  };
  Child server = Start();
  const RawSocket peer = Connect(server);
  for (const auto& [name, request, answer] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ToHex(Ask(peer, request)), ToHex(answer));
    ExpectInStep(peer);
  }
}

// The locks' trace of a request that is served is the same however its header is read: a server without a
// relocation procedure is still looked at under its mutex, as the procedure would be asked.
TEST(IiopTracedServer, ServesARequestWithTheLocksItEverTook) {
  StartRuntime(Threading::kSingle);
  Server server("server");
  server.Listen(kIiop);
  const RawSocket peer = RawSocket::Connect(TcpPortOf(server.Export(EchoType(), "echo").Handle()));
  const auto serve = [&] {
    peer.Send(std::string(Request(kEchoKey, "Add").Long(40).Long(2)));
    RunUntilReadable(peer.fd());
    EXPECT_THAT(ToHex(ReceiveMessage(peer)), testing::EndsWith("2a000000"));
  };
  serve();
  CapturedOutput output;
  wex_SetDebugLevelViaString("LOCK");
  serve();
  wex_SetDebugLevel(0);
  // Each take, hold and give back: of wex_cmu, of the server's mutex, of wex_otmu.
  const std::string entry = "+c+s-s-c";
  EXPECT_EQ(LockSteps(output.Take(), "server"),
            entry + entry + "+s-s" + entry + entry + "+o=o-o" + entry + entry + entry + entry + entry);
}

// Without threads, a connection's handler waits for the call that has the connection, even where requests
// may overlap: a method that runs the main loop is not entered again for the request behind its own, which is
// taken up once the method has been answered.
TEST(IiopSingleThreadedServer, TakesUpTheNextRequestOnceTheCallBeforeHasFinished) {
  StartRuntime(Threading::kSingle);
  std::string steps;
  std::function<void()> meanwhile;
  const wex_Type* cardinal = TypeOf(wex_TypeID_wex_cardinal);
  const auto run = [&](auto& request) {
    steps += '>';
    if (meanwhile) std::exchange(meanwhile, nullptr)();
    steps += '<';
    return Reply{request.arguments};
  };
  wex_Class* type = Define({"Test.One", "IDL:Test/One:1.0", {{"Run", {cardinal}, {cardinal}, run}}});
  Server server("server");
  server.Listen(kIiop);
  const RawSocket peer = RawSocket::Connect(TcpPortOf(server.Export(type, "thing").Handle()));
  const std::string request = Request(NativeKey("IDL:Test/One:1.0", "server", "thing"), "Run").Long(7);
  meanwhile = [&] {
    peer.Send(request);
    int turns = 0;
    ASSERT_TRUE(RunUntil([&] { return ++turns > 20; }));
  };
  peer.Send(request);
  for (int reply = 0; reply < 2; ++reply) {
    RunUntilReadable(peer.fd());
    EXPECT_THAT(ToHex(ReceiveMessage(peer)), testing::EndsWith("07000000"));
  }
  EXPECT_EQ(steps, "><><");
}

TEST_P(IiopServer, ReadsWhatIsOddButSound) {
  Child server = Start();
  const RawSocket peer = Connect(server);
  ExpectInStep(peer);
  const Cdr reply = Cdr::Message(kReply).Long(0).Long(kId).Long(0);
  const std::tuple<const char*, std::string, std::string> cases[] = {
      {"the last target with a principal",
       Cdr::Message(kRequest)
           .Long(0)
           .Long(kId)
           .Octet(1)
           .Counted(kEchoKey)
           .String("Add")
           .Counted("someone")
           .Long(40)
           .Long(2),
       Cdr(reply).Long(42)},
      {"trailing bytes", Request(kEchoKey, "Nothing").Raw(std::string(20000, 'x')), reply},
      {"empty string", Request(kEchoKey, "Echo_CString").String(""), Cdr(reply).String("")},
      {"boolean of 7", Request(kEchoKey, "Echo_boolean").Octet(7), Cdr(reply).Octet(1)},
      {"unused wide code set", RequestInCodeSets(0x00010001, 0x00010109, "Nothing"), reply},
      {"type query", Request("a b", "_is_a").String(kThingId), Cdr(reply).Octet(1)},
  };
  for (const auto& [name, request, answer] : cases)
    EXPECT_EQ(ToHex(Ask(peer, request)), ToHex(answer)) << name;

  const std::string unanswered[] = {
      Cdr::Message(kCancel).Long(kId).Raw("extra"),
      Cdr::Message(kClose),
      Cdr::Message(kMessageError),
      Located(1),
      Cdr(reply).Long(1),
  };
  for (const std::string& message : unanswered) {
    peer.Send(message);
    ExpectInStep(peer);
  }
}

TEST_P(IiopServer, ClosesAConnectionWhoseHeaderIsBroken) {
  const std::string good = Request(kEchoKey, "Nothing");
  const std::pair<const char*, std::string> cases[] = {
      {"no body", Cdr::Message(kRequest)},
      {"request id beyond the message", std::string(Cdr::Message(kRequest).Long(0)) + good},
      {"endless contexts", Cdr::Message(kRequest).Long(0xFFFFFFFF).Long(7).Long(0)},
      {"endless context", Cdr::Message(kRequest).Long(1).Long(7).Long(0xFFFFFFFF)},
      {"empty code sets", Cdr::Message(kRequest).Long(1).Long(1).Long(0).Long(kId)},
      {"locate without a key", Cdr::Message(kLocate).Long(kId)},
  };
  Child server = Start();
  for (const auto& [name, message] : cases) EXPECT_EQ(Ask(Connect(server), message), "") << name;

  for (size_t length = 1; length < good.size(); ++length) {
    const RawSocket peer = Connect(server);
    peer.Send(good.substr(0, length));
    peer.FinishSending();
    EXPECT_EQ(peer.ReceiveAll(), "") << length;
  }
  ExpectInStep(Connect(server));
}

// A MessageError answers a frame of another version, which closes the connection, and a message of an unknown
// type, which is passed over.
TEST_P(IiopServer, SaysWhatItDoesNotUnderstand) {
  const std::string error = Cdr::Message(kMessageError);
  const std::string good = Request(kEchoKey, "Nothing");
  Child server = Start();
  for (const std::string& frame :
       {"GIOX" + good.substr(4), std::string(good).replace(5, 1, "\1"), std::string(good).replace(5, 1, "\2"),
        std::string(good).replace(4, 2, "\2\0")}) {
    const RawSocket peer = Connect(server);
    peer.Send(frame);
    EXPECT_EQ(ToHex(peer.ReceiveAll()), ToHex(error)) << ToHex(frame.substr(0, 8));
  }
  const RawSocket peer = Connect(server);
  for (const uint8_t type : {7, 9}) {
    EXPECT_EQ(ToHex(Ask(peer, Cdr::Message(type).Raw("what"))), ToHex(error)) << int{type};
    ExpectInStep(peer);
  }
}

// A request whose response_expected is 0 gets no Reply, whatever its method, and even when it fails.
TEST_P(IiopServer, AnswersOnlyTheRequestsThatAskForIt) {
  const auto request = [](uint32_t id, uint8_t response_expected, const std::string& operation) {
    return std::string(Cdr::Message(kRequest)
                           .Long(0)
                           .Long(id)
                           .Octet(response_expected)
                           .Counted(kEchoKey)
                           .String(operation)
                           .Counted("")
                           .Long(1)
                           .Long(2));
  };
  // Nor is a request that is refused before it reaches a method answered.
  const std::string without_nul =
      Cdr::Message(kRequest).Long(0).Long(37).Octet(0).Counted(kEchoKey).Counted("Add").Counted("");
  const std::string in_utf8 = Cdr::Message(kRequest)
                                  .Long(1)
                                  .Long(1)
                                  .Counted(Cdr::Encapsulation().Long(0x05010001).Long(0x00010100))
                                  .Long(38)
                                  .Octet(0)
                                  .Counted(kEchoKey)
                                  .String("Nothing")
                                  .Counted("");
  Child server = Start();
  const RawSocket peer = Connect(server);
  peer.Send(request(34, 0, "Add") + request(36, 0, "Subtract") + without_nul + in_utf8);
  EXPECT_THAT(ToHex(Ask(peer, request(35, 1, "Add"))), testing::EndsWith("23000000 00000000 03000000"));
  ExpectInStep(peer);
}

TEST_P(IiopServer, OutlivesAPeerThatLeavesWhileItsMessageIsDropped) {
  Child server = Start();
  for (const Cdr& message :
       {Request(kEchoKey, "Nothing"), Request(kEchoKey, "Subtract"), Cdr::Message(kCancel).Long(kId),
        Cdr::Message(kReply).Long(0).Long(kId), Cdr::Message(200)}) {
    const RawSocket peer = Connect(server);
    peer.Send(AllButTheEnd(message));
    peer.FinishSending();
    EXPECT_EQ(peer.ReceiveAll(), "");
    ExpectInStep(Connect(server));
  }
}

TEST_P(IiopServer, DoesNotLetAPeerPlantTheIorOfATrueObject) {
  Child server = Start();
  const std::string reply =
      Ask(Connect(server), Request(kEchoKey, "Pass").Ior(kEchoId, {IiopProfile("planted", 1, kEchoKey)}));
  EXPECT_THAT(reply, HasSubstr(server.Greeting()));
  EXPECT_THAT(reply, Not(HasSubstr("planted")));
}

TEST_P(IiopServer, PassesASurrogateOnAsItCame) {
  const std::vector<Cdr::Profile> profiles = {{99, "odd"}, IiopProfile("127.0.0.1", 1, "key", 2)};
  Child server = Start();
  EXPECT_EQ(Ask(Connect(server), Request(kEchoKey, "Pass", kBig).Ior(kEchoId, profiles)),
            std::string(ReplyWithCodeSets(0).Ior(kEchoId, profiles)));
}

TEST_P(IiopServer, LocatesObjects) {
  Child server = Start();
  const RawSocket peer = Connect(server);
  for (const std::string& key : {kEchoKey, std::string("a b")}) EXPECT_EQ(Ask(peer, Locate(key)), Located(1));
  for (const std::string& key : {NativeKey(kEchoId, "server", "none"), NativeKey(kEchoId, "none", "echo"),
                                 std::string("wex"), std::string()})
    EXPECT_EQ(Ask(peer, Locate(key)), Located(0));

  const std::string far_key = NativeKey(kEchoId, "far", "away");
  const std::string forward = Ask(peer, Locate(far_key));
  EXPECT_EQ(WordAt(forward, 16), 2U);
  EXPECT_THAT(forward, HasSubstr(far_key));
  ExpectInStep(peer);
}

TEST_P(IiopServer, ForwardsTheFirstMessageOfEachConnection) {
  Child server = Start([](Server& moved) { RelocateTo(moved, "sunrpc", 258); });
  const std::string handle = "wex:server/echo;IDL%3ATest%2FEcho%3A1.0;sunrpc@tcp_127.0.0.1_258";
  const Cdr::Profile profile = {0x57455800, Cdr::Encapsulation(kLittle).Octet(1).String(handle)};

  const RawSocket caller = Connect(server);
  EXPECT_EQ(Ask(caller, Request(kEchoKey, "Add").Long(1).Long(2)),
            std::string(Cdr::Message(kReply).Long(0).Long(kId).Long(3).Ior(kEchoId, {profile})));
  ExpectInStep(caller);
  EXPECT_EQ(Ask(Connect(server), Locate(kEchoKey)),
            std::string(Cdr::Message(kLocateReply).Long(kId).Long(2).Ior(kEchoId, {profile})));
  EXPECT_EQ(Ask(Connect(server), Request("a b", "Nothing")), "");

  // A client that asks for no answer cannot take a forward either.
  const RawSocket silent = Connect(server);
  silent.Send(std::string(Cdr::Message(kRequest)
                              .Long(0)
                              .Long(34)
                              .Octet(0)
                              .Counted(kEchoKey)
                              .String("Add")
                              .Counted("")
                              .Long(1)
                              .Long(2)));
  ExpectInStep(silent);
}

TEST_P(IiopServer, ForwardsOthersWhileOnePeerStalls) {
  constexpr size_t kStatusOffset = 20;
  Child server = Start([](Server& moved) { RelocateTo(moved, "sunrpc", 258); });
  const RawSocket slow = Connect(server);
  slow.Send(AllButTheEnd(Request(kEchoKey, "Nothing")));
  for (int other = 0; other < 5; ++other)
    EXPECT_EQ(WordAt(Ask(Connect(server), Request(kEchoKey, "Nothing")), kStatusOffset), 3U);
  EXPECT_EQ(WordAt(Ask(slow, "g"), kStatusOffset), 3U);
}

TEST_P(IiopServer, IsLeftForTheServerItForwardsTo) {
  Child new_place = Start();
  const uint16_t port = TcpPortOf(new_place.Greeting());
  Child old_place = Start([&](Server& moved) { RelocateTo(moved, "iiop_1_0_1", port); });
  StartRuntime(GetParam());
  const Ref echo = Ref::Of(old_place.Greeting(), EchoType());
  EXPECT_TRUE(Returned(Call(echo, "Add", {Cardinal(1), Cardinal(2)}), {Cardinal(3)}));
  EXPECT_TRUE(Returned(Call(echo, "Note", {Cardinal(7)})));
  EXPECT_TRUE(Returned(Call(echo, "Notes"), {Text("7 ")}));
  EXPECT_THAT(Ask(Connect(new_place), Request(kEchoKey, "Notes")), HasSubstr("7 "));
}

TEST(IiopReplies, KeepTheCodeSetsTheyWereSizedWith) {
  Child server = EchoProcess(Threading::kThreaded, kIiop);
  const RawSocket peer = RawSocket::Connect(TcpPortOf(server.Greeting()));
  // Both are read before either is answered, and so both owe the code sets.
  const std::string meet = Request(kEchoKey, "Meet").Long(2);
  peer.Send(meet + meet);
  for (int reply = 0; reply < 2; ++reply)
    EXPECT_EQ(ReceiveMessage(peer), std::string(ReplyWithCodeSets(0).Long(2)));
}

}  // namespace
}  // namespace wex::test
