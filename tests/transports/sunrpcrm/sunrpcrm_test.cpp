// Record marking against a raw socket.
#include <array>
#include <future>
#include <regex>
#include <sstream>

#include <sys/socket.h>

#include "runtime/captured_output.h"
#include "runtime/trace.h"
#include "support/fast_roads.h"
#include "transports/harness.h"
#include "transports/sunrpcrm/record_transport.h"

namespace wex::test {
namespace {

struct Marked : Connected {
  Marked() : Connected({"sunrpcrm", "tcp_127.0.0.1_0"}) {}
};

// A fragment that is not the last of its message.
std::string Fragment(const std::string& bytes) { return Word(bytes.size()) + bytes; }

std::string NextMessage(wex_Transport* t) {
  EXPECT_EQ(AwaitMessage(t, Must()), wex_header_ok);
  const std::string message = ReadRest(t, Must());
  End(t, Must());
  return message;
}

void SendMessage(wex_Transport* t, const std::vector<std::string>& writes, bool push = true) {
  BeginOutput(t);
  for (const std::string& bytes : writes) Write(t, bytes, Must());
  End(t, Must(), push);
}

TEST(RecordMarking, NamesItselfOverTheLowerLayer) {
  std::string actual;
  const Mooring mooring = Listen(*Creator({"sunrpcrm", "tcp_127.0.0.1_0"}, Must()), &actual, Must());
  ASSERT_THAT(actual, testing::StartsWith("sunrpcrm=tcp_127.0.0.1_"));
  EXPECT_FALSE(Accept(*mooring));
  const Transport client = Connect(*Creator({"sunrpcrm", &actual[sizeof "sunrpcrm"]}, Must()), Must());
  std::string peer_info;
  const Transport server = Accept(*mooring, &peer_info);
  EXPECT_THAT(peer_info, testing::StartsWith("sunrpcrm over TCP 127.0.0.1 "));
  SendMessage(client.get(), {"hello"});
  EXPECT_EQ(NextMessage(server.get()), "hello");
}

TEST(RecordMarking, CutsMessagesIntoFragments) {
  const std::string small = Pattern(10);
  const std::string bulk = Pattern(2000);
  const std::string k = Pattern(1000);
  std::string nine_k;
  for (int i = 0; i < 9; ++i) nine_k += k;
  const struct {
    std::vector<std::string> writes;
    std::string wire;
    uint32_t sends;
  } cases[] = {
      {{}, FromHex("80000000"), 1},
      {{"ab", "c"}, FromHex("80000003 616263"), 1},
      {{small, bulk}, Fragment(small) + Fragment(bulk) + Record(""), 2},
      {{bulk, small}, Fragment(bulk) + Record(small), 2},
      {std::vector(9, k), Fragment(nine_k.substr(0, 8192)) + Record(nine_k.substr(8192)), 1},
  };
  for (const auto& [writes, wire, sends] : cases) {
    const Marked c;
    SendMessage(c.get(), writes);
    EXPECT_EQ(ToHex(c.peer.Receive(wire.size())), ToHex(wire));
    EXPECT_EQ(c.Sends(), sends);
    EXPECT_EQ(OutputRoom(c.get()), 0u);
  }
}

// A reader that has the whole of a fragment sent from where it lay has the end of the message with it.
TEST(RecordMarking, BulkFragmentEndsInTheSendThatEndsItsMessage) {
  const Marked c;
  const std::string bulk = Pattern(20000);
  BeginOutput(c.get());
  Write(c.get(), bulk, Must());
  EXPECT_LT(c.BytesArrived(), Fragment(bulk).size());
  End(c.get(), Must());
  const std::string wire = Fragment(bulk) + Record("");
  EXPECT_EQ(ToHex(c.peer.Receive(wire.size())), ToHex(wire));
  EXPECT_EQ(c.Sends(), 2u);
}

// Told how long the rest of a message will be, record marking sends a long run that ends it with its last
// mark, in one send; the bytes are as ever. A run that does not end it leaves as before, and so does one
// while a trace is on.
TEST(RecordMarking, LongRunThatEndsAMessageOfKnownLengthLeavesWithItsLastMark) {
  SKIP_WITHOUT_FAST_ROADS();
  const std::string small = Pattern(10);
  const std::string bulk = Pattern(20000);
  const struct {
    std::vector<std::string> writes;
    uint64_t length;  // told after the first write
    uint32_t trace;
    uint32_t sends;
  } cases[] = {
      {{small, bulk}, bulk.size(), 0, 1},
      {{"", bulk}, bulk.size(), 0, 1},
      {{small, bulk, small}, bulk.size() + small.size(), 0, 2},
      {{small, bulk}, bulk.size() + 1, 0, 2},
      {{small, bulk}, bulk.size(), kTraceSunRpcRm, 2},
  };
  for (const auto& [writes, length, trace, sends] : cases) {
    const Marked c;
    std::string wire;
    const CapturedOutput output;
    wex_SetDebugLevel(trace);
    BeginOutput(c.get());
    Write(c.get(), writes[0], Must());
    ExpectRestOfMessage(c.get(), length);
    for (size_t i = 1; i < writes.size(); ++i) Write(c.get(), writes[i], Must());
    End(c.get(), Must());
    wex_SetDebugLevel(0);
    for (size_t i = 0; i + 1 < writes.size(); ++i) wire += writes[i].empty() ? "" : Fragment(writes[i]);
    wire += writes.back() == bulk ? Fragment(bulk) + Record("") : Record(writes.back());
    EXPECT_EQ(ToHex(c.peer.Receive(wire.size())), ToHex(wire)) << length;
    EXPECT_EQ(c.Sends(), sends) << length;
  }
}

// A message that turns out longer than it was said to be, once its last mark has gone, fails, and so does the
// connection: the peer has taken what came after for the next message.
TEST(RecordMarking, WriteBeyondTheEndOfAMessageThatHasGoneFails) {
  SKIP_WITHOUT_FAST_ROADS();
  const Marked c;
  const std::string bulk = Pattern(20000);
  BeginOutput(c.get());
  ExpectRestOfMessage(c.get(), bulk.size());
  Write(c.get(), bulk, Must());
  wex_Error err;
  EXPECT_EQ(OutputWindow(c.get(), 4, &err), nullptr);
  EXPECT_THAT(err, Raised(wex_ET_comm_failure, 7));
  const std::string wire = Fragment(bulk) + Record("");
  EXPECT_EQ(ToHex(c.peer.Receive(wire.size())), ToHex(wire));
  c.get()->tr_class->tc_abandon_message(c.get(), &err);
  EXPECT_THAT(err, Raised(wex_ET_comm_failure, 7));
  EXPECT_FALSE(c.get()->tr_class->tc_begin_message(c.get(), false, &err) == wex_header_ok);
  EXPECT_THAT(err, Raised(wex_ET_comm_failure, 7));
}

// Whatever room the first message leaves, no empty fragment is sent in the middle of the second.
TEST(RecordMarking, UnpushedMessageWaitsForTheNext) {
  const Marked c;
  for (size_t size = 8170; size <= 8192; ++size) {
    const uint32_t sends = c.Sends();
    BeginOutput(c.get());
    WriteBytes(c.get(), AsBytes(Pattern(size)), Must());
    End(c.get(), Must(), /*push=*/false);
    EXPECT_EQ(c.Sends() == sends, size <= 8188) << size;
    BeginOutput(c.get());
    std::memcpy(OutputWindow(c.get(), 16, Must()), "0123456789abcdef", 16);
    End(c.get(), Must(), /*push=*/false);
    c.get()->tr_class->tc_push(c.get(), Must());
    const std::string wire = Record(Pattern(size)) + Record("0123456789abcdef");
    ASSERT_TRUE(c.peer.Receive(wire.size()) == wire) << size;
  }
}

TEST(RecordMarking, JoinsFragmentsHoweverTheyArrive) {
  const std::string bulk = Pattern(20000);
  const std::string wire = Record("first") + Record("") + Fragment("a") + Fragment("") + Fragment("") +
                           Fragment(bulk) + Record("") + Record("last");
  for (const size_t most : {size_t{1}, size_t{3}, size_t{7}, size_t{8199}, SIZE_MAX}) {
    const Marked c;
    WatchReceives(most);
    c.peer.Send(wire);
    c.FinishFeeding();
    for (const std::string& message : std::vector<std::string>{"first", "", "a" + bulk, "last"}) {
      EXPECT_TRUE(NextMessage(c.get()) == message) << most;
    }
    EXPECT_EQ(AwaitMessage(c.get(), Must()), wex_header_eof);
  }
}

TEST(RecordMarking, MessageBeginsWithItsWholeMark) {
  const Marked c;
  EXPECT_EQ(BeginInput(c.get(), Must()), wex_header_no_msg);
  for (const char byte : FromHex("800000")) {
    c.Feed({&byte, 1});
    EXPECT_EQ(BeginInput(c.get(), Must()), wex_header_no_msg);
  }
  c.Feed(FromHex("03"));
  ASSERT_EQ(BeginInput(c.get(), Must()), wex_header_ok);
  c.peer.Send("abc" + Record("next"));
  wex_Error err;
  EXPECT_EQ(Read(c.get(), 4, &err), "abc");
  EXPECT_THAT(err, Raised(wex_ET_marshal, 0));
  End(c.get(), Must());

  Handler handler;
  EXPECT_FALSE(_wex_SetTransportInputHandler(c.get(), &handler, Must()));
  EXPECT_EQ(NextMessage(c.get()), "next");
}

// Takes in what has come, without waiting: each message that has ended, followed by "|", then what has come
// of the next.
void TakeWhatHasCome(wex_Transport* t, bool& in_message, std::string& taken) {
  for (;;) {
    if (!in_message && BeginInput(t, Must()) != wex_header_ok) return;
    in_message = true;
    std::array<uint8_t, 64> bytes;
    wex_TransportReport report;
    const uint32_t count = _wex_transportReadUpToBytes(t, bytes.data(), bytes.size(), &report, Must());
    taken += AsText({bytes.data(), count});
    if (!report.tr_eom && count == 0) return;
    if (report.tr_eom) {
      End(t, Must());
      taken += "|";
      in_message = false;
    }
  }
}

// A message begins in the receive that brings it whole; however else the bytes of a receive end, within a
// mark, a fragment or the next message, the rest is found in the next.
TEST(RecordMarking, BeginsAMessageWhereverItsFirstReceiveEnds) {
  const std::string mark = FromHex("80000002");
  const struct {
    std::vector<std::string> receives;
    std::vector<std::string> taken;  // after each
  } cases[] = {
      {{Record("abc")}, {"abc|"}},
      {{Record("abc").substr(0, 6), "c"}, {"ab", "abc|"}},
      {{mark, "bc"}, {"", "bc|"}},
      {{mark.substr(0, 3), mark.substr(3) + "bc"}, {"", "bc|"}},
      {{Record("a") + Record("bc")}, {"a|bc|"}},
      {{Record("a") + mark.substr(0, 2), mark.substr(2) + "bc"}, {"a|", "a|bc|"}},
      {{Fragment("ab") + Record("cd")}, {"abcd|"}},
      {{Fragment("ab"), Record("cd")}, {"ab", "abcd|"}},
      {{Record("") + Record("")}, {"||"}},
  };
  for (const auto& [receives, taken_after] : cases) {
    const Marked c;
    bool in_message = false;
    std::string taken;
    for (size_t i = 0; i < receives.size(); ++i) {
      c.Feed(receives[i]);
      TakeWhatHasCome(c.get(), in_message, taken);
      EXPECT_EQ(taken, taken_after[i]) << ToHex(receives[0]) << " " << i;
    }
  }
}

TEST(RecordMarking, StreamCutAnywhereInAMessageBreaksTheTransport) {
  const std::string wire = Fragment("abc") + Record("defg");
  for (size_t cut = 1; cut < wire.size(); ++cut) {
    const Marked c;
    c.peer.Send(wire.substr(0, cut));
    c.FinishFeeding();
    wex_Error err;
    if (AwaitMessage(c.get(), &err) == wex_header_ok) {
      Read(c.get(), 7, &err);
      wex_Error at_end;
      EXPECT_FALSE(End(c.get(), &at_end));
    }
    EXPECT_THAT(err, Raised(wex_ET_comm_failure, 6)) << cut;
    EXPECT_EQ(BeginInput(c.get(), &err), wex_header_error);
    EXPECT_THAT(err, Raised(wex_ET_comm_failure, 9)) << cut;
  }
}

TEST(RecordMarking, SkipsWhatWasLeftUnread) {
  const Marked c;
  wex_Error err;
  c.Feed(Fragment("read unread") + Word(45000));
  BeginInput(c.get(), Must());
  EXPECT_EQ(Read(c.get(), 4, Must()), "read");
  EXPECT_FALSE(End(c.get(), &err));
  EXPECT_THAT(err, Raised(wex_ET_internal, 16));
  c.Feed(Pattern(45000));
  EXPECT_EQ(BeginInput(c.get(), Must()), wex_header_no_msg);

  // An empty last fragment that is still on its way is no loss.
  c.Feed(Record("tail") + Fragment("whole"));
  ASSERT_EQ(AwaitMessage(c.get(), Must()), wex_header_ok);
  EXPECT_EQ(Read(c.get(), 5, Must()), "whole");
  EXPECT_TRUE(End(c.get(), &err));
  c.Feed(Record("") + Record("next"));
  EXPECT_EQ(NextMessage(c.get()), "next");
}

TEST(RecordMarking, ReceivesNoMoreOftenThanItMust) {
  const Marked c;
  WatchReceives();
  c.Feed(Record("small"));
  EXPECT_EQ(NextMessage(c.get()), "small");
  EXPECT_EQ(Receives(), 1u);

  WatchReceives();
  c.Feed(Record(Pattern(40000)));
  BeginInput(c.get(), Must());
  std::string words;
  while (words.size() < 40000) words += AsText({InputWindow(c.get(), 4, Must()), 4});
  End(c.get(), Must());
  EXPECT_TRUE(words == Pattern(40000));
  EXPECT_EQ(Receives(), 2u);

  WatchReceives();
  c.Feed(Record(Pattern(45000)));
  BeginInput(c.get(), Must());
  const OwnedBytes run = ReadRun(c.get(), 45000, Must());
  End(c.get(), Must());
  EXPECT_TRUE(AsText({run.get(), 45000}) == Pattern(45000));
  EXPECT_EQ(Receives(), 2u);
  EXPECT_EQ(LastReceiveEnd(), run.get() + 45000);
}

// A long fragment read straight into its block brings what follows it, here the next message, in the same
// receive.
TEST(RecordMarking, WhatFollowsAFragmentReadStraightIntoItsBlockComesInTheSameRead) {
  SKIP_WITHOUT_FAST_ROADS();
  const Marked c;
  const std::string run = Pattern(45000);
  c.Feed(Record(run) + Record("next"));
  BeginInput(c.get(), Must());
  const OwnedBytes read = ReadRun(c.get(), run.size(), Must());
  EXPECT_TRUE(AsText({read.get(), run.size()}) == run);
  End(c.get(), Must());
  Handler handler;
  EXPECT_FALSE(_wex_SetTransportInputHandler(c.get(), &handler, Must()));
  EXPECT_EQ(NextMessage(c.get()), "next");
}

// The start of each message is received into the buffer, which begins a page wherever the heap stands.
TEST(RecordMarking, ReceivesIntoABufferThatBeginsAPage) {
  for (const size_t odd_size : {40, 5000, 70000}) {
    const OwnedBytes odd = Allocate<uint8_t>(odd_size, Must());
    const Marked c;
    c.Feed(Record("hello"));
    EXPECT_EQ(NextMessage(c.get()), "hello");
    EXPECT_EQ(reinterpret_cast<uintptr_t>(c.get()->tr_in_buff) % kPageSize, 0u) << odd_size;
  }
}

// The trace shows each message begun and ended, and each read and mark between, whatever road they take.
TEST(RecordMarking, TracesEachMessageItBeginsAndEnds) {
  const Marked c;
  CapturedOutput output;
  wex_SetDebugLevel(kTraceSunRpcRm);
  SendMessage(c.get(), {"ab"});
  c.Feed(Record("xyz"));
  EXPECT_EQ(NextMessage(c.get()), "xyz");
  wex_SetDebugLevel(0);
  EXPECT_EQ(c.peer.Receive(6), Record("ab"));
  // Setting the mask prints a banner of its own.
  std::string traces;
  std::istringstream lines(output.Take());
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("WEX: _sunrpcrm") || line.starts_with("WEX: (sunrpcrm")) traces += line + "\n";
  }
  EXPECT_EQ(std::regex_replace(traces, std::regex("0x[0-9a-f]+"), "T"),
            "WEX: _sunrpcrm_BeginMessage(self=T): output\n"
            "WEX: _sunrpcrm_EndMessage(self=T): output, flush=True, last chunkSize=2\n"
            "WEX: _sunrpcrm_BeginMessage(self=T): input\n"
            "WEX: (sunrpcrm/ReadWork)(self=T): Read 7 more bytes, in addition to 0 previous, of next chunk "
            "(incl header).\n"
            "WEX: (sunrpcrm/ReadWork)(self=T): Parse header of length 3 chunk (last=1), 3 in buffer.\n"
            "WEX: _sunrpcrm_EndMessage(self=T): input\n");
}

