// Serializers, pipelines and batchers.

#include <poll.h>

#include "core/calls/peer.h"
#include "support/errors.h"
#include "support/must.h"

namespace wex::test {
namespace {

using Shaping = ProbedTest;
// Each TEST_P in this suite runs once per threading mode, so its body branches on Threaded() where
// the modes differ. The plain TESTs start a runtime in the one mode they need.
INSTANTIATE_TEST_SUITE_P(, Shaping, BothThreadings(), testing::PrintToStringParamName());

// A client's connection, whose other end the test itself reads.
struct Tapped {
  // Reads the port from listener, so listener must stay declared ahead of echo: members are
  // initialised in declaration order.
  explicit Tapped(const std::string& id)
      : echo(SurrogateAt(listener.port(), EchoType(), kProbe, nullptr, id)) {}

  void Note(uint32_t number, const CallOptions& options) {
    EXPECT_TRUE(Returned(Call(echo, "Note", {Cardinal(number)}, options)));
    // Accepting waits until a call has gone out, and happens again only after the test has closed
    // the socket. Until then, later notes are expected on the same connection.
    if (socket.fd() < 0) socket = listener.Accept();
  }
  // A zero timeout makes poll return at once, and 0 means that nothing has arrived. An end of
  // stream would count as readable too, so a closed connection is not silent.
  bool Silent() const {
    pollfd watched = {socket.fd(), POLLIN, 0};
    return poll(&watched, 1, 0) == 0;
  }
  uint32_t NextNote() const { return LastWordOf(socket.ReceiveRecord()); }

