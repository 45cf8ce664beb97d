// Calls between processes over w3mux.
#include <sys/socket.h>
#include <wex/gss.h>
#include <wex/tcp.h>
#include <wex/w3mux.h>

#include <atomic>
#include <filesystem>
#include <future>

#include "support/echo_checks.h"
#include "support/must.h"

namespace wex::test {
namespace {

constexpr Threading kThreaded = Threading::kThreaded;

// Layers are listed from the top down, w3mux over TCP. Port 0 leaves the choice of port to the
// system, so a caller learns the real address from the handle of an exported object.
Endpoint Mux(const std::string& layer = "w3mux", const std::string& pinfo = "sunrpc") {
  return {pinfo, {layer, "tcp_127.0.0.1_0"}};
}

// Those that this process has made or accepted.
uint32_t TcpConnections() {
  uint32_t other = 0;
  uint32_t accepted = 0;
  uint32_t made = 0;
  wex_tcp_GetStats(&other, &other, &other, &accepted, &made, &other, &other);
  // The sum covers both directions. A call back that opened a connection of its own would count
  // under `accepted`, so a total of 1 shows that calls either way used the same connection.
  return accepted + made;
}

// A future from std::async with launch::async blocks when destroyed, so this returns only once
// each body has ended, and a body may refer to the caller's locals. Nothing calls get(), so an
// exception in a body does not reach the caller.
void OnThreads(int count, const std::function<void(int)>& body) {
  std::vector<std::future<void>> threads;
  for (int i = 0; i < count; ++i) threads.push_back(std::async(std::launch::async, body, i));
}

class OverEachProtocol : public testing::TestWithParam<const char*> {};
INSTANTIATE_TEST_SUITE_P(, OverEachProtocol, testing::Values("sunrpc", "csunrpc"),
                         [](const auto& each) { return each.param; });

TEST_P(OverEachProtocol, CarriesEveryKindOfValueAndCall) {
  // Here and in the tests below, children are created before this process starts its own runtime.
  Child server = EchoProcess(kThreaded, Mux("w3mux", GetParam()));
  StartRuntime(kThreaded);
  const Ref echo = Ref::Of(server.Greeting(), EchoType());
  ExpectEchoesSamples(echo);
  ExpectCarriesCalls(echo);
}

TEST(Calls, RunOverTheSecurityFilter) {
  const auto passport_of = [](const char* principal, bool accepts) {
    const gss_cred_id_t credential =
        wex_AcquireGSSCredForName(principal, GSS_C_INDEFINITE, &wexgssmech_nil_OID, accepts, Must());
    return wex_CreatePassport(wex_AcquireGSSIdentity(credential, Must()), Must());
  };
  Child far([&](Parent& parent) {
    StartRuntime(kThreaded);
    wex_Class* type = EchoType();
    static wex_Passport* const passport = passport_of("Palow.WEX.GSS.RFC822:server@example.org", true);
    Server server("server");
    // The layers run from the top down: w3mux hands its bytes to the GSS filter, which hands them
    // to sunrpcrm, which hands them to TCP.
    server.Listen({"sunrpc", {"w3mux", "gss_1_Palow.WEX.GSS.NIL", "sunrpcrm", "tcp_127.0.0.1_0"}}, passport);
    parent.GreetAndServe(server.Export(type, "echo").Handle());
  });
  StartRuntime(kThreaded);
  const Ref echo = Ref::Of(far.Greeting(), EchoType());
  static wex_Passport* const passport = passport_of("Palow.WEX.GSS.RFC822:client@example.org", false);
  OnThreads(3, [&](int thread) {
    // Adding the thread number gives each thread payloads of its own length, so a reply that
    // reached the wrong thread would not compare equal. 300000 bytes exceed kFieldMax (262143), so
    // they cannot travel in one frame.
    for (const size_t size : {1, 5000, 300000}) {
      const Value bytes = Octets(size + thread);
      const Outcome outcome = Echo(echo, bytes, {passport});
      EXPECT_TRUE(outcome.returned() && outcome.results == Values{bytes}) << size;
    }
  });
  EXPECT_EQ(TcpConnections(), 1u);
}

TEST(Calls, TwoChannelsAndACallBackShareOneConnection) {
  Child far([](Parent& parent) {
    StartRuntime(kThreaded);
    wex_Class* type = EchoType();
    Server first("first");
    Server second("second");
    first.Listen(Mux());
    second.Listen(Mux("w3mux_7", "csunrpc"));
    parent.Say(first.Export(type, "echo").Handle());
    parent.GreetAndServe(second.Export(type, "echo").Handle());
  });
  StartRuntime(kThreaded);
  const Ref echoes[] = {Ref::Of(far.Hear(), EchoType()), Ref::Of(far.Hear(), EchoType())};
  Server near("near");
  near.Listen(Mux());
  const Ref mine = near.Export(EchoType(), "echo");
  // Without a name the identity stands for this process's generated endpoint, the one that `near`
  // listens on. The connection to the server then announces it, which lets the server find its way
  // back to `mine` without a new connection.
  wex_Identity* me = wex_AcquireW3muxEndpointIndentity(nullptr, Must());
  me->owned_by_passport = true;
  wex_Passport* passport = wex_CreatePassport(me, Must());

  constexpr int kThreads = 6;
  OnThreads(kThreads, [&](int thread) {
    const Ref& echo = echoes[thread % 2];
    // Only this first call of each thread carries the passport. The calls after it pass none and
    // must still use the connection that the first ones set up.
    EXPECT_TRUE(Returned(Call(echo, "Meet", {Cardinal(kThreads)}, {passport}), {Cardinal(kThreads)}));
    for (uint32_t n = 0; n < 30; ++n) {
      EXPECT_TRUE(Returned(Call(echo, "Add", {Cardinal(n), Cardinal(thread)}), {Cardinal(n + thread)}));
      EXPECT_TRUE(Returned(Call(echo, "CallBack", {AsValue(mine), Cardinal(n)}), {Cardinal(n + 1)}));
    }
  });
  EXPECT_EQ(TcpConnections(), 1u);
  wex_DestroyPassport(passport, Must());
}

TEST(Calls, EndpointIdsSurviveTheTripThroughAHandle) {
  // An escaped underscore (%5F) belongs to the id, while a bare one would end it: the first entry
  // has the id a_b, not the id a with the name b. The last has the id 0, written %30 because a
  // bare 0 in that place means that no endpoint is given.
  const std::string layers[] = {"w3mux_1_a%5Fb", "w3mux_1_a", "w3mux_1_100%25_50%25", "w3mux_1_%30"};
  Child far([&](Parent& parent) {
    StartRuntime(kThreaded);
    wex_Class* type = EchoType();
    for (const std::string& layer : layers) {
      Server server(layer);
      server.Listen(Mux(layer));
      parent.Say(server.Export(type, "echo").Handle());
      // The server closes at the end of each round, so the child waits here until the parent has
      // made its call.
      parent.Hear();
    }
  });
  StartRuntime(kThreaded);
  for (const std::string& layer : layers) {
    EXPECT_TRUE(Returned(Call(Ref::Of(far.Hear(), EchoType()), "Nothing"))) << layer;
    far.Say("next");
  }
  // Two ids that were read as one would have shared a connection.
  EXPECT_EQ(TcpConnections(), std::size(layers));
}

TEST(Calls, BulkFlowsBothWaysThroughSmallSocketBuffers) {
  // Set before the child is created, so that both processes run with small buffers.
  setenv("WEX_TCP_KERNEL_BUFFERSIZE", "4096", 1);
  Child server = EchoProcess(kThreaded, Mux());
  StartRuntime(kThreaded);
  const Ref echo = Ref::Of(server.Greeting(), EchoType());
  OnThreads(3, [&](int thread) {
    const Value bulk = Octets((thread + 1) * 1000003);
    const Outcome outcome = Echo(echo, bulk);
    EXPECT_TRUE(outcome.returned() && outcome.results == Values{bulk});
  });
  EXPECT_EQ(TcpConnections(), 1u);
}

// Each side holds the session's I/O lock while it waits for credit, and so cannot read.
TEST(Calls, OverlappingBulkCallsShareASession) {
  Child server = EchoProcess(kThreaded, Mux("w3mux", "csunrpc"));
  StartRuntime(kThreaded);
  const Ref echo = Ref::Of(server.Greeting(), EchoType());
  // A small call first sets up the session, so that the threads find it in place.
  ASSERT_TRUE(Returned(Call(echo, "Nothing")));
  OnThreads(4, [&](int thread) {
    // Some six times the 65536 bytes of credit that a session starts with, so neither a request
    // nor a reply can finish without further grants.
    const Value bulk = Octets(400000 + thread);
    for (int round = 0; round < 8; ++round) {
      const Outcome outcome = Echo(echo, bulk);
      EXPECT_TRUE(outcome.returned() && outcome.results == Values{bulk});
    }
  });
}

// Read by the receive procedure below. A process that never sets it stays stalled until it is
// killed.
std::atomic<bool> resume = false;

// Starts a call with a large reply on a thread, and returns once the first of the reply has arrived. The
// process then reads no more until `resume` is set.
std::future<Outcome> StallInReply(const Ref& echo) {
  // Static, as the receive procedure is a lambda without captures that is passed as a plain
  // function.
  static std::atomic<size_t> received = 0;
  // The count includes the credit grants that arrive while the request goes out. They take 4 bytes
  // each, so 20000 is reached only within the reply.
  constexpr size_t kIntoTheReply = 20000;
  const auto receive = [](int socket, void* buffer, size_t length, int flags) {
    // The check comes before the read, so the read that passes the threshold completes and the
    // next one stalls.
    if (received > kIntoTheReply) RunUntil([] { return resume.load(); });
    const ssize_t count = recv(socket, buffer, length, flags);
    // A failed recv returns -1, which must not be added to an unsigned count.
    received += std::max<ssize_t>(count, 0);
    return count;
  };
  wex_SetRecvSendProcs(receive, nullptr);
  // The call holds `echo` by reference, so the caller's Ref has to outlive the returned future,
  // whose destructor waits for the call to end.
  auto call = std::async(std::launch::async, [&echo] { return Echo(echo, Octets(2000000)); });
  RunUntil([] { return received > kIntoTheReply; });
  return call;
}

TEST(Calls, AClientThatDiesDuringALargeReplyLeavesNothingBehind) {
  Child server = EchoProcess(kThreaded, Mux());
  const std::string handle = server.Greeting();
  const std::string tasks = "/proc/" + std::to_string(server.pid()) + "/task";
  // Counts the server's open descriptors and its threads, which Linux lists as one directory each
  // under /proc/<pid>/task.
  const auto in_use = [&] {
    return std::pair(OpenDescriptors(server.pid()),
                     std::distance(std::filesystem::directory_iterator(tasks), {}));
  };
  const auto before = in_use();
  Child client([&](Parent& parent) {
    StartRuntime(kThreaded);
    const Ref echo = Ref::Of(handle, EchoType());
    const auto call = StallInReply(echo);
    parent.GreetAndServe("stalled");
  });
  ASSERT_EQ(client.Greeting(), "stalled");
  client.Kill();

  StartRuntime(kThreaded);
  EXPECT_TRUE(RunUntil([&] { return in_use() == before; }));
  // Comes after the comparison, since this call opens a connection that would itself change the
  // counts.
  EXPECT_TRUE(Returned(Call(Ref::Of(handle, EchoType()), "Nothing")));
}

TEST(Calls, AServerThatDiesDuringALargeReplyFailsTheCall) {
  Child server = EchoProcess(kThreaded, Mux());
  StartRuntime(kThreaded);
  const Ref echo = Ref::Of(server.Greeting(), EchoType());
  auto call = StallInReply(echo);
  // The server must die before reading resumes; otherwise the whole reply might still arrive and
  // the call succeed.
  server.Kill();
  resume = true;
  EXPECT_EQ(call.get().error.type, wex_ET_comm_failure);
}

TEST(Calls, PortsOpenAndCloseUnderTraffic) {
  Child far([](Parent& parent) {
    StartRuntime(kThreaded);
    wex_Class* type = EchoType();
    Server steady("steady");
    steady.Listen(Mux());
    parent.Say(steady.Export(type, "echo").Handle());
    // For each id the child opens a port, sends back a handle and waits for another word before
    // closing the port. An empty word ends the loop.
    for (std::string id; !(id = parent.Hear()).empty();) {
      Server passing(id);
      passing.Listen(Mux("w3mux_" + id));
      parent.Say(passing.Export(type, "echo").Handle());
      parent.Hear();
    }
  });
  StartRuntime(kThreaded);
  const Ref steady = Ref::Of(far.Hear(), EchoType());
  std::atomic<bool> over = false;
  auto traffic = std::async(std::launch::async, OnThreads, 2, [&](int /*thread*/) {
    const Value bytes = Octets(70000);
    while (!over) EXPECT_TRUE(Echo(steady, bytes).returned());
  });

  for (int round = 1; round <= 20; ++round) {
    far.Say(std::to_string(round));
    const Ref passing = Ref::Of(far.Hear(), EchoType());
    OnThreads(2, [&](int /*thread*/) { EXPECT_TRUE(Returned(Call(passing, "Nothing"))); });
    far.Say("close");
  }
  // The traffic threads loop until this is set, so it has to come before get(), which waits for
  // them.
  over = true;
  traffic.get();
  // Twenty passing ports and the steady one were all reached over one connection, which outlived
  // each port that closed.
  EXPECT_EQ(TcpConnections(), 1u);
}

}  // namespace
}  // namespace wex::test