// With TCP's trace or the packet trace on, what record marking receives and sends is traced below it as ever.
TEST(RecordMarking, ReceivesAndSendsAreTracedBelowIt) {
  const struct {
    uint32_t trace;
    const char* receive;
    const char* send;
  } cases[] = {
      {kTraceTcp, "read 7 bytes", "wrote 6 bytes"},
      {kTracePacket, "incoming TCP", "outgoing TCP"},
  };
  for (const auto& [trace, receive, send] : cases) {
    const Marked c;
    c.Feed(Record("xyz"));
    CapturedOutput output;
    wex_SetDebugLevel(trace);
    EXPECT_EQ(NextMessage(c.get()), "xyz");
    const std::string received = output.Take();
    SendMessage(c.get(), {"ab"});
    wex_SetDebugLevel(0);
    EXPECT_EQ(c.peer.Receive(6), Record("ab"));
    EXPECT_THAT(received, testing::HasSubstr(receive)) << trace;
    EXPECT_THAT(output.Take(), testing::HasSubstr(send)) << trace;
  }
}

// A pushed message that the socket takes a few bytes at a time leaves whole.
TEST(RecordMarking, PushedMessageThatLeavesInPiecesArrivesWhole) {
  const Marked c;
  wex_SetRecvSendProcs(nullptr, [](int socket, const void* bytes, size_t length, int flags) -> ssize_t {
    return send(socket, bytes, std::min<size_t>(length, 3), flags | MSG_NOSIGNAL);
  });
  SendMessage(c.get(), {"hello, ", "world"});
  wex_SetRecvSendProcs(nullptr, nullptr);
  const std::string wire = Record("hello, world");
  ASSERT_EQ(c.BytesArrived(), wire.size());
  EXPECT_EQ(c.peer.Receive(wire.size()), wire);
}

