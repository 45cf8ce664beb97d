// Ports and incoming connections as a runtime sees them, above all as they close.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

#include "core/calls/peer.h"
#include "support/child.h"
#include "support/errors.h"
#include "support/must.h"

namespace wex::test {
namespace {

// Each entry is one layer and a null pointer ends the list. The last part of the TCP layer is a
// port number, and 0 lets the system choose one, so NewPort() has to read the real number back.
constexpr const char* kTcp[] = {"sunrpcrm", "tcp_127.0.0.1_0", nullptr};

// A port that nothing serves but the test.
template <Threading kThreading>
class Unserved : public testing::Test {
 protected:
  // The runtime has to be up before a server can be made, so the server is an optional that is
  // filled here. Tests also reset or replace it midway to close whatever it owns.
  Unserved() {
    StartProbedRuntime(kThreading);
    server.emplace(kPeerId);
  }

  // The number the system chose is found by exporting an object and parsing its handle. Each call
  // overwrites tcp_port, and Accept() dials tcp_port whatever port it is given, so accept on a
  // port before making the next one.
  wex_Port* NewPort() {
    wex_Port* port = wex_CreatePort(server->get(), kProbe, kTcp, nullptr, Must());
    tcp_port = TcpPortOf(server->Export(EchoType(), "echo").Handle());
    return port;
  }

  // The client connects first, so that a connection is already queued when the runtime is asked
  // for it. `closed` starts out true so that the check proves the call cleared it. The socket is
  // kept in `clients` because destroying it would hang up.
  wex_Connection* Accept(wex_Port* port) {
    clients.push_back(RawSocket::Connect(tcp_port));
    wex_Boolean closed = true;
    wex_Connection* connection = wex_HandleNewConnection(port, &closed, Must());
    EXPECT_FALSE(closed);
    return connection;
  }

  // Here `closed` starts out false, the reverse of Accept(), so a true result means that the call
  // set it and gave no connection.
  static bool ReportsClosed(wex_Port* port) {
    wex_Boolean closed = false;
    return !wex_HandleNewConnection(port, &closed, Must()) && closed;
  }

  // The argument must point to an int that lives as long as the handler is set.
  static void Count(void* count) { ++*static_cast<int*>(count); }

