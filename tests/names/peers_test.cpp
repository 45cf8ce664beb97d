// Contexts served elsewhere, and peers that are slow or mean harm.
#include <gmock/gmock.h>

#include <algorithm>

#include "names/program.h"

namespace wex::test {
namespace {

// 64 << 10 is 65,536 kilobytes, or 64 MiB.
constexpr size_t kMemoryBoundKilobytes = 64 << 10;

class Peers : public testing::Test {
 protected:
  // A sanitizer's own memory says nothing about the program's.
  void ExpectBoundedMemory() {
    if (SANITIZED) return;
    // The peak does not fall when memory is given back, so one check at the end of a test covers
    // all that came before it.
    EXPECT_LT(server.PeakKilobytes(), kMemoryBoundKilobytes);
  }

  RunningNameServer server;
  Client client{server.root()};
};

TEST_F(Peers, TheRestOfANameIsPassedOnToAnotherServer) {
  RunningNameServer other;
  Client there(other.root());
  client.Try("bind_context", "far", ObjectRef::At(other.root().port(), "NameService"));
  // far/dir and deep now lead to the same context on the other server, one through its root and
  // one directly. That is why x bound by the first name is AlreadyBound by the second.
  client.Try("bind_context", "deep", there.BindNewContext("dir"));

  EXPECT_EQ(client.Try("bind", "far/dir/x", Thing("1")), "ok");
  EXPECT_EQ(client.Try("bind", "deep/x", Thing("2")), "AlreadyBound");
  EXPECT_EQ(client.Try("rebind", "deep/x", Thing("2")), "ok");
  EXPECT_EQ(there.Resolve("dir/x"), Thing("2"));
  EXPECT_EQ(client.Resolve("far/dir/x"), Thing("2"));
  // The other server finds x.k and stops there. Its exception comes back with its own rest of the
  // name, without the far/dir that was already followed.
  EXPECT_EQ(client.Try("resolve", "far/dir/x.k/y"), "NotFound not_context x.k/y");
  EXPECT_EQ(client.Try("bind", "far/.k", Thing("3")), "InvalidName");
  EXPECT_EQ(client.Try("unbind", "deep/x"), "ok");
  EXPECT_EQ(there.Try("resolve", "dir/x"), "NotFound missing_node x");

  // The new context is this server's, so it must outlast this server's death.
  const ObjectRef made = client.BindNewContext("far/home");
  // SIGKILL leaves no time to save anything on the way out, so the context must have been in the
  // file before bind_new_context was answered.
  server.Restart(SIGKILL);
  Client again(server.root());
  EXPECT_EQ(again.Try("bind", "far/home/y", Thing("y")), "ok");
  EXPECT_EQ(again.Call(made, "resolve", NameOnly("y")).results.Object(), Thing("y"));

  other.Stop();
  EXPECT_EQ(again.Try("resolve", "far/dir"), "COMM_FAILURE");
  // The other server comes back on the same port with the same file, so the reference bound as far
  // is good again, and a new connection must replace the broken one.
  ASSERT_TRUE(other.Start());
  EXPECT_EQ(again.Try("resolve", "far/dir"), "ok");
}

TEST_F(Peers, ANameMayGoBackAndForthBetweenTwoServersButNotForEver) {
  const RunningNameServer other;
  client.Try("bind_context", "there", other.root());
  client.Try("bind_context", "there/back", server.root());
  client.Try("bind", "x", Thing("x"));
  // Each trip crosses to the other server and back: a count of 2 gives there/back/there/back/x.
  const auto round_trips = [](int count) {
    std::string way;
    while (count-- > 0) way += "there/back/";
    return way + "x";
  };
  // 33 trips pass through 66 contexts, and the refusal comes with one of them still to go, back.
  // Five trips are well within the limit and also show that both servers go on after the refusal.
  EXPECT_EQ(client.Try("resolve", round_trips(33)), "CannotProceed back/x");
  EXPECT_EQ(client.Resolve(round_trips(5)), Thing("x"));
}

TEST_F(Peers, ACrowdTakesTurnsAtAnotherServer) {
  const RunningNameServer other;
  client.Try("bind_context", "far", other.root());
  client.Try("bind", "far/x", Thing("x"));
  std::vector<Client> crowd;
  // Resolving far needs no call to the other server. It makes sure that each connection is being
  // served before the other server is frozen.
  for (int i = 0; i < 100; ++i) crowd.emplace_back(server.root()).Resolve("far");

  // Nothing may leave the test between the two signals: a stopped process does not act on the
  // SIGTERM that its destructor sends.
  kill(other.pid(), SIGSTOP);
  for (Client& one : crowd) one.socket().Send(RequestTo("NameService", "resolve", NameOnly("far/x")));
  // Answered here while the crowd's hundred calls are still waiting, which shows that they do not
  // use up what local requests need.
  client.Resolve("far");
  kill(other.pid(), SIGCONT);
  for (Client& one : crowd) EXPECT_EQ(one.Receive().outcome, "ok");
}

TEST_F(Peers, ASilentContextHoldsUpNobodyAndMayBeUnboundMeanwhile) {
  const RawSocket listener = RawSocket::Listen();
  client.Try("bind_context", "far", ObjectRef::At(listener.port(), "key"));
  // Sent without waiting for the answer, because the test itself has to play the far server first.
  client.socket().Send(RequestTo("NameService", "resolve", NameOnly("far/x")));
  const RawSocket far = listener.Accept();
  const std::string request = ReceiveMessage(far);
  EXPECT_EQ(request.substr(0, 6), std::string("GIOP\1\0", 6));

  EXPECT_EQ(client.Try("unbind", "far"), "ok") << "on the connection that is waiting";
  constexpr size_t kSerialAfterCodeSets = 36;
  const ObjectRef found = Thing("x");
  // A GIOP 1.0 reply by hand: no service contexts, the id of the request it answers, status 0 for
  // no exception, then the reference. The id must be copied from the request, or the service could
  // not match the two.
  far.Send(std::string(Cdr::Message(kReply, kBig)
                           .Long(0)
                           .Long(WordAt(request, kSerialAfterCodeSets))
                           .Long(0)
                           .Ior(found.type_id, found.profiles)));
  EXPECT_EQ(client.Receive().results.Object(), found);
}

TEST(PeersInTime, ACallThatIsNotAnsweredInTimeEndsAsIfTheServerWereDown) {
  RunningNameServer server({"-call_timeout", "0.5"});
  SilentServer silent;
  Client client(server.root());
  client.Try("bind_context", "silent", ObjectRef::At(silent.port(), "key"));
  // Each client is gone as soon as it has sent. The service must carry out its request all the
  // same, or the count of 40 would not be reached.
  for (int i = 0; i < 40; ++i)
    Client(server.root()).socket().Send(RequestTo("NameService", "resolve", NameOnly("silent/x")));
  silent.AwaitMessages(40);  // the first give their places back to those that wait
  EXPECT_EQ(client.Try("resolve", "silent/x"), "COMM_FAILURE");
  EXPECT_EQ(client.Try("unbind", "silent"), "ok");
}

TEST_F(Peers, StalledClientsHoldUpNeitherEachOtherNorAStop) {
  client.Try("bind", "x", Thing("x"));
  const std::string request = RequestTo("NameService", "resolve", NameOnly("x"));
  std::vector<Client> stalled;
  // Always less than a whole request: client 0 sends nothing at all, and later ones stop one byte
  // further on. The same function gives where to go on from below.
  const auto sent_by = [&](size_t index) { return index % request.size(); };
  for (size_t i = 0; i < 200; ++i)
    stalled.emplace_back(server.root()).socket().Send(request.substr(0, sent_by(i)));

  EXPECT_EQ(client.Resolve("x"), Thing("x"));
  EXPECT_EQ(Client(server.root()).Resolve("x"), Thing("x"));
  for (size_t i = 0; i < 100; ++i) {  // the first to stall go on while later ones still stall
    stalled[i].socket().Send(request.substr(sent_by(i)));
    ASSERT_EQ(stalled[i].Receive().outcome, "ok");
  }
  // The last 100 clients still hold unfinished requests, and the stop must not wait for them.
  EXPECT_EQ(server.Stop(), 0);
}

TEST_F(Peers, IdleClientsMakeRoomForNewOnes) {
  std::vector<Client> idle;
  for (int i = 0; i < 300; ++i) ASSERT_EQ(idle.emplace_back(server.root()).Try("resolve", ""), "InvalidName");
  // A connection is idle from when its thread gets back to waiting, so the oldest go first only by and large.
  const auto closed = [](Client& one) { return one.Try("resolve", "") == "closed"; };
  // With 256 connections kept, at least 44 of these 300 must have been closed, all of them among
  // the older half.
  EXPECT_GE(std::count_if(idle.begin(), idle.begin() + 150, closed), 300 - 256);
  EXPECT_EQ(std::count_if(idle.begin() + 150, idle.end(), closed), 0);
}

TEST_F(Peers, AClientThatDoesNotReadHoldsUpNobody) {
  // A name of 1 MiB makes each reply to list at least as large, so the fifty below are more than
  // the socket's buffers take and the service is stuck sending.
  client.Try("bind", std::string(1 << 20, 'n'), Thing("x"));
  const Client deaf(server.root());
  for (int i = 0; i < 50; ++i) deaf.socket().Send(RequestTo("NameService", "list", Count(1)));
  // Waits for the first byte, so that the service is already replying when the others make their
  // changes.
  deaf.socket().Receive(1);
  for (int i = 0; i < 20; ++i) ASSERT_EQ(client.Try("rebind", "y", Thing("y")), "ok");
}

TEST_F(Peers, BadArgumentsAreRefusedAndTheConnectionGoesOn) {
  const auto name = [](Cdr& out) -> Cdr& { return out.Long(1).String("x").String(""); };
  const Arguments cases[] = {
      [](Cdr&) {},
      [](Cdr& out) { out.Long(UINT32_MAX); },
      [](Cdr& out) { out.Long(1).Long(UINT32_MAX).Raw("x"); },
      [](Cdr& out) { out.Long(1).Counted("unended").String("").Ior("", Thing("x").profiles); },
      [](Cdr& out) {
        out.Long(1).String({"a\0b", 3}).String("").Ior("", Thing("x").profiles);
      },
      [&](Cdr& out) { name(out).String("IDL:T:1.0").Long(UINT32_MAX); },
      [&](Cdr& out) { name(out).String("IDL:T:1.0").Long(1).Long(0).Long(UINT32_MAX); },
  };
  // All cases use one connection, so after each refusal the service must find the start of the
  // next message.
  for (const Arguments& arguments : cases) {
    EXPECT_EQ(client.Call("bind", arguments).outcome, "BAD_PARAM") << &arguments - cases;
  }
  EXPECT_THAT(client.List(), testing::IsEmpty());
}

TEST_F(Peers, AFloodThatIsAsLargeAsItSaysIsNotKept) {
  const std::string megabyte(1 << 20, '\0');
  const auto flood = [&](uint32_t megabytes, const Arguments& beginning) {
    std::string head = RequestTo("NameService", "bind", beginning);
    // Bytes 8 to 11 of a GIOP header hold the size of what follows its 12 bytes. It is set to the
    // rest of the head plus the megabytes, so the message is truly as long as it claims.
    client.socket().Send(head.replace(8, 4, Word(head.size() - 12 + (megabytes << 20))));
    while (megabytes-- > 0) client.socket().Send(megabyte);
    return client.Receive().outcome;
  };
  // 70 MiB is more than the bound on memory, so the test fails if the message is stored whole.
  EXPECT_EQ(flood(70, [](Cdr& id) { id.Long(1).Long(70 << 20); }), "BAD_PARAM");
  // Here the count is true as well: 2 << 20 profiles, each a zero tag and a zero length of 4
  // bytes, fill the 16 MiB exactly.
  EXPECT_EQ(
      flood(16, [](Cdr& profiles) { profiles.Long(1).String("x").String("").String("T").Long(2 << 20); }),
      "BAD_PARAM");
  ExpectBoundedMemory();
}

TEST_F(Peers, ManyUnfinishedRequestsShareOneBoundOnMemory) {
  std::string request = RequestTo("NameService", "resolve", NameOnly(std::string(1 << 20, 'x')));
  // Without its last byte no request can be carried out, so 200 of them would hold 200 MiB if they
  // were all kept.
  request.pop_back();
  std::vector<Client> hogs;
  for (int i = 0; i < 200; ++i) hogs.emplace_back(server.root()).socket().Send(request);
  EXPECT_EQ(client.Try("bind", "x", Thing("x")), "ok");

  for (Client& hog : hogs) {
    // The missing byte is the NUL that ends the empty kind. The outcomes are not checked, since
    // some may be refused for want of memory.
    hog.socket().Send({"\0", 1});
    hog.Receive();
  }
  ExpectBoundedMemory();
  for (Client& hog : hogs) hog.Resolve("x");  // only then is its last request sure to be over
  // Larger than any single request above; it needs the room that the others have given back.
  EXPECT_EQ(client.Try("bind", std::string(3 << 20, 'y'), Thing("y")), "ok");
}

}  // namespace
}  // namespace wex::test