// The receive that would begin a message is made again when interrupted; then nothing yet is no message, a
// connection cut is the end of the stream, and any other error fails, for good.
TEST(RecordMarking, ReadsWhatTheSocketAnswersAtRest) {
  const struct {
    int number;
    wex_ReadHeaderResultCode result;
    wex_ErrorType type;
  } cases[] = {
      {EAGAIN, wex_header_no_msg, wex_ET_success},
      {ECONNRESET, wex_header_eof, wex_ET_success},
      {ENOBUFS, wex_header_error, kInternal},
  };
  for (const auto& [number, result, type] : cases) {
    const Marked c;
    error_under_test = number;
    wex_SetRecvSendProcs([](int, void*, size_t, int) { return FailAfterInterruption(); }, nullptr);
    wex_Error err;
    EXPECT_EQ(BeginInput(c.get(), &err), result) << number;
    EXPECT_THAT(err, Raised(type)) << number;
    wex_SetRecvSendProcs(nullptr, nullptr);
    if (type == wex_ET_success) continue;
    EXPECT_EQ(BeginInput(c.get(), &err), wex_header_error);
    EXPECT_THAT(err, Raised(wex_ET_comm_failure, 9));
  }
}

TEST(RecordMarking, NonblockingOutputToAStalledReaderLosesNothing) {
  setenv("WEX_TCP_KERNEL_BUFFERSIZE", "4096", 1);
  for (const size_t size : {0, 5, 1000, 20000}) {
    const Marked c;
    wex_Transport* t = c.get();
    const std::string bytes = Pattern(size);
    std::vector<std::string> messages;
    bool all_written = true;
    while (t->tr_class->tc_begin_output_message_nonblock(t, Must())) {
      const uint32_t taken = WriteNonblocking(t, bytes, false, nullptr);
      messages.push_back(bytes.substr(0, taken));
      const wex_EndResult end = t->tr_class->tc_end_output_message_nonblock(t, true, nullptr, Must());
      ASSERT_TRUE(end.ended);
      all_written = end.all_written;
      ASSERT_EQ(all_written, t->tr_out_next == 0);
    }
    EXPECT_FALSE(all_written);
    messages.emplace_back("after");
    auto received = std::async(std::launch::async, [&] {
      std::vector<std::string> records;
      while (records.size() < messages.size()) records.push_back(c.peer.ReceiveRecord());
      return records;
    });
    SendMessage(t, {"after"});
    EXPECT_TRUE(received.get() == messages) << size;
  }
}