  RawSocket listener = RawSocket::Listen();
  RawSocket socket;
  Ref echo;
};

// Note 2 goes without the serializer and must take another connection: the tapped one yields 1 and
// then 3, with no 2 between them.
TEST_P(Shaping, ASerializerKeepsItsConnectionToItself) {
  {
    Tapped peer(kPeerId);
    wex_Serializer* serializer = wex_GetSerializer(peer.echo.server(), Must());
    peer.Note(1, {.serializer = serializer});
    peer.Note(2, {});
    peer.Note(3, {.serializer = serializer});
    EXPECT_EQ(peer.NextNote(), 1);
    EXPECT_EQ(peer.NextNote(), 3);

    // This call is still pending when the serializer is released, and must finish all the same.
    // While it is pending, a second call in the same turn is refused if there are no threads; with
    // threads it would wait instead, so it isn't tried.
    PendingCall outlasts_release(peer.echo, "Note", {Cardinal(4)}, {.serializer = serializer});
    if (!Threaded()) {
      EXPECT_THAT(Ask(peer.echo, 0, {.serializer = serializer}).error, Raised(wex_ET_bad_param, 66));
    }
    wex_ReleaseSerializer(serializer, Must());
    EXPECT_TRUE(Returned(outlasts_release.Finish()));
  }
  EXPECT_TRUE(SettlesAt(0));
}

TEST_P(Shaping, ASerializerWhoseRequestMayBeLostRaisesOneBarrier) {
  Tapped peer(kPeerId);
  wex_Serializer* serializer = wex_GetSerializer(peer.echo.server(), Must());
  peer.Note(1, {.serializer = serializer});
  peer.socket.Close();
  // The client has to notice the loss before the next call, or that call would not meet the
  // barrier.
  ASSERT_TRUE(RunUntil([&] { return !probe.CloseReasons().empty(); }));
  EXPECT_THAT(Call(peer.echo, "Note", {Cardinal(2)}, {.serializer = serializer}).error,
              Raised(wex_ET_barrier));
  // The barrier is raised once only. This note gets a fresh connection, which Note accepts, and 3
  // is the first record on it, so the refused 2 was not sent there.
  peer.Note(3, {.serializer = serializer});
  EXPECT_EQ(peer.NextNote(), 3);
  wex_ReleaseSerializer(serializer, Must());
}

TEST_P(Shaping, ASerializerIsRefusedWhereOrderCannotBeKept) {
  // The script never accepts or answers, so each refusal below has to come from the client's own
  // side.
  const ScriptedServer server([](const RawSocket&) {});
  const Ref concurrent = server.Echo(kConcurrentProbe, nullptr, "concurrent");
  const Ref lossy = server.Echo(kProbe, kLossy, "lossy");
  wex_Serializer* of_concurrent = wex_GetSerializer(concurrent.server(), Must());
  wex_Serializer* of_lossy = wex_GetSerializer(lossy.server(), Must());
  EXPECT_THAT(Ask(concurrent, 0, {.serializer = of_concurrent}).error, Raised(wex_ET_inv_objref, 26));
  EXPECT_THAT(Ask(lossy, 0, {.serializer = of_lossy}).error, Raised(wex_ET_bad_param, 70));
  EXPECT_THAT(Ask(lossy, 0, {.serializer = of_concurrent}).error, Raised(wex_ET_bad_param, 64));
  wex_ReleaseSerializer(of_concurrent, Must());
  wex_ReleaseSerializer(of_lossy, Must());
}

// The server accepts once, and answers only when it has as many requests as can be outstanding.
TEST(ThreadedShaping, TheCallsOfASerializerTakeTurnsUnlessTheyShareAPipeline) {
  StartProbedRuntime(Threading::kThreaded);
  constexpr uint32_t kCalls = 6;
  for (const bool pipelined : {false, true}) {
    const ScriptedServer server([&](const RawSocket& listener) {
      const RawSocket client = listener.Accept();
      std::string replies;
      // When pipelined, all six requests are read before any reply is sent, so callers that took
      // turns would hang here. Otherwise the loop is skipped, replies stays empty and AnswerAll
      // serves the requests.
      for (uint32_t i = 0; pipelined && i < kCalls; ++i) {
        const std::string request = client.ReceiveRecord();
        replies += ReplyRecord(SerialOf(request), LastWordOf(request));
      }
      client.Send(replies);
      AnswerAll(client);
    });
    {
      const Ref echo = server.Echo();
      const CallOptions options = {.serializer = wex_GetSerializer(echo.server(), Must()),
                                   .pipeline = pipelined ? wex_GetPipeline(Must()) : nullptr};
      std::vector<std::jthread> callers;
      for (uint32_t i = 0; i < kCalls; ++i)
        callers.emplace_back([&, i] { EXPECT_TRUE(Answers(echo, i, options)); });
      // Destroying the jthreads joins them, so no call still uses the serializer or pipeline when
      // they are released.
      callers.clear();
      wex_ReleaseSerializer(options.serializer, Must());
      if (pipelined) wex_ReleasePipeline(options.pipeline, Must());
      // The server has accepted only once, so this call without a serializer is answered only if
      // the connection is open to ordinary calls again.
      EXPECT_TRUE(Answers(echo, kCalls));
    }
    ASSERT_TRUE(SettlesAt(0));
  }
}

TEST_P(Shaping, BatchedRequestsLeaveOnAnyOccasionAndNotBefore) {
  const wex_FineTime never = {};
  const struct {
    const char* name;
    wex_FineTime timeout;
    bool pushable;
    // Takes the batcher by reference so that the "release" case can null it, which keeps the end
    // of the loop from releasing it twice.
    void (*occasion)(Tapped& peer, wex_Batcher*& batcher);
  } cases[] = {
      {"push", never, true, [](Tapped&, wex_Batcher*& batcher) { wex_PushBatcher(batcher, Must()); }},
      {"release", never, true,
       [](Tapped&, wex_Batcher*& batcher) { wex_ReleaseBatcher(std::exchange(batcher, nullptr), Must()); }},
      {"time-out", {0, 250}, false, [](Tapped&, wex_Batcher*&) {}},
      {"next push", never, false, [](Tapped& peer, wex_Batcher*&) { peer.Note(3, {}); }},
      {"last object gone", never, false, [](Tapped& peer, wex_Batcher*&) { peer.echo = {}; }},
      {"banking", never, false, [](Tapped& peer, wex_Batcher*&) { wex_BankServer(peer.echo.server()); }},
      {"budget", never, false, [](Tapped&, wex_Batcher*&) { wex_SetFDBudget(Threaded() ? 2 : 0); }},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    {
      Tapped peer(kPeerId);
      wex_Batcher* batcher = wex_CreateBatcher(test.timeout, test.pushable, Must());
      peer.Note(1, {.batcher = batcher});
      peer.Note(2, {.batcher = batcher});
      // Shows that both notes are being held back; without this, a batcher that sent at once would
      // pass every case.
      EXPECT_TRUE(peer.Silent());
      test.occasion(peer, batcher);
      RunUntilReadable(peer.socket.fd());
      // In the "next push" case, the unbatched note 3 must leave behind 1 and 2, not overtake
      // them.
      EXPECT_EQ(peer.NextNote(), 1);
      EXPECT_EQ(peer.NextNote(), 2);
      if (batcher) wex_ReleaseBatcher(batcher, Must());
    }
    ASSERT_TRUE(SettlesAt(0));
  }
}

TEST_P(Shaping, ABatchedRequestIsPushedWhileItsCallWaits) {
  const ScriptedServer server([](const RawSocket& listener) { AnswerAll(listener.Accept()); });
  const Ref echo = server.Echo();
  wex_Batcher* batcher = wex_CreateBatcher({0, 5}, false, Must());
  // Each call waits for its answer before the next begins, so no later request can push it out,
  // and this batcher can't be pushed by hand.
  for (uint32_t i = 0; i < 3; ++i) EXPECT_TRUE(Answers(echo, i, {.batcher = batcher}));
  wex_Error err;
  EXPECT_FALSE(wex_PushBatcher(batcher, &err));
  EXPECT_THAT(err, Raised(wex_ET_bad_param, 0));
  wex_ReleaseBatcher(batcher, Must());
}

// Without threads nothing notices the resets before the push does.
TEST(SingleThreadedShaping, APushGoesOnPastTheConnectionsThatFail) {
  StartProbedRuntime(Threading::kSingle);
  wex_Batcher* batcher = wex_CreateBatcher({}, true, Must());
  Tapped peers[] = {Tapped("a"), Tapped("b"), Tapped("c")};
  for (Tapped& peer : peers) peer.Note(1, {.batcher = batcher});
  // The first and last peers fail, so b has a failing neighbour whichever way the push goes
  // through them.
  peers[0].socket.Reset();
  peers[2].socket.Reset();
  wex_Error err;
  EXPECT_FALSE(wex_PushBatcher(batcher, &err));
  EXPECT_THAT(err, Raised(wex_ET_comm_failure));
  EXPECT_EQ(peers[1].NextNote(), 1);
  EXPECT_EQ(TheProbe().records, 1);
  wex_ReleaseBatcher(batcher, Must());
}

}  // namespace
}  // namespace wex::test
