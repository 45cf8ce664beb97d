// Channel moorings and endpoints, against a peer played by hand.
#include <wex/w3mux.h>

#include <future>
#include <optional>

#include "core/identities/passport.h"
#include "support/child.h"
#include "transports/w3mux/scripted_peer.h"

namespace wex::test {
namespace {

using testing::MatchesRegex;
using testing::StartsWith;

using Moorings = ThreadedTest;

// Returns once the frames that `peer` has sent so far have been acted on.
void Synchronise(const Peer& peer) {
  // Frames on one connection are acted on in order, so once the request for channel 99 has come
  // through, so has everything sent before it. The marker listens at endpoint "ep", so `peer` must
  // be connected to that endpoint's listener. Session 254 keeps clear of the low numbers that the
  // tests use.
  const Channel marker("w3mux_99_ep", Must());
  peer.Send(Syn(254, 99, kFin));
  EXPECT_EQ(AwaitMessage(marker.Accept().get(), Must()), wex_header_eof);
}

TEST_F(Moorings, AssignChannelsAndShareOneListener) {
  std::optional<Channel> first(std::in_place, "w3mux", Must());
  const Channel second("w3mux", Must());
  EXPECT_THAT(first->contact, StartsWith("w3mux_196608_wex-uuid%3A"));
  EXPECT_THAT(second.contact, StartsWith("w3mux_196609_wex-uuid%3A"));
  EXPECT_EQ(PortIn(first->contact), PortIn(second.contact));
  // Closing the first channel neither stops the shared listener nor frees the number: the next
  // channel gets 196610, not 196608 again.
  first.reset();
  // A 0 asks for an assigned value in either place, here for both the channel number and the
  // endpoint, while the name is kept.
  EXPECT_THAT(Channel("w3mux_0_0_name", Must()).contact,
              MatchesRegex("w3mux_196610_wex-uuid[^=]*_name=tcp_.*"));

  const Channel named("w3mux_5_ep_name", Must());
  EXPECT_NE(PortIn(named.contact), PortIn(second.contact));
  // In turn: number 5 is taken at this endpoint; number 6 is free but the name is taken; and
  // 262144 is one more than the 18 bits of a channel field can hold.
  const std::tuple<const char*, wex_ErrorType, uint32_t> refused[] = {
      {"w3mux_5_ep", wex_ET_internal, 43},
      {"w3mux_6_ep_name", wex_ET_internal, 43},
      {"w3mux_262144_ep", wex_ET_bad_param, 72},
  };
  for (const auto& [layer, type, minor] : refused) {
    EXPECT_FALSE(Channel(layer, &err).mooring);
    EXPECT_THAT(err, Raised(type, minor)) << layer;
  }
}

TEST_F(Moorings, AcceptByNumberOrByAtomWithWhatArrivedMeanwhile) {
  const Channel five("w3mux_5_ep", Must());
  const Channel named("w3mux_6_ep_name", Must());
  const Peer peer = five.Dial();
  // An InternAtom frame in long form: atom 3 in the session field, the length in a second word,
  // and the 4 bytes of text padded to a multiple of 8.
  const std::string long_atom = FromHex("03840001 00000004") + "name" + Word(0);
  // Channel 0x20003 means atom 3. Session 10 asks for it before it is defined and gets nothing.
  // The atom is then defined twice, and the later text, "name", decides where session 4 goes.
  // Session 2's message is split, and its second part arrives before anyone has accepted.
  peer.Send(Syn(8, 7, kPush, "unknown channel") + Syn(10, 0x20003, kPush, "undefined atom") +
            Control(kInternAtom, 3, "former") + long_atom + Syn(2, 5, 0, "by ") +
            Syn(4, 0x20003, kPush, "by atom") + Data(2, kPush, "number"));
  Synchronise(peer);

  std::string peer_info;
  const Transport by_atom = named.Accept(&peer_info);
  EXPECT_THAT(peer_info, MatchesRegex("w3mux ch6 s4 over <TCP 127.0.0.1 [0-9]+>"));
  EXPECT_EQ(ReceiveMessage(by_atom), "by atom");
  const Transport by_number = five.Accept();
  EXPECT_EQ(ReceiveMessage(by_number), "by number");
  // The requests for an unknown channel and for an undefined atom were dropped, not queued.
  EXPECT_FALSE(five.TryAccept() || named.TryAccept());
  SendMessage(by_number, "back");
  peer.Expect("02080004 6261636b");
}

TEST_F(Moorings, ARequestForAnIdInUseWaitsForTheOlderSession) {
  const Channel channel("w3mux_5_ep", Must());
  const Peer peer = channel.Dial();
  peer.Send(Syn(2, 5, kPush, "old"));
  Transport older = channel.Accept();
  peer.Send(Syn(2, 5, 0, "ne") + Data(2, kPush, "w"));
  // Ensures that the second request has arrived, so that the failed TryAccept below means it is
  // held back and not merely late.
  Synchronise(peer);
  EXPECT_FALSE(channel.TryAccept());

  auto newer = std::async(std::launch::async, [&] { return channel.Accept(); });
  EXPECT_EQ(newer.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  EXPECT_EQ(ReceiveMessage(older), "old");
  // The frames of the newer session, which bear the same number, are not mistaken for input to the
  // older one.
  EXPECT_EQ(BeginInput(older.get(), Must()), wex_header_no_msg);
  // Releasing the older session frees number 2 and wakes the waiting Accept.
  older.reset();
  EXPECT_EQ(ReceiveMessage(newer.get()), "new");
}

TEST_F(Moorings, AClosedMooringsRequestsGoWithIt) {
  const Channel staying("w3mux_5_ep", Must());
  const Peer peer = staying.Dial();
  peer.Send(Syn(2, 5, 0, "first "));
  const Transport session = staying.Accept();
  {
    // While this channel is open, the request for number 2 waits behind `session`. Closing the
    // channel discards the request along with "lost", and data for number 2 goes to the older
    // session again.
    const Channel closing("w3mux_6_ep", Must());
    peer.Send(Syn(2, 6, 0, "lost"));
    Synchronise(peer);
  }
  peer.Send(Data(2, kPush, "session"));
  EXPECT_EQ(ReceiveMessage(session), "first session");
}

TEST_F(Moorings, ARequestOutlivesItsConnection) {
  const Channel channel("w3mux_5_ep", Must());
  const Peer peer = channel.Dial();
  peer.Send(Syn(2, 5, kPush, "parting words"));
  peer.FinishSending();
  // Reads until the near end has closed its side, so the connection is gone before anything is
  // accepted.
  peer.ReceiveAll();
  EXPECT_EQ(ReceiveMessage(channel.Accept()), "parting words");
}

TEST_F(Moorings, ExcessEndsTheConnectionAndNoOther) {
  const Channel channel("w3mux_5_ep", Must());
  std::string most_requests;
  for (int i = 0; i < 1023; ++i) most_requests += Syn(2, 6, 0);
  // What is within the limits, and what then goes beyond them.
  const std::pair<std::string, std::string> cases[] = {
      {"", FromHex("02440006 00040000")},
      {"", FromHex("00840000 ffffffff")},
      {Control(kNoOp, 0, Pattern(kFieldMax)), FromHex("00ac0000 00040000")},
      {Syn(2, 6, 0, "x") + Data(2, 0, Pattern(kFieldMax - 1)), Data(2, 0, "x")},
      {most_requests, Syn(4, 6, 0) + Syn(6, 6, 0)},
  };
  const Peer bystander = channel.Dial();
  for (const auto& [bearable, excess] : cases) {
    const Channel unattended("w3mux_6_ep", Must());
    const Peer peer = channel.Dial();
    peer.Send(bearable);
    Synchronise(peer);
    peer.Send(excess);
    EXPECT_EQ(peer.ReceiveAll(), "");
  }
  // The bystander came in through the same listener, and its frames must still be acted on.
  Synchronise(bystander);
}

TEST_F(Moorings, ThePeersFirstNameLeadsBackToItWhileItIsConnected) {
  const Channel channel("w3mux_5_ep", Must());
  const Peer peer = channel.Dial();
  peer.Send(Control(kDefineEndpoint, 0, "first") + Control(kDefineEndpoint, 0, "second"));
  Synchronise(peer);

  // Nothing can be reached at port 0, so this opens only if it uses the connection that the peer
  // made.
  const Transport back = Open({"w3mux_9_first", "tcp_0_0"}, Must());
  SendMessage(back, "");
  // Session 3 is odd: the side that made the connection takes the even numbers and the side that
  // accepted it the odd ones.
  peer.Expect("034c0009 00000000");
  EXPECT_FALSE(Open({"w3mux_9_second", "tcp_0_0"}, &err));
  // An endpoint name that a connected peer has claimed cannot be used for a channel here until the
  // connection ends.
  EXPECT_FALSE(Channel("w3mux_1_first", &err).mooring);
  EXPECT_THAT(err, Raised(wex_ET_bad_param, 71));

  peer.FinishSending();
  peer.ReceiveAll();
  EXPECT_TRUE(Channel("w3mux_1_first", &err).mooring);
  EXPECT_TRUE(Channel("w3mux_1_second", &err).mooring);
}

TEST_F(Moorings, TheListenerEndsAfterItsLastChannel) {
  const size_t before = OpenDescriptors();
  // The temporary channel lives until the end of this statement, so its port is known but the
  // channel is already closed afterwards.
  const std::string lower = "tcp_127.0.0.1_" + std::to_string(PortIn(Channel("w3mux_5_ep", Must()).contact));
  // It notices when a connection arrives, if it has not done so before its first wait.
  Open({lower.c_str()}, &err);
  EXPECT_TRUE(RunUntil([&] { return OpenDescriptors() == before; }));

  const Channel again("w3mux_5_ep", Must());
  Synchronise(again.Dial());
}

std::atomic<int> failed_accepts = 0;

// TCP in a process that has no descriptor to spare.
wex_TransportCreator* StarvedCreator(wex_TransportInfo tinfo, wex_Error* err) {
  // Skips its own layer and makes the creator of the next one down. The mooring procedure it had
  // is kept in a static, so that the replacement, a lambda without captures, can call it.
  wex_TransportCreator* creator = _wex_GetTransportCreator(tinfo + 1, err).release();
  static const auto listen = creator->tcr_createMooring;
  creator->tcr_createMooring = [](auto... arguments) {
    wex_Mooring* mooring = listen(arguments...);
    mooring->mo_accept_client = [](wex_Mooring*, char**, int32_t*, wex_Passport*,
                                   wex_Error* outcome) -> wex_Transport* {
      ++failed_accepts;
      return Raise(outcome, kNoResources);
    };
    return mooring;
  };
  return creator;
}

TEST_F(Moorings, AListenerWithoutDescriptorsDoesNotSpin) {
  wex_RegisterTransport("starved", StarvedCreator, false);
  const Channel channel({"w3mux_5_ep", "starved", "tcp_127.0.0.1_0"}, Must());
  const auto start = std::chrono::steady_clock::now();
  const Peer peer = channel.Dial();
  ASSERT_TRUE(RunUntil([] { return failed_accepts >= 3; }));
  // Three failures have two pauses between them, which together must last at least 150 ms. A
  // listener that tried again at once would get there far sooner.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
}

TEST_F(Moorings, EndpointIdentities) {
  const OwnedIdentity original(wex_AcquireW3muxEndpointIndentity("ep", Must()));
  const OwnedIdentity copy(wex_CopyIdentity(original.get(), Must()));
  EXPECT_EQ(copy->type, wex_FindIdentityTypeByName("w3mux_Endpoint", Must()));
  char text[200];
  // The text has 17 characters and so needs 18 bytes with its terminator. A buffer that is too
  // small yields an error and the size needed; one that suffices yields the length.
  EXPECT_EQ(copy->type->it_string_form(copy->data, text, 17, &err), 18u);
  EXPECT_THAT(err, Raised(wex_ET_bad_param, 20));
  EXPECT_EQ(copy->type->it_string_form(copy->data, text, 18, Must()), 17u);
  EXPECT_STREQ(text, "w3mux_endpoint=ep");

  wex_Passport passport;
  wex_AddIdentity(&passport, copy.get(), Must());
  // The endpoint in the passport fills in for one that the layer leaves out, but gives way to one
  // that the layer names.
  EXPECT_THAT(Channel("w3mux_5", Must(), &passport).contact, StartsWith("w3mux_5_ep="));
  EXPECT_THAT(Channel("w3mux_5_own", Must(), &passport).contact, StartsWith("w3mux_5_own="));

  const OwnedIdentity unnamed(wex_AcquireW3muxEndpointIndentity(nullptr, Must()));
  wex_DisplayIdentity(unnamed.get(), text, sizeof text, Must());
  EXPECT_THAT(text, StartsWith("w3mux_endpoint=wex-uuid:"));
}

}  // namespace
}  // namespace wex::test