  std::optional<Server> server;
  uint16_t tcp_port = 0;
  std::vector<RawSocket> clients;
};

using LoopPort = Unserved<Threading::kSingle>;
using ThreadedPort = Unserved<Threading::kThreaded>;

TEST_F(LoopPort, CreationRefusesWhatCannotWork) {
  const char* const bare_tcp[] = {"tcp_127.0.0.1_0", nullptr};
  const char* const unheard[] = {"unheard", nullptr};
  // Holds a listening socket for the whole test, so that the address built from its number is in
  // use when the last case tries it.
  const RawSocket occupant = RawSocket::Listen();
  const std::string address = "tcp_127.0.0.1_" + std::to_string(occupant.port());
  const char* const taken[] = {"sunrpcrm", address.c_str(), nullptr};
  const struct {
    const char* pinfo;
    wex_TransportInfo tinfo;
    wex_ErrorType type;
    int minor;
  } cases[] = {{nullptr, kTcp, wex_ET_bad_param, 6},    {kProbe, nullptr, wex_ET_bad_param, 5},
               {"unheard", kTcp, wex_ET_inv_objref, 4}, {kProbe, unheard, wex_ET_inv_objref, 7},
               {kProbe, bare_tcp, wex_ET_bad_param, 5}, {kProbe, taken, wex_ET_comm_failure, 1}};
  for (const auto& test : cases) {
    wex_Error err;
    EXPECT_EQ(wex_CreatePort(server->get(), test.pinfo, test.tinfo, nullptr, &err), nullptr);
    EXPECT_THAT(err, Raised(test.type, test.minor));
  }
  // A refused creation must leave no record behind, however far it had come.
  EXPECT_EQ(TheProbe().records, 0);
  EXPECT_EQ(wex_SetFDBudget(0), 0);
}

TEST_F(LoopPort, AHandlerHearsOfTheCloseOnceUnlessTheRuntimeIsDone) {
  for (const bool done_first : {false, true}) {
    int port_calls = 0;
    int connection_calls = 0;
    wex_Port* port = NewPort();
    wex_Connection* connection = Accept(port);
    wex_SetConnectionRequestHandler(port, Count, &port_calls, Must());
    wex_SetConnectionInputHandler(connection, Count, &connection_calls, Must());
    // Destroying the old server is what closes the port and the connection. The new name differs
    // in each round, and the next round makes its port on this server.
    server.emplace("another" + std::to_string(done_first));
    // Closing must not call the handlers from within the destructor; they are due when the loop
    // runs.
    EXPECT_EQ(port_calls + connection_calls, 0);
    if (!done_first) {
      ASSERT_TRUE(RunUntil([&] { return port_calls > 0 && connection_calls > 0; }));
      EXPECT_TRUE(ReportsClosed(port));
      // A handler that is set after the close still hears of it, so the counts end at 2, one for
      // each time a handler was set. In the other round the runtime is done before the loop runs,
      // and they stay at 0.
      wex_SetConnectionRequestHandler(port, Count, &port_calls, Must());
      wex_SetConnectionInputHandler(connection, Count, &connection_calls, Must());
    }
    wex_DoneWithPort(port, Must());
    wex_DoneServingConnection(connection, Must());
    ASSERT_TRUE(SettlesAt(0));
    EXPECT_EQ(port_calls, done_first ? 0 : 2);
    EXPECT_EQ(connection_calls, done_first ? 0 : 2);
  }
}

// A handler that has been taken away hears of nothing, and the next one hears of what came meanwhile.
TEST_F(LoopPort, InputWithoutAHandlerIsLeftForTheNext) {
  int taken_away_calls = 0;
  int calls = 0;
  wex_Port* port = NewPort();
  wex_Connection* connection = Accept(port);
  wex_SetConnectionInputHandler(connection, Count, &taken_away_calls, Must());
  wex_SetConnectionInputHandler(connection, nullptr, nullptr, Must());
  ASSERT_TRUE(clients[0].Send("x"));
  int turns = 0;
  // Gives the loop eleven turns in which a call to the removed handler would show.
  ASSERT_TRUE(RunUntil([&] { return ++turns > 10; }));
  // Nothing more is sent from here on, so a call can only be due to the byte that came while no
  // handler was set.
  wex_SetConnectionInputHandler(connection, Count, &calls, Must());
  ASSERT_TRUE(RunUntil([&] { return calls > 0; }));
  EXPECT_EQ(taken_away_calls, 0);
  wex_SetConnectionInputHandler(connection, nullptr, nullptr, Must());
  wex_ClosePort(port);
  wex_DoneWithPort(port, Must());
  wex_DoneServingConnection(connection, Must());
  EXPECT_TRUE(SettlesAt(0));
}

TEST_F(LoopPort, AConnectionOutlivesItsPortButNotItsServer) {
  wex_Port* port = NewPort();
  ServeConnection(Accept(port));
  wex_ClosePort(port);
  wex_DoneWithPort(port, Must());
  // One port and one connection were made, and both still count: the open connection keeps the
  // record of its port.
  EXPECT_EQ(TheProbe().records, 2);
  server.reset();
  // An empty result means that the stream ended without a byte, so the server's end hung up on the
  // client.
  EXPECT_EQ(clients[0].ReceiveAll(), "");
  EXPECT_TRUE(SettlesAt(0));
}

// Each round closes at another moment of the thread's way into its wait. The bystander shares the means by
// which waits are ended.
TEST_F(ThreadedPort, ClosingEndsTheWaitOfItsThreadAndOfNoOther) {
  wex_Port* other_port = NewPort();
  wex_Connection* bystander = Accept(other_port);
  ServeConnection(bystander);
  for (int round = 0; round < 100; ++round) {
    wex_Port* port = NewPort();
    std::jthread waiter([&] {
      // The wait may also return while the port is open, so the thread asks whether it is closed
      // and otherwise waits again.
      do {
        wex_WaitForPortConnectionRequest(port, Must());
      } while (!ReportsClosed(port));
    });
    // The delay grows from 0 to 495 microseconds over the rounds.
    std::this_thread::sleep_for(std::chrono::microseconds(round * 5));
    wex_ClosePort(port);
    // Hangs if the close failed to wake the thread. The port may be given up only after this,
    // since the thread uses it until it ends.
    waiter.join();
    EXPECT_TRUE(wex_WaitForPortConnectionRequest(port, Must()));
    wex_DoneWithPort(port, Must());
  }
  // The two are the other port and its bystander, so the hundred closed ports are gone and the
  // bystander's wait was not ended with theirs. Hanging up its client then leaves the port alone.
  EXPECT_TRUE(SettlesAt(2));
  clients.clear();
  EXPECT_TRUE(SettlesAt(1));
  wex_DoneWithPort(other_port, Must());
}

TEST_F(ThreadedPort, BankingEndsEveryWaitAtOnce) {
  wex_Port* port = NewPort();
  for (int i = 0; i < 10; ++i) ServeConnection(Accept(port));
  // The port is handed over only after Accept() has taken the ten clients itself.
  ServePort(port);
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  server.reset();
  for (const RawSocket& client : clients) EXPECT_EQ(client.ReceiveAll(), "");
  EXPECT_TRUE(SettlesAt(0));
}

TEST_F(ThreadedPort, AWaitForInputEndsAtItsLimitAndFailsOnceClosed) {
  wex_Port* port = NewPort();
  wex_Connection* connection = Accept(port);
  const wex_FineTime limit = wex_FineTime_Add(wex_FineTime_Now(), {0, 20});
  // The limit is a point in time, not a duration, and reaching it counts as success. Only a closed
  // connection makes the wait return false, as it does below without any limit.
  EXPECT_TRUE(wex_BlockingWaitForInputOnConnection(connection, &limit));
  EXPECT_GE(wex_FineTime_Cmp(wex_FineTime_Now(), limit), 0);

  wex_Error err;
  // This connection was accepted, so the procedure for outgoing ones must refuse it.
  EXPECT_FALSE(wex_OutgoingConnectionThreadProc(connection, &err));
  EXPECT_THAT(err, Raised(wex_ET_bad_param, 0));

  server.reset();
  EXPECT_FALSE(wex_BlockingWaitForInputOnConnection(connection, nullptr));
  wex_DoneWithPort(port, Must());
  wex_DoneServingConnection(connection, Must());
  EXPECT_EQ(TheProbe().records, 0);
}

// The system has no descriptor to accept with, while the client waits in the listener's queue: the port
// leaves the listener alone rather than find it ready again at once, and accepts the client soon after a
// descriptor comes free.
class Shortage : public testing::TestWithParam<Threading> {};
INSTANTIATE_TEST_SUITE_P(, Shortage, BothThreadings(), testing::PrintToStringParamName());

// Adds user and system time over all threads, since a port that spins spends much of its time in
// system calls. For example, 1 s and 250 us give 1000250.
int64_t ProcessorMicroseconds() {
  rusage usage = {};
  getrusage(RUSAGE_SELF, &usage);
  const auto microseconds = [](const timeval& time) { return time.tv_sec * int64_t{1000000} + time.tv_usec; };
  return microseconds(usage.ru_utime) + microseconds(usage.ru_stime);
}

// Takes every descriptor that the process may still open.
std::vector<int> TakeEveryDescriptor() {
  // A low limit fills the table quickly. The soft limit may not exceed the hard one, hence the
  // minimum.
  constexpr rlim_t kLimit = 64;
  rlimit limit = {};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = std::min(kLimit, limit.rlim_max);
  Require(setrlimit(RLIMIT_NOFILE, &limit) == 0, "setrlimit");
  std::vector<int> taken;
  for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);
  // Any other error would mean that something besides this process's own limit stopped the loop.
  Require(errno == EMFILE, "filling the descriptor table");
  return taken;
}

TEST_P(Shortage, APortWithoutADescriptorToAcceptWithRestsUntilOneIsFree) {
  const Threading threading = GetParam();
  // The limit applies to a whole process, so the shortage is confined to a child and the test
  // keeps its own descriptors.
  Child process([threading](Parent& parent) {
    StartRuntime(threading);
    Server own("server");
    own.Listen({"http_1_0p", {"tcp_127.0.0.1_0"}});
    const std::string handle = own.Export(EchoType(), "echo").Handle();
    // The listener must exist before the table is full, and the table must be full before the
    // parent learns the handle, or the client could be accepted too early.
    std::vector<int> taken = TakeEveryDescriptor();
    parent.Say(handle);
    // Each line is answered with the processor time used so far, "free" gives one descriptor back
    // first, and an empty line ends the child.
    for (std::string line; !(line = parent.Hear()).empty();) {
      if (line == "free") {
        close(taken.back());
        taken.pop_back();
      }
      parent.Say(std::to_string(ProcessorMicroseconds()));
    }
    // The sanitizers' checks of memory at exit need descriptors of their own.
    for (const int fd : taken) close(fd);
  });
  // Connecting succeeds although the server cannot accept, because the system completes the
  // connection in the listener's queue. The request waits there with it.
  const RawSocket client = RawSocket::Connect(TcpPortOf(process.Greeting()));
  ASSERT_TRUE(client.Send("Nothing echo HTTP/1.0\r\nWEX_ServerID: server\r\nContent-Length: 0\r\n\r\n"));
  const auto used = [&](const std::string& line) {
    process.Say(line);
    return std::stoll(process.Hear());
  };

  const int64_t before = used("usage");
  std::this_thread::sleep_for(std::chrono::seconds(1));
  // A quarter of a second of processor time in one second of waiting; a thread that polled without
  // rest would come near 1000000.
  EXPECT_LT(used("usage") - before, 250000) << "the port spins";
  used("free");
  EXPECT_EQ(client.ReceiveThrough("\r\n\r\n"), "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n");
}

}  // namespace
}  // namespace wex::test
