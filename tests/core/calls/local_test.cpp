// Calls between two languages of one process, through the server's local port.

#include <ctime>
#include <latch>

#include "core/calls/peer.h"
#include "support/errors.h"
#include "support/must.h"

namespace wex::test {
namespace {

using namespace std::chrono_literals;

using Local = ProbedTest;
INSTANTIATE_TEST_SUITE_P(, Local, BothThreadings(), testing::PrintToStringParamName());

// No handler is set yet, so a client's call waits unaccepted. AcceptFor's handler later gives the
// port up itself; a test that does without it must call wex_DoneWithPort.
wex_Port* UnservedLocalPort(const Server& server, const char* pinfo = kProbe) {
  return wex_CreatePort(server.get(), pinfo, wex_LocalTransportInfo(), nullptr, Must());
}

// Has the port's handler give each connection to `kServe`.
template <void (*kServe)(wex_Connection*)>
void AcceptFor(void* port) {
  const auto accept = [](void* rock) {
    wex_Boolean closed = false;
    wex_Error err;
    if (wex_Connection* connection = wex_HandleNewConnection(static_cast<wex_Port*>(rock), &closed, &err))
      kServe(connection);
    if (closed) wex_DoneWithPort(static_cast<wex_Port*>(rock), Must());
  };
  wex_SetConnectionRequestHandler(static_cast<wex_Port*>(port), accept, port, Must());
}

void ServeOnOwnThread(wex_Connection* connection) {
  // The handler returns once the thread is started, so a connection that stays open keeps no other
  // client waiting. The connection is given up once, when input ends or ServeRequest returns
  // false.
  Spawn([connection] {
    while (wex_BlockingWaitForInputOnConnection(connection, nullptr) && ServeRequest(connection)) {
    }
    wex_DoneServingConnection(connection, Must());
  });
}

void OnThreads(uint32_t count, const std::function<void(uint32_t)>& procedure) {
  // The vector's destructor joins the threads, so OnThreads returns only when each has ended, and
  // what the procedure captures by reference outlives them.
  std::vector<std::jthread> threads;
  for (uint32_t i = 0; i < count; ++i) threads.emplace_back(procedure, i);
}

TEST_P(Local, AnotherLanguageCallsOverOneConnection) {
  {
    Server server("local");
    server.Listen({kProbe, {"inmem"}});
    const Ref echo = server.Export(EchoType(), "echo");
    for (uint32_t i = 0; i < 3; ++i) EXPECT_TRUE(Answers(echo, i));
    // One record for the port and one for each end of the single connection make 3; a new
    // connection for each call would add more.
    EXPECT_EQ(probe.records, 3);
  }
  EXPECT_TRUE(SettlesAt(0));
}

TEST_P(Local, ClientsSleepUntilThePortIsServed) {
  Server server("local");
  wex_Port* port = UnservedLocalPort(server);
  const Ref echo = server.Export(EchoType(), "echo");
  PendingCall first(echo, "Add", {Cardinal(0), Cardinal(1)});
  PendingCall second(echo, "Add", {Cardinal(0), Cardinal(2)});
  wex_Alarm* alarm = wex_CreateAlarm();
  wex_SetAlarm(alarm, wex_FineTime_Add(wex_FineTime_Now(), {0, 300}), AcceptFor<ServeConnection>, port);

  // std::clock counts processor time, not elapsed time. The port goes unserved for 300 ms and the
  // limit is a fifth of a second, 200 ms, so sleeping through the wait passes and spinning through
  // it does not.
  const std::clock_t before = std::clock();
  EXPECT_TRUE(Returned(second.Finish(), {Cardinal(2)}));
  EXPECT_LT(std::clock() - before, CLOCKS_PER_SEC / 5) << "the client spins";
  EXPECT_TRUE(Returned(first.Finish(), {Cardinal(1)}));
  wex_DestroyAlarm(alarm);
}

TEST_P(Local, AClientThatIsNeverAcceptedLosesItsConnectionWithThePort) {
  Server server("local");
  wex_Port* port = UnservedLocalPort(server);
  PendingCall call(server.Export(EchoType(), "echo"), "Nothing");
  wex_Alarm* alarm = wex_CreateAlarm();
  const auto close = [](void* rock) { wex_ClosePort(static_cast<wex_Port*>(rock)); };
  wex_SetAlarm(alarm, wex_FineTime_Add(wex_FineTime_Now(), {0, 20}), close, port);
  EXPECT_EQ(call.Finish().pe, wex_PE_LostConnection);
  wex_DestroyAlarm(alarm);
  wex_DoneWithPort(port, Must());
  EXPECT_TRUE(SettlesAt(0));
}

// No call of Meet returns before all have begun, so none may be served on the thread of another's client.
TEST(ThreadedLocal, ThreadsThatConnectAtOnceAreAllServed) {
  StartProbedRuntime(Threading::kThreaded);
  constexpr uint32_t kThreads = 6;
  uint32_t met = 0;
  for (const char* pinfo : {kProbe, kConcurrentProbe}) {
    for (const auto accept : {AcceptFor<ServeConnection>, AcceptFor<ServeOnOwnThread>}) {
      {
        Server server("local" + std::to_string(met));
        accept(UnservedLocalPort(server, pinfo));
        const Ref echo = server.Export(EchoType(), "echo");
        // Runs through 6, 12, 18 and 24 for Meet, while the servers, named before the addition,
        // are local0, local6, local12 and local18.
        met += kThreads;
        std::latch start(kThreads);
        OnThreads(kThreads, [&](uint32_t caller) {
          start.arrive_and_wait();
          EXPECT_TRUE(Returned(Call(echo, "Meet", {Cardinal(met)}), {Cardinal(met)}));
          for (uint32_t i = 0; i < 50; ++i) {
            EXPECT_TRUE(Returned(Call(echo, "Note", {Cardinal(i)})));
            // The caller's number sits above the low 16 bits, so no two callers send the same
            // value: caller 2 at i = 3 asks for 131075.
            EXPECT_TRUE(Answers(echo, caller << 16 | i));
          }
        });
      }
      ASSERT_TRUE(SettlesAt(0));
    }
  }
}

TEST(ThreadedLocal, TheServerMayBeBankedUnderItsCallers) {
  StartProbedRuntime(Threading::kThreaded);
  for (int round = 0; round < 40; ++round) {
    {
      Server server("local" + std::to_string(round));
      (round % 2 ? AcceptFor<ServeConnection> : AcceptFor<ServeOnOwnThread>)(UnservedLocalPort(server));
      const Ref echo = server.Export(EchoType(), "echo");
      OnThreads(4, [&](uint32_t thread) {
        if (thread > 0) {
          // Only a call that fails, once the server is banked, ends this loop; the test would hang
          // if calls went on succeeding.
          while (Ask(echo, thread).returned()) {
          }
          return;
        }
        // The delay grows from 0 to 1950 microseconds over the rounds, so the banking meets the
        // callers at different points of connecting and calling.
        std::this_thread::sleep_for(round * 50us);
        wex_BankServer(server.get());
      });
    }
    ASSERT_TRUE(SettlesAt(0));
  }
}

// The last call is the runtime's leave to free the port, which an earlier run would still be using.
TEST(ThreadedLocal, AHandlersLastCallWaitsForTheRunThatTheCloseOvertook) {
  StartProbedRuntime(Threading::kThreaded);
  Server server("local");
  // Static, as the handler is a plain function pointer that captures nothing.
  static wex_Port* const port = UnservedLocalPort(server);
  static std::atomic<int> runs = 0;
  const auto handler = [](void* /*rock*/) {
    if (++runs > 1) return;
    wex_ClosePort(port);
    // Holds the first run open after the close, so that a last call made too early would raise
    // `runs` to 2 before the check.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(runs, 1);
  };
  wex_SetConnectionRequestHandler(port, handler, nullptr, Must());
  EXPECT_THAT(Ask(server.Export(EchoType(), "echo"), 1).error, Raised(wex_ET_comm_failure, 9));
  // The port is given up only after the second run, the handler's last.
  EXPECT_TRUE(RunUntil([] { return runs == 2; }));
  wex_DoneWithPort(port, Must());
}

}  // namespace
}  // namespace wex::test
