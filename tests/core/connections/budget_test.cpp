// The descriptor budget, on both sides of a connection.

#include <ctime>

#include "core/calls/peer.h"
#include "support/errors.h"
#include "support/must.h"

namespace wex::test {
namespace {

class Budget : public ProbedTest {
 protected:
  // Leaves room for so many descriptors besides those with which threads are woken.
  static void Allow(uint32_t descriptors) {
    const uint32_t budget = descriptors + (Threaded() ? 2 : 0);
    ASSERT_EQ(wex_SetFDBudget(budget), budget);
  }
};
INSTANTIATE_TEST_SUITE_P(, Budget, BothThreadings(), testing::PrintToStringParamName());

TEST_P(Budget, AHundredIdleClientsAreEachServedWithinSixteenDescriptors) {
  const std::string add = Record(RecordRequest("Add", {Cardinal(2), Cardinal(3)}));
  Server server(kPeerId);
  server.Listen({kProbe});
  const uint16_t port = TcpPortOf(server.Export(EchoType(), "echo").Handle());
  ASSERT_EQ(wex_GetFDBudget(), 16);
  const size_t descriptors = OpenDescriptors();
  RunBeside([&] {
    std::vector<RawSocket> clients;
    const auto served = [&](const RawSocket& client) {
      return client.Send(add) && LastWordOf(client.ReceiveRecord()) == 5;
    };
    for (int i = 0; i < 100; ++i) {
      clients.push_back(RawSocket::Connect(port));
      ASSERT_TRUE(served(clients.back())) << i;
      ASSERT_TRUE(served(clients.front())) << "never the longest idle, but closed for " << i;
      ASSERT_LT(OpenDescriptors(), descriptors + clients.size() + 16);
    }
    EXPECT_EQ(clients[1].ReceiveAll(), "");
  });
  EXPECT_THAT(probe.CloseReasons(), testing::Contains(wex_close_resources));
  EXPECT_TRUE(SettlesAt(1));
}

TEST_P(Budget, AClientThatFindsAllConnectionsBusyIsServedWhenOneFallsIdle) {
  const std::string add = Record(RecordRequest("Add", {Cardinal(2), Cardinal(3)}));
  Server server(kPeerId);
  server.Listen({kProbe});
  const uint16_t port = TcpPortOf(server.Export(EchoType(), "echo").Handle());
  Allow(2);
  RunBeside([&] {
    const RawSocket slow = RawSocket::Connect(port);
    slow.Send(add.substr(0, 10));
    while (probe.calls == 0) std::this_thread::yield();
    const RawSocket waiting = RawSocket::Connect(port);
    waiting.Send(add);

    const std::clock_t before = std::clock();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LT(std::clock() - before, CLOCKS_PER_SEC / 10) << "the server spins";

    slow.Send(add.substr(10));
    EXPECT_EQ(LastWordOf(slow.ReceiveRecord()), 5);
    EXPECT_EQ(LastWordOf(waiting.ReceiveRecord()), 5);
  });
}

TEST_P(Budget, ANewOutgoingConnectionDisplacesTheLongestIdleButNoBusyOne) {
  Allow(2);
  const auto answer = [](const RawSocket& listener) { AnswerAll(listener.Accept()); };
  const ScriptedServer a(answer), b(answer), c(answer);
  const Ref echoes[] = {a.Echo(kProbe, nullptr, "a"), b.Echo(kProbe, nullptr, "b"),
                        c.Echo(kProbe, nullptr, "c")};
  // Each server accepts once, so a second connection to "a" would never be answered.
  for (const int which : {0, 1, 0, 2, 0}) EXPECT_TRUE(Answers(echoes[which], which));
  EXPECT_TRUE(SettlesAt(2));

  PendingCall first(echoes[0], "Nothing");
  PendingCall second(echoes[2], "Nothing");
  EXPECT_THAT(Ask(echoes[1], 1).error, Raised(wex_ET_no_resources, 3));
  if (!Threaded()) {
    EXPECT_EQ(wex_SetFDBudget(0), 2);
  }
  EXPECT_EQ(wex_SetFDBudget(1000), 256);
}

// The longest idle is the one whose last call ended first: whether another connection fell idle while it was
// in use, or it was the last to fall idle when its call began.
TEST_P(Budget, TheLongestIdleIsTheOneWhoseLastCallEndedFirst) {
  Allow(2);
  const auto answer = [](const RawSocket& listener) { AnswerAll(listener.Accept()); };
  const ScriptedServer a(answer), b(answer), c(answer), d(answer);
  const Ref echoes[] = {a.Echo(kProbe, nullptr, "a"), b.Echo(kProbe, nullptr, "b"),
                        c.Echo(kProbe, nullptr, "c"), d.Echo(kProbe, nullptr, "d")};
  // Each server accepts once, so a call that finds its connection closed is never answered.
  for (const int which : {0, 1}) EXPECT_TRUE(Answers(echoes[which], which));
  {
    PendingCall last_to_end(echoes[1], "Add", {Cardinal(0), Cardinal(1)});
    EXPECT_TRUE(Answers(echoes[0], 0));
    EXPECT_TRUE(Returned(last_to_end.Finish(), {Cardinal(1)}));
  }
  for (const int which : {2, 1}) EXPECT_TRUE(Answers(echoes[which], which));  // "c" in place of "a"
  {
    PendingCall last_to_end(echoes[1], "Add", {Cardinal(0), Cardinal(1)});
    EXPECT_TRUE(Returned(last_to_end.Finish(), {Cardinal(1)}));
  }
  for (const int which : {3, 1}) EXPECT_TRUE(Answers(echoes[which], which));  // "d" in place of "c"
  EXPECT_TRUE(SettlesAt(2));
}

// Either side's connection fails as it is set up, after its transport was made.
TEST_P(Budget, AConnectionThatCannotBeSetUpGivesBackItsTransport) {
  const std::string add = Record(RecordRequest("Add", {Cardinal(2), Cardinal(3)}));
  Allow(2);
  const ScriptedServer peer([](const RawSocket& listener) {
    EXPECT_EQ(listener.Accept().ReceiveAll(), "");
    AnswerAll(listener.Accept());
  });
  const Ref remote = peer.Echo(kProbe, nullptr, "remote");
  probe.refusals = 1;
  EXPECT_THAT(Ask(remote, 1).error, Raised(wex_ET_bad_param, 6));
  EXPECT_TRUE(Answers(remote, 2));

  Server server(kPeerId);
  server.Listen({kProbe});
  const uint16_t port = TcpPortOf(server.Export(EchoType(), "echo").Handle());
  probe.refusals = 1;
  RunBeside([&] {
    EXPECT_EQ(RawSocket::Connect(port).ReceiveAll(), "");
    const RawSocket client = RawSocket::Connect(port);
    ASSERT_TRUE(client.Send(add));
    EXPECT_EQ(LastWordOf(client.ReceiveRecord()), 5);
  });
}

TEST_P(Budget, APortNeedsRoomToo) {
  Allow(1);
  Server server(kPeerId);
  wex_Port* first = server.Listen({kProbe});
  const char* const tinfo[] = {"sunrpcrm", "tcp_127.0.0.1_0", nullptr};
  wex_Error err;
  EXPECT_EQ(wex_CreatePort(server.get(), kProbe, tinfo, nullptr, &err), nullptr);
  EXPECT_THAT(err, Raised(wex_ET_no_resources, 3));
  wex_ClosePort(first);
  ASSERT_TRUE(SettlesAt(0));
  server.Listen({kProbe});
}

}  // namespace
}  // namespace wex::test
