/*
 * Exercises the Sun RPC protocol in its variants, from the calling side and from the serving side.
 * Client tests make real calls to a scripted server, which records the request and sends back a
 * hand-made reply. Server tests send hand-made requests to a child process and compare the whole
 * reply. Other tests let two real runtimes talk, or ask the protocol and its table of programs
 * directly. Hand-made requests carry serial 7 and expect it in the reply, while replies to real
 * calls copy the serial from the recorded request.
 */
#include <set>
#include <thread>

#include "core/connections/registries.h"
#include "protocols/known_bytes.h"
#include "protocols/sunrpc/messages.h"
#include "protocols/sunrpc/programs.h"
#include "runtime/captured_output.h"
#include "support/fast_roads.h"

namespace wex::test {
namespace {

// The parameters are the protocol info given to the server and the threading used on both sides.
class SunRpcVariant : public testing::TestWithParam<std::tuple<std::string, Threading>> {};

TEST_P(SunRpcVariant, CarriesEveryValueAndKindOfCall) {
  // The protocol info goes to the server alone; this side gets nothing but the handle in the
  // greeting.
  const auto& [pinfo, threading] = GetParam();
  Child server = EchoProcess(threading, {pinfo});
  StartRuntime(threading);
  const Ref echo = Ref::Of(server.Greeting(), EchoType());
  ExpectEchoesSamples(echo);
  ExpectCarriesCalls(echo);
}

INSTANTIATE_TEST_SUITE_P(, SunRpcVariant,
                         testing::Combine(testing::Values("sunrpc", "bsunrpc", "csunrpc", "bcsunrpc"),
                                          BothThreadings()),
                         [](const auto& info) {
                           // A test name may hold just letters, digits and underscores, so the
                           // printed threading must keep to these too.
                           return std::get<0>(info.param) + '_' +
                                  testing::PrintToString(std::get<1>(info.param));
                         });

// The four variants form the same handle but for their own name, and two of them allow concurrent
// requests.
TEST(SunRpc, EachVariantHasItsOwnHandleAndConcurrency) {
  StartRuntime(Threading::kSingle);
  Server server("server");
  const Ref object = server.Export(PlainType("abc", nullptr), "object");
  for (const std::string name : {"sunrpc", "bsunrpc", "csunrpc", "bcsunrpc"}) {
    const wex_Protocol* protocol = _wex_GetProtocolFromInfo(name.c_str());
    // The ending matches "csunrpc" and "bcsunrpc" but not "bsunrpc", whose seventh letter from the
    // end is b.
    EXPECT_EQ(protocol->pr_concurrent_requests, name.ends_with("csunrpc")) << name;
    char* handle = protocol->pr_form_handle(nullptr, object.get());
    // With no program of its own the type gets the kernel's, 0x61a79, and a version made from its
    // id: 3403398717 is 0xcadbbe3d, the word that NamesTheProgramOfTheType finds in a request.
    EXPECT_EQ(handle, name + "_2_0x61a79_3403398717");
    wex_free(handle);
  }
}

// A walk over the types betrays itself by complaining about "Foreign", whose info is for another
// protocol. The first miss walks, the second does not, and a new definition makes the next look-up
// walk again.
TEST(SunRpc, UnknownProgramsWalkTheTypesOnlyAfterANewDefinition) {
  StartRuntime(Threading::kSingle);
  PlainType("Foreign", "iiop_1_0_1");
  const auto complaints_at_a_miss = [] {
    testing::internal::CaptureStderr();
    EXPECT_EQ(sunrpc::_sunrpc_ClassFromProgramNumber({0x30001, 3}), nullptr);
    return testing::internal::GetCapturedStderr();
  };
  EXPECT_THAT(complaints_at_a_miss(), testing::HasSubstr("Foreign"));
  // The whole output is compared, so a second complaint about "Foreign" would fail here.
  EXPECT_EQ(
      complaints_at_a_miss(),
      "(WEX:_sunrpc_ClassFromProgramNumber):  Couldn't find class for program number 0x30001, version 3\n");
  // The same number has missed twice by now, so a remembered miss must not outlive this
  // definition.
  const wex_Class* late = PlainType("Late", "sunrpc_2_0x30001_3");
  EXPECT_EQ(sunrpc::_sunrpc_ClassFromProgramNumber({0x30001, 3}), late);
}

// The count of busy connections is read between entering and leaving the server, and returned
// after it has been left.
bool NoCallIsInAMessage(wex_Server* server) {
  wex_EnterServer(server, wex_rootClass);
  const uint32_t busy = wex_NumIoingConnsOfServer(server);
  wex_ExitServer(server, wex_rootClass);
  return busy == 0;
}

TEST(SunRpc, ThreadsShareAConcurrentConnection) {
  constexpr uint32_t kThreads = 6;
  Child server = EchoProcess(Threading::kThreaded, {"csunrpc"});
  StartRuntime(Threading::kThreaded);
  const Ref echo = Ref::Of(server.Greeting(), EchoType());

  // Each call starts once the earlier ones are waiting, and none returns until all have arrived.
  std::set<wex_Connection*> connections;
  // Declared after echo, so the threads are joined before the reference they use is destroyed.
  std::vector<std::jthread> threads;
  for (uint32_t i = 0; i < kThreads; ++i) {
    // A call begun while another is still in the middle of a message could be given a second
    // connection, which would spoil the count at the end.
    EXPECT_TRUE(RunUntil([&] { return NoCallIsInAMessage(echo.server()); }));
    auto meeting = std::make_unique<PendingCall>(echo, "Meet", Values{Cardinal(kThreads)});
    // Taken before the call moves to its thread, so the set is touched by this thread alone.
    connections.insert(wex_ConnectionOfCall(meeting->get()));
    // The call is started here and finished in the new thread, which owns it from now on.
    threads.emplace_back([&echo, i, meeting = std::move(meeting)] {
      EXPECT_TRUE(Returned(meeting->Finish(), {Cardinal(kThreads)}));
      for (uint32_t n = 0; n < 200; ++n) {
        // The sums differ between threads, so a reply given to the wrong one shows: thread 3 with
        // n = 5 expects 196608 + 5 = 196613.
        EXPECT_TRUE(Returned(Call(echo, "Add", {Cardinal(i << 16), Cardinal(n)}), {Cardinal((i << 16) + n)}));
      }
    });
  }
  EXPECT_EQ(connections.size(), 1U);
}

class SunRpcClient : public testing::Test {
 protected:
  SunRpcClient() { StartRuntime(Threading::kSingle); }
};

TEST_F(SunRpcClient, WritesAndReadsKnownBytes) {
  ScriptedServer server("sunrpc", EchoType());
  // All samples go through one server, so each encoding must also leave the connection fit for the
  // next.
  for (const KnownBytes& row : kKnownBytes) server.ExpectEncoding(row.sample, row.xdr, SuccessFor);
}

// Sun RPC needs no sizes, but a method's requests are sized once one of them has carried a long run: a run
// that then ends a request leaves with its last mark, before the request is finished. The bytes are as ever,
// and a method whose runs fit the transport's buffer is not sized.
TEST_F(SunRpcClient, SizesTheRequestsOfAMethodOnceOneHasCarriedALongRun) {
  SKIP_WITHOUT_FAST_ROADS();
  ScriptedServer server("sunrpc", EchoType());
  // A run that fits the transport's buffer leaves with the rest of its message anyway.
  const std::string fits(2000, 'y');
  const std::string run(20000, 'x');
  // Order matters: the first long run of method 0 is not sized and causes the sizing of the next
  // two. Method 1 has its own record and stays unsized.
  const struct {
    uint32_t method;
    const std::string& run;
    bool sized;
  } cases[] = {{0, run, false}, {0, run, true}, {0, run, true}, {1, fits, false}, {1, fits, false}};
  for (const auto& [method, bytes, sized] : cases) {
    // Stops at the first fatal failure, since later rows depend on what the earlier calls left
    // behind.
    ASSERT_NO_FATAL_FAILURE(server.CallWithRun(method, bytes, sized, sized, SuccessFor));
    // Both lengths are multiples of 4, so no padding follows the run and the request really ends
    // with it.
    EXPECT_TRUE(server.request().ends_with(Word(bytes.size()) + bytes));
  }
}

TEST_F(SunRpcClient, NamesTheProgramOfTheType) {
  // Program and version may be written in decimal or hexadecimal: 196609 is 0x30001, so "Twin"
  // names the same program as "Hexadecimal". "Large" shows that values near the top of 32 bits
  // survive.
  const std::pair<wex_Class*, const char*> cases[] = {
      {PlainType("abc", nullptr), "00061a79 cadbbe3d"},
      {PlainType("Hexadecimal", "sunrpc_2_0x30001_3"), "00030001 00000003"},
      {PlainType("Twin", "sunrpc_2_196609_3"), "00030001 00000003"},
      {PlainType("Large", "sunrpc_2_0xfffffffe_4294967295"), "fffffffe ffffffff"},
  };
  for (const auto& [type, program] : cases) {
    ScriptedServer server("sunrpc", type);
    EXPECT_TRUE(Returned(server.Answer("Nothing", {}, SuccessFor, "")));
    // A new connection numbers its first request 1. The words after it are 0 for a call, 2 for the
    // RPC version, then program, version, method 1 and empty credentials.
    EXPECT_THAT(ToHex(server.request()),
                testing::StartsWith(Normalised(std::string("00000001 00000000 00000002") + program +
                                               "00000001" + kNoCredentials)));
  }
}

// Calls to two types and several methods take turns on one connection: each request names its own.
TEST_F(SunRpcClient, NamesTheProgramAndMethodOfEachRequestOnAConnection) {
  ScriptedServer server("sunrpc", EchoType());
  const Ref other = server.ObjectOf(PlainType("Other", "sunrpc_2_0x30002_5"), "other");
  const std::string echo_program = Word(kKernelProgram) + Word(CrcOf(kEchoId));
  const std::string nothing = echo_program + Word(EchoMethodId("Nothing"));
  const std::string echo_boolean = echo_program + Word(EchoMethodId("Echo_boolean"));
  const std::string other_nothing = Word(0x30002) + Word(5) + Word(1);
  // The rows repeat a method, change the method, change the type, repeat that and go back, so a
  // header kept from an earlier request would be noticed.
  const struct {
    const Ref& target;
    const char* method;
    const std::string& named;
  } cases[] = {{server.object(), "Nothing", nothing},
               {server.object(), "Nothing", nothing},
               {server.object(), "Echo_boolean", echo_boolean},
               {other, "Nothing", other_nothing},
               {other, "Nothing", other_nothing},
               {server.object(), "Nothing", nothing}};
  // The serial runs on across both targets, from 1 to 6, because they share the connection.
  uint32_t serial = 0;
  for (const auto& [target, method, named] : cases) {
    const bool with_value = std::string_view(method) == "Echo_boolean";
    PendingCall call(target, method, with_value ? Values{SampleNamed("true")} : Values{});
    // The call is already on its way, so the server can receive it and reply before Finish waits
    // for the result.
    server.Send(SuccessFor(server.Receive()) + (with_value ? Word(1) : ""));
    EXPECT_TRUE(call.Finish().returned()) << method;
    EXPECT_THAT(ToHex(server.request()), testing::StartsWith(ToHex(Word(++serial) + Word(0) + Word(2) +
                                                                   named + FromHex(kNoCredentials))))
        << serial << " " << method;
  }
  // While the look-up of programs is traced, each request shows it, and itself.
  CapturedOutput output;
  wex_SetDebugLevel(kTraceSunRpc);
  // The second call repeats the first, yet its look-up has to appear in the trace as well.
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(Returned(server.Answer("Nothing", {}, SuccessFor, "")));
  wex_SetDebugLevel(0);
  const std::string traces = output.Take();
  const auto count = [&](const std::string& text) {
    size_t found = 0;
    for (size_t at = traces.find(text); at != std::string::npos; at = traces.find(text, at + 1)) ++found;
    return found;
  };
  EXPECT_EQ(count("SunRPC:  class Test.Echo"), 2U) << traces;
  EXPECT_EQ(count("_sunrpc_StartRequest:  request"), 2U) << traces;
}

TEST_F(SunRpcClient, CannotCallATypeWithoutAProgram) {
  // In turn: no version, program 0, version 0, and the info of another protocol.
  for (const char* info : {"sunrpc_2_0x30001", "sunrpc_2_0_3", "sunrpc_2_3_0", "iiop_1_0_1"}) {
    const ScriptedServer server("sunrpc", PlainType(info, info));
    EXPECT_THAT(Call(server.object(), "Nothing").error, Raised(wex_ET_inv_objref, 5)) << info;
  }
}

TEST_F(SunRpcClient, InterpretsReplies) {
  // The digits start at the reply status, as ReplyTo supplies the serial and the message type. In
  // the second row a verifier of 5 bytes is padded to 8 and has to be skipped to reach exception
  // 1. The last three rows break off too early or announce a verifier of 0xffffffff bytes.
  const struct {
    const char* digits;
    wex_ProtocolException pe;
    uint32_t exception = 0;
  } cases[] = {
      {"00000000 00000000 00000000  00000000 00000000", wex_PE_Success},
      {"00000000 00000002 00000005 01020304 05000000  00000000 00000001", wex_PE_Success, 1},
      {"00000000 00000000 00000000  00000001", wex_PE_NoSuchClassAtServer},
      {"00000000 00000000 00000000  00000002 00000001 00000004", wex_PE_ClassVersionMismatch},
      {"00000000 00000000 00000000  00000003", wex_PE_NoSuchMethodOnClass},
      {"00000000 00000000 00000000  00000004", wex_PE_GarbageArguments},
      {"00000000 00000000 00000000  00000009", wex_PE_Unknown},
      {"00000001 00000001 00000002", wex_PE_RequestRejected},
      {"00000002", wex_PE_Unknown},
      {"00000000 00000000 00000000  00000000", wex_PE_Not},
      {"00000000 00000000 ffffffff  00000000 00000000", wex_PE_Not},
      {"", wex_PE_Not},
  };
  for (const auto& [digits, pe, exception] : cases) {
    ScriptedServer server("sunrpc", EchoType());
    const Outcome outcome = server.Answer("Raise", {Integer(0)}, ReplyTo, digits);
    EXPECT_TRUE(outcome.pe == pe && outcome.exception == exception) << digits << ": " << outcome;
    // A reply that can be read but reports a failure is a protocol exception without an error. One
    // that cannot be read is a marshal error without a protocol exception.
    EXPECT_EQ(outcome.error.type, pe == wex_PE_Not ? wex_ET_marshal : wex_ET_success) << digits;
  }
}

TEST_F(SunRpcClient, RefusesLengthsThatCannotBe) {
  // 0xfffffffd plus 3 bytes of padding is 2^32, which wraps to 0 in 32 bits. 0x7fffffff does not
  // wrap but exceeds the message, and in the third row the one byte is there but its padding is
  // not. The last two rows are refused with minor 5 for passing the limits of their types.
  const std::tuple<const char*, const char*, uint32_t> cases[] = {
      {"bytes", "fffffffd 00000000", 5},
      {"bytes", "7fffffff 00000000", 0},
      {"bytes", "00000001 01", 0},
      {"string at its limit", "00000009 31323334 35363738 39000000", 5},
      {"sequence at its limit", "00000005", 5},
  };
  for (const auto& [sample, digits, minor] : cases) {
    ScriptedServer server("sunrpc", EchoType());
    const Value& value = SampleNamed(sample);
    const Outcome outcome = server.Answer(EchoMethodFor(value), {value}, SuccessFor, digits);
    EXPECT_THAT(outcome.error, Raised(wex_ET_marshal, minor)) << digits;
  }
}

// XDR and Courier know only 0 and 1, whatever word the caller gives for true.
TEST_F(SunRpcClient, WritesEveryTrueBooleanAsOne) {
  // A Courier return starts with message type 2 and repeats the transaction number, which is bytes
  // 2 and 3 of the request.
  const auto courier_return = [](const std::string& request) {
    return FromHex("0002") + request.substr(2, 2);
  };
  const std::pair<const char*, ScriptedServer::Header> cases[] = {{"sunrpc", SuccessFor},
                                                                  {"courier", courier_return}};
  // 2 counts as true in C but is not a word that either protocol knows.
  const Value two = {TypeOf(wex_TypeID_wex_boolean), 2};
  for (const auto& [pinfo, header] : cases) {
    ScriptedServer server(pinfo, EchoType());
    EXPECT_TRUE(Returned(server.Answer("Echo_boolean", {two}, header, "00000001"), {SampleNamed("true")}));
    EXPECT_TRUE(server.request().ends_with(Word(1))) << pinfo << ": " << ToHex(server.request());
  }
}

// The target ends a request that has no arguments: the server's hash, then the handle, counted and padded.
TEST_F(SunRpcClient, NamesTheTargetByItsServersHashAndItsHandle) {
  // Sun RPC counts in a 32-bit word and pads to 4 bytes. Courier counts in 16 bits, hence the
  // upper half of the word is dropped, and pads to 2.
  const struct {
    const char* pinfo;
    ScriptedServer::Header header;
    uint32_t unit;
    std::string (*count)(uint32_t length);
  } encodings[] = {
      {"sunrpc", SuccessFor, 4, Word},
      {"courier", [](const std::string& request) { return FromHex("0002") + request.substr(2, 2); }, 2,
       [](uint32_t length) { return Word(length).substr(2); }},
  };
  // Lengths 1 to 5 meet every remainder of both units; 127 and 128 lie on either side of what a
  // signed byte can hold.
  const std::string handles[] = {
      "a", "ab", "abc", "abcd", "abcde", std::string(127, 'l'), std::string(128, 'm')};
  for (const auto& encoding : encodings) {
    for (const std::string& handle : handles) {
      ScriptedServer server(encoding.pinfo, EchoType(), handle.c_str());
      EXPECT_TRUE(Returned(server.Answer("Nothing", {}, encoding.header, "")));
      // The mask gives the padding because the units are powers of two: a handle of 5 gets 3 zeros
      // in Sun RPC and 1 in Courier.
      const std::string target = Word(CrcOf(server.id())) + encoding.count(handle.size()) + handle +
                                 std::string(-handle.size() & (encoding.unit - 1), '\0');
      EXPECT_TRUE(server.request().ends_with(target))
          << encoding.pinfo << " " << handle.size() << ": " << ToHex(server.request());
    }
  }
}

TEST_F(SunRpcClient, RefusesTextInAnotherCharacterSet) {
  // No reply is scripted, so the call has to fail on this side instead of waiting for one.
  const ScriptedServer server("sunrpc", EchoType());
  const Value text = {SampleType("Utf8Text"), wex_charset_latin1, "\xE9"};
  EXPECT_THAT(Echo(server.object(), text).error, Raised(wex_ET_imp_limit, 11));
}

// Two calls share a concurrent connection, and the reply to the first arrives just before the
// reply to the second.
TEST_F(SunRpcClient, SetsAsideTheReplyToAnotherCall) {
  ScriptedServer server("csunrpc", EchoType());
  Outcome second;
  PendingCall first(server.object(), "Add", {Cardinal(0), Cardinal(0)});
  // Prepared now but held back until the second request has been received. The results 1 and 2 are
  // not sums of the arguments; they mark which reply reached which call.
  const std::string first_reply = SuccessFor(server.Receive()) + Word(1);

  Meanwhile meanwhile([&] {
    PendingCall call(server.object(), "Add", {Cardinal(0), Cardinal(0)});
    const std::string reply = SuccessFor(server.Receive()) + Word(2);
    server.Send(first_reply);
    server.Send(reply);
    second = call.Finish();
  });
  EXPECT_TRUE(Returned(first.Finish(), {Cardinal(1)}));
  EXPECT_TRUE(Returned(second, {Cardinal(2)}));
}

// One client sends all the requests in order, so each refusal must leave the connection ready for
// the next request.
TEST(SunRpcServer, AnswersEveryRequestAndGoesOn) {
  Child server = EchoProcess(Threading::kSingle);
  const uint32_t nothing = EchoMethodId("Nothing"), add = EchoMethodId("Add"), raise = EchoMethodId("Raise");
  const uint32_t octets = EchoMethodId("Echo_Octets");
  // "short header" stops after 14 bytes, inside the program number, but its serial can be read and
  // so it gets an answer. 0xffffffff plus padding wraps in 32 bits, and 0xc0000000 announces 3 GiB
  // that do not follow.
  const std::tuple<const char*, std::string, std::string> cases[] = {
      {"results", EchoRequest(CallHeader(add), "00000002 00000003"), Accepted("00000000 00000005")},
      {"no exception", EchoRequest(CallHeader(raise), "00000000"), Accepted("00000000 00000000")},
      {"exception", EchoRequest(CallHeader(raise), "00000001"), Accepted("00000000 00000001")},
      // The same procedure as the request before, of another program or version, or another procedure.
      {"unknown program", EchoRequest(CallHeader(raise, 100003)), Accepted("00000001")},
      {"unknown version", EchoRequest(CallHeader(raise, kKernelProgram, 1)), Accepted("00000001")},
      {"unknown method", EchoRequest(CallHeader(9999)), Accepted("00000003")},
      {"old program", EchoRequest(CallHeader(nothing, 0x61A78)), Accepted("00000000")},
      {"older program", EchoRequest(CallHeader(nothing, 0x31000400)), Accepted("00000000")},
      {"short header", CallHeader(nothing).substr(0, 14), kGarbageArguments},
      {"short arguments", EchoRequest(CallHeader(add), "00000002"), kGarbageArguments},
      {"length that wraps", EchoRequest(CallHeader(octets), "ffffffff 00000000"), kGarbageArguments},
      {"gigabytes announced", EchoRequest(CallHeader(octets), "c0000000 00000000"), kGarbageArguments},
      {"gigabytes of verifier", CallHeader(nothing) + FromHex("00000000 00000000 00000000 c0000000"),
       kGarbageArguments},
  };
  const ScriptedClient client(server);
  // Measured before the requests; a peak cannot fall, so the unsigned difference below cannot
  // wrap.
  const uint64_t peak = PeakMegabytes(server);
  for (const auto& [name, request, reply] : cases) EXPECT_EQ(client.Ask(request), reply) << name;
  // Reserving the announced 3072 megabytes ahead of their arrival would show here if the pages
  // were touched.
  EXPECT_LT(PeakMegabytes(server) - peak, 100U);
}

TEST(SunRpcServer, PassesOverMessagesThatAreNoRequests) {
  Child server = EchoProcess(Threading::kSingle);
  const ScriptedClient client(server);
  // The first message is a reply and the second has an unknown type. Both carry serial 9, so an
  // answer to either would differ from the expected one to serial 7.
  for (const char* digits : {"00000009 00000001 00000000", "00000009 ffffffff"}) {
    client.Send(FromHex(digits));
    EXPECT_EQ(client.Ask(EchoRequest(CallHeader(EchoMethodId("Nothing")))), Accepted("00000000")) << digits;
  }
}

TEST(SunRpcServer, HangsUpAtAMessageWithoutAHeader) {
  Child server = EchoProcess(Threading::kSingle);
  // Fewer than the 8 bytes of serial and message type leave nothing to answer to, and the client
  // gets an empty result. Each message needs a new client because the server hangs up.
  for (const char* digits : {"", "00000007 000000"})
    EXPECT_EQ(ScriptedClient(server).Ask(FromHex(digits)), "");
  // A fresh connection shows that the server itself is still serving.
  EXPECT_EQ(ScriptedClient(server).Ask(EchoRequest(CallHeader(EchoMethodId("Nothing")))),
            Accepted("00000000"));
}

// Both types claim program 0x30001, version 3. Either may answer, as the test looks just for
// success.
TEST(SunRpcServer, ServesOneOfTwoTypesWithTheSameProgram) {
  Child server([](Parent& parent) {
    StartRuntime(Threading::kSingle);
    Server own("server");
    own.Listen();
    Ref object;
    for (const std::string name : {"First", "Second"}) {
      object = own.Export(Define({"Test." + name, name, {{"Nothing"}}, {}, "sunrpc_2_0x30001_3"}), name);
    }
    parent.GreetAndServe(object.Handle());
  });
  const ScriptedClient client(server);
  // The program is unknown, though both types are defined and exported. No hash and handle follow
  // the credentials in these two requests, so program and version are all there is to find an
  // object by.
  EXPECT_EQ(client.Ask(CallHeader(1, 0x30002, 3) + FromHex(kNoCredentials)), Accepted("00000001"));
  EXPECT_EQ(client.Ask(CallHeader(1, 0x30001, 3) + FromHex(kNoCredentials)), Accepted("00000000"));
}

}  // namespace
}  // namespace wex::test
