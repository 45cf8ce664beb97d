// Messages that a stub gives up half way, on either side, over the protocols of record marking: none of
// such a message may leave, and the connection goes on, unless part of it has gone already.
#include "protocols/scripted_peers.h"
#include "protocols/sunrpc/messages.h"
#include "support/fast_roads.h"

namespace wex::test {
namespace {

constexpr char kHaltingId[] = "IDL:Test/Halting:1.0";

Value TooLong() { return {SampleType("ShortText"), 0, "123456789"}; }

// Reads the request, begins the reply and writes `count` bytes of its results, and then fails as a stub may.
template <uint32_t kCount>
void GiveUpHalfWay(wex_Call* call) {
  static const std::string bytes(kCount, 'x');
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  wex_Error err = {};
  wex_Object* self = nullptr;
  wex_InputObjectID(call, &self, true, wex_IntroTypeOfCall(call), &err);
  if (self) wex_ExitServer(wex_ServerOfObject(self), wex_IntroTypeOfCall(call));
  if (IsOk(&err)) wex_RequestRead(call, &err);
  uint32_t size = wex_BeginSizingReply(call, false, &err);
  size += wex_SizeOfBytes(call, data, kCount, 0, &err) + wex_SizeOfCardinal(call, 0, &err);
  if (IsOk(&err) && wex_BeginReply(call, false, size, &err)) wex_OutputBytes(call, data, kCount, 0, &err);
  if (IsOk(&err)) err = {__FILE__, __LINE__, wex_ET_marshal, {.minor = 11}};
  wex_FinishCall(call, &err);
  wex_FreeErrp(&err);
}

// Methods 1 to 4 by id. Take refuses a value of its request; Fail gives up its reply when that fits in a
// buffer, FailLate when it does not.
wex_Class* HaltingType() {
  const wex_Type* text = SampleType("ShortText");
  const wex_Type* octets = SampleType("Octets");
  const wex_Type* cardinal = TypeOf(wex_TypeID_wex_cardinal);
  return Define(
      {.name = "Test.Halting",
       .id = kHaltingId,
       .methods = {{"Nothing"},
                   {"Take", {octets, text}},
                   {.name = "Fail", .results = {octets, cardinal}, .stub = GiveUpHalfWay<5>},
                   {.name = "FailLate", .results = {octets, cardinal}, .stub = GiveUpHalfWay<20001>}}});
}

Child HaltingProcess(Threading threading, const Endpoint& endpoint) {
  return Child([=](Parent& parent) {
    StartRuntime(threading);
    wex_Class* type = HaltingType();
    Server own("server");
    own.Listen(endpoint);
    parent.GreetAndServe(own.Export(type, "echo").Handle());
  });
}

wex_Connection* ConnectionOf(const Ref& object) {
  PendingCall call(object, "Nothing");
  wex_Connection* connection = wex_ConnectionOfCall(call.get());
  EXPECT_TRUE(Returned(call.Finish()));
  return connection;
}

struct Protocol {
  const char* pinfo;
  ScriptedServer::Header header;  // of a successful reply
  size_t serial_offset;           // and the serial number's width
  size_t serial_width;
};

std::string CourierReturn(const std::string& request) { return FromHex("0002") + request.substr(2, 2); }

const Protocol kProtocols[] = {
    {"sunrpc", SuccessFor, 0, 4},   {"bsunrpc", SuccessFor, 0, 4},    {"csunrpc", SuccessFor, 0, 4},
    {"bcsunrpc", SuccessFor, 0, 4}, {"courier", CourierReturn, 2, 2},
};

class Abandoned : public testing::TestWithParam<std::tuple<Protocol, Threading>> {
 protected:
  const Protocol& protocol() const { return std::get<0>(GetParam()); }
  Threading threading() const { return std::get<1>(GetParam()); }

  std::string WithoutSerial(std::string request) const {
    return request.replace(protocol().serial_offset, protocol().serial_width, protocol().serial_width, '\0');
  }
};

TEST_P(Abandoned, RequestsNeverLeave) {
  StartRuntime(threading());
  ScriptedServer server(protocol().pinfo, HaltingType());
  EXPECT_TRUE(Returned(server.Answer("Nothing", {}, protocol().header, "")));
  const std::string nothing = WithoutSerial(server.request());

  // What is buffered is dropped, and the next request is the first to arrive.
  EXPECT_THAT(Call(server.object(), "Take", {Octets(5), TooLong()}).error, Raised(wex_ET_bad_param, 15));
  PendingCall next(server.object(), "Nothing");
  ASSERT_EQ(ToHex(WithoutSerial(server.Receive())), ToHex(nothing));
  server.Send(protocol().header(server.request()));
  EXPECT_TRUE(Returned(next.Finish()));

  // Part of this one has gone: the connection closes, with no end to the message, and the next call has a
  // connection of its own.
  EXPECT_THAT(Call(server.object(), "Take", {Octets(20001), TooLong()}).error, Raised(wex_ET_bad_param, 15));
  EXPECT_GT(server.ReceiveUntilHangUp().size(), 10000U);
  EXPECT_TRUE(Returned(server.Answer("Nothing", {}, protocol().header, "")));
}

INSTANTIATE_TEST_SUITE_P(, Abandoned, testing::Combine(testing::ValuesIn(kProtocols), BothThreadings()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).pinfo) + '_' +
                                  testing::PrintToString(std::get<1>(info.param));
                         });

