// Sessions that this side opens, against a peer played by hand.
#include <sys/socket.h>
#include <wex/tcp.h>
#include <wex/w3mux.h>

#include <future>
#include <set>

#include "core/connections/budget.h"
#include "core/identities/passport.h"
#include "runtime/captured_output.h"
#include "runtime/lock.h"
#include "transports/w3mux/scripted_peer.h"

namespace wex::test {
namespace {

// The bytes that a session may send, in each direction, before it needs a grant.
constexpr size_t kCredit = 65536;

int32_t DescriptorsTaken() {
  Lock lock(wex_cmu);
  return wex_fdstaken;
}

// The test plays the server: the runtime connects to `listener`, and `peer` is the accepted end.
// Members are destroyed in reverse order, so `session` closes while the peer is still connected.
class Session : public ThreadedTest {
 protected:
  Transport TryOpen(const std::string& layer, wex_Error* outcome, wex_Passport* passport = nullptr) {
    return Open({layer.c_str(), lower.c_str()}, outcome, passport);
  }

  // The system completes a connection before it is accepted, so opening first and accepting
  // afterwards needs no second thread. Only the first session accepts; later ones share the
  // connection, and another Accept would wait in vain. A test that expects a new connection first
  // resets `peer`.
  Transport NewSession(const std::string& layer = "w3mux_5_far", wex_Passport* passport = nullptr) {
    Transport opened = TryOpen(layer, Must(), passport);
    if (peer.fd() < 0) peer = listener.Accept();
    return opened;
  }

  // Opens `session` as number 2, and returns once the peer's `frames` have been acted on.
  void Start(const std::string& frames = "") {
    session = NewSession();
    SendMessage(session, "hi");
    peer.NextFrame();
    // The "ok" comes last, so once it has been read the frames before it have taken effect. This
    // exchange uses 2 bytes of credit each way, which the sums in later tests include.
    peer.Send(frames + Data(2, kPush, "ok"));
    ASSERT_EQ(ReceiveMessage(session), "ok");
  }

  // Writes a message on another thread; the result is its error.
  std::future<wex_Error> WriteAside(std::string message) {
    // The message moves into the task, while the session is used by reference and must stay in
    // place until the future is done.
    return std::async(std::launch::async, [this, message = std::move(message)] {
      wex_Error outcome = {};
      BeginOutput(session.get());
      if (Write(session.get(), message, &outcome)) End(session.get(), &outcome);
      return outcome;
    });
  }

