// The gss filter over record marking, against a raw socket.
#include <chrono>
#include <future>

#include "core/identities/passport.h"
#include "runtime/fine_time.h"
#include "runtime/lock.h"
#include "support/child.h"
#include "support/runtime.h"
#include "transports/gss/fixtures.h"
#include "transports/gss/identity.h"
#include "transports/gss/layer.h"
#include "transports/harness.h"

// By how much the next reading of the clock is too early.
static thread_local wex_FineTime clock_lag;

// The names follow the linker's --wrap convention, by which calls of wex_FineTime_Now land in the
// wrapper and __real_ reaches the clock itself. Swapping the lag for zero as it is used makes it
// shift one reading only, the next on the thread that set it.
extern "C" wex_FineTime __real_wex_FineTime_Now();
extern "C" wex_FineTime __wrap_wex_FineTime_Now() {
  return __real_wex_FineTime_Now() - std::exchange(clock_lag, {});
}

namespace wex::test {
namespace {

// Layers run from the top down. Port 0 makes the system choose a free port, so tests take the real
// one from the mooring's text.
Layers Over(const char* layer, const char* tcp = "tcp_127.0.0.1_0") { return {layer, "sunrpcrm", tcp}; }

struct Listening {
  Listening(const char* layer, wex_Passport* passport, wex_Error* err)
      : Listening(Over(layer), passport, err) {}
  Listening(const Layers& layers, wex_Passport* passport, wex_Error* err) {
    const OwnedCreator creator = Creator(layers, Must());
    const Lock lock(wex_cmu);
    wex_TransportInfo tinfo = nullptr;
    int32_t taken = -1;
    mooring.reset(creator->tcr_createMooring(creator.get(), &tinfo, true, &taken, passport, err));
    EXPECT_EQ(taken, mooring ? 1 : 0);
    if (mooring) actual = _wex_StringifyTransportInfo(tinfo);
    Free(tinfo);
  }

  Mooring mooring;
  std::string actual;
};

// Whether the peer's identity, which an accepting transport puts in the passport at once, names a context
// yet.
bool EstablishedIn(const wex_Passport& passport) {
  const wex_Identity* identity = wex_FindIdentity(&passport, &wex_GSSIdentity_s);
  return identity && static_cast<const gss::wex_GSSIdentityInfo*>(identity->data)->context;
}

// Reads drive the handshake here. The check must come before the wait: a client that has sent its
// one token stays silent, so a wait after the context is made would have no input to end it. On
// false, err holds the failure of the read or of the wait.
bool ReadUntilEstablished(wex_Transport* t, const wex_Passport& passport, wex_Error* err) {
  for (;;) {
    uint8_t byte = 0;
    wex_TransportReport report;
    EXPECT_EQ(t->tr_class->tc_read_bytes(t, &byte, 1, &report, err), 0u);
    if (Failed(err)) return false;
    if (EstablishedIn(passport)) return true;
    if (!_wex_transportWaitForInput(t, nullptr, err)) return false;
  }
}

// A raw client of a mooring, and what the mooring has made of it.
struct Visit : Listening {
  // The base is built first, so actual holds the port when peer connects. The kernel completes the
  // connection from the listen queue, which lets one thread connect now and accept later.
  Visit()
      : Listening(kNilLayer, PassportOf("s@t", kAcceptor), Must()),
        peer(RawSocket::Connect(PortIn(actual))) {}

  bool Accept(wex_Error* err) {
    char* text = nullptr;
    int32_t taken = -1;
    transport.reset(mooring->mo_accept_client(mooring.get(), &text, &taken, &passport, err));
    peer_info.reset(text);
    EXPECT_EQ(taken, transport ? 1 : 0);
    return transport != nullptr;
  }

  // Reads as a server does until the context is established.
  bool Handshake(wex_Error* err) { return ReadUntilEstablished(transport.get(), passport, err); }

  // Destruction runs backwards, so the transport closes before the passport it was given goes, and
  // the base's mooring goes last.
  RawSocket peer;
  wex_Passport passport;
  OwnedString peer_info;
  Transport transport;
};

struct Established : Visit {
  Established() {
    peer.Send(Record(FirstToken()));
    Accept(Must());
    Handshake(Must());
  }

