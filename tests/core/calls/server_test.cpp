// A server's side of the call road, against clients that stall, vanish, repeat themselves or talk nonsense.

#include <sys/socket.h>

#include <cstring>
#include <functional>
#include <sstream>

#include "core/calls/peer.h"
#include "runtime/captured_output.h"
#include "runtime/trace.h"
#include "support/errors.h"
#include "support/must.h"

namespace wex::test {
namespace {

class Serving : public ProbedTest {
 protected:
  // Makes the server; its port is then the one record.
  void Listen(const Endpoint& endpoint = {kProbe}, wex_Class* type = EchoType()) {
    server.emplace(kPeerId);
    server->Listen(endpoint);
    port = TcpPortOf(server->Export(type, "echo").Handle());
  }

  // A type whose one method takes and gives a cardinal.
  static wex_Class* TypeWith(std::function<Reply(Request&)> implementation) {
    const wex_Type* cardinal = TypeOf(wex_TypeID_wex_cardinal);
    return Define(
        {"Test.One", "IDL:Test/One:1.0", {{"Run", {cardinal}, {cardinal}, std::move(implementation)}}});
  }

  static std::string Exchange(const RawSocket& socket, const std::string& message) {
    socket.Send(Record(message));
    return ToHex(socket.ReceiveRecord());
  }

