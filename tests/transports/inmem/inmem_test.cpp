// The transports that live in memory: connections within a process, buffers, and messages set aside.
#include "support/runtime.h"
#include "transports/harness.h"
#include "transports/inmem/buffer_transport.h"

namespace wex::test {
namespace {

// Only the end of the message may fail here, because a closed far end shows itself when the
// message is handed over, not while it is being written.
bool Send(wex_Transport* t, std::string_view message, wex_Error* err) {
  BeginOutput(t);
  Write(t, message, Must());
  return End(t, err);
}

std::string Receive(wex_Transport* t) {
  EXPECT_EQ(BeginInput(t, Must()), wex_header_ok);
  const std::string message = ReadRest(t, Must());
  End(t, Must());
  return message;
}

class Inmem : public testing::Test {
 protected:
  void ConnectBothEnds() {
    client = Connect(*creator, Must());
    server = Accept(*mooring);
    ASSERT_TRUE(_wex_SetTransportInputHandler(server.get(), &on_input, Must()));
  }

  // Members are built in this order, as the mooring needs the creator and writes its text to
  // actual. They go in reverse, so on_input outlives the server that was given its address.
  std::string actual;
  OwnedCreator creator = Creator({"inmem"}, Must());
  Mooring mooring = Listen(*creator, &actual, Must());
  Handler on_input;
  Transport client;
  Transport server;
};

TEST_F(Inmem, RequestIsServedBeforeItsEndReturnsAndIsNotCopied) {
  ConnectBothEnds();
  const uint8_t* request_block = nullptr;
  // Runs inside the client's End, when the request is handed over. Both replies, the empty one
  // too, then wait for the client to read them.
  on_input.action = [&] {
    BeginInput(server.get(), Must());
    EXPECT_EQ(server->tr_in_buff, request_block);
    EXPECT_EQ(ReadRest(server.get(), Must()), Pattern(5000));
    End(server.get(), Must());
    Send(server.get(), "one", Must());
    Send(server.get(), "", Must());
  };
  EXPECT_EQ(BeginInput(client.get(), Must()), wex_header_no_msg);
  BeginOutput(client.get());
  Write(client.get(), Pattern(5000), Must());
  EXPECT_EQ(client->tr_out_limit, 9112u);
  // Taken after the write, which may move the block as it grows, and before the end, which gives
  // the block to the server. That leaves the client no block to write in, hence no room at the
  // end.
  request_block = client->tr_out_buff;
  End(client.get(), Must());
  EXPECT_EQ(Receive(client.get()), "one");
  EXPECT_EQ(Receive(client.get()), "");
  EXPECT_EQ(OutputRoom(client.get()), 0u);
}

TEST_F(Inmem, ClientsQueueUntilAcceptedOrTurnedAway) {
  EXPECT_EQ(actual, "inmem_");
  const Transport first = Connect(*creator, Must());
  const Transport second = Connect(*creator, Must());
  Handler on_request;
  EXPECT_TRUE(mooring->mo_set_req_handler(mooring.get(), &on_request, Must()));
  // Two clients are waiting when the handler is set; it has run once by the time the third has
  // connected.
  const Transport third = Connect(*creator, Must());
  EXPECT_EQ(on_request.runs, 1);

  Send(first.get(), "first", Must());
  Send(second.get(), "second", Must());
  std::string peer_info;
  // Accepting takes the clients in the order they connected, with the messages they sent while
  // waiting.
  EXPECT_EQ(Receive(Accept(*mooring, &peer_info).get()), "first");
  EXPECT_THAT(peer_info, testing::StartsWith("inmem(sd=0x"));
  EXPECT_EQ(Receive(Accept(*mooring).get()), "second");

  mooring.reset();
  EXPECT_EQ(BeginInput(third.get(), Must()), wex_header_eof);
  EXPECT_TRUE(RunUntil([&] { return on_request.runs == 2; }));
  wex_Error err;
  EXPECT_FALSE(Connect(*creator, &err));
  EXPECT_THAT(err, Raised(wex_ET_comm_failure, 2));
  EXPECT_FALSE(Connect(*Creator({"inmem"}, Must()), &err));  // one that never had a mooring
  EXPECT_THAT(err, Raised(wex_ET_comm_failure, 2));
}

TEST_F(Inmem, ClientSeesTheServerClose) {
  ConnectBothEnds();
  Send(server.get(), "farewell", Must());
  server.reset();
  wex_Error err;
  EXPECT_FALSE(Send(client.get(), "anybody?", &err));
  EXPECT_THAT(err, Raised(wex_ET_comm_failure, 9));
  // Closing the server did not call its handler from within the close; the run comes later, from
  // the event loop, even though the transport is gone.
  EXPECT_EQ(on_input.runs, 0);
  EXPECT_EQ(Receive(client.get()), "farewell");
  EXPECT_EQ(BeginInput(client.get(), Must()), wex_header_eof);
  EXPECT_TRUE(RunUntil([&] { return on_input.runs == 1; }));
}

TEST_F(Inmem, ServerSeesTheClientClose) {
  ConnectBothEnds();
  creator.reset();
  client.reset();
  ASSERT_TRUE(RunUntil([&] { return on_input.runs == 1; }));
  EXPECT_EQ(BeginInput(server.get(), Must()), wex_header_eof);
  wex_Error err;
  EXPECT_FALSE(Send(server.get(), "too late", &err));
  EXPECT_THAT(err, Raised(wex_ET_comm_failure, 9));
}

TEST_F(Inmem, HandlerRunsOnceWhenBothEndsCloseTogether) {
  ConnectBothEnds();
  Handler last;
  wex_DoSoon(&last, Must());
  // Either close alone brings one run, as the two tests above show, and the two together must not
  // bring a second.
  client.reset();
  server.reset();
  ASSERT_TRUE(RunUntil([&] { return last.runs == 1; }));
  EXPECT_EQ(on_input.runs, 1);
}

TEST(BufferTransport, GivesBackWhatWasWrittenAndReadsItInPlace) {
  OwnedBufferTransport output = _wex_BufferTransport(0, nullptr, Must());
  // The first 4 bytes are put straight into the buffer and the rest go through a write; both come
  // back as one run of 3004.
  std::memcpy(OutputWindow(output.get(), 4, Must()), "head", 4);
  WriteBytes(output.get(), AsBytes(Pattern(3000)), Must());
  ByteBuffer written = _wex_CloseBufferTransport(std::move(output));
  ASSERT_EQ(written.text(), "head" + Pattern(3000));

  // Noted before Release() hands the block over, to show that the same memory is read and comes
  // back.
  const uint8_t* block = written.data();
  OwnedBufferTransport input = _wex_BufferTransport(3004, written.Release(), Must());
  EXPECT_EQ(InputWindow(input.get(), 4, Must()), block);
  wex_Error err;
  EXPECT_FALSE(Write(input.get(), "x", &err));
  EXPECT_THAT(err, Raised(wex_ET_internal, 15));
  // The window took 4 of the 3004 bytes, so 3001 is one more than remain.
  EXPECT_FALSE(ReadRun(input.get(), 3001, &err));
  EXPECT_THAT(err, Raised(wex_ET_marshal, 0));
  const ByteBuffer returned = _wex_CloseBufferTransport(std::move(input));
  EXPECT_EQ(returned.data(), block);
  EXPECT_EQ(returned.size(), 0u);
}

// A block that a socket may send from in bulk begins a page; one that is lent is written over, not replaced.
TEST(BufferTransport, GrowsToABlockThatBeginsAPageAndWritesOverALentOne) {
  OwnedBufferTransport first = _wex_BufferTransport(16, nullptr, Must());
  WriteBytes(first.get(), AsBytes(Pattern(3 * kPageSize)), Must());
  ByteBuffer grown = _wex_CloseBufferTransport(std::move(first));
  EXPECT_EQ(grown.text(), Pattern(3 * kPageSize));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(grown.data()) % kPageSize, 0u);

