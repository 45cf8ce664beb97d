// Calls between two processes through the gss filter.
#include <chrono>
#include <fstream>

#include "protocols/sunrpc/messages.h"
#include "support/echo_checks.h"
#include "transports/gss/fixtures.h"

namespace wex::test {
namespace {

const Endpoint kSunRpc = {"sunrpc", {"sunrpcrm", kNilLayer, "sunrpcrm", "tcp_127.0.0.1_0"}};
const Endpoint kIiop = {"iiop_1_0_1", {kNilLayer, "sunrpcrm", "tcp_127.0.0.1_0"}};

// An echo object that can also decode its caller's name.
wex_Class* DoormanType() {
  const auto who = [](Request& request) -> Reply {
    const wex_Passport* caller = wex_CallerPassportOfCall(request.call);
    return {{Text(PrincipalOf(wex_FindIdentity(caller, &wex_GSSIdentity_s)))}};
  };
  EchoType();
  return Define({.name = "Test.Doorman",
                 .id = "IDL:Test/Doorman:1.0",
                 .methods = {{"Who", {}, {TypeOf(wex_TypeID_wex_CString)}, who}},
                 .supertypes = {kEchoId}});
}

Child DoormanProcess(Threading threading, const Endpoint& endpoint) {
  return Child([=](Parent& parent) {
    StartRuntime(threading);
    wex_Class* type = DoormanType();
    Server server("server");
    server.Listen(endpoint, PassportOf("The Server <the_server%relay@here>", kAcceptor));
    parent.GreetAndServe(server.Export(type, "doorman").Handle());
  });
}

class GssCalls : public testing::TestWithParam<Threading> {
 protected:
  static void ExpectServesNamedCaller(const Endpoint& endpoint, const std::vector<std::string>& except = {}) {
    Child server = DoormanProcess(GetParam(), endpoint);
    StartRuntime(GetParam());
    const Ref doorman = Ref::Of(server.Greeting(), DoormanType());
    const CallOptions options = {.passport = PassportOf("Ann <ann@there>", kInitiator)};
    EXPECT_TRUE(Returned(Call(doorman, "Who", {}, options), {Text("1.3.6.1.4.1.32473.3:Ann <ann@there>")}));
    EXPECT_TRUE(
        Returned(Call(doorman, "Caller", {Text("GSSIdentity")}, options),
                 {Text("<GSS context:scheme=1.3.6.1.4.1.32473.1;src=1.3.6.1.4.1.32473.3:Ann <ann@there>;"
                       "targ=1.3.6.1.4.1.32473.3:The Server <the_server%relay@here>;"
                       "lifetime=indefinite>")}));
    ExpectEchoesSamples(doorman, except, options);
    ExpectCarriesCalls(doorman, options);
  }
};

TEST_P(GssCalls, CarrySunRpc) { ExpectServesNamedCaller(kSunRpc); }

// IIOP itself refuses text in another code set than the connection's.
TEST_P(GssCalls, CarryIiop) {
  ExpectServesNamedCaller(kIiop, {"UTF-8 string", "string naming its character set"});
}

// What one side writes at once is wrapped in pieces that the other takes, whatever the bound on a peer's
// messages.
TEST_P(GssCalls, CarryAValueLongerThanTheLongestMessage) {
  Child server = DoormanProcess(GetParam(), kIiop);
  StartRuntime(GetParam());
  const Ref doorman = Ref::Of(server.Greeting(), DoormanType());
  const uint32_t length = (4 << 20) + 1;
  EXPECT_TRUE(Returned(Echo(doorman, Octets(length)), {Octets(length)}));
}

TEST_P(GssCalls, MoreBadHandshakesThanTheBudgetLeaveThePortServing) {
  Child server = DoormanProcess(GetParam(), kSunRpc);
  const std::string handle = server.Greeting();
  StartRuntime(GetParam());
  for (uint32_t round = 0; round < wex_GetFDBudget(); ++round) {
    for (const std::string& wire : {std::string(), Record("junk"), Record(FirstToken()).substr(0, 20)}) {
      const RawSocket peer = RawSocket::Connect(TcpPortOf(handle));
      peer.Send(wire);
      peer.FinishSending();
      ASSERT_EQ(peer.ReceiveAll(), "");
    }
  }
  EXPECT_TRUE(
      Returned(Call(Ref::Of(handle, DoormanType()), "Who"), {Text("1.3.6.1.4.1.32473.5.1:<* anonymous *>")}));
}

// The reply to a request of the peer's own making. The nil mechanism wraps bytes as they are, so the messages
// below the filter hold the record-marked stream above it; the reply is one fragment.
std::string ReceiveWrappedRecord(const RawSocket& peer) {
  const auto whole = [](const std::string& stream) {
    if (stream.size() < 4) return false;
    const auto byte = [&](size_t i) { return uint32_t{static_cast<uint8_t>(stream[i])}; };
    const uint32_t length = (byte(0) & 0x7F) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    return stream.size() >= 4 + size_t{length};
  };
  std::string stream;
  while (!whole(stream)) {
    const std::string piece = peer.ReceiveRecord();
    if (piece.empty()) break;  // the stream has ended
    stream += piece;
  }
  return stream.substr(std::min<size_t>(4, stream.size()));
}

// A peer that is slow with its context token, or that never sends one, holds up nobody else.
TEST_P(GssCalls, AnUnfinishedHandshakeHoldsUpOnlyItsOwnConnection) {
  using namespace std::chrono_literals;
  Child server([threading = GetParam()](Parent& parent) {
    StartRuntime(threading);
    Server server("server");
    server.Listen(kSunRpc, PassportOf("s@t", kAcceptor));
    parent.GreetAndServe(server.Export(EchoType(), "echo").Handle());
  });
  const uint16_t port = TcpPortOf(server.Greeting());
  StartRuntime(GetParam());
  const std::string request = Record(EchoRequest(CallHeader(EchoMethodId("Add")), "00000002 00000003"));

  const RawSocket silent = RawSocket::Connect(port);
  const RawSocket stalled = RawSocket::Connect(port);
  stalled.Send(Record(FirstToken()).substr(0, 20));
  const auto start = std::chrono::steady_clock::now();
  for (int client = 0; client < 100; ++client) {
    const RawSocket peer = RawSocket::Connect(port);
    peer.Send(Record(FirstToken()) + Record(request));
    ASSERT_EQ(ToHex(ReceiveWrappedRecord(peer)), Accepted("00000000 00000005")) << client;
  }
  // Well within the time that the port would give each of the two for its handshake.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

// The most that a process has had in memory at once, in MiB.
size_t PeakResidentMiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stoul(line.substr(sizeof("VmHWM:"))) / 1024;
  }
  ADD_FAILURE() << "no VmHWM for " << pid;
  return 0;
}

TEST_P(GssCalls, AMessageBeyondTheLimitClosesItsConnectionBeforeItIsHeld) {
  constexpr uint32_t kMiB = 1 << 20;
  // IIOP writes a long sequence whole, so that it makes one long message below.
  Child server = DoormanProcess(GetParam(), kIiop);
  StartRuntime(GetParam());
  const Ref doorman = Ref::Of(server.Greeting(), DoormanType());
  EXPECT_TRUE(Returned(Echo(doorman, Octets(kMiB)), {Octets(kMiB)}));

  // Fragments of record marking, none of them the last of its message: first in place of a context token,
  // then in place of a wrapped message.
  const size_t peak = PeakResidentMiB(server.pid());
  const std::string fragment = Word(kMiB) + std::string(kMiB, 'x');
  constexpr size_t kFragments = 128;
  for (const std::string& handshake : {std::string(), Record(FirstToken())}) {
    const RawSocket peer = RawSocket::Connect(TcpPortOf(server.Greeting()));
    size_t sent = 0;
    peer.Send(handshake);
    while (sent < kFragments && peer.Send(fragment)) ++sent;
    // Held whole, they would leave the server waiting for more.
    ASSERT_LT(sent, kFragments) << ToHex(handshake.substr(0, 4));
    EXPECT_EQ(peer.ReceiveAll(), "");
  }
  EXPECT_LT(PeakResidentMiB(server.pid()), peak + 48);
  EXPECT_TRUE(Returned(Echo(doorman, Octets(kMiB)), {Octets(kMiB)}));
}

INSTANTIATE_TEST_SUITE_P(, GssCalls, BothThreadings(), testing::PrintToStringParamName());

TEST(GssPort, TakesItsLongestMessageFromTheEnvironment) {
  setenv("WEX_GSS_MAX_MESSAGE", "65536", 1);
  Child server = DoormanProcess(Threading::kSingle, kIiop);
  unsetenv("WEX_GSS_MAX_MESSAGE");
  StartRuntime(Threading::kSingle);
  const Ref doorman = Ref::Of(server.Greeting(), DoormanType());
  EXPECT_TRUE(Returned(Echo(doorman, Octets(60000)), {Octets(60000)}));
  const Outcome refused = Echo(doorman, Octets(70000));
  EXPECT_FALSE(refused.returned()) << refused;
  EXPECT_TRUE(Returned(Echo(doorman, Octets(60000)), {Octets(60000)}));
}

// A client that is slow with its token does not hold up one that is prompt, and the port's handler does not
// run over and over meanwhile.
TEST(GssPort, ClientThatArrivesDuringAHandshakeWaitsItsTurn) {
  StartRuntime(Threading::kSingle);
  Server server("server");
  const char* const layers[] = {kNilLayer, "sunrpcrm", "tcp_127.0.0.1_0", nullptr};
  static wex_Port* port =
      wex_CreatePort(server.get(), "iiop_1_0_1", layers, PassportOf("s@t", kAcceptor), Must());
  static int runs = 0;
  static int accepted = 0;
  const auto on_request = [](void* /*rock*/) {
    ++runs;
    wex_Boolean closed = false;
    wex_Error err;
    if (wex_Connection* connection = wex_HandleNewConnection(port, &closed, &err)) {
      ++accepted;
      wex_DoneServingConnection(connection, Must());
    }
  };
  wex_SetConnectionRequestHandler(port, on_request, nullptr, Must());

  const uint16_t number = TcpPortOf(server.Export(EchoType(), "echo").Handle());
  RawSocket slow = RawSocket::Connect(number);
  const RawSocket prompt = RawSocket::Connect(number);
  prompt.Send(Record(FirstToken()));
  const auto speak = [](void* socket) { static_cast<RawSocket*>(socket)->Send(Record(FirstToken())); };
  wex_Alarm* alarm = wex_CreateAlarm();
  wex_SetAlarm(alarm, wex_FineTime_Add(wex_FineTime_Now(), {0, 50}), speak, &slow);

  EXPECT_TRUE(RunUntil([] { return accepted == 2; }));
  EXPECT_LE(runs, 3);
  wex_DestroyAlarm(alarm);
  wex_DoneWithPort(port, Must());
}

}  // namespace
}  // namespace wex::test