  RawSocket listener = RawSocket::Listen();
  const std::string lower = "tcp_127.0.0.1_" + std::to_string(listener.port());
  Peer peer;
  Transport session;
};

TEST_F(Session, FramesAreExact) {
  session = NewSession();
  // The descriptor belongs to the shared connection, not to any one session.
  EXPECT_EQ(session->tr_fds, 0);
  SendMessage(session, "0123456789");
  // The first frame opens the session and carries the message too: 4c0005 is SYN, push and long
  // form with channel 5. The 10 bytes are padded to 16 here, but only to 12 in the short frame
  // that follows.
  peer.Expect("024c0005 0000000a 30313233 34353637 38390000 00000000");
  SendMessage(session, "0123456789");
  peer.Expect("0208000a 30313233 34353637 38390000");

  BeginOutput(session.get());
  Write(session.get(), "abcde", Must());
  End(session.get(), Must());
  // Write has sent its bytes before the message ends, so the end needs an empty frame with the
  // push flag.
  peer.Expect("02000005 61626364 65000000 02080000");

  NewSession().reset();  // the peer never heard of it, so it gets no FIN
  // The session that was just dropped had number 4, so this one gets 6.
  const Transport third = NewSession();
  SendMessage(third, "");
  peer.Expect("064c0005 00000000");
  session.reset();
  peer.Expect("02280000");
}

TEST_F(Session, AnnouncesItsEndpointAndInternsEachNameOnce) {
  const OwnedIdentity me(wex_AcquireW3muxEndpointIndentity("near1", Must()));
  wex_Passport passport;
  wex_AddIdentity(&passport, me.get(), Must());
  session = NewSession("w3mux_0_far_a_b", &passport);
  SendMessage(session, "");
  // The endpoint's name and then the text of atom 0 go ahead of the request that relies on them.
  // Channel 0x20000 in the request means atom 0.
  peer.Expect("00880005 6e656172 31000000  00800003 615f6200  024e0000 00000000");

  // The same name as a_b with its underscore escaped, so atom 0 serves again and nothing new is
  // announced.
  const Transport same = NewSession("w3mux_0_far_a%5Fb");
  SendMessage(same, "");
  peer.Expect("044e0000 00000000");
  // Where a number is given it is used, and the name is not interned.
  const Transport numbered = NewSession("w3mux_7_far_other");
  SendMessage(numbered, "");
  peer.Expect("064c0007 00000000");

  // Atoms 1 to 255 join atom 0 and use up the 256 values of the 8-bit field. The sessions are
  // dropped at once, but the atoms last as long as the connection.
  for (int i = 1; i < 256; ++i) NewSession("w3mux_0_far_" + std::to_string(i));
  EXPECT_FALSE(TryOpen("w3mux_0_far_excess", &err));
  EXPECT_THAT(err, Raised(wex_ET_no_resources, 7));
}

TEST_F(Session, ConcurrentCreatorsShareAConnectionUntilItsIdsRunOut) {
  const auto connections_made = [] {
    uint32_t other = 0;
    uint32_t made = 0;
    wex_tcp_GetStats(&other, &other, &other, &other, &made, &other, &other);
    return made;
  };
  std::vector<std::future<Transport>> openings(8);
  for (auto& opening : openings) {
    opening = std::async(std::launch::async, [this] { return TryOpen("w3mux_5_far", Must()); });
  }
  std::vector<Transport> sessions;
  // The peer accepts only when the loop after this calls NewSession. The openings need no answer
  // from it, so they finish before that.
  for (auto& opening : openings) sessions.push_back(opening.get());
  while (sessions.size() < 127) sessions.push_back(NewSession());
  EXPECT_EQ(connections_made(), 1u);

  std::set<uint32_t> ids;
  for (const Transport& each : sessions) {
    SendMessage(each, "x");
    ids.insert(peer.NextFrame().session());
  }
  // The even numbers from 2 to 254 make 127 sessions, the most that this side can have on one
  // connection.
  EXPECT_EQ(ids.size(), 127u);
  EXPECT_EQ(*ids.begin(), 2u);
  EXPECT_EQ(*ids.rbegin(), 254u);

  // Emptied first, so that its number is free when the next session is opened. A plain assignment
  // would open the new session while the old one still held the number, and so need a second
  // connection.
  sessions.back() = nullptr;
  sessions.back() = NewSession();
  EXPECT_EQ(connections_made(), 1u);
  sessions.push_back(NewSession());
  EXPECT_EQ(connections_made(), 2u);
}

TEST_F(Session, RefusesBadTransportInfos) {
  const Channel own("w3mux_1_mine", Must());
  const char* tcp = lower.c_str();
  // The first three have no TCP directly below w3mux or no valid channel. The fourth has a
  // malformed escape. The next three name no endpoint, or one that this process serves itself.
  // 262144 does not fit in 18 bits, and 4294967301 is 2 to the 32nd plus 5, which must not be
  // taken for channel 5.
  const std::tuple<Layers, wex_ErrorType, uint32_t> cases[] = {
      {{"w3mux_5_far"}, wex_ET_inv_objref, 8},
      {{"w3mux_abc", tcp}, wex_ET_inv_objref, 8},
      {{"w3mux_5_far", "sunrpcrm", tcp}, wex_ET_inv_objref, 8},
      {{"w3mux_5_%zz", tcp}, wex_ET_marshal, 23},
      {{"w3mux_5", tcp}, wex_ET_bad_param, 71},
      {{"w3mux_5_0_name", tcp}, wex_ET_bad_param, 71},
      {{"w3mux_1_mine", tcp}, wex_ET_bad_param, 71},
      {{"w3mux_262144_far", tcp}, wex_ET_bad_param, 72},
      {{"w3mux_4294967301_far", tcp}, wex_ET_bad_param, 72},
  };
  for (const auto& [layers, type, minor] : cases) {
    EXPECT_FALSE(Open(layers, &err));
    EXPECT_THAT(err, Raised(type, minor)) << layers[0];
  }
}

TEST_F(Session, OnlyANewConnectionNeedsRoomInTheBudget) {
  Start();
  {
    Lock lock(wex_cmu);
    // Leaves no room for another descriptor. The session to "far" still opens on the existing
    // connection, while "another" would need a new one.
    wex_fdbudget = wex_fdstaken - 1;
  }
  EXPECT_TRUE(TryOpen("w3mux_6_far", &err));
  EXPECT_FALSE(TryOpen("w3mux_6_another", &err));
  EXPECT_THAT(err, Raised(wex_ET_no_resources, 3));
}

TEST_F(Session, KeepsToThePeersChunkSize) {
  // Sent with session 9 but applied to session 2: the chunk size holds for the whole connection.
  Start(Control(kSetMss, 9, 1000));
  SendMessage(session, Pattern(4096));
  // 4096 bytes make four chunks of 1000 (0x3e8) and one of 96 (0x60), which also ends the message.
  for (const uint32_t word : {0x020003e8, 0x020003e8, 0x020003e8, 0x020003e8, 0x02080060}) {
    EXPECT_EQ(peer.NextFrame().word, word);
  }
}

TEST_F(Session, DumpsTheHeadersThatArrive) {
  CapturedOutput output;
  wex_SetDebugLevelViaString("W3MUX");
  // The long-form flag in the value makes the reader take the next word, 0x1234 or 4660, as the
  // payload size, and print the low 18 bits as a channel.
  Start(Control(kSetMss, 0, kLongForm | 1000) + Word(0x1234) + Control(kAddCredit, 2, 7));
  wex_SetDebugLevel(0);
  const std::string dump = output.Take();
  EXPECT_THAT(dump, testing::HasSubstr(
                        "WEX w3mux Header:\n  session=0, control=wex_TRUE, extended=wex_TRUE, payload=4660, "
                        "channel=1000\n  control_code=SetMSS\n"));
  EXPECT_THAT(dump, testing::HasSubstr(
                        "WEX w3mux Header:\n  session=2, control=wex_TRUE, extended=wex_FALSE, payload=7\n"
                        "  control_code=AddCredit\n"));
}

TEST_F(Session, SendsNoMoreThanItHasCreditFor) {
  // The 2 bytes granted make up for the "hi" that Start sent, so exactly kCredit bytes remain. The
  // grant to session 40, which does not exist, has no effect.
  Start(Control(kAddCredit, 2, 2) + Control(kAddCredit, 40, 7));
  const std::string message = Pattern(kCredit + 30 + 600000);
  auto writer = WriteAside(message);
  std::string received = peer.Payloads(kCredit);
  EXPECT_EQ(received.size(), kCredit);
  peer.Send(Control(kAddCredit, 2, 30));
  received += peer.NextFrame().payload;
  EXPECT_EQ(received.size(), kCredit + 30);
  // A grant of 0 lifts the limit, so the last 600000 bytes need no further grants.
  peer.Send(Control(kAddCredit, 2, 0));
  received += peer.Payloads(600000);
  EXPECT_TRUE(received == message);
  EXPECT_THAT(writer.get(), Succeeded());
}

TEST_F(Session, CreditDoesNotWrapAround) {
  std::string grants;
  // 16384 grants of 262143 come to 4294950912. With the 65534 left at the start that is 49150 more
  // than 2 to the 32nd. A sum that wrapped would leave 49150, too little for the full frame
  // expected below.
  for (int i = 0; i < 16384; ++i) grants += Control(kAddCredit, 2, kFieldMax);
  Start(grants);  // with what it starts with, just over 2 to the 32nd
  auto writer = WriteAside(Pattern(kFieldMax));
  EXPECT_EQ(peer.NextFrame().word, 0x02000000 | kFieldMax);
}

TEST_F(Session, ACreditWaitEndsWithTheSessionOrTheConnection) {
  // Applies to sessions opened from now on, not to session 2, which is already open.
  Start(Control(kSetDefaultCredit, 0, 100));
  uint32_t id = 2;
  for (const uint32_t flag : {kFin, kRst, 0u}) {
    // The new session is opened while the old one still exists, and the old one closes at the end
    // of the round. Its last frames can therefore precede those of the new session, and the loop
    // below skips them.
    const Transport earlier = std::exchange(session, NewSession());
    id += 2;
    // One byte more than the credit, so the writer sends 100 bytes and waits with the last.
    auto writer = WriteAside(Pattern(101));
    Frame frame = peer.NextFrame();
    while (frame.session() != id) frame = peer.NextFrame();
    EXPECT_EQ(frame.payload.size(), 100u);
    // The rounds end the wait with a FIN, with a RST and, for the flag 0, by closing the whole
    // connection.
    flag ? void(peer.Send(Data(id, flag))) : peer.Close();
    EXPECT_THAT(writer.get(), Raised(wex_ET_comm_failure, 9));
  }
}

TEST_F(Session, AWriterWithoutCreditGrantsAheadToAPeerWithoutCredit) {
  Start();  // has used 2 bytes of credit each way
  auto writer = WriteAside(Pattern(kCredit));
  // With 65534 bytes of credit left, the writer stops 2 bytes short of its message.
  peer.Payloads(kCredit - 2);
  std::string sent;
  for (int round = 0; round < 5; ++round) {
    // The peer first uses up what remained of its credit after "ok", and from then on each grant
    // in full.
    const std::string piece = Pattern(round == 0 ? kCredit - 2 : kCredit);
    peer.Send(Data(2, 0, piece));
    // A grant of 65536 (0x10000) although nothing has been read yet. Without it both sides would
    // wait for credit, and neither would ever get to read.
    peer.Expect("02990000");
    sent += piece;
  }
  peer.Send(Data(2, kPush, "end") + Control(kAddCredit, 2, 100));
  EXPECT_THAT(writer.get(), Succeeded());
  peer.NextFrame();
  peer.Expect("02080000");

  // Nothing is granted a second time as it is read.
  EXPECT_TRUE(ReceiveMessage(session) == sent + "end");
  SendMessage(session, "no");
  peer.Expect("02080002 6e6f0000");
}

TEST_F(Session, GrantsCreditForWhatItReadsOrDrains) {
  Start();  // has read 2 bytes
  // Together with the 2 bytes from Start this makes 32768, half the credit, which does not yet
  // call for a grant. The next frame is therefore the message "no".
  peer.Send(Data(2, kPush, Pattern(32766)));
  EXPECT_EQ(ReceiveMessage(session), Pattern(32766));
  SendMessage(session, "no");
  peer.Expect("02080002 6e6f0000");

  peer.Send(Data(2, 0, "12345"));
  AwaitMessage(session.get(), Must());
  EXPECT_EQ(Read(session.get(), 1, Must()), "1");
  // 2 + 32766 + 5 = 32773 or 0x8005 bytes. Reading one byte counts the whole chunk that it came
  // in.
  peer.Expect("02988005");

  auto drain = std::async(std::launch::async, [this] { End(session.get(), &err); });
  peer.Send(Data(2, 0, Pattern(40000)));
  // The bytes that End throws away are granted again like those that are read: 40000 is 0x9c40.
  peer.Expect("02989c40");
  peer.Send(Data(2, kPush) + Data(2, kPush, "next"));
  drain.get();
  // Ending a message with bytes unread is reported as an error, yet the session stands at the
  // start of the next message.
  EXPECT_THAT(err, Raised(wex_ET_internal, 16));
  EXPECT_EQ(ReceiveMessage(session), "next");
}

TEST_F(Session, ReadsMessagesOutOfAnyFraming) {
  Start();
  // In turn: a no-op with a payload, two control codes outside the known ones, data for a session
  // that was never opened, and a request to a side that has announced no endpoint. Each must be
  // skipped whole, or the frames after it would be misread.
  const std::string ignored = Control(kNoOp, 2, "five!") + Control(15, 0, 0) + Control(6, 2, "x") +
                              Data(8, kPush, "nobody's") + Syn(3, 5, kPush, "no endpoint");
  const std::string long_form = FromHex("02040000 0000000c") + "long payload" + Word(0);
  // Sent singly, the bytes can split headers, lengths and padding at any point. Empty frames with
  // the push flag before a message do not count as messages, so only two messages and the end
  // remain.
  peer.SendByteByByte(Data(2, kPush) + Data(2, 0) + Data(2, 0, "a") + ignored + Data(2, 0) + long_form +
                      Data(2, kPush) + Data(2, kPush) + Data(2, kPush, "last") + Data(2, kFin | kPush));
  EXPECT_EQ(ReceiveMessage(session), "along payload");
  EXPECT_EQ(ReceiveMessage(session), "last");
  EXPECT_EQ(AwaitMessage(session.get(), Must()), wex_header_eof);
  EXPECT_EQ(session->tr_class->tc_begin_message(session.get(), false, &err), wex_header_error);
  EXPECT_THAT(err, Raised(wex_ET_comm_failure, 9));
}

// A frame that ends its message ends it with its last bytes, where the reader's ceiling may fall.
TEST_F(Session, AMessageIsReadWholeOnlyWithinTheReadersCeiling) {
  Start();
  peer.Send(Data(2, kPush, "12345678") + Data(2, kPush, "12345678"));
  wex_TransportReport report;
  ASSERT_EQ(AwaitMessage(session.get(), Must()), wex_header_ok);
  ByteBuffer fits;
  // The message has 8 bytes: a ceiling of 8 admits it, and the ceiling of 7 below does not.
  EXPECT_TRUE(_wex_transportReadMessage(session.get(), fits, &report, Must(), nullptr, 8));
  EXPECT_EQ(fits.text(), "12345678");
  End(session.get(), Must());
  ASSERT_EQ(AwaitMessage(session.get(), Must()), wex_header_ok);
  ByteBuffer too_long;
  EXPECT_FALSE(_wex_transportReadMessage(session.get(), too_long, &report, &err, nullptr, 7));
  EXPECT_THAT(err, Raised(wex_ET_marshal, 5));
}

TEST_F(Session, EmptyChunksDoNotEndAWaitButDisablingDoes) {
  Start();
  const Transport other = NewSession();
  peer.Send(Data(2, 0) + Data(2, kPush) + Data(4, kPush, "after"));
  // The frame for `other` was sent last, so the two empty ones have been handled by the time this
  // returns.
  EXPECT_EQ(ReceiveMessage(other), "after");

  wex_Boolean disabled = false;
  auto waiter = std::async(std::launch::async, [&] {
    session->tr_class->tc_wait_for_input(session.get(), &disabled, nullptr, Must());
  });
  EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  Lock lock(wex_cmu);
  // Called with wex_cmu held. The lock stays held while the waiter is joined, so the waiter has to
  // finish without it.
  session->tr_class->tc_disable_wait(session.get(), Must());
  waiter.get();
  EXPECT_TRUE(disabled);
}

TEST_F(Session, ALateFrameDoesNotReachTheNextSession) {
  Start();
  session.reset();
  session = NewSession();
  // The new session has number 4, as 2 is not handed out again at once, so data for 2 finds no
  // taker.
  peer.Send(Data(2, kPush, "late") + Data(4, kPush, "mine"));
  EXPECT_EQ(ReceiveMessage(session), "mine");
}

TEST_F(Session, AfterADisconnectReadsWhatArrivedAndFailsToWrite) {
  const int32_t before = DescriptorsTaken();
  Start();
  // Two whole messages, one that never ends, and a frame cut after 9 bytes: its header and 5 of
  // the 13 bytes that it announces.
  peer.Send(Data(2, 0, "un") + Data(2, kPush, "read") + Data(2, kPush, "whole") + Data(2, 0, "cut") +
            Data(2, kPush, "partial frame").substr(0, 9));
  peer.Close();
  // The descriptor is given back once the near end has noticed the close, so from here on the
  // connection is known to be gone.
  ASSERT_TRUE(RunUntil([&] { return DescriptorsTaken() == before; }));

  BeginOutput(session.get());
  EXPECT_FALSE(Write(session.get(), "x", &err));
  EXPECT_THAT(err, Raised(wex_ET_comm_failure, 9));
  EXPECT_FALSE(End(session.get(), &err));
  EXPECT_THAT(err, Raised(wex_ET_comm_failure, 9));

  EXPECT_EQ(BeginInput(session.get(), Must()), wex_header_ok);
  // The message "unread" is skipped as it would be on a live connection, and what arrived after it
  // stays readable.
  EXPECT_FALSE(End(session.get(), &err));
  EXPECT_THAT(err, Raised(wex_ET_internal, 16));
  EXPECT_EQ(ReceiveMessage(session), "whole");
  EXPECT_EQ(BeginInput(session.get(), Must()), wex_header_ok);
  // The bytes that did arrive are returned together with the error that the message has no end.
  EXPECT_EQ(Read(session.get(), 10, &err), "cut");
  EXPECT_THAT(err, Raised(wex_ET_comm_failure, 6));

  // An unconnected peer makes NewSession accept the new connection, where numbering starts again
  // at 2.
  peer = RawSocket();
  const Transport fresh = NewSession();
  SendMessage(fresh, "");
  peer.Expect("024c0005 00000000");
}

TEST_F(Session, ANonblockingEndUsesSmallFramesAndResumesAfterCredit) {
  Start(Control(kSetDefaultCredit, 0, 250));
  const Transport small = NewSession();
  const std::string message = Pattern(300);
  const auto end = [&] {
    return small->tr_class->tc_end_output_message_nonblock(small.get(), true, nullptr, Must());
  };
  EXPECT_TRUE(small->tr_class->tc_begin_output_message_nonblock(small.get(), Must()));
  WriteBytes(small.get(), AsBytes(message), Must());
  EXPECT_FALSE(end().all_written);
  // While the end of the message is pending nothing more is accepted, or these bytes would get
  // ahead of it.
  EXPECT_EQ(WriteNonblocking(small.get(), "must not overtake", false, nullptr), 0u);
  EXPECT_EQ(peer.NextFrame().payload, message.substr(0, 120));
  EXPECT_EQ(peer.NextFrame().payload, message.substr(120, 120));
  // Frames of 120, 120 and 10 bytes use up the credit of 250; 50 bytes of the 300 stay behind.
  EXPECT_EQ(peer.NextFrame().payload, message.substr(240, 10));

  // The message on the other session follows the grant, so reading it ensures that the grant has
  // been seen before the second attempt.
  peer.Send(Control(kAddCredit, 4, 1000) + Data(2, kPush, "granted"));
  ReceiveMessage(session);
  EXPECT_TRUE(end().all_written);
  // 4 bytes of header, 50 of payload and 2 of padding.
  EXPECT_EQ(peer.Receive(56), Data(4, kPush, message.substr(250)));
}

TEST_F(Session, NoFrameFollowsOneThatFailedHalfWay) {
  Start();
  const Transport other = NewSession();
  wex_SetRecvSendProcs(nullptr, [](int socket, const void* bytes, size_t length, int flags) -> ssize_t {
    static int sends = 0;
    // The first send passes on only 6 bytes, the header and 2 bytes of text, and the second fails.
    // Later sends would go through, so any further frame would show up at the peer.
    if (++sends != 2) return send(socket, bytes, sends == 1 ? 6 : length, flags | MSG_NOSIGNAL);
    errno = ENOBUFS;
    return -1;
  });
  // as_const gives both pointers the same type, which the braced list needs.
  for (const Transport* each : {&std::as_const(session), &other}) {
    BeginOutput(each->get());
    WriteBytes(each->get(), AsBytes("message"), Must());
    EXPECT_FALSE(End(each->get(), &err));
    EXPECT_THAT(err, Raised(wex_ET_comm_failure, 9));
  }
  session.reset();
  // Neither the other session's message nor a FIN follows the broken frame: the peer would take
  // their bytes for the rest of its payload.
  EXPECT_EQ(ToHex(peer.ReceiveAll()), "02080007 6d65");
}

// TCP in disguise, which w3mux must treat as it does a filter: never read and written at once.
wex_TransportCreator* HalfDuplexCreator(wex_TransportInfo tinfo, wex_Error* err) {
  wex_TransportCreator* creator = _wex_GetTransportCreator(tinfo + 1, err).release();
  static const auto connect = creator->tcr_createTransport;
  creator->tcr_createTransport = [](auto... arguments) {
    wex_Transport* transport = connect(arguments...);
    static const wex_TransportClass tcp = *transport->tr_class;
    // A changed copy, so that TCP's own class, which other transports use, stays as it is. The
    // statics serve the lambdas, which capture nothing.
    static wex_TransportClass disguise = tcp;
    static std::atomic<bool> in_use = false;
    static const auto alone = [](auto slot, auto... slot_arguments) {
      // Expects to find the flag clear. A read and a push that overlapped would find it set by the
      // other, and fail the test.
      EXPECT_FALSE(in_use.exchange(true));
      const OnExit leave([] { in_use = false; });
      return slot(slot_arguments...);
    };
    disguise.tc_read_bytes = [](auto... each) { return alone(tcp.tc_read_bytes, each...); };
    disguise.tc_push = [](auto... each) { return alone(tcp.tc_push, each...); };
    transport->tr_class = &disguise;
    return transport;
  };
  return creator;
}

TEST_F(Session, TakesTurnsOnALowerTransportOtherThanTcp) {
  wex_RegisterTransport("half", HalfDuplexCreator, false);
  session = Open({"w3mux_5_far", "half", lower.c_str()}, Must());
  peer = listener.Accept();
  // Names TCP directly below, yet joins the connection made through "half", since both lead to the
  // endpoint "far". It becomes session 4.
  const Transport incoming = NewSession();
  constexpr int kMessages = 500;
  const std::string message = Pattern(100);
  auto writer = std::async(std::launch::async, [&] {
    for (int i = 0; i < kMessages; ++i) SendMessage(session, message);
  });
  // Messages flow both ways at once, so reads and writes compete for the transport. The writer's
  // 50000 bytes stay within its credit, so the peer need not grant any.
  for (int i = 0; i < kMessages; ++i) {
    peer.Send(Data(4, kPush, message));
    ASSERT_EQ(ReceiveMessage(incoming), message);
    ASSERT_EQ(peer.Payloads(message.size()), message);
  }
}

// The peer reads nothing until a test says so, and there is no limit on credit.
class FullSocket : public Session {
 protected:
  void SetUp() override {
    setenv("WEX_TCP_KERNEL_BUFFERSIZE", "4096", 1);
    // Zero stands for no limit. The first frame sets it for later sessions and the second for
    // session 2, which already has its credit.
    Start(Control(kSetDefaultCredit, 0, 0) + Control(kAddCredit, 2, 0));
  }