  wex_Transport* get() const { return transport.get(); }
};

TEST(GssLayer, RefusesWhatItCannotUse) {
  // The first two stacks lack record marking under gss. The others spoil the name: no mechanism,
  // another version, a name type or a malformed OID in the mechanism's place, and escapes cut
  // short.
  const Layers cases[] = {
      {kNilLayer},
      {kNilLayer, "tcp_127.0.0.1_0"},
      Over("gss"),
      Over("gss_1_"),
      Over("gss_1__x"),
      Over("gss_2_Palow.WEX.GSS.NIL"),
      Over("gss_1_Palow.WEX.GSS.RFC822"),
      Over("gss_1_1.3.x"),
      Over("gss_1_Palow.WEX.GSS.NIL%"),
      Over("gss_1_Palow.WEX.GSS.NIL_a%"),
      Over("gss_1_Palow.WEX.GSS.NIL_a%4"),
  };
  wex_Error err;
  for (const Layers& layers : cases) {
    EXPECT_FALSE(Creator(layers, &err));
    EXPECT_THAT(err, Raised(wex_ET_inv_objref, 8)) << layers[0];
  }
  Creator({kNilLayer, "unheard"}, &err);
  EXPECT_THAT(err, Raised(wex_ET_inv_objref, 7));
}

TEST(GssLayer, EscapesAndUnescapesThePrincipal) {
  // Only the first underscores split the name, so b_c stays whole. Escapes are undone in the
  // mechanism too, where %4E is N. A character that is no upper-case hexadecimal digit counts as
  // 0: %2f becomes 0x20, a space, and %G1 becomes 0x01.
  EXPECT_EQ(gss::ParseLayer("gss_1_Palow.WEX.GSS.%4EIL_%41%2f%G1 b_c")->principal, "A \x01 b_c");

  const std::string name = "A User\x1F=/;?%$\xE9 <a_b@c>";
  const Listening port("gss_1_1.3.6.1.4.1.32473.1_replaced", PassportOf(name, kAcceptor), Must());
  // The principal asked for gives way to the credential's own name. Separators, the space, the
  // control character and the underscore are escaped, while < and > and the byte 0xE9 pass as they
  // are.
  const std::string layer =
      "gss_1_1.3.6.1.4.1.32473.1_1.3.6.1.4.1.32473.3:A%20User%1F%3D%2F%3B%3F%25%24\xE9%20<a%5Fb%40c>";
  EXPECT_THAT(port.actual, testing::StartsWith(layer + "=sunrpcrm=tcp_127.0.0.1_"));
  EXPECT_EQ(gss::ParseLayer(layer)->principal.c_str(), kRfc822 + name);
}

TEST(GssMooring, NeedsAnAcceptingCredentialOfItsMechanism) {
  StartRuntime(Threading::kThreaded);
  // Counted before the first refusal, so a descriptor left open by one of the three would show.
  const size_t descriptors = OpenDescriptors();
  wex_Error err;
  EXPECT_FALSE(Listening(kNilLayer, nullptr, &err).mooring);
  EXPECT_THAT(err, Raised(wex_ET_bad_param, 17));
  EXPECT_FALSE(Listening(kNilLayer, PassportOf("s@t", kInitiator), &err).mooring);
  EXPECT_THAT(err, Raised(wex_ET_no_permission));
  EXPECT_FALSE(Listening("gss_1_Palow.WEX.GSS.SSL", PassportOf("s@t", kAcceptor), &err).mooring);
  EXPECT_THAT(err, Raised(wex_ET_no_permission));
  EXPECT_EQ(OpenDescriptors(), descriptors);

  // Closing a mooring does not spoil the credential for the next.
  wex_Passport* passport = PassportOf("s@t", kAcceptor);
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(Listening(kNilLayer, passport, &err).mooring);
}

TEST(GssInitiator, SendsOneTokenAndThenEachWriteAsAMessage) {
  const RawSocket listener = RawSocket::Listen();
  const std::string tcp = "tcp_127.0.0.1_" + std::to_string(listener.port());
  const OwnedCreator creator =
      Creator(Over("gss_1_Palow.WEX.GSS.NIL_Palow.WEX.GSS.RFC822:s%40t", tcp.c_str()), Must());
  int32_t taken = 0;
  Transport t(
      creator->tcr_createTransport(creator.get(), true, &taken, PassportOf("a@b", kInitiator), Must()));
  const RawSocket peer = listener.Accept();
  EXPECT_EQ(ToHex(peer.ReceiveRecord()), ToHex(FirstToken()));

  EXPECT_EQ(OutputRoom(t.get()), 8192u);
  WriteBytes(t.get(), AsBytes("in place"), Must());
  // The 20000 bytes exceed the 8192 of room. The 8 bytes that were waiting go out first as a
  // message of their own, then the long write goes whole as one message.
  Write(t.get(), Pattern(20000), Must());
  EXPECT_EQ(peer.ReceiveRecord(), "in place");
  EXPECT_TRUE(peer.ReceiveRecord() == Pattern(20000));
  WriteBytes(t.get(), AsBytes("pushed"), Must());
  // The second push finds nothing waiting and must send no empty message; nor may the close add
  // anything, as the peer then reads one record and the end.
  for (int i = 0; i < 2; ++i) t->tr_class->tc_push(t.get(), Must());
  t.reset();
  EXPECT_EQ(peer.ReceiveAll(), Record("pushed"));
}

TEST(GssInitiator, FailsWithoutKeepingADescriptor) {
  const RawSocket listener = RawSocket::Listen();
  const std::string tcp = "tcp_127.0.0.1_" + std::to_string(listener.port());
  const auto connect = [&](const char* layer) {
    wex_Error err;
    EXPECT_FALSE(Connect(*Creator(Over(layer, tcp.c_str()), Must()), &err));
    return err;
  };
  EXPECT_THAT(connect(kNilLayer), Raised(wex_ET_bad_param, 17));
  EXPECT_THAT(connect("gss_1_Palow.WEX.GSS.NIL_nobody"), RaisedGss(2, 0));
  EXPECT_THAT(connect("gss_1_Palow.WEX.GSS.SSL_Palow.WEX.GSS.RFC822:s"), RaisedGss(1, 0));
  // Reading to the end returns only when the far side has closed, so this shows both that no token
  // was sent and that the descriptor was given up.
  EXPECT_EQ(listener.Accept().ReceiveAll(), "");
}

TEST(GssAcceptor, BadTokenClosesTheConnection) {
  const std::string token = FirstToken();
  // A stream that ends before any byte gives 5, and one that ends inside a record gives 6; the
  // mark of all ones claims a last fragment of 2^31-1 bytes that never come. Complete records with
  // an empty or damaged token fail with a GSS status instead.
  const struct {
    std::string wire;
    testing::Matcher<wex_Error> failure;
  } cases[] = {
      {"", Raised(wex_ET_comm_failure, 5)},
      {Record(token).substr(0, 20), Raised(wex_ET_comm_failure, 6)},
      {Word(0xFFFFFFFF) + token, Raised(wex_ET_comm_failure, 6)},
      {Record(""), RaisedGss(9, 0)},
      {Record(token.substr(0, 5)), RaisedGss(9, 0)},
      {Record(token.substr(0, 10)), RaisedGss(9, 0)},
      {Record(token.substr(0, token.size() - 1)), RaisedGss(9, 0)},
      {Record(std::string(token).replace(18, 4, Word(0xFFFFFFFF))), RaisedGss(9, 0)},
      {Record(std::string(token).replace(9, 1, "\x02")), RaisedGss(1, 0)},
      // Before anybody is known, a message may be no longer than 16 KiB.
      {Record(std::string(token).append(16 * 1024 + 1 - token.size(), 'x')), Raised(wex_ET_marshal, 5)},
  };
  for (const auto& [wire, failure] : cases) {
    Visit visit;
    visit.peer.Send(wire);
    visit.peer.FinishSending();
    // Accepting succeeds whatever the client sent, because a bad token shows only in the reads
    // that follow.
    ASSERT_TRUE(visit.Accept(Must()));
    wex_Error err;
    EXPECT_FALSE(visit.Handshake(&err));
    EXPECT_THAT(err, failure) << ToHex(wire);
    EXPECT_FALSE(EstablishedIn(visit.passport));
    // The peer sees the end only after the close. Receiving nothing before it shows that a refused
    // client gets no answer.
    visit.transport.reset();
    EXPECT_EQ(visit.peer.ReceiveAll(), "");
  }
}

TEST(GssAcceptor, TakesAContextTokenOf16KiB) {
  Visit visit;
  const std::string token = FirstToken();
  // The padding fills the record to exactly 16384 bytes, one fewer than the case refused above.
  // The nil mechanism passes over bytes that follow the token, so only the length is on trial.
  visit.peer.Send(Record(token + std::string(16 * 1024 - token.size(), 'x')));
  ASSERT_TRUE(visit.Accept(Must()));
  EXPECT_TRUE(visit.Handshake(Must()));
}

// The connection seems to have been accepted 29.9 seconds before it was. A reader that would wait for ever
// is given up on too.
void ExpectHandshakeLimit(Threading threading) {
  using namespace std::chrono_literals;
  StartRuntime(threading);
  const std::string wire = Record(FirstToken());
  // Nothing, half of the four-byte record mark, and the mark with 16 bytes of the token: the limit
  // must hold wherever the client stops.
  for (const size_t sent : {0, 2, 20}) {
    Visit visit;
    visit.peer.Send(wire.substr(0, sent));
    const auto start = std::chrono::steady_clock::now();
    // A lag of 29 s and 900 ms leaves 100 ms of the thirty seconds. It is set right before the
    // accept, because the next reading of the clock on this thread uses it up.
    clock_lag = {29, 900};
    ASSERT_TRUE(visit.Accept(Must()));
    wex_Error err;
    EXPECT_FALSE(visit.Handshake(&err));
    EXPECT_THAT(err, Raised(wex_ET_comm_failure, 5)) << sent;
    // The steady clock does not go through the wrapped one, so it measures real time. The lower
    // bound catches giving up too early, the upper one a lag that was not seen.
    EXPECT_THAT(std::chrono::steady_clock::now() - start,
                testing::AllOf(testing::Gt(90ms), testing::Lt(10s)));
    visit.transport.reset();
    EXPECT_EQ(visit.peer.ReceiveAll(), "");
  }
}

TEST(GssAcceptor, GivesASilentClientThirtySeconds) { ExpectHandshakeLimit(Threading::kSingle); }
TEST(GssAcceptor, GivesASilentClientThirtySecondsOnAThread) { ExpectHandshakeLimit(Threading::kThreaded); }

TEST(GssAcceptor, GivesASilentSessionThirtySeconds) {
  StartRuntime(Threading::kThreaded);
  Listening port({kNilLayer, "w3mux_5_ep", "tcp_127.0.0.1_0"}, PassportOf("s@t", kAcceptor), Must());
  wex_Mooring* mooring = port.mooring.get();
  const RawSocket peer = RawSocket::Connect(PortIn(port.actual));
  // One session opens with nothing, the other with the first byte of a token.
  for (const char* opening : {"02440005 00000000", "04440005 00000001 09000000 00000000"}) {
    peer.Send(FromHex(opening));
    wex_Boolean disabled = false;
    mooring->mo_wait_for_req(mooring, &disabled, Must());
    // Set after the wait for the request, which might otherwise use up the lag before the accept
    // takes its reading.
    clock_lag = {29, 900};
    int32_t taken = 0;
    wex_Passport passport;
    const Transport session(mooring->mo_accept_client(mooring, nullptr, &taken, &passport, Must()));
    ASSERT_TRUE(session);
    wex_Error err;
    EXPECT_FALSE(ReadUntilEstablished(session.get(), passport, &err));
    EXPECT_THAT(err, Raised(wex_ET_comm_failure, 5)) << opening;
  }
  // The descriptor is the w3mux listener's to give back.
  int32_t released = 0;
  // Closer is bypassed with release(), since it insists that as many descriptors come back as the
  // mooring reports.
  _wex_CloseMooring(port.mooring.release(), &released, Must());
}

TEST(GssAcceptor, CallersIdentityOutlivesItsConnection) {
  OwnedIdentity copy;
  {
    const Established c;
    EXPECT_THAT(c.peer_info.get(), testing::StartsWith("gss over sunrpcrm over TCP 127.0.0.1 "));
    copy.reset(wex_CopyIdentity(wex_FindIdentity(&c.passport, &wex_GSSIdentity_s), Must()));
  }
  EXPECT_THAT(PrincipalOf(copy.get()), testing::EndsWith("<a@b>"));
  wex_Boolean local = true;
  EXPECT_TRUE(wex_DecodeGSSIdentity(copy.get(), nullptr, nullptr, nullptr, &local, nullptr, Must()));
  EXPECT_FALSE(local);
  gss_name_t name = nullptr;
  EXPECT_FALSE(
      wex_DecodeGSSIdentity(copy.get(), &name, nullptr, &wexgssns_rfc822_OID, nullptr, nullptr, Must()));
  EXPECT_FALSE(name);
}

TEST(GssTransport, JoinsMessagesIntoAStreamThatEndsAfterItsLastByte) {
  const Established c;
  wex_Transport* t = c.get();
  uint8_t bytes[10];
  wex_TransportReport report;
  const auto read = [&](wex_Error* err) { return t->tr_class->tc_read_bytes(t, bytes, 10, &report, err); };
  EXPECT_EQ(read(Must()), 0u);
  EXPECT_FALSE(report.tr_eof);

  const std::string stream = Pattern(25) + Pattern(70000) + "end";
  c.peer.Send(Record(Pattern(25)) + Record("") + Record(Pattern(70000)) + Record("end"));
  c.peer.FinishSending();
  _wex_transportWaitForInput(t, nullptr, Must());
  EXPECT_EQ(read(Must()), 10u);
  EXPECT_EQ(BufferedInput(t), 15u);
  wex_Error err;
  // Of the first message's 25 bytes, 10 went to the caller and 15 lie in the buffer. The class's
  // read may be called only once those are consumed.
  read(&err);
  EXPECT_THAT(err, Raised(wex_ET_internal, 18));
  // Asks for 70028 bytes with 70018 left, so all of them arrive and the shortfall is the error.
  EXPECT_TRUE(Read(t, stream.size(), &err) == stream.substr(10));
  EXPECT_THAT(err, Raised(wex_ET_comm_failure, 6));
}

TEST(GssTransport, NonblockingWritesToAStalledReaderLoseNothing) {
  setenv("WEX_TCP_KERNEL_BUFFERSIZE", "4096", 1);
  for (const size_t size : {5, 1100, 20000}) {
    const Established c;
    const std::string bytes = Pattern(size);
    std::string sent;
    wex_Boolean all_written = true;
    // Goes on until a write takes nothing. Only the prefix reported as taken counts as sent, as a
    // write may stop partway.
    while (const uint32_t taken = WriteNonblocking(c.get(), bytes, false, &all_written)) {
      sent += bytes.substr(0, taken);
    }
    EXPECT_FALSE(all_written);
    WriteNonblocking(c.get(), "", true, &all_written);
    EXPECT_FALSE(all_written);

    uint8_t byte = 0;
    wex_TransportReport report;
    EXPECT_EQ(_wex_transportReadUpToBytes(c.get(), &byte, 1, &report, Must()), 0u);

    // The reader needs its own thread, started before the loop of flushes, which ends only when
    // the peer has drained enough for everything to leave.
    auto received = std::async(std::launch::async, [&] {
      std::string stream;
      while (stream.size() < sent.size()) stream += c.peer.ReceiveRecord();
      return stream;
    });
    while (!all_written) WriteNonblocking(c.get(), "", true, &all_written);
    EXPECT_TRUE(received.get() == sent) << size;
  }
}

TEST(GssTransport, ContextThatIsGoneFailsTransfersButNotTheClose) {
  Established c;
  c.passport.Clear();
  wexgssmech_nil_initialize();
  wex_Error err;
  Write(c.get(), "out", &err);
  EXPECT_THAT(err, RaisedGss(11, 0));
  c.peer.Send(Record("in"));
  Read(c.get(), 2, &err);
  EXPECT_THAT(err, RaisedGss(11, 0));
  // Closer closes with Must(), so the close itself has to succeed; the peer gets nothing of the
  // write that failed.
  c.transport.reset();
  EXPECT_EQ(c.peer.ReceiveAll(), "");
}

TEST(GssTransport, RefusesOperationsOnMessages) {
  const Established c;
  wex_Error err;
  // Though records carry it underneath, the gss layer offers a plain stream, so operations on
  // messages are refused.
  EXPECT_EQ(BeginInput(c.get(), &err), wex_header_error);
  EXPECT_THAT(err, Raised(wex_ET_internal, 19));
  EXPECT_FALSE(End(c.get(), &err));
  EXPECT_THAT(err, Raised(wex_ET_internal, 19));
  c.get()->tr_class->tc_send_whole_message(c.get(), nullptr, &err);
  EXPECT_THAT(err, Raised(wex_ET_internal, 20));
}

}  // namespace
}  // namespace wex::test