TEST(RecordMarking, NonblockingWriteKeepsRoomForAValue) {
  const Marked c;
  const std::string bytes = Pattern(50000);
  BeginOutput(c.get());
  wex_Boolean all_written = true;
  for (uint32_t taken = 1; taken > 0;) {
    taken = WriteNonblocking(c.get(), bytes, false, &all_written);
    ASSERT_GE(OutputRoom(c.get()), 16u);
    ASSERT_EQ(all_written, taken == bytes.size());
  }
}

TEST(RecordMarking, RefusesOperationsOutOfTurn) {
  const Marked c;
  wex_Transport* t = c.get();
  wex_Error err;
  End(t, &err);
  EXPECT_THAT(err, Raised(wex_ET_internal, 12));
  OutputWindow(t, 4, &err);
  EXPECT_THAT(err, Raised(wex_ET_internal, 15));
  Read(t, 1, &err);
  EXPECT_THAT(err, Raised(wex_ET_internal, 15));
  t->tr_class->tc_send_whole_message(t, nullptr, &err);
  EXPECT_THAT(err, Raised(wex_ET_internal, 20));

  c.Feed(Record("x"));
  BeginInput(t, Must());
  t->tr_class->tc_begin_output_message_nonblock(t, &err);
  EXPECT_THAT(err, Raised(wex_ET_internal, 14));
  t->tr_class->tc_end_output_message_nonblock(t, true, nullptr, &err);
  EXPECT_THAT(err, Raised(wex_ET_internal, 13));
}

}  // namespace
}  // namespace wex::test
