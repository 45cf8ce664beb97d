// A client's calls against servers that answer late, out of order, wrongly or not at all.

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <latch>
#include <semaphore>
#include <sstream>

#include "core/calls/peer.h"
#include "core/connections/connection_record.h"
#include "runtime/captured_output.h"
#include "runtime/trace.h"
#include "support/errors.h"
#include "support/must.h"
#include "support/samples.h"

namespace wex::test {
namespace {

using testing::Contains;
using testing::Each;
using testing::ElementsAre;

using Client = ProbedTest;
// Each TEST_P of this suite runs once for every value of BothThreadings, so its script must hold
// whether or not a watcher thread reads the connection.
INSTANTIATE_TEST_SUITE_P(, Client, BothThreadings(), testing::PrintToStringParamName());

// One way for a server to answer, and what the client must make of it. `answer` gets the serial
// number of the request in hand. Where `error` is not success, `pe` is wex_PE_Not: the failure is
// then told by the error and not by a protocol outcome. `connection_survives` says on which
// connection the script expects the call that follows.
struct Case {
  const char* name;
  void (*answer)(RawSocket& client, uint32_t serial);
  wex_ProtocolException pe;
  wex_Completion completion;
  wex_ErrorType error;
  bool connection_survives;
};

// In the strays' case, n + 7 belongs to no call, and the second reply to n comes when its call
// already has one. Both must be dropped without harm to the connection. A plain close and half a
// reply differ as well: the first is a lost connection, the second a comm_failure, since reading
// had begun.
const Case kCases[] = {
    {"a reply", [](RawSocket& c, uint32_t n) { c.Send(ReplyRecord(n, 0)); }, wex_PE_Success,
     wex_completed_yes, wex_ET_success, true},
    {"a reply in single bytes", [](RawSocket& c, uint32_t n) { c.SendByteByByte(ReplyRecord(n, 0)); },
     wex_PE_Success, wex_completed_yes, wex_ET_success, true},
    {"strays before and after",
     [](RawSocket& c, uint32_t n) { c.Send(ReplyRecord(n + 7, 0) + ReplyRecord(n, 0) + ReplyRecord(n, 0)); },
     wex_PE_Success, wex_completed_yes, wex_ET_success, true},
    {"a refusal", [](RawSocket& c, uint32_t n) { c.Send(Record(ReplyMessage(n, kGarbage))); },
     wex_PE_GarbageArguments, wex_completed_no, wex_ET_success, true},
    {"an exception that the method lacks", [](RawSocket& c, uint32_t n) { c.Send(ReplyRecord(n, 3)); },
     wex_PE_Unknown, wex_completed_maybe, wex_ET_success, true},
    {"a close", [](RawSocket& c, uint32_t) { c.Close(); }, wex_PE_LostConnection, wex_completed_maybe,
     wex_ET_success, false},
    {"a reset", [](RawSocket& c, uint32_t) { c.Reset(); }, wex_PE_LostConnection, wex_completed_maybe,
     wex_ET_success, false},
    {"a message too short for a header", [](RawSocket& c, uint32_t) { c.Send(Record("ab")); }, wex_PE_Not,
     wex_completed_maybe, wex_ET_marshal, false},
    {"half a reply",
     [](RawSocket& c, uint32_t n) {
       // Cut off after 18 bytes and then closed, so that the client is left with a reply that it
       // can begin but not complete.
       c.Send(ReplyRecord(n, 0).substr(0, 18));
       c.Close();
     },
     wex_PE_Not, wex_completed_maybe, wex_ET_comm_failure, false},
};

TEST_P(Client, EveryOutcomeLeavesTheNextCallAWayAndNothingBehind) {
  const size_t descriptors = OpenDescriptors();
  for (const char* pinfo : {kProbe, kConcurrentProbe}) {
    for (const Case& test : kCases) {
      SCOPED_TRACE(std::string(pinfo) + ": " + test.name);
      const ScriptedServer server([&](const RawSocket& listener) {
        RawSocket client = listener.Accept();
        test.answer(client, SerialOf(client.ReceiveRecord()));
        // The script holds the client to the expected connection. If a surviving one were
        // replaced, nobody would accept the new one; if a broken one were used again, the server
        // would be waiting in Accept instead of answering.
        AnswerAll(test.connection_survives ? std::move(client) : listener.Accept());
      });
      {
        // The reference ends with this block and takes its connection along, which is what the
        // check for 0 after the block relies on in the cases where the connection survives.
        const Ref echo = server.Echo(pinfo);
        const Outcome outcome = Call(echo, "Raise", {Integer(0)});
        EXPECT_EQ(outcome.pe, test.pe) << outcome;
        EXPECT_EQ(outcome.completion, test.completion);
        EXPECT_THAT(outcome.error, Raised(test.error));
        EXPECT_TRUE(Answers(echo, 5));
      }
      ASSERT_TRUE(SettlesAt(0));
    }
  }
  // Compared after both protocols and all the cases, so that a descriptor left behind by any of
  // them shows.
  EXPECT_EQ(OpenDescriptors(), descriptors);
}

TEST_P(Client, ACallGivenUpAtAnyStageLeavesItsConnectionUsable) {
  const ScriptedServer server([](const RawSocket& listener) { AnswerAll(listener.Accept()); });
  const Ref echo = server.Echo(kConcurrentProbe);
  // Stage 0 gives the call up before its reply is asked for, stage 1 after the reply has been
  // taken but with its value unread, and stage 2 after the value has been read but without the
  // call being completed. What is left of the reply must not be taken for the start of the next
  // one.
  for (const int stage : {0, 1, 2}) {
    {
      PendingCall abandoned(echo, "Add", {Cardinal(0), Cardinal(9)});
      uint32_t exception = 0;
      wex_Connection* opened = nullptr;
      if (stage > 0) wex_GetReply(abandoned.get(), &exception, &opened, Must());
      if (stage > 1) wex_InputCardinal(abandoned.get(), &exception, Must());
    }
    EXPECT_TRUE(Answers(echo, stage));
  }
  // Three abandoned calls and three answered ones have all used the one connection.
  EXPECT_EQ(probe.records, 1);
}

TEST_P(Client, AnIdleConnectionThatTheServerClosesIsReplacedUnnoticed) {
  const ScriptedServer server([](const RawSocket& listener) {
    {
      const RawSocket first = listener.Accept();
      // The reply to the call is followed by one for serial 99, which nobody asked for, and then
      // the end of the block closes the socket. The client thus meets a stray and an end of file
      // while it has no call under way.
      first.Send(ReplyRecord(SerialOf(first.ReceiveRecord()), 1) + ReplyRecord(99, 0));
    }
    AnswerAll(listener.Accept());
  });
  const Ref echo = server.Echo();
  EXPECT_TRUE(Answers(echo, 1));
  // Waits until the client has dropped the closed connection. Without this the second call might
  // still find it, and would test how a call copes with a close instead of how an idle connection
  // is replaced.
  ASSERT_TRUE(SettlesAt(0));
  EXPECT_THAT(probe.CloseReasons(), Contains(wex_close_eof));
  EXPECT_TRUE(Answers(echo, 2));
}

TEST_P(Client, SerialNumbersStartAgainAtOneAfterTwentyFourBits) {
  const ScriptedServer server([](const RawSocket& listener) { AnswerAll(listener.Accept()); });
  const Ref echo = server.Echo();
  EXPECT_TRUE(Answers(echo, 1));
  wex_Server* entered = wex_ServerOfObject(echo.Enter());
  // Puts the counter at the largest number that 24 bits hold, 16777215. The call before it is
  // needed because it opens the connection whose counter this is, and the server is entered while
  // the connection is touched.
  entered->connections.first()->next_serial = 0xFFFFFF;
  wex_ExitServer(entered, echo.type());
  // The numbers go from 0xFFFFFF to 1 and not to 0, and the replies must still find their calls on
  // both sides of the turn.
  for (const uint32_t serial : {0xFFFFFF, 1, 2}) {
    PendingCall call(echo, "Add", {Cardinal(0), Cardinal(serial)});
    EXPECT_EQ(call.get()->ca_SN, serial);
    EXPECT_TRUE(Returned(call.Finish(), {Cardinal(serial)}));
  }
}

TEST_P(Client, CallsThatCannotStartSayWhy) {
  // Accepts nobody: the calls below are to fail before they need an answer.
  const ScriptedServer server([](const RawSocket&) {});
  const Ref lossy = server.Echo(kProbe, kLossy, "lossy");
  EXPECT_THAT(Call(lossy, "Note", {Cardinal(1)}).error, Raised(wex_ET_bad_param, 2));
  EXPECT_THAT(Ask(server.Echo("sunrpc", kLossy), 1).error, Raised(wex_ET_bad_param, 5));

  const Ref banked = server.Echo(kProbe, nullptr, "banked");
  wex_BankServer(banked.server());
  EXPECT_THAT(Ask(banked, 1).error, Raised(wex_ET_inv_objref, 18));

  // The scripted server is a temporary that ends with this statement, so the reference names a
  // port where nobody listens any more. The failure must not be kept as news about the object,
  // which the next check but one shows.
  const Ref unreachable = ScriptedServer([](const RawSocket&) {}).Echo(kProbe, nullptr, "gone");
  EXPECT_THAT(Ask(unreachable, 1).error, Raised(wex_ET_inv_objref, 17));
  EXPECT_EQ(wex_ConsiderSBH(unreachable.Handle().c_str(), Must()), wex_consider_no_news);

  Server local("without a local port");
  EXPECT_THAT(Ask(local.Export(EchoType(), "echo"), 1).error, Raised(wex_ET_bad_param, 5));
}

TEST_P(Client, ARelocationHoldsForOneCallOrForAll) {
  std::vector<uint32_t> serials;
  {
    const ScriptedServer old_home([](const RawSocket& listener) { AnswerAll(listener.Accept()); });
    const ScriptedServer new_home([&](const RawSocket& listener) {
      // Two visits are expected: one for the call that is relocated alone, and one for the
      // connection that is relocated for good. The results are 1000 whatever the argument, which
      // tells this server's answers from those of the old home, which give the argument back.
      for (int visit = 0; visit < 2; ++visit) {
        const RawSocket client = listener.Accept();
        for (std::string request; !(request = client.ReceiveRecord()).empty();) {
          serials.push_back(SerialOf(request));
          client.Send(ReplyRecord(serials.back(), 1000));
        }
      }
    });
    const Ref echo = old_home.Echo();
    EXPECT_TRUE(Answers(echo, 1));
    probe.new_port = new_home.port();
    probe.new_pinfo = kConcurrentProbe;

    probe.relocations = 1;
    EXPECT_TRUE(Returned(Ask(echo, 2), {Cardinal(1000)}));
    // The connection made for the one relocated call has gone, and the one to the old home is
    // left. The next call therefore gets its own argument, 3, back from there.
    ASSERT_TRUE(SettlesAt(1));
    EXPECT_THAT(probe.CloseReasons(), Contains(wex_close_doomed));
    EXPECT_TRUE(Answers(echo, 3));

    probe.relocations = 1;
    probe.scope = wex_relocate_conn;
    EXPECT_TRUE(Returned(Ask(echo, 4), {Cardinal(1000)}));
    ASSERT_TRUE(SettlesAt(1));
    // No relocation is pending here, so a result of 1000 shows that the whole connection has
    // moved.
    EXPECT_TRUE(Returned(Ask(echo, 5), {Cardinal(1000)}));
  }
  // Read after the block, when the servers that fill the list have ended. The first 1 is the call
  // relocated alone; the second 1 and the 2 are the two calls on the relocated connection, whose
  // numbers start afresh.
  EXPECT_THAT(serials, ElementsAre(1, 1, 2));
  EXPECT_TRUE(SettlesAt(0));
}

TEST_P(Client, ARelocationThatLeadsNowhereFailsTheCallOnly) {
  const ScriptedServer server([](const RawSocket& listener) { AnswerAll(listener.Accept()); });
  const Ref echo = server.Echo();
  const struct {
    int relocations;
    const char* pinfo;
    uint16_t port;
    int minor;
  } cases[] = {{5, kProbe, server.port(), 25}, {1, "unheard", server.port(), 5}, {1, kProbe, FreePort(), 17}};
  for (const auto& test : cases) {
    probe.relocations = test.relocations;
    probe.new_pinfo = test.pinfo;
    probe.new_port = test.port;
    const Outcome outcome = Ask(echo, 1);
    EXPECT_THAT(outcome.error, Raised(wex_ET_inv_objref, test.minor));
    EXPECT_EQ(outcome.completion, wex_completed_no);
    // All the relocations were used up, so the call after this one goes straight to the server and
    // shows that the old connection still works.
    EXPECT_EQ(probe.relocations, 0);
    EXPECT_TRUE(Answers(echo, 2));
    EXPECT_TRUE(SettlesAt(1));
  }
}

TEST_P(Client, OnlyARequestThatNeverRanIsSentAgainAndNotForEver) {
  probe.peer_reason = wex_close_resources;
  const struct {
    uint32_t executed_through;
    int closes;
    wex_ProtocolException pe;
    wex_Completion completion;
  } cases[] = {{1, 1, wex_PE_LostConnection, wex_completed_yes},
               {0, 4, wex_PE_Success, wex_completed_yes},
               {0, 5, wex_PE_LostConnection, wex_completed_no}};
  for (const auto& test : cases) {
    probe.executed_through = test.executed_through;
    const ScriptedServer server([&](const RawSocket& listener) {
      // The accepted socket is a temporary, so the connection closes as soon as the request has
      // been read.
      for (int i = 0; i < test.closes; ++i) listener.Accept().ReceiveRecord();
      if (test.pe == wex_PE_Success) AnswerAll(listener.Accept());
    });
    const Outcome outcome = Ask(server.Echo(), 1);
    EXPECT_EQ(outcome.pe, test.pe) << outcome;
    EXPECT_EQ(outcome.completion, test.completion);
    ASSERT_TRUE(SettlesAt(0));
  }
  EXPECT_EQ(probe.CloseReasons().front(), wex_close_resources);
}

TEST_P(Client, AnUnreliableRequestIsRepeatedUntilAnsweredOrGivenUp) {
  std::vector<std::string> unanswered;
  {
    const ScriptedServer server([&](const RawSocket& listener) {
      const RawSocket client = listener.Accept();
      const std::string first = client.ReceiveRecord();
      // The first copy of the request is left unanswered. A reply goes out only if the second copy
      // has the same bytes, serial number included, so the first call can succeed only by
      // repeating itself exactly.
      if (client.ReceiveRecord() == first) client.Send(ReplyRecord(SerialOf(first), 1));
      for (std::string request; !(request = client.ReceiveRecord()).empty();) {
        // Copies of the first request may still arrive late, and must not be counted among those
        // of the second.
        if (request != first) unanswered.push_back(request);
      }
    });
    const Ref echo = server.Echo(kProbe, kLossy);
    EXPECT_TRUE(Answers(echo, 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a watcher now has the wait
    EXPECT_EQ(Ask(echo, 2).pe, wex_PE_RequestTimeout);
  }
  // At least one repetition, and an end to them: from 2 to 11 copies in all. This must be an
  // ASSERT, since the next line reads the first element.
  ASSERT_THAT(unanswered.size(), testing::AllOf(testing::Ge(2), testing::Le(11)));
  EXPECT_THAT(unanswered, Each(unanswered[0]));
}

TEST(ThreadedClient, RepliesOutOfOrderReachTheirCallsThoughTheStreamThenEnds) {
  StartProbedRuntime(Threading::kThreaded);
  constexpr uint32_t kCalls = 8;
  std::counting_semaphore<> received(0);
  const ScriptedServer server([&](const RawSocket& listener) {
    const RawSocket client = listener.Accept();
    std::string replies;
    for (uint32_t i = 0; i < kCalls; ++i) {
      const std::string request = client.ReceiveRecord();
      // Puts each reply in front of the earlier ones, so the last request is answered first:
      // callers 0 to 7 find their replies in the order 7 to 0. LastWordOf gives the argument back,
      // so a reply that reached the wrong caller would show in its value.
      replies.insert(0, ReplyRecord(SerialOf(request), LastWordOf(request)));
      received.release();
    }
    // All the replies go out in one piece and the socket then closes, so the client meets the end
    // of the stream while callers may still have replies to collect.
    client.Send(replies);
  });
  const Ref echo = server.Echo(kConcurrentProbe);
  std::vector<std::jthread> callers;
  for (uint32_t i = 0; i < kCalls; ++i) {
    callers.emplace_back([&, i] { EXPECT_TRUE(Answers(echo, i)); });
    // Lets the next caller start only when this one's request has arrived and its sending is over,
    // which fixes the order of the requests.
    received.acquire();
    AwaitNoIo(echo.server());
  }
  // Joins the callers, so that their checks are done before the connections are counted.
  callers.clear();
  EXPECT_TRUE(SettlesAt(0));
}

TEST(ThreadedClient, BankingTheServerEndsAWaitingCall) {
  StartProbedRuntime(Threading::kThreaded);
  std::latch received(1);
  const ScriptedServer server([&](const RawSocket& listener) {
    const RawSocket client = listener.Accept();
    client.ReceiveRecord();
    received.count_down();
    // Holds the connection open without answering, until the client ends it. The lost connection
    // that the caller sees can then come only from the banking.
    client.ReceiveAll();
  });
  const Ref echo = server.Echo();
  const std::jthread banker([&] {
    received.wait();
    // The request has arrived, but the caller may still be busy with the connection. Banking is
    // held back until it is not, so that it meets a call that waits.
    AwaitNoIo(echo.server());
    wex_BankServer(echo.server());
  });
  EXPECT_EQ(Ask(echo, 1).pe, wex_PE_LostConnection);
  EXPECT_TRUE(SettlesAt(0));
}

TEST(ThreadedClient, TheLastObjectTakesItsConnectionAlongThoughTheWatcherIsReading) {
  StartProbedRuntime(Threading::kThreaded);
  const RawSocket listener = RawSocket::Listen();
  Ref echo = SurrogateAt(listener.port(), EchoType(), kProbe, nullptr, kPeerId);
  // Returns although the listener has not accepted anybody yet: this method has no reply to wait
  // for. Its call leaves the connection open, with the watcher on it.
  ASSERT_TRUE(Returned(Call(echo, "Note", {Cardinal(1)})));
  const RawSocket client = listener.Accept();
  const std::string stray = ReplyRecord(7, 0);
  // Ten bytes leave the watcher in the middle of a message. The last reference is dropped in that
  // state, and the rest of the message then lets the watcher finish reading and notice that it is
  // no longer wanted.
  client.Send(stray.substr(0, 10));
  ASSERT_TRUE(RunUntil([] { return TheProbe().calls == 1; }));
  echo = {};
  client.Send(stray.substr(10));
  EXPECT_TRUE(SettlesAt(0));
}

TEST(ThreadedClient, ACallNoticesACloseThatTheWatcherHasNotSeenYet) {
  StartProbedRuntime(Threading::kThreaded);
  std::latch closed(1);
  const ScriptedServer server([&](const RawSocket& listener) {
    listener.Accept().Close();
    closed.count_down();
    AnswerAll(listener.Accept());
  });
  const Ref echo = server.Echo();
  wex_Call call;
  wex_Connection* unwatched = nullptr;
  // Starts a call by hand to get a connection that has not been given to a watcher. With one on
  // it, the watcher might see the close first, and the call below would have nothing to notice.
  wex_StartCall(&call, echo.server(), EchoType(), wex_MethodNOfClass(EchoType(), 0), ClientLanguage(),
                nullptr, &unwatched, Must());
  wex_FinishCall(&call, Must());
  closed.wait();
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(Answers(echo, 1));
  // The old connection gets its watcher only now, which lets it end; the one that served the call
  // is what remains.
  Watch(unwatched);
  EXPECT_TRUE(SettlesAt(1));
  wex_BankServer(echo.server());
}

// Calls in quick succession keep the watcher resting, ever longer; once they stop, it still sees the close.
TEST(ThreadedClient, TheWatcherSeesACloseThatFollowsALongRunOfCalls) {
  StartProbedRuntime(Threading::kThreaded);
  constexpr uint32_t kCalls = 300;
  const ScriptedServer server([&](const RawSocket& listener) {
    const RawSocket client = listener.Accept();
    for (uint32_t i = 0; i < kCalls; ++i) {
      const std::string request = client.ReceiveRecord();
      client.Send(ReplyRecord(SerialOf(request), LastWordOf(request)));
    }
  });
  const Ref echo = server.Echo();
  for (uint32_t i = 0; i < kCalls; ++i) ASSERT_TRUE(Answers(echo, i));
  EXPECT_TRUE(SettlesAt(0));
  // The reference is still alive, so the connection went because the server's end of file was
  // seen, and not because its last object had gone.
  EXPECT_THAT(TheProbe().CloseReasons(), Contains(wex_close_eof));
}

TEST(ThreadedClient, TheKernelsConnectionsReachTheRuntimeOneAtATime) {
  wex_InitializeOSThreading(Must());
  wex_NewConnectionGetterForked(Must());
  wex_Connection connections[3] = {};
  std::atomic<int> passed = 0;
  const std::jthread kernel([&] {
    for (wex_Connection& connection : connections)
      passed += _wex_PassNewOutgoingConnection(&connection, Must());
  });
  // The first connection is passed on before anybody has asked for one.
  ASSERT_TRUE(RunUntil([&] { return passed > 0; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The kernel's thread is now held in its second pass until the first connection is fetched. The
  // loop below then fetches all three in order, which also lets that thread end and be joined.
  EXPECT_EQ(passed, 1);
  for (wex_Connection& connection : connections) EXPECT_EQ(wex_OtherNewConnection(Must()), &connection);
}

// More callers than descriptors, and pauses long enough for the watchers to take the wait (a watcher rests
// up to 32 ms at a time while calls keep coming, so it takes the wait at most two such rests after the last).
TEST(ThreadedClient, ManyThreadsShareFewConnections) {
  Child first = EchoProcess(Threading::kThreaded, {"csunrpc"}, "first");
  Child second = EchoProcess(Threading::kThreaded, {"sunrpc"}, "second");
  StartRuntime(Threading::kThreaded);
  const Ref echoes[] = {Ref::Of(first.Greeting(), EchoType()), Ref::Of(second.Greeting(), EchoType())};
  wex_SetFDBudget(6);
  std::vector<std::jthread> callers;
  for (uint32_t caller = 0; caller < 6; ++caller) {
    callers.emplace_back([&, caller] {
      for (uint32_t i = 0; i < 300; ++i) {
        // A caller keeps to one server for seven calls and then changes to the other, and odd
        // callers start with the other one. The argument holds the caller above the low 16 bits
        // and the turn in them, so caller 2 in turn 5 asks for 131077, and an answer meant for
        // another call cannot pass for its own.
        const Outcome outcome = Ask(echoes[(caller + i / 7) % 2], caller << 16 | i);
        // With so few descriptors a call may find none free. That is a permitted outcome here,
        // whereas a wrong answer or any other failure is not.
        if (outcome.error.type == wex_ET_no_resources) continue;
        ASSERT_TRUE(Returned(outcome, {Cardinal(caller << 16 | i)}));
        if (i % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(70));
      }
    });
  }
}

// Runs a procedure from the main loop, the next time that something waits.
class Meanwhile {
 public:
  explicit Meanwhile(std::function<void()> procedure) : procedure_(std::move(procedure)) {
    wex_DoSoon(&closure_, Must());
  }

 private:
  std::function<void()> procedure_;
  // Holds the address of this object, which must therefore stay where it is, and alive, until the
  // main loop has run the procedure.
  wex_Closure closure_ = {nullptr, [](void* self) { static_cast<Meanwhile*>(self)->procedure_(); }, this};
};

TEST(SingleThreadedClient, ANestedCallReadsTheOuterCallsReplyForIt) {
  StartProbedRuntime(Threading::kSingle);
  const ScriptedServer server([](const RawSocket& listener) {
    const RawSocket client = listener.Accept();
    const std::string outer = client.ReceiveRecord();
    const std::string inner = client.ReceiveRecord();
    // Answers the outer call first. The nested call is the one reading by then, so it comes upon a
    // reply that is not its own, and has to leave it for the outer call before it reads on to its
    // own.
    client.Send(ReplyRecord(SerialOf(outer), 1) + ReplyRecord(SerialOf(inner), 2));
    AnswerAll(client);
  });
  const Ref echo = server.Echo(kConcurrentProbe);
  const Meanwhile nested([&] { EXPECT_TRUE(Answers(echo, 2)); });
  EXPECT_TRUE(Answers(echo, 1));
  EXPECT_TRUE(Answers(echo, 3));
}

TEST(SingleThreadedClient, AnInterruptedCallsReplyDoesNotReachTheNext) {
  StartProbedRuntime(Threading::kSingle);
  const ScriptedServer server([](const RawSocket& listener) {
    const RawSocket client = listener.Accept();
    const std::string first = client.ReceiveRecord();
    // Neither reply is sent before the second request has come, so the first call is interrupted
    // with no reply at hand. Its late reply then precedes the second call's, which must pass over
    // it and return 2, not 1.
    const std::string second = client.ReceiveRecord();
    client.Send(ReplyRecord(SerialOf(first), 1) + ReplyRecord(SerialOf(second), 2));
  });
  const Ref echo = server.Echo();
  PendingCall call(echo, "Add", {Cardinal(0), Cardinal(1)});
  const Meanwhile interruption([&] { wex_InterruptCall(call.get(), Must()); });
  EXPECT_THAT(call.Finish().error, Raised(wex_ET_interrupted));
  EXPECT_TRUE(Answers(echo, 2));
}

// A call interrupted while it waits fails with interrupted even where its reply has come: that is not read as
// the call's.
TEST(SingleThreadedClient, AnInterruptedCallFailsThoughItsReplyHasCome) {
  StartProbedRuntime(Threading::kSingle);
  std::binary_semaphore answered(0);
  const ScriptedServer server([&](const RawSocket& listener) {
    const RawSocket client = listener.Accept();
    client.Send(ReplyRecord(SerialOf(client.ReceiveRecord()), 1));
    answered.release();
    AnswerAll(client);
  });
  PendingCall call(server.Echo(), "Add", {Cardinal(0), Cardinal(1)});
  // The reply has been sent before the call is asked for it, so the interruption and the reply
  // compete for the same wait.
  answered.acquire();
  const Meanwhile interruption([&] { wex_InterruptCall(call.get(), Must()); });
  uint32_t exception = 0;
  wex_Connection* opened = nullptr;
  wex_Error err = {};
  EXPECT_EQ(wex_GetReply(call.get(), &exception, &opened, &err), wex_PE_Not);
  EXPECT_THAT(err, Raised(wex_ET_interrupted));
  wex_FreeErrp(&err);
}

// A call whose wait the main loop refuses, its table being full, fails with the wait's error, and reads no
// further although its reply comes.
TEST(SingleThreadedClient, ACallWhoseWaitTheLoopRefusesFails) {
  StartProbedRuntime(Threading::kSingle);
  const ScriptedServer server([](const RawSocket& listener) {
    AnswerAll(listener.Accept());
    AnswerAll(listener.Accept());  // since the failure leaves the first connection's place in doubt
  });
  const Ref echo = server.Echo();
  // The writing end stays open until the test is done: if it were closed, the reading end would
  // report an end of file, which counts as input, and `never` would be called.
  int quiet[2];
  ASSERT_EQ(pipe(quiet), 0);
  const auto never = [](int, void*) { ADD_FAILURE() << "a source that never has input was served"; };
  for (int i = 0; i < 256; ++i) ASSERT_TRUE(wex_RegisterInputSource(quiet[0], never, nullptr));
  EXPECT_THAT(Ask(echo, 1).error, Raised(wex_ET_internal, 3));
  // The one descriptor was registered 256 times, and is taken out as often to make room for the
  // next call's wait.
  for (int i = 0; i < 256; ++i) wex_UnregisterInputSource(quiet[0]);
  EXPECT_TRUE(Answers(echo, 2));
  close(quiet[0]);
  close(quiet[1]);
}

// A program's signal callback may interrupt the call whose wait the signal cut short, in whichever turn of
// the wait: the call then ends at once, and does not wait for a reply.
TEST(SingleThreadedClient, ASignalsCallbackInterruptsTheWaitingCall) {
  StartProbedRuntime(Threading::kSingle);
  struct sigaction action = {};
  // Does nothing, but has to exist: without a handler the signal would end the process. With no
  // flags set, a wait that it cuts short is not restarted by the system.
  action.sa_handler = [](int) {};
  sigaction(SIGUSR1, &action, nullptr);
  const pthread_t caller = pthread_self();
  std::atomic<bool> heard = false;
  std::binary_semaphore finished(0);
  std::atomic<bool> answered_late = false;
  const ScriptedServer server([&](const RawSocket& listener) {
    const RawSocket client = listener.Accept();
    client.Send(ReplyRecord(SerialOf(client.ReceiveRecord()), 1));
    const std::string request = client.ReceiveRecord();
    // Until one signal has cut a wait short: one may come before the wait begins.
    while (!heard) {
      pthread_kill(caller, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The usual way out is that the call ends by itself. If it is still waiting after five
    // seconds, the reply is sent after all, so that the test fails by answered_late and does not
    // hang.
    if (!finished.try_acquire_for(std::chrono::seconds(5))) {
      answered_late = true;
      client.Send(ReplyRecord(SerialOf(request), 1));
    }
    AnswerAll(client);
  });
  const Ref echo = server.Echo();
  EXPECT_TRUE(Answers(echo, 1));  // which leaves the connection registered with the loop
  {
    PendingCall call(echo, "Add", {Cardinal(0), Cardinal(1)});
    struct Interruption {
      wex_Call* call;
      std::atomic<bool>* heard;
    } interruption = {call.get(), &heard};
    const auto interrupt = [](void* rock) {
      auto& [interrupted, heard] = *static_cast<Interruption*>(rock);
      // Several signals may arrive before the sender sees the flag. The exchange lets the first
      // callback alone interrupt the call.
      if (!heard->exchange(true)) wex_InterruptCall(interrupted, Must());
    };
    wex_SetSignalCallbackHandler(interrupt, &interruption, nullptr, nullptr, Must());
    const Outcome outcome = call.Finish();
    finished.release();
    // Taken out before the block ends, since the handler was given the address of a local
    // variable.
    wex_SetSignalCallbackHandler(nullptr, nullptr, nullptr, nullptr, Must());
    EXPECT_THAT(outcome.error, Raised(wex_ET_interrupted));
    EXPECT_FALSE(answered_late);
  }
  EXPECT_TRUE(Answers(echo, 2));
}

// The locks' trace of a call is the same however its steps are taken: one that ends with nothing left to do
// still gives its server up while its protocol ends it.
TEST(SingleThreadedClient, ATracedCallEntersItsServerAsEver) {
  StartProbedRuntime(Threading::kSingle);
  const ScriptedServer server([](const RawSocket& listener) { AnswerAll(listener.Accept()); });
  const Ref echo = server.Echo();
  // Opens the connection beforehand, so that the trace holds the steps of a call on an existing
  // one.
  EXPECT_TRUE(Answers(echo, 1));
  PendingCall call(echo, "Add", {Cardinal(0), Cardinal(1)});
  CapturedOutput output;
  // Tracing begins after the request has been made and stops before the result is checked, so the
  // locks counted are those of finishing the call.
  wex_SetDebugLevel(kTraceLock);
  const Outcome outcome = call.Finish();
  wex_SetDebugLevel(0);
  EXPECT_TRUE(Returned(outcome, {Cardinal(1)}));
  // Each entry and exit, as wex_cmu and the server's mutex taken and given back.
  std::string steps;
  std::istringstream lines(output.Take());
  for (std::string line; std::getline(lines, line);) {
    const bool taken = line.starts_with("_wex_AcquireMutex:");
    if (!taken && !line.starts_with("_wex_ReleaseMutex:")) continue;
    steps += taken ? '+' : '-';
    steps += line.ends_with("(global  cmu)") ? 'c' : 's';
  }
  // One entry and exit: wex_cmu is taken, then the server's mutex, and they are given back in the
  // reverse order. Finishing the call must do this four times, 16 steps in all, with nothing in
  // between.
  const std::string entry = "+c+s-s-c";
  EXPECT_EQ(steps, entry + entry + entry + entry);
}

// Asking for a reply while the program holds wex_cmu breaks the locking rule, which is fatal at once: the
// call does not wait first for a reply, which here would never come.
TEST(SingleThreadedClient, AskingForAReplyWhileHoldingAMutexIsFatalAtOnce) {
  StartProbedRuntime(Threading::kSingle);
  const RawSocket listener = RawSocket::Listen();  // which accepts nobody, and so answers nothing
  PendingCall call(SurrogateAt(listener.port(), EchoType(), kProbe, nullptr, kPeerId), "Add",
                   {Cardinal(0), Cardinal(1)});
  uint32_t exception = 0;
  wex_Connection* opened = nullptr;
  wex_AcquireMutex(wex_cmu);
  // The call runs in a child process, which dies of it. The mutex is still held in this one, and
  // so is released afterwards.
  EXPECT_DEATH(wex_GetReply(call.get(), &exception, &opened, Must()), "unhandled error bad_locks");
  wex_ReleaseMutex(wex_cmu);
}

// Each value's entry point, records' included, answers an interrupted call with interrupted.
TEST(SingleThreadedClient, AnInterruptedCallsValuesFailWithInterrupted) {
  StartProbedRuntime(Threading::kSingle);
  const ScriptedServer server([](const RawSocket& listener) { listener.Accept().ReceiveRecord(); });
  PendingCall call(server.Echo(), "Add", {Cardinal(0), Cardinal(1)});
  // Interrupted before a reply is asked for, so that the steps below meet a call that is already
  // marked, whichever direction they move data in.
  wex_InterruptCall(call.get(), Must());
  const wex_Type* point = SampleType("Point");
  int32_t integer = 0;
  const std::pair<const char*, std::function<void(wex_Call*, wex_Error*)>> steps[] = {
      {"OutputRecord", [&](wex_Call* c, wex_Error* err) { wex_OutputRecord(c, point, err); }},
      {"InputRecord", [&](wex_Call* c, wex_Error* err) { wex_InputRecord(c, point, err); }},
      {"EndRecord", [](wex_Call* c, wex_Error* err) { wex_EndRecord(c, err); }},
      {"OutputInteger", [](wex_Call* c, wex_Error* err) { wex_OutputInteger(c, 1, err); }},
      {"InputInteger", [&](wex_Call* c, wex_Error* err) { wex_InputInteger(c, &integer, err); }},
  };
  for (const auto& [name, step] : steps) {
    // A fresh error for each step, so that one left by an earlier step cannot pass for this one's.
    wex_Error err = {};
    step(call.get(), &err);
    EXPECT_THAT(err, Raised(wex_ET_interrupted)) << name;
    wex_FreeErrp(&err);
  }
  EXPECT_THAT(call.Finish().error, Raised(wex_ET_interrupted));
}

}  // namespace
}  // namespace wex::test