  const uint8_t* block = grown.data();
  // Noted before the buffer is moved away. One page fits into a block that held three, so there is
  // no call for a new one.
  const uint32_t capacity = grown.capacity();
  OwnedBufferTransport second = _wex_OutputBufferTransport(std::move(grown), 16, Must());
  WriteBytes(second.get(), AsBytes(Pattern(kPageSize)), Must());
  const ByteBuffer rewritten = _wex_CloseBufferTransport(std::move(second));
  EXPECT_EQ(rewritten.text(), Pattern(kPageSize));
  EXPECT_EQ(rewritten.data(), block);
  EXPECT_EQ(rewritten.capacity(), capacity);
}

TEST(BufferedMessage, TakesTheRestOfAMessageAndEndsIt) {
  const Connected c({"sunrpcrm", "tcp_127.0.0.1_0"});
  const std::string message = Pattern(10000);
  // The mark of 100 lacks the bit of a last fragment and is followed by 3 bytes only, so the third
  // message breaks off.
  c.Feed(Record(message) + Record("done") + Word(100) + "cut");
  c.FinishFeeding();
  wex_Error err;
  BeginInput(c.get(), Must());
  Read(c.get(), 8, Must());
  // A count asks for bytes of a stream, which a transport with messages refuses; the message stays
  // as it was for the next call.
  EXPECT_FALSE(_wex_BufferInputMessage(c.get(), 1, true, &err));
  EXPECT_THAT(err, Raised(wex_ET_internal, 17));
  const OwnedBufferTransport saved = _wex_BufferInputMessage(c.get(), 0, false, Must());

  // Begins the next message without End, since taking the rest has ended the one before.
  ASSERT_EQ(BeginInput(c.get(), Must()), wex_header_ok);
  EXPECT_EQ(Read(c.get(), 4, Must()), "done");
  EXPECT_EQ(BufferedInput(_wex_BufferInputMessage(c.get(), 0, false, Must()).get()), 0u);

  ASSERT_EQ(BeginInput(c.get(), Must()), wex_header_ok);
  EXPECT_FALSE(_wex_BufferInputMessage(c.get(), 0, false, &err));
  EXPECT_THAT(err, Raised(wex_ET_comm_failure, 6));

  // Of the 10000 bytes 8 were read beforehand, so 9992 come and the shortfall is an error.
  EXPECT_TRUE(Read(saved.get(), 10000, &err) == message.substr(8));
  EXPECT_THAT(err, Raised(wex_ET_comm_failure, 6));
  EXPECT_FALSE(Write(saved.get(), "x", &err));
  EXPECT_THAT(err, Raised(wex_ET_internal, 26));
  EXPECT_TRUE(End(saved.get(), &err));
  EXPECT_FALSE(End(saved.get(), &err));
  EXPECT_THAT(err, Raised(wex_ET_internal, 12));
}

TEST(BufferedMessage, TakesACountFromAStream) {
  const Connected c({"tcp_127.0.0.1_0"});
  wex_Error err;
  EXPECT_FALSE(_wex_BufferInputMessage(c.get(), 0, false, &err));
  EXPECT_THAT(err, Raised(wex_ET_internal, 19));
  // A count of 0 is met at once, though no input has come.
  EXPECT_EQ(BufferedInput(_wex_BufferInputMessage(c.get(), 0, true, Must()).get()), 0u);

  c.Feed(Pattern(5000) + "rest");
  c.FinishFeeding();
  EXPECT_EQ(ReadRest(_wex_BufferInputMessage(c.get(), 5000, true, Must()).get(), Must()), Pattern(5000));
  // The stream ends with 4 bytes left where 5 are asked for.
  EXPECT_FALSE(_wex_BufferInputMessage(c.get(), 5, true, &err));
  EXPECT_THAT(err, Raised(wex_ET_comm_failure, 6));
}

}  // namespace
}  // namespace wex::test
