/*
 * Checks Courier with a kernel at both ends, then with the client against a scripted server, and
 * last with the server against a scripted client. Scripted replies copy the serial number out of
 * the request they answer, so a request has to be received before its reply can be formed. The
 * sizing tests rest on what earlier calls of a method have carried, so the order of their calls
 * matters.
 */
#include "protocols/known_bytes.h"
#include "protocols/scripted_peers.h"
#include "support/fast_roads.h"

namespace wex::test {
namespace {

// Keeps the low 16 bits, big-endian: 0x11 gives the bytes 00 11.
std::string Half(uint32_t value) { return Word(value).substr(2); }

// The header of a message of that type, in answer to a request.
ScriptedServer::Header OfType(uint16_t type) {
  // Bytes 2 and 3 of a request are its serial number, after its own type. A request that starts
  // 0000 0007 is answered by type 2 with 0002 0007.
  return [type](const std::string& request) { return Half(type) + request.substr(2, 2); };
}
const ScriptedServer::Header kReturn = OfType(2);

class Courier : public testing::TestWithParam<Threading> {};

TEST_P(Courier, CarriesEveryValueAndKindOfCall) {
  Child server = EchoProcess(GetParam(), {"courier"});
  StartRuntime(GetParam());
  const Ref echo = Ref::Of(server.Greeting(), EchoType());
  ExpectEchoesSamples(echo, {"UTF-8 string", "string naming its character set"});
  ExpectCarriesCalls(echo);
}

// Once a method's messages have carried long runs they are sized, on both sides; the echoes stay exact for
// runs that end the message and for odd ones, whose pad byte follows them.
TEST_P(Courier, EchoesLongRunsOnceTheyAreSized) {
  Child server = EchoProcess(GetParam(), {"courier"});
  StartRuntime(GetParam());
  const Ref echo = Ref::Of(server.Greeting(), EchoType());
  // Each length comes twice, so that it is also sent when the method is known to carry long runs.
  // 20001 is the odd one, with a pad byte.
  for (const size_t length : {20000, 20000, 20001, 20001, 1 << 20, 1 << 20})
    EXPECT_TRUE(Returned(Echo(echo, Octets(length)), {Octets(length)})) << length;
}

INSTANTIATE_TEST_SUITE_P(, Courier, BothThreadings(), testing::PrintToStringParamName());

class CourierClient : public testing::Test {
 protected:
  CourierClient() { StartRuntime(Threading::kSingle); }
};

TEST_F(CourierClient, WritesAndReadsKnownBytes) {
  ScriptedServer server("courier", EchoType());
  for (const KnownBytes& row : kKnownBytes) {
    if (row.courier) server.ExpectEncoding(row.sample, row.courier, kReturn);
  }
}

// Courier needs no sizes, but a method's requests are sized once one of them has carried a long run: a run
// that then ends a request leaves with its last mark, before the request is finished. An odd run's pad byte
// still follows it, and a method whose runs fit the transport's buffer is not sized. The bytes are as ever.
TEST_F(CourierClient, SizesTheRequestsOfAMethodOnceOneHasCarriedALongRun) {
  SKIP_WITHOUT_FAST_ROADS();
  ScriptedServer server("courier", EchoType());
  const std::string fits(2000, 'y');
  const std::string run(20000, 'x');
  const std::string odd(20001, 'z');
  // The rows build on each other. Method 0 is not sized until its first run of 20000 has gone; the
  // odd run is sized too, but its pad byte ends the request in its place. Method 1 carries 2000
  // bytes twice and stays unsized.
  const struct {
    uint32_t method;
    const std::string& run;
    bool sized;
    bool ends_request;
  } cases[] = {{0, run, false, false}, {0, run, true, true},    {0, odd, true, false},
               {0, run, true, true},   {1, fits, false, false}, {1, fits, false, false}};
  for (const auto& [method, bytes, sized, ends_request] : cases) {
    // A failed row ends the test, since the rows after it count on what it has taught the kernel.
    ASSERT_NO_FATAL_FAILURE(server.CallWithRun(method, bytes, sized, ends_request, kReturn));
    const std::string pad(bytes.size() % 2, '\0');
    EXPECT_TRUE(server.request().ends_with(Word(bytes.size()) + bytes + pad)) << bytes.size();
  }
}

TEST_F(CourierClient, NamesTheProgramOfTheType) {
  // The first type declares no program, so it gets 0x0011 followed by the CRC of its id, cadbbe3d.
  // Read as a 32-bit program and a 16-bit version that is 0x11cadb and 0xbe3d, or 48701, which the
  // second type declares outright. The 0001 at the end is the method.
  for (wex_Class* type : {PlainType("abc", nullptr), PlainType("Twin", "courier_0x11cadb_48701")}) {
    ScriptedServer server("courier", type);
    EXPECT_TRUE(Returned(server.Answer("Nothing", {}, kReturn, "")));
    EXPECT_THAT(ToHex(server.request()), testing::StartsWith("00000001 0011cadb be3d0001"));
  }
}

TEST_F(CourierClient, RefusesWhatItCannotWrite) {
  const auto failure_of = [](const char* info) {
    const ScriptedServer server("courier", PlainType(info, info));
    return Call(server.object(), "Nothing").error;
  };
  // The first lacks a version, and the second is for another protocol. In the third the version,
  // 65536, is one more than 16 bits hold.
  EXPECT_THAT(failure_of("courier_0x11cadb"), Raised(wex_ET_inv_objref, 5));
  EXPECT_THAT(failure_of("sunrpc_2_0x61a79_3"), Raised(wex_ET_inv_objref, 5));
  EXPECT_THAT(failure_of("courier_1_65536"), Raised(wex_ET_imp_limit, 7));

  const ScriptedServer server("courier", EchoType());
  EXPECT_THAT(Echo(server.object(), SampleNamed("UTF-8 string")).error, Raised(wex_ET_imp_limit, 11));
  PendingCall call(server.object(), "Nothing");
  wex_Error err = {};
  // The kind of the tag is what is refused: its value, 1, would fit in 16 bits.
  wex_OutputUnion(call.get(), 1, wex_cardinal_tk, nullptr, &err);
  EXPECT_THAT(err, Raised(wex_ET_imp_limit, 7));
}

TEST_F(CourierClient, InterpretsReplies) {
  // Type 2 is a return, 3 an abort and 1 a reject; the digits are what follows the serial number.
  // Exceptions count from 1, so an abort with 0 is unknown, and a body that breaks off, such as a
  // version range with one end, gives wex_PE_Not.
  const struct {
    uint16_t type;
    const char* digits;
    wex_ProtocolException pe;
    uint32_t exception = 0;
  } cases[] = {
      {2, "", wex_PE_Success},
      {3, "0001", wex_PE_Success, 1},
      {3, "0000", wex_PE_Unknown},
      {3, "", wex_PE_Not},
      {1, "0000", wex_PE_NoSuchClassAtServer},
      {1, "0001 0001 0004", wex_PE_ClassVersionMismatch},
      {1, "0001 0001", wex_PE_Not},
      {1, "0002", wex_PE_NoSuchMethodOnClass},
      {1, "0003", wex_PE_GarbageArguments},
      {1, "0004", wex_PE_Unknown},
      {9, "", wex_PE_Unknown},
  };
  for (const auto& [type, digits, pe, exception] : cases) {
    // A new server for each row keeps a malformed reply from touching the next.
    ScriptedServer server("courier", EchoType());
    const Outcome outcome = server.Answer("Raise", {Integer(0)}, OfType(type), digits);
    EXPECT_TRUE(outcome.pe == pe && outcome.exception == exception)
        << type << ' ' << digits << ": " << outcome;
  }
}

TEST_F(CourierClient, KeepsTheTypeOfAReplyThatIsSetAside) {
  ScriptedServer server("courier", EchoType());
  const CallOptions options = {.pipeline = wex_GetPipeline(Must())};
  Outcome second;
  PendingCall first(server.object(), "Raise", {Integer(0)}, options);
  // The abort is formed now, while the server still holds the first request, whose serial number
  // it needs.
  const std::string abort = OfType(3)(server.Receive()) + Half(1);
  Meanwhile meanwhile([&] {
    PendingCall call(server.object(), "Nothing", {}, options);
    const std::string reply = kReturn(server.Receive());
    // The second call meets the first one's abort before its own return. If the type were not kept
    // with the reply set aside, the return read after it could make the first call look
    // successful.
    server.Send(abort);
    server.Send(reply);
    second = call.Finish();
  });
  EXPECT_EQ(first.Finish().exception, 1U);
  EXPECT_TRUE(Returned(second));
  wex_ReleasePipeline(options.pipeline, Must());
}

TEST_F(CourierClient, SerialNumbersWrapWithoutZero) {
  ScriptedServer server("courier", PlainType("Counter", "courier_1_1"));
  for (uint32_t i = 0; i < 70000; ++i) {
    ASSERT_TRUE(Returned(server.Answer("Nothing", {}, kReturn, ""))) << i;
    // Call 65534 has serial number 65535 and call 65535 has 1 again, so 70000 calls pass the wrap.
    ASSERT_EQ(server.request().substr(2, 2), Half(i % 65535 + 1)) << i;
  }
}

TEST(CourierServer, AnswersEveryRequestAndGoesOn) {
  Child server = EchoProcess(Threading::kSingle, {"courier"});
  const std::string header = FromHex("0000 0007") + Half(0x11) + Word(CrcOf(kEchoId));
  const auto request = [&](const char* method, const char* digits) {
    return header + Half(EchoMethodId(method)) + Word(CrcOf("server")) + Half(4) + "echo" + FromHex(digits);
  };
  // A length of ffffffff becomes 0 in 32 bits when it is rounded up to an even number, and
  // c0000000 announces 3 GiB. Both must be refused by comparing them with the bytes that are
  // there.
  const std::tuple<const char*, std::string, const char*> cases[] = {
      {"results", request("Add", "00000002 00000003"), "0002 0007 00000005"},
      {"no exception", request("Raise", "00000000"), "0002 0007"},
      {"exception", request("Raise", "00000001"), "0003 0007 0001"},
      {"version mismatch", request("Raise", "fffffffe"), "0001 0007 0001 0000 0000"},
      {"exception without a detail", request("Raise", "fffffff9"), "0001 0007 0007"},
      {"unknown program", FromHex("0000 0007 00000009 0001 0001"), "0001 0007 0000"},
      {"unknown method", header + Half(9999), "0001 0007 0002"},
      {"short header", header, "0001 0007 0003"},
      {"count above its limit", request("Echo_FewShorts", "0005 0001 0002 0003 0004 0005"), "0001 0007 0003"},
      {"length that wraps", request("Echo_Octets", "ffffffff 0000"), "0001 0007 0003"},
      {"gigabytes announced", request("Echo_Octets", "c0000000 0000"), "0001 0007 0003"},
  };
  // Three bytes are too few for a type and a serial number. They go over a connection of their
  // own, apart from the one that the rows share.
  EXPECT_EQ(ScriptedClient(server).Ask(FromHex("0000 00")), "");
  const ScriptedClient client(server);
  const uint64_t peak = PeakMegabytes(server);
  // Neither message is a call, so no answer is awaited. An answer to one of them would turn up as
  // the reply to the first row.
  for (const char* no_request : {"0002 0007", "ffff 0007 0000"}) client.Send(FromHex(no_request));
  for (const auto& [name, message, reply] : cases) EXPECT_EQ(client.Ask(message), Normalised(reply)) << name;
  // Memory must not be set aside for the 3 GiB that a request merely announces.
  EXPECT_LT(PeakMegabytes(server) - peak, 100U);
}

}  // namespace
}  // namespace wex::test