  const std::string add = RecordRequest("Add", {Cardinal(2), Cardinal(3)});
  const std::string sum = ToHex(ReplyMessage(1, kDone, Word(5)));
  std::optional<Server> server;
  uint16_t port = 0;
};
INSTANTIATE_TEST_SUITE_P(, Serving, BothThreadings(), testing::PrintToStringParamName());

TEST_P(Serving, AClientThatStallsOrVanishesAtAnyByteHoldsUpNobody) {
  Listen();
  const size_t descriptors = OpenDescriptors();
  RunBeside([&] {
    const std::string record = Record(add);
    const RawSocket other = RawSocket::Connect(port);
    for (size_t cut = 0; cut < record.size(); ++cut) {
      SCOPED_TRACE(cut);
      RawSocket stalled = RawSocket::Connect(port);
      stalled.Send(record.substr(0, cut));
      EXPECT_EQ(Exchange(other, add), sum);
      stalled.Send(record.substr(cut));
      EXPECT_EQ(ToHex(stalled.ReceiveRecord()), sum);

      stalled.Send(record.substr(0, cut));
      if (cut % 2 == 0) {
        stalled.FinishSending();
        stalled.ReceiveAll();
      } else {
        stalled.Reset();
      }
    }
  });
  EXPECT_TRUE(SettlesAt(1));
  EXPECT_EQ(OpenDescriptors(), descriptors);
  server.reset();
  EXPECT_TRUE(SettlesAt(0));
}

TEST_P(Serving, ARequestThatCannotBeServedIsAnsweredOrEndsItsConnection) {
  Listen({kConcurrentProbe});
  constexpr size_t kProcedureAt = 20;
  const struct {
    const char* name;
    std::string request;
    AcceptStatus status;
  } cases[] = {
      {"no such method", std::string(add).replace(kProcedureAt, 4, Word(9999)), kNoProcedure},
      {"an argument missing", add.substr(0, add.size() - 4), kGarbage},
      {"a header cut short", add.substr(0, kProcedureAt + 4), kGarbage},
      {"no such object", std::string(add).replace(add.find("echo"), 4, "ohce"), kGarbage},
  };
  RunBeside([&] {
    const RawSocket client = RawSocket::Connect(port);
    for (const auto& test : cases) {
      EXPECT_EQ(Exchange(client, test.request), ToHex(ReplyMessage(1, test.status))) << test.name;
    }
    client.Send(ReplyRecord(1, 0));
    EXPECT_EQ(Exchange(client, add), sum);
    client.Send(Record("ab"));
    EXPECT_EQ(client.ReceiveAll(), "");
  });
  EXPECT_TRUE(SettlesAt(1));
}

// Where the request after a broken header begins is unknown, so the connection ends once the client is told.
TEST_P(Serving, ARequestWhoseHeaderIsBrokenIsAnsweredAndEndsItsConnection) {
  Listen();
  probe.broken_headers = 1;
  RunBeside([&] {
    const RawSocket client = RawSocket::Connect(port);
    client.Send(Record(add) + Record(add));
    EXPECT_EQ(ToHex(client.ReceiveRecord()), ToHex(ReplyMessage(0, kGarbage)));
    EXPECT_EQ(client.ReceiveAll(), "");
  });
  EXPECT_TRUE(SettlesAt(1));
}

TEST_P(Serving, ARepeatedRequestIsAnsweredFromTheLastFiveReplies) {
  std::atomic<uint32_t> runs = 0;
  wex_Class* type = TypeWith([&](Request&) { return Reply{{Cardinal(++runs)}}; });
  const std::string run = RecordRequest("Run", {Cardinal(0)}, type);
  Listen({kProbe, {kLossy, "sunrpcrm", "tcp_127.0.0.1_0"}}, type);
  RunBeside([&] {
    const RawSocket client = RawSocket::Connect(port);
    const auto ask = [&](const RawSocket& socket, uint32_t serial) {
      socket.Send(Record(WithSerial(run, serial)));
      return LastWordOf(socket.ReceiveRecord());
    };
    for (uint32_t serial = 1; serial <= 6; ++serial) EXPECT_EQ(ask(client, serial), serial);
    for (uint32_t serial = 2; serial <= 6; ++serial) EXPECT_EQ(ask(client, serial), serial);
    EXPECT_EQ(ask(client, 1), 7);
    EXPECT_EQ(ask(RawSocket::Connect(port), 6), 8);
  });
}

TEST_P(Serving, AServerBankedByItsOwnMethodIsFreedWithAllItHad) {
  wex_Class* type = TypeWith([](Request& request) {
    wex_BankServer(request.target.server());
    return Reply{request.arguments};
  });
  const std::string run = RecordRequest("Run", {Cardinal(0)}, type);
  for (const char* pinfo : {kProbe, kConcurrentProbe}) {
    Listen({pinfo}, type);
    RunBeside([&] { EXPECT_EQ(Exchange(RawSocket::Connect(port), run), ""); });
    EXPECT_TRUE(SettlesAt(0));
    server.reset();
  }
}

// A server that no language keeps closes its idle connections when its last object goes, but not the one
// that is still to carry the reply.
TEST_P(Serving, AMethodThatEndsTheLastObjectOfItsServerIsAnswered) {
  wex_Class* type = TypeWith([](Request& request) {
    wex_Server* server = request.target.server();
    wex_Object* object = request.target.Enter();
    wex_SetLSS(server, nullptr, ServerLanguage(), Must());
    wex_SetLSO(object, nullptr, nullptr, ServerLanguage());
    wex_ExitServer(server, wex_ClassOfObject(object));
    request.target = {};
    return Reply{request.arguments};
  });
  const std::string run = RecordRequest("Run", {Cardinal(7)}, type);
  Listen({kProbe}, type);
  RunBeside(
      [&] { EXPECT_EQ(Exchange(RawSocket::Connect(port), run), ToHex(ReplyMessage(1, kDone, Word(7)))); });

  // The port keeps the server; the runtime takes it back before it banks it.
  wex_EnterServer(server->get(), wex_rootClass);
  EXPECT_EQ(wex_NumObjsInServer(server->get()), 0u);
  wex_SetLSS(server->get(), &*server, ServerLanguage(), Must());
  wex_ExitServer(server->get(), wex_rootClass);
}

TEST_P(Serving, EachRequestHasTheConnectionsIdentityWhateverTheLastDidToItsPassport) {
  wex_Class* type = TypeWith([](Request& request) {
    wex_Passport* passport = wex_CallerPassportOfCall(request.call);
    const wex_Identity* identity = wex_FindIdentity(passport, &wex_ConnectionIdentity_s);
    const bool genuine = identity && std::strstr(static_cast<char*>(identity->data), "127.0.0.1") &&
                         !wex_FindIdentity(passport, &wex_NoIdentity_s);
    static wex_Identity extra = {&wex_NoIdentity_s};
    static wex_Identity forged = {&wex_ConnectionIdentity_s, false, const_cast<char*>("forged")};
    if (request.arguments[0].number == 1) wex_AddIdentity(passport, &extra, Must());
    if (request.arguments[0].number == 2) wex_ReplaceIdentity(passport, &forged, Must());
    return Reply{{Cardinal(genuine)}};
  });
  const std::string run = RecordRequest("Run", {Cardinal(0)}, type);
  Listen({kProbe}, type);
  RunBeside([&] {
    const RawSocket client = RawSocket::Connect(port);
    for (const uint32_t mischief : {0, 0, 1, 0, 2, 0, 0}) {
      client.Send(Record(run.substr(0, run.size() - 4) + Word(mischief)));
      EXPECT_EQ(LastWordOf(client.ReceiveRecord()), 1);
    }
  });
}

TEST_P(Serving, AMethodCanPushTheRepliesThatWereBatchedBeforeIt) {
  wex_Batcher* batcher = wex_CreateBatcher({}, true, Must());
  std::promise<void> first_arrived;
  wex_Class* type = TypeWith([&](Request& request) {
    if (request.arguments[0].number == 0) return Reply{request.arguments, 0, batcher};
    wex_PushBatcher(batcher, Must());
    first_arrived.get_future().wait();
    return Reply{request.arguments};
  });
  const std::string batched = RecordRequest("Run", {Cardinal(0)}, type);
  const std::string pushing = RecordRequest("Run", {Cardinal(1)}, type);
  Listen({kProbe}, type);
  RunBeside([&] {
    const RawSocket client = RawSocket::Connect(port);
    client.Send(Record(batched) + Record(WithSerial(pushing, 2)));
    EXPECT_EQ(SerialOf(client.ReceiveRecord()), 1);
    first_arrived.set_value();
    EXPECT_EQ(SerialOf(client.ReceiveRecord()), 2);
  });
  wex_ReleaseBatcher(batcher, Must());
  EXPECT_TRUE(SettlesAt(1));
}

TEST(ThreadedServing, RequestsOnOneConnectionOverlapWhereTheProtocolAllows) {
  StartProbedRuntime(Threading::kThreaded);
  constexpr uint32_t kCalls = 5;
  const std::string meet = RecordRequest("Meet", {Cardinal(kCalls)});
  Server server(kPeerId);
  server.Listen({kConcurrentProbe});
  RawSocket client = RawSocket::Connect(TcpPortOf(server.Export(EchoType(), "echo").Handle()));
  std::vector<uint32_t> serials;
  for (uint32_t serial = 1; serial <= kCalls; ++serial) client.Send(Record(WithSerial(meet, serial)));
  while (serials.size() < kCalls) serials.push_back(SerialOf(client.ReceiveRecord()));
  EXPECT_THAT(serials, testing::UnorderedElementsAre(1, 2, 3, 4, 5));
  client.Close();
  EXPECT_TRUE(SettlesAt(1));
}

// The socket refuses the push a few times, and the main loop runs meanwhile with the next request waiting.
TEST(SingleThreadedServing, ARequestThatArrivesDuringAStalledPushIsServedAfterIt) {
  StartProbedRuntime(Threading::kSingle);
  wex_Batcher* batcher = wex_CreateBatcher({}, true, Must());
  const wex_Type* cardinal = TypeOf(wex_TypeID_wex_cardinal);
  int served = 0;
  const auto batch = [&](Request& request) {
    return Reply{request.arguments, 0, served++ ? nullptr : batcher};
  };
  wex_Class* type = Define({"Test.One", "IDL:Test/One:1.0", {{"Run", {cardinal}, {cardinal}, batch}}});
  const std::string run = RecordRequest("Run", {Cardinal(7)}, type);
  Server server(kPeerId);
  server.Listen({kProbe});
  const RawSocket client = RawSocket::Connect(TcpPortOf(server.Export(type, "echo").Handle()));
  client.Send(Record(run));
  ASSERT_TRUE(RunUntil([&] { return served == 1; }));

  client.Send(Record(WithSerial(run, 2)));
  wex_SetRecvSendProcs(nullptr, [](int socket, const void* bytes, size_t length, int flags) -> ssize_t {
    static int refusals = 5;
    errno = EAGAIN;
    return refusals-- > 0 ? -1 : send(socket, bytes, length, flags | MSG_NOSIGNAL);
  });
  wex_ReleaseBatcher(batcher, Must());
  EXPECT_EQ(SerialOf(client.ReceiveRecord()), 1);
  RunUntilReadable(client.fd());
  EXPECT_EQ(SerialOf(client.ReceiveRecord()), 2);
}

// The runtime's handler is set while nothing holds the connection: not by a method while its call has it, and
// not while the runtime holds wex_cmu, a breach of the locking rule.
TEST(SingleThreadedServing, AHandlerIsSetOnlyWhenNothingHoldsTheConnection) {
  StartProbedRuntime(Threading::kSingle);
  wex_Connection* connection = nullptr;
  int heard = 0;
  const auto count = [](void* rock) { ++*static_cast<int*>(rock); };
  std::vector<wex_Error> during;
  const auto meddle = [&](Request& request) {
    connection = request.call->ca_connection;
    for (const bool setting : {true, false}) {
      wex_Error err;
      wex_SetConnectionInputHandler(connection, setting ? +count : nullptr, &heard, &err);
      during.push_back(err);
    }
    return Reply{request.arguments};
  };
  const wex_Type* cardinal = TypeOf(wex_TypeID_wex_cardinal);
  wex_Class* type = Define({"Test.One", "IDL:Test/One:1.0", {{"Run", {cardinal}, {cardinal}, meddle}}});
  const std::string run = RecordRequest("Run", {Cardinal(7)}, type);
  Server server(kPeerId);
  server.Listen({kProbe});
  const RawSocket client = RawSocket::Connect(TcpPortOf(server.Export(type, "echo").Handle()));
  for (uint32_t serial = 1; serial <= 2; ++serial) {
    client.Send(Record(WithSerial(run, serial)));
    RunUntilReadable(client.fd());
    EXPECT_EQ(SerialOf(client.ReceiveRecord()), serial);
  }
  ASSERT_EQ(during.size(), 4U);
  for (const wex_Error& err : during) EXPECT_THAT(err, Raised(wex_ET_bad_locks));
  EXPECT_EQ(heard, 0);

  wex_AcquireMutex(wex_cmu);
  EXPECT_DEATH(wex_SetConnectionInputHandler(connection, count, &heard, Must()), "unhandled error bad_locks");
  EXPECT_DEATH(wex_SetConnectionInputHandler(connection, nullptr, nullptr, Must()),
               "unhandled error bad_locks");
  wex_ReleaseMutex(wex_cmu);
}

// Ends a process that should have died before it got here, with another message.
[[noreturn]] void WentOn() {
  std::fputs("went on\n", stderr);
  std::_Exit(1);
}

// A stub that reads its arguments, or begins its reply, with its server still entered breaks the locking
// rule, which is fatal as it ever was, there and then.
TEST(SingleThreadedServing, AStubThatKeepsItsServerEnteredCannotGoOn) {
  StartProbedRuntime(Threading::kSingle);
  const std::pair<const char*, wex_MethodStubProc> stubs[] = {
      {"reads",
       [](wex_Call* call) {
         wex_Object* target = nullptr;
         wex_InputObjectID(call, &target, /*discriminant=*/true, call->ca_intro_type, Must());
         wex_RequestRead(call, Must());
         WentOn();
       }},
      {"answers",
       [](wex_Call* call) {
         wex_Object* target = nullptr;
         wex_InputObjectID(call, &target, /*discriminant=*/true, call->ca_intro_type, Must());
         wex_ExitServer(wex_ServerOfObject(target), call->ca_intro_type);
         wex_RequestRead(call, Must());
         wex_EnterServer(wex_ServerOfObject(target), call->ca_intro_type);
         wex_BeginReply(call, /*exceptions_possible=*/false, 0, Must());
         WentOn();
       }},
  };
  for (const auto& [name, stub] : stubs) {
    SCOPED_TRACE(name);
    wex_Class* type = Define({std::string("Test.") + name,
                              std::string("IDL:Test/") + name + ":1.0",
                              {{.name = "Run", .stub = stub}}});
    const std::string run = Record(RecordRequest("Run", {}, type));
    Server server(kPeerId);
    server.Listen({kProbe});
    const RawSocket client = RawSocket::Connect(TcpPortOf(server.Export(type, "echo").Handle()));
    EXPECT_DEATH(
        {
          client.Send(run);
          RunUntilReadable(client.fd());
        },
        "unhandled error bad_locks");
  }
}

// Serves two Add requests from a raw client, the second after `trace` has set what to trace, and returns what
// that one printed; `client` learns the raw client's descriptor.
std::string TracesOfASecondRequest(const std::function<void()>& trace, int* client = nullptr) {
  const std::string add = RecordRequest("Add", {Cardinal(2), Cardinal(3)});
  Server server(kPeerId);
  server.Listen({kProbe});
  const RawSocket peer = RawSocket::Connect(TcpPortOf(server.Export(EchoType(), "echo").Handle()));
  if (client) *client = peer.fd();
  const auto serve = [&](uint32_t serial) {
    peer.Send(Record(WithSerial(add, serial)));
    RunUntilReadable(peer.fd());
    EXPECT_EQ(SerialOf(peer.ReceiveRecord()), serial);
  };
  serve(1);
  CapturedOutput output;
  trace();
  serve(2);
  wex_SetDebugLevel(0);
  return output.Take();
}

// While the locks are traced, a request takes and gives back the server's mutexes as it ever did, at each
// step of its road.
TEST(SingleThreadedServing, ATracedRequestTakesTheLocksItEverTook) {
  StartProbedRuntime(Threading::kSingle);
  const std::string traces = TracesOfASecondRequest([] { wex_SetDebugLevelViaString("LOCK"); });
  const std::string entry = "+c+s-s-c";
  EXPECT_EQ(LockSteps(traces, kPeerId),
            entry + entry + entry + entry + "+o=o-o" + entry + entry + entry + entry + entry);
}

// A handler that stays set while a request is served by other means runs again, from the loop, for the
// request that the call left buffered, which no wait for the descriptor would find.
TEST(SingleThreadedServing, AHandlerLeftSetRunsForARequestThatACallLeftBuffered) {
  StartProbedRuntime(Threading::kSingle);
  const std::string add = RecordRequest("Add", {Cardinal(2), Cardinal(3)});
  Server server(kPeerId);
  const char* const tinfo[] = {"sunrpcrm", "tcp_127.0.0.1_0", nullptr};
  wex_Port* port = wex_CreatePort(server.get(), kProbe, tinfo, nullptr, Must());
  const RawSocket client = RawSocket::Connect(TcpPortOf(server.Export(EchoType(), "echo").Handle()));
  wex_Boolean closed = false;
  wex_Connection* connection = wex_HandleNewConnection(port, &closed, Must());
  ASSERT_TRUE(connection);
  int runs = 0;
  const auto count = [](void* rock) { ++*static_cast<int*>(rock); };
  wex_SetConnectionInputHandler(connection, count, &runs, Must());
  client.Send(Record(add) + Record(WithSerial(add, 2)));
  ASSERT_TRUE(wex_BlockingWaitForInputOnConnection(connection, nullptr));

  wex_Call call = JunkCall();
  wex_Boolean initialised = false;
  wex_Class* type = nullptr;
  wex_Method* method = nullptr;
  uint32_t serial = 0;
  ASSERT_EQ(wex_ReceiveRequest(&call, &initialised, connection, &type, &method, &serial, Must()),
            wex_receive_request);
  wex_FinishCall(&call, Must());  // unserved, so answered as garbage
  EXPECT_EQ(SerialOf(client.ReceiveRecord()), 1U);
  EXPECT_EQ(runs, 0);
  int turns = 0;
  ASSERT_TRUE(RunUntil([&] { return runs > 0 || ++turns > 20; }));
  EXPECT_EQ(runs, 1);

  wex_SetConnectionInputHandler(connection, nullptr, nullptr, Must());
  wex_ClosePort(port);
  wex_DoneWithPort(port, Must());
  wex_DoneServingConnection(connection, Must());
}

// While the main loop is traced, its trace shows the connection's registration go as the request is taken
// up and come back as the next is awaited.
TEST(SingleThreadedServing, ATracedLoopShowsTheHandlerGoAndComeBackForEachRequest) {
  StartProbedRuntime(Threading::kSingle);
  int client = -1;
  const std::string traces =
      TracesOfASecondRequest([] { wex_SetDebugLevel(kTraceMainLoop | kTraceCall); }, &client);
  // The request, and each registration and removal of a descriptor other than the one the test waits on.
  const std::string waited = std::to_string(client);
  std::string steps;
  std::istringstream lines(traces);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("wex_ReceiveRequest")) steps += 'r';
    const bool registered = line.starts_with("wex_RegisterInputSource (");
    if (!registered && !line.starts_with("wex_UnregisterInputSource (")) continue;
    const size_t number = line.find('(') + 1;
    if (line.substr(number, line.find_first_of(",)", number) - number) == waited) continue;
    steps += registered ? '+' : '-';
  }
  EXPECT_EQ(steps, "-r-+");
}

}  // namespace
}  // namespace wex::test