  const std::string bulk = Pattern(2000000);
};

TEST_F(FullSocket, ABlockedWriterStopsNeitherReadingNorClosing) {
  Transport other = NewSession();
  SendMessage(other, "");
  peer.NextFrame();
  auto writer = WriteAside(bulk);
  // Only the header of the first full frame is read, so the writer is now stuck in the middle of
  // that frame.
  peer.Expect("0203ffff");

  peer.Send(Data(4, kPush, Pattern(40000)));
  EXPECT_EQ(ReceiveMessage(other), Pattern(40000));
  // The grant for the 40000 bytes and this FIN cannot go out inside the unfinished frame. They are
  // set aside, so that neither the read nor the close has to wait.
  other.reset();

  // The rest of the frame: 262143 bytes of payload and one of padding. What was set aside comes
  // right after it, ahead of the writer's next frame.
  EXPECT_TRUE(peer.Receive(kFieldMax + 1) == bulk.substr(0, kFieldMax) + '\0');
  peer.Expect("04989c40 04280000");
  EXPECT_TRUE(peer.Payloads(bulk.size() - kFieldMax) == bulk.substr(kFieldMax));
  EXPECT_THAT(writer.get(), Succeeded());
}

TEST_F(FullSocket, WhatNonblockingWritesAndACloseParkedGoesOutByItself) {
  BeginOutput(session.get());
  const uint32_t taken = WriteNonblocking(session.get(), bulk, false, nullptr);
  ASSERT_LT(taken, bulk.size());
  // Closes the session with accepted bytes still unsent. They must all reach the peer, with the
  // FIN after them.
  session.reset();
  EXPECT_TRUE(peer.Payloads(taken) == bulk.substr(0, taken));
  peer.Expect("02280000");
}

TEST_F(FullSocket, ABadFrameFreesABlockedWriter) {
  auto writer = WriteAside(bulk);
  peer.Expect("0203ffff");
  // The announced length is beyond kFieldMax, which ends the connection and with it the blocked
  // write.
  peer.Send(FromHex("02040000 ffffffff"));
  EXPECT_THAT(writer.get(), Raised(wex_ET_comm_failure, 9));
}

// A plain TEST, since the fixture would start the threaded runtime whose absence is checked here.
TEST(W3mux, NeedsThreads) {
  LocalError err;
  EXPECT_FALSE(Creator({"w3mux", "tcp_127.0.0.1_0"}, &err));
  EXPECT_THAT(err, Raised(wex_ET_bad_param, 22));
}

}  // namespace
}  // namespace wex::test