// A reply that is given up gives way to the error, and the connection goes on; unless part of the reply has
// left, when the connection closes instead. IIOP holds a reply until it ends, to write its length, unless
// replies of its method have carried a long run before: those are sized first, and the run leaves at once.
// Holding a reply is a fast road, which a build without them sizes first.
class AbandonedReply : public testing::TestWithParam<std::tuple<Endpoint, Threading>> {};

TEST_P(AbandonedReply, GivesWayToTheError) {
  const auto& [endpoint, threading] = GetParam();
  Child process = HaltingProcess(threading, endpoint);
  StartRuntime(threading);
  const Ref object = Ref::Of(process.Greeting(), HaltingType());
  wex_Connection* connection = ConnectionOf(object);
  const auto expect_given_way = [&](const char* method) {
    const Outcome failed = Call(object, method);
    EXPECT_TRUE(failed.pe == wex_PE_Unknown && IsOk(&failed.error)) << method << ": " << failed;
    EXPECT_EQ(ConnectionOf(object), connection) << method;
  };

  expect_given_way("Fail");
  if (endpoint.pinfo.starts_with("iiop") && kWithFastRoads) expect_given_way("FailLate");
  EXPECT_THAT(Call(object, "FailLate").error, Raised(wex_ET_comm_failure));
  EXPECT_TRUE(Returned(Call(object, "Nothing")));
}

const Endpoint kEndpoints[] = {
    {"sunrpc"},  {"bsunrpc"}, {"csunrpc"}, {"bcsunrpc"},
    {"courier"}, {"w3ng_1"},  {"iiop"},    {"iiop", {"tcp_127.0.0.1_0"}},
};

INSTANTIATE_TEST_SUITE_P(, AbandonedReply, testing::Combine(testing::ValuesIn(kEndpoints), BothThreadings()),
                         [](const auto& info) {
                           const Endpoint& endpoint = std::get<0>(info.param);
                           std::string name = endpoint.pinfo.substr(0, endpoint.pinfo.find('_'));
                           if (endpoint.layers.size() == 1) name += "_tcp";
                           return name + '_' + testing::PrintToString(std::get<1>(info.param));
                         });

// The multiplexer needs threads.
INSTANTIATE_TEST_SUITE_P(OverW3mux, AbandonedReply,
                         testing::Combine(testing::Values(Endpoint{"sunrpc", {"w3mux", "tcp_127.0.0.1_0"}},
                                                          Endpoint{"w3ng", {"w3mux", "tcp_127.0.0.1_0"}}),
                                          testing::Values(Threading::kThreaded)),
                         [](const auto& info) { return std::get<0>(info.param).pinfo; });

// The bytes: one answer, the error, and then the next request's.
TEST(AbandonedBytes, OnlyTheErrorIsSent) {
  const auto half = [](uint32_t value) { return Word(value).substr(2); };
  const auto sunrpc = [](uint32_t method_id) {
    return EchoRequest(CallHeader(method_id, kKernelProgram, CrcOf(kHaltingId)));
  };
  const auto courier = [&](uint32_t method_id) {
    return FromHex("0000 0007") + half(0x11) + Word(CrcOf(kHaltingId)) + half(method_id) +
           Word(CrcOf("server")) + half(4) + "echo";
  };
  const struct {
    const char* pinfo;
    std::function<std::string(uint32_t)> request;
    std::string error, nothing;
  } cases[] = {
      {"sunrpc", sunrpc, Accepted("00000005"), Accepted("00000000")},
      {"courier", courier, Normalised("0001 0007 0005"), Normalised("0002 0007")},
  };
  for (const auto& [pinfo, request, error, nothing] : cases) {
    Child process = HaltingProcess(Threading::kSingle, {pinfo});
    const ScriptedClient client(process);
    EXPECT_EQ(client.Ask(request(3)), error) << pinfo;
    EXPECT_EQ(client.Ask(request(1)), nothing) << pinfo;
  }
}

// Nothing of the reply leaves, and the connection closes.
TEST(AbandonedBytes, HttpSendsNothing) {
  Child process = HaltingProcess(Threading::kSingle, {"http_1_0p", {"tcp_127.0.0.1_0"}});
  StartRuntime(Threading::kSingle);
  for (const std::string method : {"Fail", "FailLate"}) {
    const RawSocket client = RawSocket::Connect(TcpPortOf(process.Greeting()));
    client.Send("Nothing echo HTTP/1.0\r\nWEX_ServerID: server\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(client.ReceiveThrough("\r\n\r\n"), "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n");
    client.Send(method + " echo HTTP/1.0\r\nWEX_ServerID: server\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(client.ReceiveAll(), "") << method;
  }
}

}  // namespace
}  // namespace wex::test
